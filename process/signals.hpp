// Signals that stop a run. SIGINT, SIGTERM and SIGHUP are taken by a thread of
// their own rather than by a handler, so that it may do what a handler may not:
// it writes "Run interrupted" as the log's last line and flushes it, removes the
// run's temporaries (gridio/outfile.hpp), erases a progress line, and then ends
// the process by that same signal, as it would have ended without any of this.
// SIGXFSZ is ignored: a write beyond a file-size limit then fails and is
// reported like a full disk, instead of killing the run without a word.
#pragma once

#include <cstdio>

#include "progress.hpp"

namespace process {

// Before any other thread starts: blocks the signals in every thread to come
// and starts the thread that takes them.
void take_signals(gridio::Progress* progress);

// The log that an interruption writes its last line to (null: none yet).
void set_interrupt_log(std::FILE* log);

}  // namespace process
