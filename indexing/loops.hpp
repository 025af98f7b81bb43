// Closed flow loops: cells that drain round in a circle, each into the next,
// back to the first (two cells pointing at each other, or a longer ring on a
// flat). No order can put every cell of a loop before the cell it drains into,
// so the correction could never converge; a cell draining to itself is an
// outlet, no loop.
#pragma once

#include <cstdint>
#include <span>

namespace indexing {

struct Loops {
  int64_t cells = 0;  // cells on closed loops, all loops together
  int32_t first = 0;  // the lowest-numbered cell of the first loop met; 0 when none
};

// Follows every cell downslope, in cell-number order, through cels (cels[c-1]
// the downslope cell of c). `marks` (a byte per cell, zero on entry) is work
// space and is zero again on return.
Loops find_loops(std::span<const int32_t> cels, std::span<uint8_t> marks);

}  // namespace indexing
