#include "header.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "fmtline.hpp"
#include "numread.hpp"
#include "scanner.hpp"

namespace gridio {

LineKind line_kind(const std::string& key) {
  static const struct {
    const char* name;
    LineKind kind;
  } table[] = {
      {"ncols", LineKind::ncol},   {"cols:", LineKind::ncol},      {"nrows", LineKind::nrow},
      {"rows:", LineKind::nrow},   {"cellsize", LineKind::celsiz}, {"nodata_value", LineKind::nodat},
      {"east:", LineKind::east},   {"west:", LineKind::west},      {"north:", LineKind::north},
      {"south:", LineKind::south}, {"dx", LineKind::dx},           {"dy", LineKind::dy},
  };
  std::string k(key);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : table)
    if (k == t.name) return t.kind;
  return LineKind::other;
}

namespace {

// One part of a D:M:S text: its whole digits, and the digits after a point.
struct DegreePart {
  std::string_view whole, frac;
  bool point = false;
};

bool split_part(std::string_view t, DegreePart& d) {
  const std::size_t dot = t.find('.');
  d.whole = t.substr(0, dot);
  d.point = dot != std::string_view::npos;
  d.frac = d.point ? t.substr(dot + 1) : std::string_view();
  auto digits = [](std::string_view s) {
    for (char c : s)
      if (static_cast<unsigned>(c - '0') >= 10) return false;
    return true;
  };
  return !d.whole.empty() && digits(d.whole) && digits(d.frac);
}

// The whole digits' value when below 60 (minutes and seconds), else -1.
int below_sixty(std::string_view whole) {
  int v = 0;
  for (char c : whole) {
    v = v * 10 + (c - '0');
    if (v >= 60) return -1;
  }
  return v;
}

}  // namespace

bool parse_degrees(std::string_view t, LineKind bound, double& v) {
  if (t.size() < 2 || t.size() > 64) return false;  // no bound is longer: the digits' work stays small
  const char h = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
  bool negative;
  if (bound == LineKind::north || bound == LineKind::south) {
    if (h != 'N' && h != 'S') return false;
    negative = h == 'S';
  } else if (bound == LineKind::east || bound == LineKind::west) {
    if (h != 'E' && h != 'W') return false;
    negative = h == 'W';
  } else {
    return false;
  }
  t.remove_suffix(1);
  DegreePart part[3];
  int parts = 0;
  for (;;) {
    const std::size_t colon = t.find(':');
    if (parts == 3 || !split_part(t.substr(0, colon), part[parts])) return false;
    ++parts;
    if (colon == std::string_view::npos) break;
    t.remove_prefix(colon + 1);
  }
  for (int k = 0; k + 1 < parts; ++k)
    if (part[k].point) return false;  // decimals in the last part only
  // The exact number of degrees is n / (divisor * 10^f): n the whole number of
  // the last part's units (seconds, minutes or degrees) with the last part's f
  // decimals, the divisor 3600, 60 or 1. Its decimal expansion, long enough to
  // settle the rounding (and a last nonzero digit when it goes on), is handed
  // to the correctly rounding conversion: adding the parts as 8-byte reals
  // would round each of them first.
  std::vector<int> n{0};  // decimal digits, most significant first
  auto times_add = [&n](int factor, int add) {
    int carry = add;
    for (auto d = n.rbegin(); d != n.rend(); ++d) {
      const int x = *d * factor + carry;
      *d = x % 10;
      carry = x / 10;
    }
    for (; carry; carry /= 10) n.insert(n.begin(), carry % 10);
  };
  for (char c : part[0].whole) times_add(10, c - '0');
  int divisor = 1;
  for (int k = 1; k < parts; ++k) {
    const int units = below_sixty(part[k].whole);
    if (units < 0) return false;
    times_add(60, units);
    divisor *= 60;
  }
  const std::string_view frac = part[parts - 1].frac;
  for (char c : frac) times_add(10, c - '0');
  // Long division of n, followed by enough zeros, by the divisor.
  const std::size_t extra = 800;
  std::string digits;
  digits.reserve(n.size() + extra + 1);
  int rem = 0;
  for (std::size_t k = 0; k < n.size() + extra && (k < n.size() || rem); ++k) {
    const int x = rem * 10 + (k < n.size() ? n[k] : 0);
    digits += static_cast<char>('0' + x / divisor);
    rem = x % divisor;
  }
  if (rem) digits += '1';
  const std::size_t scale = frac.size() + (digits.size() - n.size());
  digits += "e-" + std::to_string(scale);
  double d = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (r.ec != std::errc{} || !std::isfinite(d)) return false;
  v = negative && d != 0 ? -d : d;
  return true;
}

