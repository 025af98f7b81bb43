#include "report.hpp"

#include "progress.hpp"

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

void Report::logline(const std::string& line) const {
  if (log) put_line(log, line);
}

void Report::flush() const {
  if (con) std::fflush(con);
  if (log) std::fflush(log);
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
