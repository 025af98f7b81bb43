// Signals that stop a run. SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and
// SIGUSR2 are taken by a thread of their own rather than by a handler, so that
// it may do what a handler may not: it removes the run's temporaries
// (gridio/outfile.hpp; a commit under way is let finish first, so the folder
// holds one whole set), writes "Run interrupted" as the log's last line (when
// the log exists by then), erases a progress line, and then ends the process
// by that same signal, as it would have ended without any of this.
// SIGXFSZ is ignored: a write beyond a file-size limit then fails and is
// reported like a full disk, instead of killing the run without a word.
// SIGPIPE is ignored: a console whose reader has gone away (drainsort | head)
// does not end the run; its results are written as usual.
#pragma once

#include "progress.hpp"
#include "runlog.hpp"

namespace process {

// Before any other thread starts: blocks the signals in every thread to come
// and starts the thread that takes them.
void take_signals(gridio::Progress* progress, gridio::RunLog* log);

}  // namespace process
