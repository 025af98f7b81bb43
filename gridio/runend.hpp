// How a run ends after a failure.
//
// Stages write their own console and log lines through a Report (report.hpp).
// When a stage meets a failure it writes its fixed lines and then calls `end_run`, which
// throws RunEnd; only the program's main catches it (see process/session.hpp),
// waits for RETURN where the failure asks for it, closes the files, shows the
// stop message and returns the exit status. So every reader can also be called
// from tests, benchmarks and fuzz targets.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "fmtline.hpp"
#include "report.hpp"

namespace gridio {

// Exit statuses of both programs.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;

struct RunEnd {
  int status = status_failed;
  bool wait = true;  // "Press RETURN to exit" and a wait for one line of input
  std::string stop;  // stop message for standard error, empty for none
};

[[noreturn]] void end_run(bool wait, std::string stop = {}, int status = status_failed);

}  // namespace gridio
