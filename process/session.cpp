/*
 * Carries a run from its command line to its exit status. main_run prepares the process, calls the
 * program's stages through run, and turns a thrown RunEnd into a status with finish_run. Within
 * the stages, claim_run comes before any writing and commit_results after the last result is
 * complete. What these calls learn stays in known_inputs and committed, which main_run consults at
 * the end, when it may still have to create the log or report that closing it failed.
 */
#include "session.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "commit.hpp"
#include "folders.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "runlog.hpp"
#include "scanner.hpp"
#include "signals.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"

namespace process {

using gridio::Line;
using gridio::Report;

namespace {

// The closing lines of a log (the end line and the clock) take less than this.
constexpr std::size_t closing_room = 4096;

// The run's inputs as far as they are known, and whether its results are in place.
std::mutex inputs_mutex;
// Guarded by inputs_mutex. Names are added as soon as they are known, so that a run ending early
// can still tell whether its log would overwrite one of them.
std::vector<std::string> known_inputs;
// Chooses the advice given when closing the log fails: the results were kept, or check the disk.
bool committed = false;

std::string current_folder() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : cwd;
}

// Another run holds a folder: this run may not write its log there either.
[[noreturn]] void folder_taken(const Report& rep, const std::string& folder) {
  if (rep.run_log) rep.run_log->forbid();
  gridio::report_lines(rep, {"Another run is writing in this folder", gridio::arrow(folder)});
  gridio::end_run(false);
}

[[noreturn]] void replaces_input(const Report& rep, const std::string& out, const std::string& in) {
  gridio::report_lines(rep, {"Output file would replace an input file", gridio::arrow(out), gridio::arrow(in),
                             "Give the input another name, or write the results to another folder"});
  gridio::end_run(true);
}

// Settles what an interrupted run left in the folder and lists it in the log. The base names are
// appended directly, so folder must end in its separator or be empty for the current folder.
void log_tidied(const Report& rep, const std::string& folder) {
  const gridio::Tidied t = gridio::tidy_folder(folder);
  for (const gridio::FinishedCommit& c : t.commits) {
    rep.logline(Line(c.rollback ? "Rolled back an interrupted commit" : "Finished an interrupted commit"));
    for (const std::string& base : c.results) rep.logline(gridio::arrow(folder + base));
  }
  for (const std::string& base : t.removed) {
    rep.logline(Line("Temporary file of an interrupted run removed"));
    rep.logline(gridio::arrow(folder + base));
  }
}

bool log_is_an_input(const std::string& log_name) {
  std::lock_guard<std::mutex> lock(inputs_mutex);
  for (const std::string& in : known_inputs)
    if (!in.empty() && same_file(log_name, in)) return true;
  return false;
}

}  // namespace

void start_up(const Report& rep, const std::vector<Line>& log_lines, const std::vector<Line>& banner) {
  for (const Line& l : log_lines) rep.logline(l);
  for (const Line& l : banner) rep.console(l);
}

// A name from the command line is returned as given, without a prompt. The keyboard is asked only
// when the default file is missing too, and end of input there gives an empty name.
std::string init_file_name(const Options& opt, const char* default_name, const Report& rep) {
  if (!opt.init_file.empty()) return opt.init_file;
  if (gridio::file_exists(default_name)) return default_name;
  rep.console(Line("Cannot locate default initialization file"));
  rep.console(Line("Type name of initialization file and"));
  rep.console(Line("press RETURN to continue"));
  std::fflush(rep.con);
  return read_keyboard_line(stdin, gridio::name_len);
}

void note_input(const std::string& name) {
  std::lock_guard<std::mutex> lock(inputs_mutex);
  known_inputs.push_back(name);
}

// The name is noted before the test, so main_run knows this input even if the run ends before
// claim_run.
void refuse_log_as_input(const std::string& init, const Report& rep) {
  note_input(init);
  if (!rep.run_log || init.empty() || !same_file(rep.run_log->name(), init)) return;
  // Without this, main_run would create the missing log at the end, over the initialization file.
  rep.run_log->forbid();
  replaces_input(rep, rep.run_log->name(), init);
}

