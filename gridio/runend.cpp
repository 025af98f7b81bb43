#include "runend.hpp"

#include <malloc.h>

#include "outfile.hpp"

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

void report_lines(const Report& rep, std::initializer_list<Line> lines) {
  for (const auto& l : lines) rep.console(l.str());
  for (const auto& l : lines) rep.logline(l.str());
}

void console_lines(const Report& rep, std::initializer_list<Line> lines) {
  for (const auto& l : lines) rep.console(l.str());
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

int finish_run(const RunEnd& end, const Report& rep, std::FILE* keyboard) {
  if (end.wait) {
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

int main_run(const std::function<int(Report&)>& run, const std::function<void(const Report&)>& log_failed) {
  // Large buffers straight from the system and straight back, so that memory
  // freed by one stage is not held on to through the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  install_signal_cleanup();
  Report rep;
  int status;
  try {
    status = run(rep);
  } catch (const RunEnd& end) {
    status = finish_run(end, rep);
  }
  if (rep.log) {
    bool ok = std::ferror(rep.log) == 0;
    ok = std::fclose(rep.log) == 0 && ok;
    rep.log = nullptr;
    if (!ok && status == status_ok) {
      try {
        log_failed(rep);
      } catch (const RunEnd& end) {
        status = finish_run(end, rep);
      }
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace gridio