Header with_nodata(Header h, double value) {
  for (int j = 5; j >= 0; --j) {
    if (line_kind(h.key[j]) == LineKind::nodat) {
      h.param[j] = value;
      break;
    }
  }
  return h;
}

HeaderRead read_header(Scanner& in, Header& h, int& line) {
  std::string s;
  int number_line = 0;
  for (int i = 0; i < 6; ++i) {
    line = i + 1;
    // A header line: the keyword (up to a blank or comma), one or more blanks or a
    // comma, then the number; the rest of the line is ignored.
    std::size_t p;
    for (;;) {
      if (!in.line(s)) return in.failed() ? HeaderRead::bad : HeaderRead::ended;
      p = s.find_first_not_of(" \t\r");
      if (p != std::string::npos) break;
    }
    std::size_t q = p;
    while (q < s.size() && !is_separator(s[q])) ++q;
    h.key[i] = s.substr(p, std::min(q - p, keyword_len));
    double as_number;
    if (!number_line && parse_real(std::string_view(s).substr(p, q - p), as_number)) number_line = i + 1;
    while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
    if (q < s.size() && s[q] == ',') ++q;
    while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
    std::size_t e = q;
    while (e < s.size() && !is_separator(s[e])) ++e;
    const std::string_view value = std::string_view(s).substr(q, e - q);
    if (e == q || !(parse_real(value, h.param[i]) || parse_degrees(value, line_kind(h.key[i]), h.param[i])))
      return HeaderRead::bad;
  }
  if (number_line) {
    line = number_line;
    return HeaderRead::number_keyword;
  }
  return HeaderRead::ok;
}

HeaderValues interpret_header(GridInfo& g, const Report& rep) {
  const Header& h = g.header;
  int32_t& nrow = g.nrow;
  int32_t& ncol = g.ncol;
  double& celsiz = g.celsiz;
  HeaderValues r;
  g.nodat = -9999.0;
  celsiz = -10.0;
  double east = 0, west = 0, north = 0, south = 0;
  int bounds = 0;  // one bit per bound seen
  for (int i = 0; i < 6; ++i) {
    double v = h.param[i];
    switch (line_kind(h.key[i])) {
      case LineKind::ncol:
        ncol = trunc_to_int(v);
        r.have_ncol = true;
        r.count_too_large |= v >= 2147483648.0;
        break;
      case LineKind::nrow:
        nrow = trunc_to_int(v);
        r.have_nrow = true;
        r.count_too_large |= v >= 2147483648.0;
        break;
      case LineKind::celsiz: celsiz = v; break;
      case LineKind::nodat:
        g.nodat = v;
        g.nodata_line = i + 1;
        break;
      case LineKind::east:
        east = v;
        bounds |= 1;
        break;
      case LineKind::west:
        west = v;
        bounds |= 2;
        break;
      case LineKind::north:
        north = v;
        bounds |= 4;
        break;
      case LineKind::south:
        south = v;
        bounds |= 8;
        break;
      case LineKind::dx:
      case LineKind::dy:
      case LineKind::other: break;
    }
  }
  // A bounds header gives no cell size: it is the spacing of the columns and
  // rows, or their geometric mean when the cells are not square.
  if (!(celsiz > 0) && bounds == 15 && nrow > 0 && ncol > 0) {
    double dx = std::fabs(east - west) / ncol;
    double dy = std::fabs(north - south) / nrow;
    if (dx == dy) {
      celsiz = dx;
    } else {
      celsiz = std::sqrt(dx * dy);
      rep.both(Line("Rectangular cells ").r8(dx).text(" X ").r8(dy));
    }
  }
  return r;
}

}  // namespace gridio
