// D8 flow directions of the filled elevations: steepest descent where a cell
// has a lower neighbour, the way out of the grid where its water leaves, and a
// mark on every other data cell (a flat cell) for the flat resolution.
#pragma once

#include <cstdint>
#include <span>

#include "neighbours.hpp"

namespace drainprep {

struct DirectionCounts {
  int64_t outlets = 0;     // cells whose water leaves the grid here
  int64_t flat_cells = 0;  // cells left for the flat resolution
};

// Sets the state of every data cell: its direction's k, or cell::flat (and its
// bit in `flat_bits`, one bit a cell by grid index, all 0 on entry) for a flat
// cell; cell::edge stays, the stage marks go. No-data states are kept. `cellsize` is the distance between cardinal
// neighbours.
//
// A cell with lower data neighbours drains to the one of steepest descent: the
// drop taken in 4-byte arithmetic and divided in 8-byte arithmetic by the
// distance, the first in the order of k on equal quotients. An outlet (no lower
// neighbour, on the edge or beside no-data) points straight out across its edge
// (a corner diagonally, a one-row grid north, a one-column grid west), else to
// its first no-data neighbour.
//
// `level`, one byte a cell, receives for every data cell the neighbours of its
// own elevation: bit k for the data neighbour k inside the grid whose value
// equals the cell's (0 at no-data cells), what the flats are made of.
DirectionCounts find_directions(const Grid& grid, double cellsize, std::span<uint64_t> flat_bits,
                                std::span<uint8_t> level);

}  // namespace drainprep
