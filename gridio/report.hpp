// How a stage writes its lines: the console, the run's log and the progress
// display, through one Report handed to every stage.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "fmtline.hpp"

namespace gridio {

class Progress;
class RunLog;

// The console (standard output) and the log, and the progress display of long
// stages. A program's log is its RunLog (runlog.hpp), which holds the lines
// until the file may be created; a test may give any stream as `log` instead.
// Each may be null: without a log the lines go nowhere, without a progress
// nothing is shown. A line is written whole, never cut by a line of another
// thread. When a log write fails, the console says so once.
struct Report {
  std::FILE* con = stdout;
  std::FILE* log = nullptr;
  Progress* progress = nullptr;
  RunLog* run_log = nullptr;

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
