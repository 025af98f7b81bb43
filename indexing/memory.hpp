// The work arrays of a run, allocated once at the size of the grid.
//
// Arrays whose lives do not overlap share memory, so that a run needs about 21
// bytes a cell:
// - `order` (8 bytes a cell) first holds the packed elevations, which the
//   elevation ordering turns into its heap of elevations beside their cell
//   numbers; the heap gives way to the ascending order `indx` and its inverse
//   `lkup`, which the correction reorders and at its end turns, in place, into
//   the top-down order `rndx` and the index numbers `ordr`.
// - `dir` holds the direction codes by grid index until the downslope cells
//   `cels` (by cell number, never ahead of the grid index) replace them.
// - `codes` keeps the direction codes as bytes, for D-infinity only.
#pragma once

#include <cstdint>
#include <span>

#include "runend.hpp"
#include "zeroarray.hpp"

namespace indexing {

struct WorkArrays {
  std::size_t n = 0;                        // grid positions
  process::ZeroArray<float> z1;             // elevation by grid index
  process::ZeroArray<int32_t> cel;          // cell number by grid index
  process::ZeroArray<int32_t> order;        // 2 n + 2: z, the heap, indx and lkup, rndx and ordr
  process::ZeroArray<int32_t> dir;          // direction codes by grid index, then cels
  process::ZeroArray<uint8_t> codes;        // direction codes by grid index (D-infinity)
  process::ZeroArray<uint8_t> ridge_marks;  // ridge-crest mark by cell number

  std::span<float> z() const { return {reinterpret_cast<float*>(order.data()), n}; }
  std::span<std::byte> heap() const {
    return {reinterpret_cast<std::byte*>(order.data()), order.size() * sizeof(int32_t)};
  }
  std::span<int32_t> indx() const { return {order.data(), n}; }
  std::span<int32_t> lkup() const { return {order.data() + n, n}; }
  std::span<int32_t> rndx() const { return indx(); }
  std::span<int32_t> ordr() const { return lkup(); }
  std::span<int32_t> cels() const { return dir.span(); }
};

// What a run keeps besides the arrays every run has.
struct MemoryUse {
  bool dinf = false;          // the direction codes as bytes
  bool accumulation = false;  // the runoff sums, 8 bytes a data cell, where the index numbers were
};

// Bytes a run needs for a grid of `grd` positions, work arrays and buffers.
uint64_t bytes_needed(uint64_t grd, MemoryUse use = {});

// Allocates every array; ends the run with the out-of-memory report when the
// machine has not that much memory.
void allocate(WorkArrays& w, int32_t nrow, int32_t ncol, MemoryUse use, const gridio::Report& rep);

}  // namespace indexing