// Names are compared first because that also works for files not yet created: "a/../b.asc" equals
// "b.asc". Device and inode then recognize links and other spellings, which needs both files to
// exist; otherwise the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The order matters. Inputs are noted first, for the benefit of an early end; the lengths are
// checked before any folder is locked; and the log is created last, once no check can refuse the
// run any more.
void claim_run(const Claim& claim, const Report& rep, gridio::OpenFailed log_failed) {
  for (const std::string& in : claim.inputs) note_input(in);
  for (const std::string& f : claim.folders) {
    // A name of exactly folder_len characters still passes.
    if (f.size() <= gridio::folder_len) continue;
    gridio::report_lines(rep, {"Folder name longer than 224 characters", gridio::arrow(f),
                               "Move the grids to a folder of a shorter name"});
    gridio::end_run(true);
  }
  for (const std::string& r : claim.results) {
    if (r.size() <= gridio::name_len) continue;
    gridio::report_lines(rep, {"Result file name longer than 255 characters", gridio::arrow(r),
                               "Move the grids to a folder of a shorter name, or shorten the suffix"});
    gridio::end_run(true);
  }

  // The empty name is the current folder, which is claimed for the log even when no result goes
  // there.
  std::vector<std::string> folders{""};
  folders.insert(folders.end(), claim.result_folders.begin(), claim.result_folders.end());
  std::optional<std::string> taken;
  gridio::lock_folders(folders, taken);
  if (taken) folder_taken(rep, taken->empty() ? current_folder() : *taken);
  // Tidying has to wait for the locks: only then do leftover temporaries belong to an interrupted
  // run and not to one still at work.
  for (const std::string& f : folders) log_tidied(rep, f);

  const std::string log_name = rep.run_log ? rep.run_log->name() : std::string();
  for (const std::string& in : claim.inputs) {
    // A log_name that is not empty implies a run_log, so the pointer needs no test of its own
    // below.
    if (log_name.empty() || in.empty() || !same_file(log_name, in)) continue;
    rep.run_log->forbid();
    replaces_input(rep, log_name, in);
  }
  for (const std::string& out : claim.results)
    for (const std::string& in : claim.inputs)
      if (!in.empty() && same_file(out, in)) replaces_input(rep, out, in);
  if (claim.distinct) {
    std::vector<std::string> outputs{log_name};
    outputs.insert(outputs.end(), claim.results.begin(), claim.results.end());
    // Compares each pair once, the log included: a log and two results make three comparisons.
    for (std::size_t a = 0; a < outputs.size(); ++a)
      for (std::size_t b = a + 1; b < outputs.size(); ++b) {
        if (outputs[a].empty() || !same_file(outputs[a], outputs[b])) continue;
        gridio::report_lines(rep, {"Two output files would be one file", gridio::arrow(outputs[a]),
                                   gridio::arrow(outputs[b]), "Give one of them another name"});
        gridio::end_run(true);
      }
  }
  if (rep.run_log && !rep.run_log->create()) {
    rep.run_log->forbid();  // its lines go to the console only
    log_failed(rep, log_name);
  }
}

// Secures the log before the results. A disk too full for the closing lines then ends the run
// while its results are not yet in place.
void commit_results(const Report& rep) {
  rep.flush();
  if (gridio::RunLog* log = rep.run_log) {
    if (!log->failed() && !log->reserve(closing_room)) {
      log->fail();
      gridio::console_lines(
          rep, {"Error writing log file", gridio::arrow(log->name()), "Check free disk space and file size limits"});
      // Marks the failure as told, so that main_run does not report it again on closing. failed()
      // stays true and ends the run just below.
      log->take_failure();
    }
    if (log->failed()) gridio::end_run(true);
  }
  gridio::keep_results_or_end(rep);
  // Reached only when the results were kept, since a failure ends the run inside the call above.
  committed = true;
}

