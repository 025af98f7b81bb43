// Integer texts: the list files and result grids hold hundreds of millions of
// integers, so they are formatted two digits at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace gridio {

namespace detail {
struct DigitPairs {
  char d[200];
  constexpr DigitPairs() : d() {
    for (int i = 0; i < 100; ++i) {
      d[2 * i] = static_cast<char>('0' + i / 10);
      d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr DigitPairs digit_pairs{};

// Writes the digits of a ending at `end` (exclusive); returns their start.
inline char* digits_backwards(char* end, uint32_t a) {
  while (a >= 100) {
    uint32_t q = a / 100;
    end -= 2;
    std::memcpy(end, digit_pairs.d + 2 * (a - q * 100), 2);
    a = q;
  }
  if (a >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs.d + 2 * a, 2);
  } else {
    *--end = static_cast<char>('0' + a);
  }
  return end;
}
}  // namespace detail

// The decimal digits of v, "-" when negative; returns the end.
inline char* put_int(char* out, int32_t v) {
  char t[12];
  char* e = t + sizeof t;
  uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char* s = detail::digits_backwards(e, a);
  if (v < 0) *--s = '-';
  const std::size_t n = static_cast<std::size_t>(e - s);
  std::memcpy(out, s, n);
  return out + n;
}

// v right-aligned in 11 characters; returns the end.
inline char* put_i11(char* out, int32_t v) {
  std::memset(out, ' ', 11);
  uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char* s = detail::digits_backwards(out + 11, a);
  if (v < 0) *--s = '-';
  return out + 11;
}

}  // namespace gridio
