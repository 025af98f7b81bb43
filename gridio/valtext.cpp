#include "valtext.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "digits.hpp"
#include "fmtline.hpp"
#include "numread.hpp"

namespace gridio {

std::string int_text(int32_t v) {
  char b[12];
  return std::string(b, put_int(b, v));
}

std::string real17_text(double v) {
  char b[40];
  char* e = put_r8(b, v);
  const char* s = b;
  while (s < e && *s == ' ') ++s;
  while (e > s && e[-1] == ' ') --e;
  return std::string(s, static_cast<std::size_t>(e - s));
}

std::string point_text(double v) {
  char b[400];
  auto r = std::to_chars(b, b + sizeof b - 1, v, std::chars_format::fixed, 0);
  if (r.ec != std::errc{} || !std::isfinite(v)) return std::string(15, '*');
  *r.ptr++ = '.';
  if (r.ptr - b > 15) return std::string(15, '*');
  return std::string(b, r.ptr);
}

char* put_g4(char* out, float v) {
  if (std::isnan(v)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(v)) {
    const char* t = v < 0 ? "-Infinity" : "Infinity";
    std::size_t n = std::strlen(t);
    std::memcpy(out, t, n);
    return out + n;
  }
  if (v < 0) *out++ = '-';
  float m = std::fabs(v);
  if (m == 0) {
    std::memcpy(out, "0.000", 5);
    return out + 5;
  }
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, m, std::chars_format::scientific, 3);
  // sci: d.ddde[+-]xx
  char d[4] = {sci[0], sci[2], sci[3], sci[4]};
  int e = 0;
  const char* x = sci + 6;
  std::from_chars(x + (*x == '+' ? 1 : 0), r.ptr, e);
  if (e >= -1 && e <= 3) {
    if (e == -1) {
      *out++ = '0';
      *out++ = '.';
      std::memcpy(out, d, 4);
      return out + 4;
    }
    for (int k = 0; k <= e; ++k) *out++ = d[k];
    *out++ = '.';
    for (int k = e + 1; k < 4; ++k) *out++ = d[k];
    return out;
  }
  // 0.dddd E+xx: the exponent of a mantissa below 1.
  int x10 = e + 1;
  *out++ = '0';
  *out++ = '.';
  std::memcpy(out, d, 4);
  out += 4;
  *out++ = 'E';
  *out++ = x10 < 0 ? '-' : '+';
  int a = x10 < 0 ? -x10 : x10;
  *out++ = static_cast<char>('0' + a / 10);
  *out++ = static_cast<char>('0' + a % 10);
  return out;
}

std::string g4_text(float v) {
  char b[32];
  return std::string(b, put_g4(b, v));
}

std::string whole_or_real17(double v, double tol) {
  if (std::isfinite(v)) {
    double t = std::trunc(v);
    if (std::fabs(v - t) <= tol && t >= -2147483648.0 && t <= 2147483647.0)
      return int_text(static_cast<int32_t>(t));
  }
  return real17_text(v);
}

}  // namespace gridio
