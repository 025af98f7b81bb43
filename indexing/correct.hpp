// Cell-number correction: reorders the cells until every cell comes after the
// cell it drains into in the ascending order `indx` (so before it in the
// top-down order `rndx`), and numbers them.
//
// The elevation order puts every cell after the lower cells, but among cells of
// equal elevation (a flat) the flow directions may disagree with it. A sweep goes
// up the order and, wherever a cell stands below its downslope cell, swaps the
// two; a swapped cell is looked at again when the sweep reaches its new place,
// but the cell moved down is not, so a misordered chain needs one sweep per link.
// Sweeps repeat until one makes no swap, at most `maxiter` times.
//
// All arrays are 0-based spans of 1-based cell numbers and positions: indx[i-1]
// is the cell at position i, lkup[c-1] the position of cell c (its inverse, all
// zero when imax < 2), cels[c-1] the downslope cell of c.
#pragma once

#include <cstdint>
#include <span>

#include "runend.hpp"

namespace indexing {

struct CorrectionArrays {
  std::span<int32_t> indx, lkup;
  std::span<const int32_t> cels;
  // Out, when the order converges: the cells top-down, and each cell's index
  // number. They may be indx and lkup themselves, which then give way to them.
  std::span<int32_t> rndx, ordr;
};

// The plain sweeps: every position of every sweep. Writes the log lines
// of each sweep and, when the last of `maxiter` sweeps still swapped, the
// non-convergence line (console and log); returns whether the order converged.
bool correct_plain(int32_t imax, int32_t maxiter, const CorrectionArrays& a, const gridio::Report& rep);

// The same swaps, sweep by sweep, with the same log lines and the same final
// arrays, made block by block (the stretches of the order that swaps can
// reach, such as a flat's), each block's sweeps told from its drainage tree.
// The sweeps' log lines are written when the blocks are done. It takes 16
// bytes and a quarter per cell of the largest block (a flat of a million cells:
// 16 MB), and an entry per sweep.
bool correct(int32_t imax, int32_t maxiter, const CorrectionArrays& a, const gridio::Report& rep);

}  // namespace indexing
