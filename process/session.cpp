#include "session.hpp"

#include <malloc.h>

#include "outfile.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace process {

using gridio::Line;
using gridio::Report;

void start_up(Report& rep, const char* log_name, const std::vector<Line>& log_lines, const std::vector<Line>& banner,
              const std::function<void(const Report&)>& log_failed) {
  rep.log = std::fopen(log_name, "w");
  if (!rep.log) log_failed(rep);
  static char logbuf[1 << 16];
  std::setvbuf(rep.log, logbuf, _IOFBF, sizeof logbuf);
  for (const Line& l : log_lines) rep.logline(l);
  for (const Line& l : banner) rep.console(l);
}

std::string init_file_name(const char* default_name, const Report& rep) {
  if (gridio::file_exists(default_name)) return default_name;
  rep.console(Line("Cannot locate default initialization file"));
  rep.console(Line("Type name of initialization file and"));
  rep.console(Line("press RETURN to continue"));
  std::fflush(rep.con);
  return read_keyboard_line(stdin, gridio::name_len);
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

int finish_run(const gridio::RunEnd& end, const Report& rep, std::FILE* keyboard) {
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
  gridio::install_signal_cleanup();
  Report rep;
  int status;
  try {
    status = run(rep);
  } catch (const gridio::RunEnd& end) {
    status = finish_run(end, rep);
  }
  if (rep.log) {
    bool ok = std::ferror(rep.log) == 0;
    ok = std::fclose(rep.log) == 0 && ok;
    rep.log = nullptr;
    if (!ok && status == gridio::status_ok) {
      try {
        log_failed(rep);
      } catch (const gridio::RunEnd& end) {
        status = finish_run(end, rep);
      }
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace process
