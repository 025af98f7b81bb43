// How a run of either program starts and ends: the command line, the log with
// its start lines and the banner, the name of the initialization file, the
// folders it writes in, and what main does with the way a run ends (RunEnd,
// gridio/runend.hpp).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmdline.hpp"
#include "runend.hpp"

namespace process {

// Takes the current folder's lock (another run writing there ends this one at
// once), refuses an initialization file `init` that is the log itself, then
// creates (or replaces) the log file `log_name`, writes `log_lines` to it and
// then `banner` to the console, and removes the temporaries that killed runs
// left in the folder. When the log cannot be created, `log_failed` reports it
// (on the console: there is no log) and ends the run.
void start_up(gridio::Report& rep, const char* log_name, const std::string& init,
              const std::vector<gridio::Line>& log_lines, const std::vector<gridio::Line>& banner,
              const std::function<void(const gridio::Report&)>& log_failed);

// The initialization file as far as it is known before the log is created: the
// one named on the command line, or the default one when it exists.
std::string known_init_file(const Options& opt, const char* default_name);

// The initialization file: the one named on the command line; else
// `default_name` when a file of that name exists in the current folder; else
// the console asks for one and the line typed is returned as typed (its first
// 255 characters; each program trims it its way).
std::string init_file_name(const Options& opt, const char* default_name, const gridio::Report& rep);

// Whether two names are one file: the same name once "./" and doubled slashes
// are folded away, or, for files that exist, the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// Ends the run when the output file `out` (a result or the log) is one of the
// run's input files: writing it would destroy what the run reads.
void refuse_input_as_output(const std::string& out, const std::vector<std::string>& inputs, const gridio::Report& rep);

// Takes the locks of the folders the results go to (each folder once, in the
// order of their device and inode), then removes the temporaries that killed
// runs left there, saying so in the log. Another run writing in one of them
// ends this run at once.
void claim_result_folders(const std::vector<std::string>& folders, const gridio::Report& rep);

// Refuses, before any work, a folder name or a result name too long for the
// fields the names live in: cutting it would put results one folder up or
// under another name.
void check_name_lengths(const std::vector<std::string>& folders, const std::vector<std::string>& results,
                        const gridio::Report& rep);

// What main does with a RunEnd: the run's temporaries removed, "Press RETURN to
// exit" and the wait where the run may wait (end of input goes on at once), then
// the stop message on standard error. Returns the status.
int finish_run(const gridio::RunEnd& end, const gridio::Report& rep, bool may_wait, std::FILE* keyboard = stdin);

// The whole of a program's main: reads the command line, sets the process up
// (console lines as they are written, memory, signals, the progress display),
// runs `run`, ends the run as a RunEnd asks (or, when memory or a thread could
// not be had after all, with the out-of-memory report), then closes and checks
// the log; a log that could not be written is reported through `log_failed`,
// which ends the run like any output-file failure. Returns the exit status.
int main_run(int argc, char** argv, const ProgramInfo& info,
             const std::function<int(gridio::Report&, const Options&)>& run,
             const std::function<void(const gridio::Report&)>& log_failed);

// The same for a program with a command line of its own: `read_command_line`
// reads the arguments into the caller's settings and into `opt` (quiet, and
// whether a failure may wait for RETURN), answering --help, --version and usage
// errors itself with the exit status to end with.
using CommandLineReader = std::function<std::optional<int>(int argc, char** argv, Options& opt)>;
int main_run(int argc, char** argv, const CommandLineReader& read_command_line,
             const std::function<int(gridio::Report&, const Options&)>& run,
             const std::function<void(const gridio::Report&)>& log_failed);

// Reads one line from the keyboard (at most `maxlen` characters kept; end of input
// gives what was read, maybe nothing). A trailing CR is dropped.
std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen);

}  // namespace process
