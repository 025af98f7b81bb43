/*
 * Builds number texts in small stack buffers. put_shortest takes the shortest digits from to_chars
 * and, within the fixed range, places the point itself; it writes no terminating null and returns
 * the end. whole_or_real17 chooses between the integer and the 17-digit form.
 */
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

char* put_shortest(char* out, float v) {
  auto put = [&](const char* t, std::size_t n) {
    std::memcpy(out, t, n);
    return out + n;
  };
  if (std::isnan(v)) return put("nan", 3);
  if (std::isinf(v)) return v < 0 ? put("-inf", 4) : put("inf", 3);
  // Also true for -0, which loses its sign here.
  if (v == 0) return put("0.", 2);
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const float a = std::fabs(v);
  if (!(a >= 1e-4f && a < 1e9f)) return put(sci, static_cast<std::size_t>(r.ptr - sci));
  // sci: [-]d[.ddd]e[+-]xx; the digits and the power of ten of the first one.
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  char digits[16];
  int nd = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int e = 0;
  ++p;
  // from_chars accepts a minus sign but no plus, hence the skip.
  std::from_chars(p + (*p == '+'), r.ptr, e);
  if (e < 0) {
    *out++ = '0';
    *out++ = '.';
    // 0.0001234 has e = -4: three zeros, then 1234.
    for (int k = 0; k < -e - 1; ++k) *out++ = '0';
    return put(digits, static_cast<std::size_t>(nd));
  }
  // 123456790 has the digits 12345679 and e = 8, so the ninth place is filled with 0 and nothing
  // follows the point.
  for (int k = 0; k <= e; ++k) *out++ = k < nd ? digits[k] : '0';
  *out++ = '.';
  for (int k = e + 1; k < nd; ++k) *out++ = digits[k];
  return out;
}

std::string shortest_text(float v) {
  char b[32];
  return std::string(b, put_shortest(b, v));
}

std::string whole_or_real17(double v, double tol) {
  if (std::isfinite(v)) {
    double t = std::trunc(v);
    // The range is tested before the cast, which is undefined for a value int32_t cannot hold.
    if (std::fabs(v - t) <= tol && t >= -2147483648.0 && t <= 2147483647.0) return int_text(static_cast<int32_t>(t));
  }
  return real17_text(v);
}

}  // namespace gridio
