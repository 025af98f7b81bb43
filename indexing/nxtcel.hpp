// Downslope cells and grid mismatches.
//
// Each data cell drains into the one neighbour its direction code points to, when
// that neighbour is a data cell inside the grid; otherwise (code 5, a code without
// a direction, a target off the grid or without data) it drains to itself, an
// outlet. A data cell whose direction is the direction grid's no-data value is a
// grid mismatch: the elevation grid says there is terrain, the direction grid
// says there is no flow. Mismatches are listed in the log and end the run.
#pragma once

#include <cstdint>
#include <span>

#include "outfile.hpp"
#include "runend.hpp"

namespace indexing {

// `cel`: the reader's cell-number grid (0 at nodata cells); `dir` neighbourhood
// codes by grid index; cels[c-1] receives the downslope cell of cell c. cels
// may be dir's memory: cell c's entry lies at or before its grid index, whose
// code has been read by the time it is written. `list`,
// when given, receives the downslope-neighbour list: per cell the marker
// `inodir`, the cell number and its downslope cell.
void nxtcel(int32_t nrow, int32_t ncol, gridio::OutFile* list, double nodat, int32_t inodir,
            std::span<const int32_t> dir, std::span<const int32_t> cel, std::span<int32_t> cels,
            const gridio::Report& rep);

}  // namespace indexing
