// How a run of either program starts and ends: the log with its start lines and
// the banner, the name of the initialization file, and what main does with the
// way a run ends (RunEnd, gridio/runend.hpp).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runend.hpp"

namespace process {

// Creates (or replaces) the log file `log_name` in the current folder, writes
// `log_lines` to it and then `banner` to the console. When the log cannot be
// created, `log_failed` reports it (on the console: there is no log) and ends
// the run.
void start_up(gridio::Report& rep, const char* log_name, const std::vector<gridio::Line>& log_lines,
              const std::vector<gridio::Line>& banner, const std::function<void(const gridio::Report&)>& log_failed);

// The initialization file: `default_name` when a file of that name exists in
// the current folder; otherwise the console asks for one and the line typed is
// returned as typed (its first 255 characters; each program trims it its way).
std::string init_file_name(const char* default_name, const gridio::Report& rep);

// What main does with a RunEnd: "Press RETURN to exit" and the wait (end of input
// goes on at once), then the stop message on standard error. Returns the status.
int finish_run(const gridio::RunEnd& end, const gridio::Report& rep, std::FILE* keyboard = stdin);

// The whole of a program's main: sets the process up (memory, signal
// cleanup), runs `run`, ends the run as a RunEnd asks, then closes and checks
// the log; a log that could not be written is reported through `log_failed`,
// which ends the run like any output-file failure. Returns the exit status.
int main_run(const std::function<int(gridio::Report&)>& run,
             const std::function<void(const gridio::Report&)>& log_failed);

// Reads one line from the keyboard (at most `maxlen` characters kept; end of input
// gives what was read, maybe nothing). A trailing CR is dropped.
std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen);

}  // namespace process
