// How much memory a run may still take, and the report when it is too little.
//
// On Linux a huge allocation can succeed and the process be killed later, while
// the pages are first touched, and under a process limit (ulimit -v, ulimit -d)
// an allocation or a new thread fails in the middle of a stage. So the programs
// count all a grid will need, work arrays, formatting buffers and thread stacks,
// and compare it, before allocating, with the smallest of the memory available,
// the control group's room and the room the process limits leave.
#pragma once

#include <cstdint>

#include "runend.hpp"

namespace process {

struct MemoryRoom {
  uint64_t bytes = 0;      // 0 when nothing can be told
  const char* limit = "";  // what sets it, for the report
};
MemoryRoom memory_room();

// The memory the run needs besides its work arrays: the file and formatting
// buffers and the threads' stacks.
uint64_t run_overhead();

// Ends the run with the out-of-memory report when `need` bytes are more than
// the room; otherwise remembers the figures for a failure later in the run.
void require_memory(uint64_t need, int32_t nrow, int32_t ncol, const gridio::Report& rep);

// The out-of-memory report, with the figures of the last require_memory: an
// allocation or a thread that failed after all. Ends the run.
[[noreturn]] void out_of_memory(const gridio::Report& rep);

// Sets the process up so that what it holds is what the figures count: one
// malloc arena for every thread and modest thread stacks (the stages hold no
// deep recursion).
void limit_thread_memory();

}  // namespace process
