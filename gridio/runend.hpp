// How a stage reports and how a run ends after a failure.
//
// Stages write their own console and log lines through a Report. When a stage
// meets a failure it writes its fixed lines and then calls `end_run`, which
// throws RunEnd; only the program's main catches it (see process/session.hpp),
// waits for RETURN where the failure asks for it, closes the files, shows the
// stop message and returns the exit status. So every reader can also be called
// from tests, benchmarks and fuzz targets.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "fmtline.hpp"

namespace gridio {

// Exit statuses of both programs.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;

struct RunEnd {
  int status = status_failed;
  bool wait = true;   // "Press RETURN to exit" and a wait for one line of input
  std::string stop;   // stop message for standard error, empty for none
};

[[noreturn]] void end_run(bool wait, std::string stop = {}, int status = status_failed);

class Progress;

// The console (standard output) and the run's log file, and the progress
// display of long stages. Each may be null: a null log takes no lines (before
// the log is open, or in a test), a null progress shows nothing. A line is
// written whole, never cut by a line of another thread.
struct Report {
  std::FILE* con = stdout;
  std::FILE* log = nullptr;
  Progress* progress = nullptr;

  void console(const std::string& line) const;
  void logline(const std::string& line) const;
  void both(const std::string& line) const {  // console, then log
    console(line);
    logline(line);
  }
  // Hands the lines written so far to the system, so that a stage's log lines
  // are in the file before its long work starts.
  void flush() const;
};

// A report that writes nowhere, for benchmarks and fuzz targets.
Report quiet_report();

// A failure's lines: all of them to the console, then the same to the log.
void report_lines(const Report& rep, std::initializer_list<Line> lines);
// The same lines to the console only.
void console_lines(const Report& rep, std::initializer_list<Line> lines);

}  // namespace gridio
