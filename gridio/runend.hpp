// How a run reports and how it ends.
//
// Stages write their own console and log lines through a Report. When a stage
// meets a failure it writes its fixed lines and then calls `end_run`, which
// throws RunEnd; only the program's main catches it, waits for RETURN where the
// failure asks for it, closes the files, shows the stop message and returns the
// exit status. So every reader can also be called from tests and fuzz targets.
#pragma once

#include <cstdio>
#include <functional>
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

// The console (standard output) and the run's log file. Either may be null: a
// null log takes no lines (before the log is open, or in a test).
struct Report {
  std::FILE* con = stdout;
  std::FILE* log = nullptr;

  void console(const std::string& line) const;
  void logline(const std::string& line) const;
  void both(const std::string& line) const {  // console, then log
    console(line);
    logline(line);
  }
};

// A failure's lines: all of them to the console, then the same to the log.
void report_lines(const Report& rep, std::initializer_list<Line> lines);
// The same lines to the console only.
void console_lines(const Report& rep, std::initializer_list<Line> lines);

// What main does with a RunEnd: "Press RETURN to exit" and the wait (end of input
// goes on at once), then the stop message on standard error. Returns the status.
int finish_run(const RunEnd& end, const Report& rep, std::FILE* keyboard = stdin);

// The whole of a program's main: sets the process up (memory, signal
// cleanup), runs `run`, ends the run as a RunEnd asks, then closes and checks
// the log; a log that could not be written is reported through `log_failed`,
// which ends the run like any output-file failure. Returns the exit status.
int main_run(const std::function<int(Report&)>& run, const std::function<void(const Report&)>& log_failed);

// Reads one line from the keyboard (at most `maxlen` characters kept; end of input
// gives what was read, maybe nothing). A trailing CR is dropped.
std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen);

}  // namespace gridio
