// How a run of any of the programs starts and ends: the command line, the log
// with its start lines and the banner, the name of the initialization file, the
// folders it writes in, the commit of its results, and what main does with the
// way a run ends (RunEnd, gridio/runend.hpp).
//
// The log is created late: its lines are held (gridio/runlog.hpp) until the
// initialization file has been read and every input and output name checked,
// so that no log is ever written over an input. A run refused because the log
// itself would replace an input, or because another run holds one of its
// folders, writes no log at all.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmdline.hpp"
#include "outfile.hpp"
#include "runend.hpp"

namespace process {

// Start-up: the log's start lines (held for now) and the banner on the console.
void start_up(const gridio::Report& rep, const std::vector<gridio::Line>& log_lines,
              const std::vector<gridio::Line>& banner);

// The initialization file: the one named on the command line; else
// `default_name` when a file of that name exists in the current folder; else
// the console asks for one and the line typed is returned as typed (its first
// 255 characters; each program trims it its way).
std::string init_file_name(const Options& opt, const char* default_name, const gridio::Report& rep);

// An input of the run, once its name is known: should the run end before its
// log is created, the log is not created over it.
void note_input(const std::string& name);

// Refuses an initialization file that is the log itself, before it is read;
// the run then writes no log.
void refuse_log_as_input(const std::string& init, const gridio::Report& rep);

// Whether two names are one file: the same name once "./" and doubled slashes
// are folded away, or, for files that exist, the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// What a run claims before any work, once its initialization file is read.
struct Claim {
  std::vector<std::string> folders;         // whole folder names, checked against 224 characters
  std::vector<std::string> result_folders;  // the folders results go to (the current one is always taken)
  std::vector<std::string> results;         // every result name, checked against 255 characters
  std::vector<std::string> inputs;          // no result, and not the log, may replace one
  bool distinct = false;                    // refuse two results (or a result and the log) that are one file
};

// Refuses a name too long for its field (cutting it would put results one
// folder up or under another name); takes the locks of the current folder and
// of the result folders together, each once, in the order of device and inode,
// so that of two runs that want the same folders one always wins (another run
// holding one ends this one at once, without a log); finishes the commits and
// removes the temporaries that killed runs left in them, saying so in the log;
// refuses a result or the log that would replace an input; then creates the
// log with the lines held so far. `log_failed` reports a log that cannot be
// created and ends the run.
void claim_run(const Claim& claim, const gridio::Report& rep, gridio::OpenFailed log_failed);

// Puts the run's results in place (gridio/outfile.hpp): first every log line
// so far is written and room is reserved for the closing lines, so that a run
// whose log cannot be written ends before its results are kept. After it the
// run writes its closing lines; should even they fail, the run says "Error
// writing log file" and "The results were kept" and ends with status 1.
void commit_results(const gridio::Report& rep);

// What main does with a RunEnd: the run's temporaries removed, "Press RETURN to
// exit" and the wait where the run may wait (end of input goes on at once), then
// the stop message on standard error. Returns the status.
int finish_run(const gridio::RunEnd& end, const gridio::Report& rep, bool may_wait, std::FILE* keyboard = stdin);

// The whole of a program's main: reads the command line, sets the process up
// (console lines as they are written, memory, signals, the progress display,
// the log), runs `run`, ends the run as a RunEnd asks (or, when memory or a
// thread could not be had after all, with the out-of-memory report), creates
// the log of a run that ended before it could (unless it may not), then closes
// and checks the log. `log_failed` reports a log that cannot be created.
// Returns the exit status.
int main_run(int argc, char** argv, const ProgramInfo& info,
             const std::function<int(gridio::Report&, const Options&)>& run, gridio::OpenFailed log_failed);

// The same for a program with a command line of its own: `read_command_line`
// reads the arguments into the caller's settings and into `opt` (quiet, and
// whether a failure may wait for RETURN), answering --help, --version and usage
// errors itself with the exit status to end with.
using CommandLineReader = std::function<std::optional<int>(int argc, char** argv, Options& opt)>;
int main_run(int argc, char** argv, const ProgramInfo& info, const CommandLineReader& read_command_line,
             const std::function<int(gridio::Report&, const Options&)>& run, gridio::OpenFailed log_failed);

// Reads one line from the keyboard (at most `maxlen` characters kept; end of input
// gives what was read, maybe nothing). A trailing CR is dropped.
std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen);

}  // namespace process
