// Elevation ordering: the data cells listed from the lowest to the highest.
//
// The order comes from a heapsort on the index, and flat areas (many equal
// elevations) are common: which of several equal cells comes first is decided
// by the heapsort's exact steps, so both routines here follow the same steps and
// give the same permutation, ties included.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

namespace indexing {

// ndx[0..n) receives the cell numbers (1-based) in ascending order of ra
// (ra[c-1] is the elevation of cell c). Needs n >= 2.
//
// `scratch`, when it holds at least sindex_scratch_bytes(n), is used to keep
// each key beside its index while sorting, which spares a memory access per
// comparison; without it the routine takes the room itself. The scratch may
// start where ra and ndx start: the keys are taken before the heap covers them,
// and ndx is written after the heap is done with. A stop request
// (a run that ends early) leaves ndx unfinished. `done`, when given, counts
// the cells taken off the heap, for a progress display.
void sindex(int32_t n, std::span<const float> ra, std::span<int32_t> ndx, std::span<std::byte> scratch = {},
            std::stop_token stop = {}, std::atomic<int64_t>* done = nullptr);
std::size_t sindex_scratch_bytes(int32_t n);

// The elevation order of a run and its inverse: indx[0..imax) the cell numbers
// from the lowest up, lkup[c-1] the place of cell c in it. With a single cell
// indx is (1) and lkup stays zero; with none nothing is written. lkup may lie
// in the memory of z, and so may the scratch, with z and indx where it starts
// (sindex).
void order_cells(int32_t imax, std::span<const float> z, std::span<int32_t> indx, std::span<int32_t> lkup,
                 std::span<std::byte> scratch = {}, std::stop_token stop = {}, std::atomic<int64_t>* done = nullptr);

// The plain heapsort steps, one index at a time: the reference that the
// fast routine is tested against.
void sindex_plain(int32_t n, std::span<const float> ra, std::span<int32_t> ndx);

}  // namespace indexing
