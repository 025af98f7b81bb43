/*
 * Reads the initialization file from top to bottom into a Settings, echoing each title and value
 * to the log. The file has no keys, so the order of the reads is the file format: moving one
 * shifts the meaning of the lines after it. Values come through Reader, which ends the run on a
 * failed read, so the code after a read can rely on the value. The command-line switches and the
 * result set are not filled in here and keep their defaults.
 */
#include "settings.hpp"

#include <cmath>

#include "fmtline.hpp"
#include "freeform.hpp"
#include "session.hpp"
#include "openinput.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace indexing {

using gridio::FreeForm;
using gridio::Line;

namespace {

[[noreturn]] void exit_with(const gridio::Report& rep, const char* what, const std::string& name, const char* check) {
  gridio::console_lines(rep, {what, gridio::arrow(name), check});
  gridio::end_run(true);
}

// Each read is checked: a value that cannot be read is the read-error exit, an
// end of the file the premature-end exit; both name the line of the file where
// the reading failed.
struct Reader {
  // References only: a Reader must not outlive the FreeForm, name and report it was made from.
  FreeForm& in;
  const std::string& name;
  const gridio::Report& rep;

  [[noreturn]] void fail(FreeForm::Got g, int line) const {
    const bool bad = g == FreeForm::Got::bad;
    gridio::console_lines(rep,
                          {bad ? "*** Error reading file ***" : "*** Premature end of file ***", gridio::arrow(name),
                           bad ? "Check file format and data" : "Check file format and content",
                           Line("Initialization file line").i(line)});
    gridio::end_run(true);
  }
  // fail never returns, so the readers below hand back a value only after a good read.
  void check(FreeForm::Got g) const {
    if (g != FreeForm::Got::ok) fail(g, in.fault_line());
  }
  std::string text(std::size_t width) const {
    std::string s;
    check(in.text(s, width));
    return s;
  }
  int32_t integer() const {
    int32_t v = 0;
    check(in.integer(v));
    return v;
  }
  float real() const {
    float v = 0;
    check(in.real(v));
    return v;
  }
  bool yesno() const {
    bool v = false;
    check(in.yesno(v));
    return v;
  }
};

}  // namespace

Settings read_settings(const std::string& name, const gridio::Report& rep) {
  using gridio::name_len;
  using gridio::padded;
  gridio::Scanner file;
  // "intialization" as users' scripts have always matched it.
  gridio::open_input(file, name, rep, false, "", [&] {
    exit_with(rep, "*** Error opening intialization file ***", name, "Check file name and location");
  });
  rep.logline(Line());
  rep.logline(Line("-- LISTING OF INITIALIZATION DATA --"));

  FreeForm ff(file);
  Reader in{ff, name, rep};
  Settings s;
  // Titles and the run title are listed with their whole 255-character field.
  auto title = [&] { return padded(in.text(name_len), name_len); };
  // Called once the value has been read; when that read fails, the run ends with neither title nor
  // value listed.
  auto list_pair = [&](const std::string& t, const std::string& value) {
    rep.logline(Line(t));
    rep.logline(value);
  };

  std::string t = title();
  s.title = in.text(name_len);
  list_pair(t, Line(padded(s.title, name_len)));

  t = title();
  s.scheme = in.integer();
  // end_list follows the last value of a line of numbers or yes/no answers; lines read with text
  // have no such call.
  ff.end_list();
  list_pair(t, Line().i(s.scheme));
  if (s.scheme != 1 && s.scheme != 2) {
    gridio::report_lines(rep, {"*** Error in initialization data ***", gridio::arrow(name),
                               "Line 4, the direction-code scheme, must hold 1 or 2"});
    gridio::end_run(true);
  }

  t = title();
  s.exponent = in.real();
  // NaN compares false with every number, so tests such as exponent >= 0 could not choose a method
  // properly. No read has failed here, so the line comes from ff.line() instead of fault_line().
  if (std::isnan(s.exponent)) in.fail(FreeForm::Got::bad, ff.line());
  s.maxiter = in.integer();
  ff.end_list();
  list_pair(t, Line().r4(s.exponent).i(s.maxiter));
  if (s.maxiter < 1) {
    exit_with(rep, "*** Error in initialization data ***", name,
              "Maximum number of correction sweeps must be at least 1");
  }

  t = title();
  s.demfil = in.text(name_len);
  process::note_input(s.demfil);  // from now on the log may not replace it, even if the file ends early
  list_pair(t, Line(s.demfil));

  t = title();
  s.direc = in.text(name_len);
  // Unlike the elevation grid, this name is noted only when the file exists.
  if (gridio::file_exists(s.direc)) process::note_input(s.direc);
  list_pair(t, Line(s.direc));

  for (bool Settings::*flag : {&Settings::neighbour_list, &Settings::downslope_grid, &Settings::index_grid,
                               &Settings::index_list, &Settings::converted_directions}) {
    t = title();
    s.*flag = in.yesno();
    ff.end_list();
    list_pair(t, Line().yn(s.*flag));
  }

  t = title();
  s.ridge_grid = in.yesno();
  s.ridge6 = in.yesno();
  ff.end_list();
  list_pair(t, Line().yn(s.ridge_grid).yn(s.ridge6));

  // Derived, not read: it takes no line of the file and needs demfil to be set already.
  s.outpath = gridio::folder_part(s.demfil);
  rep.logline(Line("Path to elevation grid and output files"));
  rep.logline(Line(s.outpath));

  t = title();
  s.suffix = in.text(8);
  // Padded for the log only; s.suffix keeps the text as read.
  list_pair(t, Line(padded(s.suffix, 8)));

  rep.logline(Line("-- END OF INITIALIZATION DATA --"));
  rep.logline(Line());
  rep.logline(Line(padded(s.title, name_len)));
  rep.logline(Line());
  return s;
}

}  // namespace indexing
