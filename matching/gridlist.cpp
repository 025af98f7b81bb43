/*
 * Reads the initialization file into a list of grid names and supplies the messages that end the
 * run on a failure. Each line read is also listed in the log, so a file that ends early can be
 * followed up to its last line. The failure handlers do not return, and the reading code relies on
 * that: it carries on without testing again.
 */
#include "gridlist.hpp"

#include "fmtline.hpp"
#include "numread.hpp"
#include "openinput.hpp"
#include "session.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace matching {

using gridio::Line;
using gridio::Report;

// The three failure handlers of the run: console, log, a wait for RETURN.
void handler(const Report& rep, const char* first, const std::string& name, const char* last) {
  gridio::report_lines(rep, {Line(first), gridio::arrow(name), Line(last)});
  gridio::end_run(true);
}
void init_open_handler(const Report& rep, const std::string& name) {
  handler(rep, "*** Error opening initialization file ***", name, "Check file name and location");
}
void init_read_handler(const Report& rep, const std::string& name) {
  handler(rep, "Error reading initialization file", name, "Check file contents and organization");
}
void output_handler(const Report& rep, const std::string& name) {
  handler(rep, "Error opening output file", name, "Check file path and status");
}

std::vector<std::string> read_grid_list(const std::string& name, const Report& rep) {
  gridio::Scanner in;
  gridio::open_input(in, name, rep, true, "", [&] { init_open_handler(rep, name); });
  rep.logline(Line("Initialization file -->").text(name));
  rep.logline(Line("-- LISTING OF INITIALIZATION FILE --"));

  std::string line;
  auto next_line = [&]() -> const std::string& {
    if (!in.line(line)) init_read_handler(rep, name);
    return line;
  };
  rep.logline(Line(gridio::padded(gridio::field(next_line(), gridio::name_len), gridio::name_len)));
  // The count stands alone on its line: the first value, the rest ignored.
  const std::string& countline = next_line();
  // Leading blanks, tabs and commas are skipped and the value runs to the next separator: "  4
  // grids" gives 4. A line with nothing else on it ends the run, so `b` is a valid position below.
  std::size_t b = countline.find_first_not_of(" \t,");
  int32_t count = 0;
  if (b == std::string::npos) init_read_handler(rep, name);
  std::size_t e = b;
  while (e < countline.size() && !gridio::is_separator(countline[e])) ++e;
  if (!gridio::parse_int(std::string_view(countline).substr(b, e - b), count)) init_read_handler(rep, name);
  rep.logline(Line().i(count));
  // Guarantees at least one name, so later stages may take grids[0] as the reference without a
  // test.
  if (count < 1) handler(rep, "Error reading initialization file", name, "Number of grid files must be at least 1");
  rep.logline(Line(gridio::padded(gridio::field(next_line(), gridio::name_len), gridio::name_len)));
  std::vector<std::string> grids;
  for (int32_t k = 0; k < count; ++k) {
    grids.push_back(gridio::field(next_line(), gridio::name_len));
    process::note_input(grids.back());  // the log may not replace it, even if the list ends early
    rep.logline(Line(grids.back()));
  }
  return grids;
}

}  // namespace matching
