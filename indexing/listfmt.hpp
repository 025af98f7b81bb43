// Lines of the list files: an integer as a free-format line (a blank and the
// number right-aligned in 11), and a weighting factor as 6 characters with 3
// decimals (" 0.250"), with the cut of a weight to those three decimals.
#pragma once

#include <cmath>
#include <cstdint>

#include "digits.hpp"

namespace indexing {

inline constexpr int list_int_len = 13;    // " " + 11 + "\n"
inline constexpr int list_weight_len = 7;  // 6 + "\n"

inline char* put_list_int(char* p, int32_t v) {
  *p++ = ' ';
  p = gridio::put_i11(p, v);
  *p++ = '\n';
  return p;
}

// `thousandths` is the weight times 1000, already rounded: 250 gives " 0.250".
inline char* put_list_weight(char* p, int64_t thousandths) {
  char t[24];
  int n = 0;
  int64_t a = thousandths < 0 ? -thousandths : thousandths;
  for (int k = 0; k < 3; ++k) {
    t[n++] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  t[n++] = '.';
  do {
    t[n++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a);
  if (thousandths < 0) t[n++] = '-';
  for (int k = n; k < 6; ++k) *p++ = ' ';
  while (n) *p++ = t[--n];
  *p++ = '\n';
  return p;
}

// A weight cut to three decimals, as its text with three decimals denotes it:
// the exact binary value rounded to the nearest thousandth, ties to even.
// Returns the thousandths.
inline int64_t thousandths(double w) {
  // w * 1000 rounded to an integer from its exact value. The product p is w*1000
  // rounded; the exact product differs from it by less than half a unit in its
  // last place, so it can round differently only when p itself lies exactly
  // halfway between two integers, where the sign of the product's error decides.
  const bool neg = w < 0;
  const double a = neg ? -w : w;
  const double p = a * 1000.0;
  const double fl = static_cast<double>(static_cast<int64_t>(p));
  int64_t k;
  if (p - fl == 0.5) {
    const double err = std::fma(a, 1000.0, -p);
    const int64_t f = static_cast<int64_t>(fl);
    k = err > 0 ? f + 1 : err < 0 ? f : (f % 2 == 0 ? f : f + 1);
  } else {
    // Rounds p (non-negative, below 2^51) to the nearest integer, ties to even:
    // adding and taking away 2^52 leaves no bits below the point.
    constexpr double two52 = 4503599627370496.0;
    const double t = p + two52;
    k = static_cast<int64_t>(t - two52);
  }
  return neg ? -k : k;
}

}  // namespace indexing
