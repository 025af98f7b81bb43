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
// elevations stay as they are. Relies on the filled elevations and the
// directions of find_directions. `mask` holds one entry a flat cell (zeros on
// entry); every flat cell comes back marked cell::mark_b.
void resolve_flats(const Grid& grid, const FlatIndex& flats, std::span<int32_t> mask);

}  // namespace drainprep
