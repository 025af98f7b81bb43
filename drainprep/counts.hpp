// The count of the log that needs more than a tally: the longest flow path
// across a flat. (The flats are counted as they are resolved: flats.hpp.)
#pragma once

#include <cstdint>
#include <span>

#include "flatindex.hpp"
#include "neighbours.hpp"

namespace drainprep {

// The most flat cells on one flow path, each flat cell's path taken along the
// final directions until it reaches a cell that is not flat; 0 without flat
// cells. Uses `length` (one entry a flat cell) and clears cell::mark_b, which
// every flat cell must hold on entry. The paths are followed without recursion,
// each cell once.
int32_t longest_flat_path(const Grid& grid, const FlatIndex& flats, std::span<int32_t> length);

}  // namespace drainprep
