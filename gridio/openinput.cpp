/*
 * Opens an input file through the scanner and turns each failure into a report and the end of the
 * run, so open_input returns only with the file open.
 */
#include "openinput.hpp"

namespace gridio {

void not_regular_file(const Report& rep, const std::string& name, bool logged, const char* stop) {
  if (logged) {
    report_lines(rep, {"Not a regular file", arrow(name)});
  } else {
    console_lines(rep, {"Not a regular file", arrow(name)});
  }
  end_run(true, stop);
}

void open_input(Scanner& in, const std::string& name, const Report& rep, bool logged, const char* stop,
                const std::function<void()>& cannot) {
  switch (in.open_file(name)) {
    case Scanner::Opened::ok: return;
    // No break is needed, as not_regular_file does not return.
    case Scanner::Opened::not_regular: not_regular_file(rep, name, logged, stop);
    case Scanner::Opened::failed: cannot(); break;
  }
  end_run(true, stop);  // `cannot` ends the run itself; this is only a guard
}

}  // namespace gridio
