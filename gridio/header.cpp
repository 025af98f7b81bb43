#include "header.hpp"

#include <cctype>
#include <cmath>

#include "fmtline.hpp"
#include "numread.hpp"
#include "scanner.hpp"

namespace gridio {

LineKind line_kind(const std::string& key) {
  static const struct {
    const char* name;
    LineKind kind;
  } table[] = {
      {"ncols", LineKind::ncol},         {"cols:", LineKind::ncol},   {"nrows", LineKind::nrow},
      {"rows:", LineKind::nrow},         {"cellsize", LineKind::celsiz}, {"nodata_value", LineKind::nodat},
      {"east:", LineKind::east},         {"west:", LineKind::west},   {"north:", LineKind::north},
      {"south:", LineKind::south},       {"dx", LineKind::dx},        {"dy", LineKind::dy},
  };
  std::string k(key);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : table)
    if (k == t.name) return t.kind;
  return LineKind::other;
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
    if (e == q || !parse_real(std::string_view(s).substr(q, e - q), h.param[i])) return HeaderRead::bad;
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
      case LineKind::nodat: g.nodat = v; g.nodata_line = i + 1; break;
      case LineKind::east: east = v; bounds |= 1; break;
      case LineKind::west: west = v; bounds |= 2; break;
      case LineKind::north: north = v; bounds |= 4; break;
      case LineKind::south: south = v; bounds |= 8; break;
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
