// The flat cells numbered 0, 1, 2, ... in grid order, so that what the flat
// resolution keeps of a cell takes 4 bytes a flat cell rather than a grid cell:
// one bit a cell says which are flat, and a count a 64-cell word says how many
// flat cells come before the word.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace drainprep {

struct FlatIndex {
  std::span<const uint64_t> bits;    // bit g % 64 of word g / 64: cell g is flat
  std::span<const uint32_t> before;  // flat cells in the words before each word

  uint32_t operator()(int64_t g) const {
    const uint64_t below = (uint64_t(1) << (g & 63)) - 1;
    return before[g >> 6] + static_cast<uint32_t>(std::popcount(bits[g >> 6] & below));
  }
  bool is_flat(int64_t g) const { return (bits[g >> 6] >> (g & 63)) & 1; }

  // Calls f(g) for every flat cell in grid order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t w = 0; w < bits.size(); ++w)
      for (uint64_t b = bits[w]; b; b &= b - 1) f(int64_t(w) * 64 + std::countr_zero(b));
  }
};

// Counts into `before` (one entry a word of `bits`); returns the flat cells.
inline int64_t count_before(std::span<const uint64_t> bits, std::span<uint32_t> before) {
  int64_t n = 0;
  for (std::size_t w = 0; w < bits.size(); ++w) {
    before[w] = static_cast<uint32_t>(n);
    n += std::popcount(bits[w]);
  }
  return n;
}

}  // namespace drainprep
