// Directions across flats: every flat cell (a data cell without a lower
// neighbour whose water does not leave the grid there) drains, through cells of
// its own elevation, to a cell that has a direction already, converging to the
// middle of a valley floor instead of running in parallel lines.
#pragma once

#include <cstdint>
#include <span>

#include "flatindex.hpp"
#include "neighbours.hpp"

namespace drainprep {

// Sets the direction of every flat cell (its state keeps cell::flat); the
// elevations stay as they are. Relies on the directions and the neighbours of
// one elevation (`level`) of find_directions, and on no data cell marked
// cell::mark_a. `mask`
// holds one entry a flat cell (zeros on entry). Every flat cell comes back
// marked cell::mark_b, and every cell of a flat cell::mark_a. Returns the
// flats: the connected sets of data cells of one elevation (8 neighbours) that
// hold a flat cell.
int64_t resolve_flats(const Grid& grid, const FlatIndex& flats, std::span<const uint8_t> level,
                      std::span<int32_t> mask);

}  // namespace drainprep
