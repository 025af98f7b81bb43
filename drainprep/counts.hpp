// The counts of the log that need more than a tally: the flats, and the longest
// flow path across a flat.
#pragma once

#include <cstdint>
#include <span>

#include "flatindex.hpp"
#include "neighbours.hpp"

namespace drainprep {

// The flats: the connected sets of data cells of one elevation (8 neighbours)
// that hold a flat cell. Marks every cell of them cell::mark_a; the other data
// cells must not be marked so on entry.
int64_t count_flats(const Grid& grid, const FlatIndex& flats);

// The most flat cells on one flow path, each flat cell's path taken along the
// final directions until it reaches a cell that is not flat; 0 without flat
// cells. Uses `length` (one entry a flat cell) and clears cell::mark_b, which
// every flat cell must hold on entry. The paths are followed without recursion,
// each cell once.
int32_t longest_flat_path(const Grid& grid, const FlatIndex& flats, std::span<int32_t> length);

}  // namespace drainprep
