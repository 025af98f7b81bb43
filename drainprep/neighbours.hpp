// The 8 neighbours of a cell, in the one order every choice of drainprep takes
// them (the first wins a tie): clockwise from east,
//
//    5 6 7      NW  N  NE
//    4 . 0  =    W  .  E
//    3 2 1      SW  S  SE
//
// Rows count from the top of the grid file (north), columns from the left
// (west). A direction is stored as its k (0 to 7) and written in the code of
// the chosen scheme. Cardinal neighbours (even k) lie one cell size away,
// diagonal ones (odd k) the cell size times the square root of 2.
//
// Every routine works on one state byte a cell besides the elevations: the
// direction in its low three bits and the flags below, which every stage keeps
// but its own marks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace drainprep {

inline constexpr std::array<int32_t, 8> row_step{0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr std::array<int32_t, 8> col_step{1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr double root2 = 1.4142135623730951;

// The k of the step (dr, dc), both in -1..1 and not both 0.
inline constexpr int step_k(int dr, int dc) {
  for (int k = 0; k < 8; ++k)
    if (row_step[k] == dr && col_step[k] == dc) return k;
  return -1;
}

// Direction codes by k. Scheme 1: powers of two clockwise from east; scheme 2:
// drainsort's neighbourhood codes (1 NW, 2 N, 3 NE, 4 W, 6 E, 7 SW, 8 S, 9 SE).
inline constexpr std::array<int32_t, 8> power_codes{1, 2, 4, 8, 16, 32, 64, 128};
inline constexpr std::array<int32_t, 8> neighbourhood_codes{6, 9, 8, 7, 4, 1, 2, 3};
inline constexpr const std::array<int32_t, 8>& scheme_codes(int scheme) {
  return scheme == 2 ? neighbourhood_codes : power_codes;
}

// The state byte of a cell.
namespace cell {
inline constexpr uint8_t dir = 0x07;     // the direction's k
inline constexpr uint8_t edge = 0x08;    // on the grid's edge: some neighbours lie outside
inline constexpr uint8_t mark_b = 0x10;  // scratch mark of a stage
inline constexpr uint8_t mark_a = 0x20;  // scratch mark of a stage
inline constexpr uint8_t flat = 0x40;    // a flat cell: no lower neighbour, no way out of the grid
inline constexpr uint8_t nodata = 0x80;  // a no-data cell
}  // namespace cell

// The grid the routines work on: its counts, the elevations and the states by
// grid index (row by row from the top, 0-based).
struct Grid {
  int32_t nrow = 0, ncol = 0;
  std::span<float> z;
  std::span<uint8_t> state;

  int64_t cells() const { return int64_t(nrow) * ncol; }
  bool data(int64_t g) const { return !(state[g] & cell::nodata); }
  bool on_edge(int32_t r, int32_t c) const { return r == 0 || c == 0 || r == nrow - 1 || c == ncol - 1; }
};

// The states every routine starts from: cell::nodata at the cells that hold the
// no-data value (each made to hold exactly that value, so that a -0 beside a
// no-data value of 0 is written as the no-data value), cell::edge on the edge.
inline void mark_cells(const Grid& grid, float nodata) {
  for (int32_t r = 0; r < grid.nrow; ++r) {
    for (int32_t c = 0; c < grid.ncol; ++c) {
      const int64_t g = int64_t(r) * grid.ncol + c;
      uint8_t s = grid.on_edge(r, c) ? cell::edge : 0;
      if (grid.z[g] == nodata) {
        grid.z[g] = nodata;
        s |= cell::nodata;
      }
      grid.state[g] = s;
    }
  }
}

// The grid-index steps of the 8 neighbours of a cell inside the grid.
inline std::array<int64_t, 8> index_steps(int32_t ncol) {
  std::array<int64_t, 8> s{};
  for (int k = 0; k < 8; ++k) s[k] = int64_t(row_step[k]) * ncol + col_step[k];
  return s;
}

// Calls f(k, n) for each neighbour n of cell g inside the grid, in the order
// of k. Only cells on the edge take the slow path.
template <class F>
inline void for_each_neighbour(const Grid& grid, const std::array<int64_t, 8>& steps, int64_t g, F&& f) {
  if (!(grid.state[g] & cell::edge)) {
    for (int k = 0; k < 8; ++k) f(k, g + steps[k]);
    return;
  }
  const int32_t r = static_cast<int32_t>(g / grid.ncol), c = static_cast<int32_t>(g % grid.ncol);
  for (int k = 0; k < 8; ++k) {
    const int32_t rr = r + row_step[k], cc = c + col_step[k];
    if (rr >= 0 && cc >= 0 && rr < grid.nrow && cc < grid.ncol) f(k, g + steps[k]);
  }
}

}  // namespace drainprep
