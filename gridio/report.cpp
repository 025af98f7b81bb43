#include "report.hpp"

#include "progress.hpp"
#include "runlog.hpp"

namespace gridio {

namespace {

void put_line(std::FILE* f, const std::string& line) {
  flockfile(f);
  fwrite_unlocked(line.data(), 1, line.size(), f);
  fputc_unlocked('\n', f);
  funlockfile(f);
}

}  // namespace

void Report::console(const std::string& line) const {
  if (!con) return;
  if (progress) progress->hide();  // a console line never shares the screen's line with the progress
  put_line(con, line);
}

namespace {

// A log write that failed: said once, on the console (the log takes nothing more).
void tell_log_failure(const Report& rep) {
  if (!rep.run_log->take_failure()) return;
  console_lines(rep,
                {"Error writing log file", arrow(rep.run_log->name()), "Check free disk space and file size limits"});
}

}  // namespace

void Report::logline(const std::string& line) const {
  if (run_log) {
    run_log->line(line);
    tell_log_failure(*this);
  } else if (log) {
    put_line(log, line);
  }
}

void Report::flush() const {
  if (con) std::fflush(con);
  if (run_log) {
    run_log->flush();
    tell_log_failure(*this);
  } else if (log) {
    std::fflush(log);
  }
}

Report quiet_report() {
  static std::FILE* null = std::fopen("/dev/null", "w");
  return Report{null, null};
}

void report_lines(const Report& rep, std::initializer_list<Line> lines) {
  for (const auto& l : lines) rep.console(l.str());
  for (const auto& l : lines) rep.logline(l.str());
}

void console_lines(const Report& rep, std::initializer_list<Line> lines) {
  for (const auto& l : lines) rep.console(l.str());
}

}  // namespace gridio
