// Lines of the list files: an integer as a free-format line (a blank and the
// number right-aligned in 11), and a weighting factor as 6 characters with 3
// decimals (" 0.250").
#pragma once

#include <cstdint>

#include "fmtline.hpp"

namespace indexing {

inline constexpr int list_int_len = 13;     // " " + 11 + "\n"
inline constexpr int list_weight_len = 7;   // 6 + "\n"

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

}  // namespace indexing
