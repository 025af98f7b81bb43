// The work arrays of a run, allocated once at the size of the grid.
//
// Several arrays live only for part of the run, so they share memory: the
// packed elevations are needed only by the elevation ordering, after which the
// same block holds the inverse order `lkup`; the ascending order `indx` ends
// with the correction, after which its block holds the ridge-crest marks; and
// `rndx` and `ordr`, filled only by the correction, lie side by side so that
// before it the elevation ordering can use both as its scratch space.
#pragma once

#include <cstdint>
#include <span>

#include "runend.hpp"
#include "zeroarray.hpp"

namespace indexing {

struct WorkArrays {
  process::ZeroArray<float> z1;        // elevation by grid index
  process::ZeroArray<int32_t> cel;     // cell number by grid index
  process::ZeroArray<int32_t> zlkup;   // z (packed elevations), later lkup
  process::ZeroArray<int32_t> indx;    // ascending order, later ridge marks
  process::ZeroArray<int32_t> dir;     // direction codes by grid index
  process::ZeroArray<int32_t> cels;    // downslope cell by cell number
  process::ZeroArray<int32_t> rndx_ordr;  // rndx, then ordr; scratch before the correction
  process::ZeroArray<uint8_t> ridge_marks;  // ridge-crest mark by cell number

  std::span<float> z() const { return {reinterpret_cast<float*>(zlkup.data()), zlkup.size()}; }
  std::span<int32_t> lkup() const { return zlkup.span(); }
  std::span<int32_t> ridge() const { return indx.span(); }
  std::span<int32_t> rndx(std::size_t grd) const { return {rndx_ordr.data(), grd}; }
  std::span<int32_t> ordr(std::size_t grd) const { return {rndx_ordr.data() + grd, grd}; }
  std::span<std::byte> scratch() const {
    return {reinterpret_cast<std::byte*>(rndx_ordr.data()), rndx_ordr.size() * sizeof(int32_t)};
  }
};

// Bytes a run needs for a grid of `grd` positions, work arrays and buffers.
uint64_t bytes_needed(uint64_t grd);

// Allocates every array; ends the run with the out-of-memory report when the
// machine has not that much memory.
void allocate(WorkArrays& w, int32_t nrow, int32_t ncol, const gridio::Report& rep);

}  // namespace indexing
