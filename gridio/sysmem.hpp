// How much memory a run may still take. On Linux a huge allocation can succeed
// and the process be killed later, while the pages are first touched; so the
// programs compare what a grid needs with this figure before allocating.
#pragma once

#include <cstdint>

namespace gridio {

// The memory available now (MemAvailable, or the room left under the control
// group's limit when that is smaller); 0 when it cannot be told.
uint64_t available_memory();

}  // namespace gridio
