// Depression filling: every data cell raised to its spill elevation, the lowest
// level at which its water can leave the grid. Water leaves at the data cells on
// the grid's edge and at those with a no-data cell among their 8 neighbours.
#pragma once

#include <atomic>
#include <cstdint>

#include "neighbours.hpp"

namespace drainprep {

struct FillCounts {
  int32_t raised = 0;  // data cells whose value was raised
  float largest = 0;   // the largest rise, filled - dem in 4-byte arithmetic
};

// Fills grid.z in place. The states must be those of mark_cells; every data
// cell comes back marked cell::mark_a. A cell that
// needs no raising keeps its value bit for bit. `done`, when given, counts the
// cells taken (for a progress display).
FillCounts fill_depressions(const Grid& grid, std::atomic<int64_t>* done = nullptr);

}  // namespace drainprep