// Reads to the end of the line even past maxlen, so that no surplus is left for the next read:
// with maxlen 4, "grids" gives "grid". A maxlen of 0 merely waits for RETURN.
std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen) {
  std::string s;
  int c;
  while ((c = std::fgetc(keyboard)) != EOF && c != '\n') {
    if (s.size() < maxlen) s += static_cast<char>(c);
  }
  // Lines ending in CR LF leave the CR behind.
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Drops the unkept results before waiting, so that temporaries do not linger while the user reads
// the screen. The console is flushed ahead of the STOP line to keep the two streams in order.
int finish_run(const gridio::RunEnd& end, const Report& rep, bool may_wait, std::FILE* keyboard) {
  gridio::report_left_temporaries(rep, gridio::drop_results());
  if (end.wait && may_wait) {
    rep.console(" Press RETURN to exit");
    if (rep.con) std::fflush(rep.con);
    read_keyboard_line(keyboard, 0);
  }
  if (rep.con) std::fflush(rep.con);
  if (!end.stop.empty()) {
    std::fprintf(stderr, "STOP %s\n", end.stop.c_str());
    std::fflush(stderr);
  }
  return end.status;
}

// The form for programs with the common options: it supplies parse_command_line as the reader.
int main_run(int argc, char** argv, const ProgramInfo& info, const std::function<int(Report&, const Options&)>& run,
             gridio::OpenFailed log_failed) {
  return main_run(
      argc, argv, info, [&](int ac, char** av, Options& opt) { return parse_command_line(ac, av, info, opt); }, run,
      log_failed);
}

int main_run(int argc, char** argv, const ProgramInfo& info, const CommandLineReader& read_command_line,
             const std::function<int(Report&, const Options&)>& run, gridio::OpenFailed log_failed) {
  Options opt;
  // Help, version and usage errors leave before the log or the signal handling exists, so they
  // create no log file.
  if (auto status = read_command_line(argc, argv, opt)) return *status;
  // Console lines reach a pipe as they are written, not at the end of the run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Large buffers straight from the system and straight back, so that memory
  // freed by one stage is not held on to through the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  limit_thread_memory();
  gridio::set_temporary_owner(info.name);
  // Both live as long as the process: the signal thread may use them to the end.
  static gridio::Progress progress;
  static gridio::RunLog log(info.log_name);
  take_signals(&progress, &log);
  Report rep;
  rep.run_log = &log;
  // When standard error is redirected, no progress display is started and rep.progress is left
  // unset.
  if (!opt.quiet && isatty(STDERR_FILENO)) {
    progress.start(stderr);
    rep.progress = &progress;
  }
  const bool may_wait = opt.waits();
  int status;
  try {
    // The blocks are nested because a handler's own exception is not caught by its neighbours. The
    // RunEnd that out_of_memory throws thus reaches the outer handler and gets a status like any
    // other end.
    try {
      status = run(rep, opt);
    } catch (const std::bad_alloc&) {
      out_of_memory(rep);
    } catch (const std::system_error&) {  // a thread that could not be started
      out_of_memory(rep);
    }
  } catch (const gridio::RunEnd& end) {
    status = finish_run(end, rep, may_wait);
  }
  progress.stop();
  gridio::report_left_temporaries(rep, gridio::drop_results());  // a normal end has kept its results already

  // A run that ended before it could create its log creates it now, with the
  // lines it held, unless the log would replace one of its inputs.
  if (!log.exists() && !log.forbidden()) {
    if (log_is_an_input(log.name())) {
      log.forbid();
    } else if (!log.create()) {
      log.forbid();
      // This call lies outside the blocks above, so a RunEnd from it needs its own handler.
      try {
        log_failed(rep, log.name());
      } catch (const gridio::RunEnd& end) {
        status = finish_run(end, rep, may_wait);
      }
    }
  }
  // take_failure is false for a failure commit_results has already reported, which keeps the
  // message from appearing twice.
  if (!log.close() && log.take_failure()) {
    if (committed) {
      gridio::console_lines(rep, {"Error writing log file", gridio::arrow(log.name()), "The results were kept"});
    } else {
      gridio::console_lines(
          rep, {"Error writing log file", gridio::arrow(log.name()), "Check free disk space and file size limits"});
    }
  }
  // A log that failed makes the whole run fail, even when its results were kept.
  if (log.failed()) status = gridio::status_failed;
  std::fflush(stdout);
  return status;
}

}  // namespace process
