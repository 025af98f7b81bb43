#include "runend.hpp"

namespace gridio {

void end_run(bool wait, std::string stop, int status) {
  throw RunEnd{status, wait, std::move(stop)};
}

void Report::console(const std::string& line) const {
  if (!con) return;
  std::fwrite(line.data(), 1, line.size(), con);
  std::fputc('\n', con);
}

void Report::logline(const std::string& line) const {
  if (!log) return;
  std::fwrite(line.data(), 1, line.size(), log);
  std::fputc('\n', log);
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
