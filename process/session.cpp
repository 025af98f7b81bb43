#include "session.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <system_error>

#include "folders.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "scanner.hpp"
#include "signals.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"

namespace process {

using gridio::Line;
using gridio::Report;

namespace {

std::string current_folder() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : cwd;
}

[[noreturn]] void folder_taken(const Report& rep, const std::string& folder) {
  gridio::report_lines(rep, {"Another run is writing in this folder", gridio::arrow(folder)});
  gridio::end_run(false);
}

void log_stale(const Report& rep, const std::string& folder) {
  for (const std::string& base : gridio::remove_stale_temporaries(folder)) {
    rep.logline(Line("Temporary file of an interrupted run removed"));
    rep.logline(gridio::arrow(folder + base));
  }
}

}  // namespace

void start_up(Report& rep, const char* log_name, const std::string& init, const std::vector<Line>& log_lines,
              const std::vector<Line>& banner, const std::function<void(const Report&)>& log_failed) {
  std::optional<std::string> taken;
  gridio::lock_folders({""}, taken);
  if (taken) folder_taken(rep, current_folder());
  if (!init.empty()) refuse_input_as_output(log_name, {init}, rep);
  rep.log = std::fopen(log_name, "w");
  if (!rep.log) log_failed(rep);
  static char logbuf[1 << 16];
  std::setvbuf(rep.log, logbuf, _IOFBF, sizeof logbuf);
  set_interrupt_log(rep.log);
  for (const Line& l : log_lines) rep.logline(l);
  for (const Line& l : banner) rep.console(l);
  log_stale(rep, "");
}

std::string known_init_file(const Options& opt, const char* default_name) {
  if (!opt.init_file.empty()) return opt.init_file;
  return gridio::file_exists(default_name) ? default_name : std::string();
}

std::string init_file_name(const Options& opt, const char* default_name, const Report& rep) {
  if (!opt.init_file.empty()) return opt.init_file;
  if (gridio::file_exists(default_name)) return default_name;
  rep.console(Line("Cannot locate default initialization file"));
  rep.console(Line("Type name of initialization file and"));
  rep.console(Line("press RETURN to continue"));
  std::fflush(rep.con);
  return read_keyboard_line(stdin, gridio::name_len);
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuse_input_as_output(const std::string& out, const std::vector<std::string>& inputs, const Report& rep) {
  for (const std::string& in : inputs) {
    if (in.empty() || !same_file(out, in)) continue;
    gridio::report_lines(rep, {"Output file would replace an input file", gridio::arrow(out), gridio::arrow(in),
                               "Give the input another name, or write the results to another folder"});
    gridio::end_run(true);
  }
}

void claim_result_folders(const std::vector<std::string>& folders, const Report& rep) {
  std::optional<std::string> taken;
  const std::vector<std::string> locked = gridio::lock_folders(folders, taken);
  if (taken) folder_taken(rep, taken->empty() ? current_folder() : *taken);
  for (const std::string& f : locked) log_stale(rep, f);
}

void check_name_lengths(const std::vector<std::string>& folders, const std::vector<std::string>& results,
                        const Report& rep) {
  for (const std::string& f : folders) {
    if (f.size() <= gridio::folder_len) continue;
    gridio::report_lines(rep, {"Folder name longer than 224 characters", gridio::arrow(f),
                               "Move the grids to a folder of a shorter name"});
    gridio::end_run(true);
  }
  for (const std::string& r : results) {
    if (r.size() <= gridio::name_len) continue;
    gridio::report_lines(rep, {"Result file name longer than 255 characters", gridio::arrow(r),
                               "Move the grids to a folder of a shorter name, or shorten the suffix"});
    gridio::end_run(true);
  }
}

std::string read_keyboard_line(std::FILE* keyboard, std::size_t maxlen) {
  std::string s;
  int c;
  while ((c = std::fgetc(keyboard)) != EOF && c != '\n') {
    if (s.size() < maxlen) s += static_cast<char>(c);
  }
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

int finish_run(const gridio::RunEnd& end, const Report& rep, bool may_wait, std::FILE* keyboard) {
  gridio::drop_results();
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

int main_run(int argc, char** argv, const ProgramInfo& info, const std::function<int(Report&, const Options&)>& run,
             const std::function<void(const Report&)>& log_failed) {
  return main_run(
      argc, argv, [&](int ac, char** av, Options& opt) { return parse_command_line(ac, av, info, opt); }, run,
      log_failed);
}

int main_run(int argc, char** argv, const CommandLineReader& read_command_line,
             const std::function<int(Report&, const Options&)>& run,
             const std::function<void(const Report&)>& log_failed) {
  Options opt;
  if (auto status = read_command_line(argc, argv, opt)) return *status;
  // Console lines reach a pipe as they are written, not at the end of the run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Large buffers straight from the system and straight back, so that memory
  // freed by one stage is not held on to through the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  limit_thread_memory();
  gridio::Progress progress;
  take_signals(&progress);
  Report rep;
  if (!opt.quiet && isatty(STDERR_FILENO)) {
    progress.start(stderr);
    rep.progress = &progress;
  }
  const bool may_wait = opt.waits();
  int status;
  try {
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
  gridio::drop_results();  // a normal end has kept its results already
  if (rep.log) {
    set_interrupt_log(nullptr);
    bool ok = std::ferror(rep.log) == 0;
    ok = std::fclose(rep.log) == 0 && ok;
    rep.log = nullptr;
    if (!ok && status == gridio::status_ok) {
      try {
        log_failed(rep);
      } catch (const gridio::RunEnd& end) {
        status = finish_run(end, rep, may_wait);
      }
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace process
