// How much memory a run may still take. On Linux a huge allocation can succeed
// and the process be killed later, while the pages are first touched; so the
// programs compare what a grid needs with this figure before allocating.
#pragma once

#include <cstdint>

#include "runend.hpp"

namespace process {

// The memory available now (MemAvailable, or the room left under the control
// group's limit when that is smaller); 0 when it cannot be told.
uint64_t available_memory();

// The out-of-memory report of a grid of nrow x ncol cells that needs `need`
// bytes where `avail` are available; ends the run.
[[noreturn]] void out_of_memory(uint64_t need, uint64_t avail, int32_t nrow, int32_t ncol, const gridio::Report& rep);

// Ends the run with that report when `need` bytes are more than available.
void require_memory(uint64_t need, int32_t nrow, int32_t ncol, const gridio::Report& rep);

}  // namespace process
