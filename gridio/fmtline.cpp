#include "fmtline.hpp"

#include "digits.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace gridio {

namespace {

// Right-aligns [s, s+n) in a field of `width` at `out`.
char* right(char* out, const char* s, int n, int width) {
  int pad = width - n;
  for (int k = 0; k < pad; ++k) *out++ = ' ';
  std::memcpy(out, s, n);
  return out + n;
}

char* special(char* out, double v, int width, int trail) {
  const char* t = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
  out = right(out, t, static_cast<int>(std::strlen(t)), width - trail);
  for (int k = 0; k < trail; ++k) *out++ = ' ';
  return out;
}

// Lays out a real given its correctly rounded scientific digits: `digits`
// significant digits; fixed in `fwidth` (+`trail` blanks) when the decimal
// exponent lies in [-1, fixed_max], else d.ddd...E+xx with `edigits` exponent
// digits right-aligned in `ewidth`.
template <class T>
char* put_real(char* out, T v, int digits, int fixed_max, int fwidth, int trail, int ewidth, int edigits) {
  if (!std::isfinite(v)) return special(out, static_cast<double>(v), ewidth, 0);
  char sci[48];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, digits - 1);
  // sci: [-]d.ddd...e[+-]xx
  const char* p = sci;
  bool neg = *p == '-';
  if (neg) ++p;
  char mant[24];
  int nm = 0;
  mant[nm++] = *p++;
  ++p;  // the point
  while (*p != 'e') mant[nm++] = *p++;
  ++p;
  int e = 0;
  std::from_chars(p + (*p == '+' ? 1 : 0), r.ptr, e);
  char t[48];
  int n = 0;
  if (neg) t[n++] = '-';
  if (v != 0 && e >= -1 && e <= fixed_max) {
    if (e == -1) {
      t[n++] = '0';
      t[n++] = '.';
      for (int k = 0; k < nm; ++k) t[n++] = mant[k];
    } else {
      for (int k = 0; k <= e; ++k) t[n++] = mant[k];
      t[n++] = '.';
      for (int k = e + 1; k < nm; ++k) t[n++] = mant[k];
    }
    out = right(out, t, n, fwidth);
    for (int k = 0; k < trail; ++k) *out++ = ' ';
    return out;
  }
  t[n++] = mant[0];
  t[n++] = '.';
  for (int k = 1; k < nm; ++k) t[n++] = mant[k];
  t[n++] = 'E';
  t[n++] = e < 0 ? '-' : '+';
  int a = e < 0 ? -e : e;
  char ed[8];
  for (int k = edigits - 1; k >= 0; --k) {
    ed[k] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  for (int k = 0; k < edigits; ++k) t[n++] = ed[k];
  return right(out, t, n, ewidth);
}

}  // namespace

char* put_r4(char* out, float v) { return put_real(out, v, 9, 8, 12, 4, 16, 2); }

char* put_r8(char* out, double v) { return put_real(out, v, 17, 16, 20, 5, 25, 3); }

void Line::before_value() {
  if (any_) s_ += ' ';
  any_ = true;
  after_value_ = true;
}

Line& Line::text(std::string_view t) {
  if (after_value_) s_ += ' ';
  s_.append(t);
  any_ = true;
  after_value_ = false;
  return *this;
}

// A number item: its field, written by `put`, after the blank before it.
template <class T>
Line& Line::number(char* (*put)(char*, T), T v) {
  before_value();
  char b[40];
  s_.append(b, put(b, v));
  return *this;
}

Line& Line::i(int32_t v) { return number(put_i11, v); }
Line& Line::r4(float v) { return number(put_r4, v); }
Line& Line::r8(double v) { return number(put_r8, v); }

Line& Line::yn(bool v) {
  before_value();
  s_ += v ? 'T' : 'F';
  return *this;
}

}  // namespace gridio
