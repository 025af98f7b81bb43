// Nullprobe: compares the no-data cells of several grids with those of a
// reference grid (the elevation grid), reports every cell that is a nodata cell
// in one and a data cell in the other, writes a corrected copy of each grid whose
// only differences are extra data cells, and writes the grid-size file when the
// grids agree.

#include <cstdio>
#include <string>
#include <vector>

#include "clock.hpp"
#include "gridlist.hpp"
#include "fmtline.hpp"
#include "gridwrite.hpp"
#include "outfile.hpp"
#include "readers.hpp"
#include "runend.hpp"
#include "scanner.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"
#include "zeroarray.hpp"

using gridio::Line;
using gridio::Report;

namespace {

const char* const version_text = "1.0.06";
const char* const version_date = "03 Jan 2017";
const char* const log_name = "NullprobeLog.txt";
const char* const default_init = "np_in.txt";
const std::string hyphens44(44, '-');

void log_clock(const Report& rep, const gridio::Stamp& now) {
  rep.logline(Line("Date ").text(gridio::date_text(now)));
  rep.logline(Line("Time ").text(gridio::time_text(now)));
}

void start_up(Report& rep) {
  gridio::Stamp now = gridio::local_now();
  rep.log = std::fopen(log_name, "w");
  if (!rep.log) matching::output_failed(rep, log_name);  // the log is null: console only
  static char logbuf[1 << 16];
  std::setvbuf(rep.log, logbuf, _IOFBF, sizeof logbuf);
  rep.logline(Line());
  rep.logline(Line("Starting Nullprobe"));
  rep.logline(Line("Version ").text(version_text).text(" ").text(version_date));
  log_clock(rep, now);
  rep.console(Line());
  rep.console(Line("   Nullprobe: A simple utility for"));
  rep.console(Line("    checking ASCII grid data and"));
  rep.console(Line("      comparing the locations of"));
  rep.console(Line("             no-data  cells"));
  rep.console(Line("       Version ").text(version_text).text(" ").text(version_date));
  rep.console(Line(std::string(41, '-')));
  rep.console(Line());
}

// The initialization file: "np_in.txt" in the current folder, or a name typed.
std::vector<std::string> grid_list(const Report& rep) {
  std::string name = default_init;
  if (!gridio::file_exists(name)) {
    rep.console(Line("Cannot locate default initialization file"));
    rep.console(Line("Type name of initialization file and"));
    rep.console(Line("press RETURN to continue"));
    std::fflush(rep.con);
    name = std::string(gridio::rtrim(gridio::read_keyboard_line(stdin, gridio::name_len)));
  }
  return matching::read_grid_list(name, rep);
}

int run(Report& rep) {
  start_up(rep);
  std::vector<std::string> infil = grid_list(rep);
  const std::string folder = gridio::folder_part(infil[0]);
  rep.logline(Line("Path to elevation grid and output files"));
  rep.logline(Line(folder));
  rep.logline(Line("-- END INITIALIZATION DATA --"));
  rep.logline(Line());

  // The reference grid sizes every array.
  int32_t nrow = 0, ncol = 0, imax = 0;
  double celsiz = 0, nodat = 0;
  gridio::Header header;
  std::string refname = infil[0];
  gridio::ssizgrd(nrow, ncol, celsiz, nodat, imax, refname, header, rep, gridio::Program::nullprobe);
  const int64_t grd = int64_t(nrow) * ncol;
  const uint64_t need = uint64_t(grd) * 12 + (uint64_t(64) << 20);
  const uint64_t avail = gridio::available_memory();
  gridio::ZeroArray<float> pf1, pf2, x1;
  if ((avail != 0 && need > avail) || !pf1.reset(grd) || !pf2.reset(grd) || !x1.reset(grd)) {
    gridio::report_lines(rep, {Line("*** Out of memory ***"), Line("Rows, Columns").i(nrow).i(ncol),
                               Line("Bytes needed: " + std::to_string(need) + ", bytes available: " +
                                    std::to_string(avail))});
    gridio::end_run(true);
  }

  int32_t rcol = ncol, rrow = nrow, rcount = 0;
  double rnodat = 0;
  gridio::srdgrd(grd, rcol, rrow, celsiz, rnodat, {}, pf1.span(), rcount, static_cast<int32_t>(grd), refname, header,
                 rep);
  rep.logline(Line("Reference grid,"));
  rep.logline(Line(refname));
  rep.logline(Line("contains ").i(rcount).text(" data cells"));
  rep.logline(Line("contains ").i(rcol).text(" columns"));
  rep.logline(Line("contains ").i(rrow).text(" rows"));
  rep.logline(Line(hyphens44));

  // Nodata cells are those equal to each grid's own no-data value as a 4-byte real.
  const float refnod = static_cast<float>(rnodat);
  bool compared = false;
  int64_t last_total = 0;
  for (std::size_t t = 1; t < infil.size(); ++t) {
    const std::string& name = infil[t];
    int32_t tcol = rcol, trow = rrow, tcount = 0;
    double tnodat = 0;
    gridio::srdgrd(grd, tcol, trow, celsiz, tnodat, {}, pf2.span(), tcount, static_cast<int32_t>(grd), name, header,
                   rep);
    rep.console(Line("Testing ").text(name));
    rep.logline(Line());
    rep.logline(Line("Results for grid,"));
    rep.logline(Line(name));
    const char* differs = "**** Does not match test grid! ****";
    rep.logline(Line("contains ").i(tcount).text(" data cells"));
    if (tcount != rcount) rep.logline(Line(differs));
    rep.logline(Line("contains ").i(tcol).text(" columns"));
    if (tcol != rcol) rep.logline(Line(differs));
    rep.logline(Line("contains ").i(trow).text(" rows"));
    if (trow != rrow) rep.logline(Line(differs));
    if (tcol != rcol || trow != rrow) {
      rep.logline(Line("Grid shape or size mismatch, skipping comparison of nodata cells"));
      continue;
    }

    const float tnod = static_cast<float>(tnodat);
    int32_t extra = 0, missing = 0;
    for (int64_t j = 0; j < grd; ++j) {
      const bool ref_data = pf1[j] != refnod;
      const bool test_data = pf2[j] != tnod;
      if (ref_data == test_data) continue;
      const int32_t row = static_cast<int32_t>(j / rcol) + 1;
      const int32_t col = static_cast<int32_t>(j % rcol) + 1;
      rep.logline(Line("Cell mismatch found! Cell").i(static_cast<int32_t>(j + 1)));
      rep.logline(Line("at row, ").i(row).text("column, ").i(col));
      if (test_data) {
        rep.logline(Line("is a nodata cell in the reference grid"));
        rep.logline(Line("and a data cell in grid ").text(name));
        ++extra;
      } else {
        rep.logline(Line("is a data cell in the reference grid"));
        rep.logline(Line("and a nodata cell in grid ").text(name));
        ++missing;
      }
    }
    const int32_t total = extra + missing;
    rep.both(Line("Number of mismatches found: ").i(extra).text(" + ").i(missing).text(" = ").i(total));
    rep.logline(Line(hyphens44));

    if (extra > 0 && missing == 0) {
      // The corrected grid takes the reference grid's nodata cells and keeps the
      // tested grid's own values everywhere else.
      rep.console(Line("Saving corrected grid with matching no-data cells"));
      std::size_t k = 0;
      for (int64_t j = 0; j < grd; ++j)
        if (pf1[j] != refnod) x1[k++] = pf2[j];
      std::string cname = gridio::output_name(gridio::folder_part(name), "NP", gridio::base_part(name));
      rep.console(Line("Saving ").text(cname));
      gridio::ssvgrd(x1.first(k), pf1.span(), rrow, rcol, refnod, tnod, header, rep, cname, gridio::whole_tolerance);
    }
    rep.console(Line(std::string(44, '-')));
    compared = true;
    last_total = total;
  }

  // The grid-size file vouches for grids that agree: written when the last grid
  // compared matched, or when the list holds the reference grid alone.
  if (compared ? last_total == 0 : infil.size() == 1) {
    const std::string sizename = gridio::output_name(folder, "NPgrid_size", ".txt");
    if (!gridio::write_grid_size(sizename, rcount, rrow, rcol, 1)) matching::output_failed(rep, sizename);
  }
  rep.logline(Line("Nullprobe finished normally"));
  log_clock(rep, gridio::local_now());
  return gridio::status_ok;
}

}  // namespace

int main() {
  return gridio::main_run(run, [](const Report& rep) { matching::output_failed(rep, log_name); });
}
