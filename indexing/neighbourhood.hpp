// The 3 x 3 neighbourhood of a cell, in the one numbering every table uses:
//
//    1 2 3      NW  N  NE
//    4 5 6  =    W  .  E
//    7 8 9      SW  S  SE
//
// A neighbourhood code names the cell a cell drains into; 5 is the cell itself,
// "no downslope neighbour". Rows count from the top of the grid file (north),
// columns from the left (west). Cardinal neighbours (2, 4, 6, 8) lie one cell
// size away, diagonal ones (1, 3, 7, 9) the cell size times the square root of 2.
#pragma once

#include <array>
#include <cstdint>

namespace indexing {

// Row and column offsets by code (index 0 unused, so that m[code] is the offset of code).
inline constexpr std::array<int32_t, 10> m{0, -1, -1, -1, 0, 0, 0, 1, 1, 1};
inline constexpr std::array<int32_t, 10> n{0, -1, 0, 1, -1, 0, 1, -1, 0, 1};

inline constexpr bool is_diagonal(int code) { return code == 1 || code == 3 || code == 7 || code == 9; }

// A code with a table entry; any other value means no downslope neighbour.
inline constexpr bool has_direction(int32_t code) { return code >= 1 && code <= 9; }

// Power-of-two direction codes (one bit per neighbour, clockwise from east) to
// neighbourhood codes: 1 E, 2 SE, 4 S, 8 SW, 16 W, 32 NW, 64 N, 128 NE. Every other
// value from 1 to 255 (several bits at once) is 5.
inline constexpr std::array<int32_t, 256> make_adr() {
  std::array<int32_t, 256> a{};
  for (auto& x : a) x = 5;
  a[1] = 6;
  a[2] = 9;
  a[4] = 8;
  a[8] = 7;
  a[16] = 4;
  a[32] = 1;
  a[64] = 2;
  a[128] = 3;
  return a;
}
inline constexpr std::array<int32_t, 256> adr = make_adr();

// D-infinity facets: the neighbour 45 degrees clockwise (rh) and counter-clockwise
// (lh) of each code, north up. rh turns N (2) to NE (3), lh turns N to NW (1).
inline constexpr std::array<int32_t, 10> rh{0, 2, 3, 6, 1, 5, 9, 4, 7, 8};
inline constexpr std::array<int32_t, 10> lh{0, 4, 1, 2, 7, 5, 3, 8, 9, 6};

}  // namespace indexing
