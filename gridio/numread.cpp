#include "numread.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace gridio {

namespace {

// Strips one leading '+' (a sign after it is no number) and turns the exponent
// letter d or D (1.5D2) into e. Returns false when the text cannot be a number.
bool normalise(std::string_view& t, char* buf, std::size_t cap) {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
  }
  if (t.empty()) return false;
  if (t.find_first_of("dD") != std::string_view::npos) {
    if (t.size() >= cap) return false;
    std::memcpy(buf, t.data(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
      if (buf[k] == 'd' || buf[k] == 'D') buf[k] = 'e';
    t = std::string_view(buf, t.size());
  }
  return true;
}

template <class T>
bool parse_floating(std::string_view t, T& v) {
  char buf[128];
  if (!normalise(t, buf, sizeof buf)) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  auto r = std::from_chars(b, e, v);
  if (r.ptr != e) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // The text is a number, but one beyond this precision: decide by its size.
    double d = 0;
    auto r2 = std::from_chars(b, e, d);
    bool neg = *b == '-';
    bool tiny = r2.ec == std::errc{} ? std::fabs(d) < 1.0 : false;
    if (r2.ec == std::errc::result_out_of_range) {
      // Even 8 bytes do not hold it: look at the exponent's sign.
      const char* x = std::find_if(b, e, [](char c) { return c == 'e' || c == 'E'; });
      tiny = x != e && x + 1 != e && x[1] == '-';
    }
    v = tiny ? (neg ? -T(0) : T(0)) : (neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity());
    return true;
  }
  return r.ec == std::errc{};
}

}  // namespace

bool parse_real(std::string_view t, float& v) { return parse_floating(t, v); }
bool parse_real(std::string_view t, double& v) { return parse_floating(t, v); }

bool parse_int(std::string_view t, int32_t& v) {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
  }
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

bool parse_whole(std::string_view t, int32_t& v) {
  if (parse_int(t, v)) return true;
  double d;
  if (!parse_real(t, d) || !std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)
    return false;
  v = static_cast<int32_t>(d);
  return true;
}

int32_t trunc_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace gridio
