// Drainsort: topographic indexing and flow distribution factors for routing
// runoff through a digital elevation model.
//
// The run, stage by stage: start-up, initialization file, sizing the elevation
// grid, reading it, ordering the cells by elevation, reading and converting the
// flow directions, finding each cell's downslope cell, correcting the order so
// that every cell comes before the cell it drains into, weighting factors and
// ridge crests, result files, end.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "clock.hpp"
#include "correct.hpp"
#include "fmtline.hpp"
#include "gridwrite.hpp"
#include "memory.hpp"
#include "numread.hpp"
#include "mpfldr.hpp"
#include "nxtcel.hpp"
#include "outfile.hpp"
#include "readers.hpp"
#include "results.hpp"
#include "runend.hpp"
#include "scanner.hpp"
#include "settings.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "textfield.hpp"

using gridio::Line;
using gridio::Report;

namespace {

const char* const version_text = "1.0.14";
const char* const version_date = "11May2015";
const char* const log_name = "DrainsortLog.txt";
const char* const default_init = "dsr_in.txt";

void log_clock(const Report& rep) {
  gridio::Stamp now = gridio::local_now();
  rep.logline(Line("Date: ").text(gridio::date_text(now)));
  rep.logline(Line("Time: ").text(gridio::time_text(now)));
}

// Start-up: the log with its start lines, and the banner.
void start_up(Report& rep) {
  gridio::Stamp now = gridio::local_now();
  rep.log = std::fopen(log_name, "w");
  if (!rep.log) indexing::output_failed(rep, log_name);
  static char logbuf[1 << 16];
  std::setvbuf(rep.log, logbuf, _IOFBF, sizeof logbuf);
  std::string version = gridio::padded(version_text, 8);
  std::string date = gridio::padded(version_date, 10);
  rep.logline(Line());
  rep.logline(Line("Starting Drainsort"));
  rep.logline(Line("Version: ").text(version).text(", ").text(date));
  rep.logline(Line("Date: ").text(gridio::date_text(now)));
  rep.logline(Line("Time: ").text(gridio::time_text(now)));
  rep.console(Line("  Drainsort: Topographic Indexing and"));
  rep.console(Line(" flow distribution factors for routing"));
  rep.console(Line(" runoff through Digital Elevation Models"));
  rep.console(Line("     Version ").text(version).text(", ").text(date));
  rep.console(Line(std::string(41, '-')));
  rep.console(Line());
}

// The initialization file: "dsr_in.txt" in the current folder, or a name typed.
std::string init_file_name(const Report& rep) {
  if (gridio::file_exists(default_init)) return default_init;
  rep.console(Line("Cannot locate default initialization file"));
  rep.console(Line("Type name of initialization file and"));
  rep.console(Line("press RETURN to continue"));
  std::fflush(rep.con);
  return gridio::left_aligned(gridio::read_keyboard_line(stdin, gridio::name_len));
}

int run(Report& rep) {
  using namespace indexing;
  start_up(rep);
  const Settings s = read_settings(init_file_name(rep), rep);
  rep.console(Line(gridio::padded(s.title, gridio::name_len)));

  // Sizing, and the work arrays at the grid's size.
  int32_t nrow = 0, ncol = 0, imax = 0;
  double celsiz = 0, nodat = 0;
  gridio::Header header;
  std::string demfil = s.demfil;
  gridio::ssizgrd(nrow, ncol, celsiz, nodat, imax, demfil, header, rep, gridio::Program::drainsort);
  rep.logline(Line("Parameters for file--> ").text(demfil));
  rep.logline(Line("Data cells, Rows, Columns"));
  rep.logline(Line().i(imax).i(nrow).i(ncol));

  WorkArrays w;
  allocate(w, nrow, ncol, rep);
  const int64_t grd = int64_t(nrow) * ncol;

  rep.console(Line("Reading elevation grid data"));
  int32_t ctr = 0;
  imax = static_cast<int32_t>(grd);
  gridio::srdgrd1(grd, ncol, nrow, celsiz, nodat, w.z(), w.z1.span(), ctr, imax, demfil, header, w.cel.span(), rep);
  if (!(celsiz > 0) || !std::isfinite(celsiz)) {
    gridio::report_lines(rep, {"Error in grid header: no cell size", Line("--> ").text(demfil),
                               "Header needs cellsize, or north:, south:, east: and west:"});
    gridio::end_run(true);
  }

  // Elevation order, and its inverse. The ordering needs only the packed
  // elevations, so it runs on a thread of its own while the flow directions are
  // read and the downslope cells found; the correction waits for it.
  std::span<int32_t> indx = w.indx.span();
  std::span<int32_t> lkup = w.lkup();
  std::jthread sorter([&, imax] {
    if (imax == 1) {
      indx[0] = 1;
      lkup[0] = 0;  // the block held the elevation; lkup stays zero for a single cell
    } else if (imax > 1) {
      sindex(imax, w.z().first(imax), indx.first(imax), w.scratch());
      for (int32_t i = 1; i <= imax; ++i) lkup[indx[i - 1] - 1] = i;
    }
  });
  rep.console(Line("Initial elevation indexing completed"));

  const std::string sizename = gridio::output_name(s.outpath, sizfil, ".txt");
  std::string direc = s.direc;
  if (!gridio::file_exists(direc)) {
    rep.logline(Line());
    rep.logline(Line("Parameters for file--> ").text(demfil));
    rep.logline(Line("Data cells, Rows, Columns"));
    rep.logline(Line().i(imax).i(nrow).i(ncol));
    rep.logline(Line());
    rep.both(Line("Flow-direction data not available"));
    write_grid_size(sizename, imax, nrow, ncol, 1, rep);
    log_clock(rep);
    return gridio::status_ok;
  }

  // Flow directions: read, range-checked, converted to neighbourhood codes.
  rep.logline(Line("Reading flow-direction data"));
  double dir_nodata = -9999.0;
  int dir_nodata_line = 0;
  const int32_t erow = nrow, ecol = ncol;
  gridio::rdflodir(grd, nrow, ncol, w.dir.span(), direc, dir_nodata, dir_nodata_line, rep);
  if (nrow != erow || ncol != ecol) {
    gridio::report_lines(rep, {"Direction grid and elevation grid differ in size", Line("--> ").text(direc),
                               Line("Elevation grid rows, columns").i(erow).i(ecol),
                               Line("Direction grid rows, columns").i(nrow).i(ncol)});
    gridio::end_run(true);
  }
  const int32_t biggest = grd ? *std::max_element(w.dir.data(), w.dir.data() + grd) : 0;
  if ((s.scheme == 2 && biggest > 9) || (s.scheme == 1 && biggest > 255)) {
    rep.both(Line("Error in direction grid file.  Spurious value detected"));
    rep.console(Line("Make corrections to direction grid file before proceeding."));
    gridio::end_run(true, "Drainsort main, line 208");
  }
  const int32_t inodir = gridio::trunc_to_int(dir_nodata);
  if (s.scheme == 1) {
    rep.console(Line("Converting directional data"));
    mpfldr(w.dir.span(), inodir);
    if (s.flag[5]) {
      write_flow_directions(result_name(s.outpath, drofil, s.suffix), header, dir_nodata, nrow, ncol, w.dir.span(),
                            rep);
    }
  }

  // Downslope cells.
  rep.console(Line("Finding D8 neighbor cells"));
  std::span<int32_t> cels = w.cels.span();
  if (s.flag[1]) {
    const std::string name = result_name(s.outpath, opthfil, s.suffix);
    gridio::OutFile list;
    if (!list.open(name)) output_failed(rep, name);
    nxtcel(nrow, ncol, &list, nodat, inodir, w.dir.span(), w.cel.span(), cels, rep);
    if (!list.close()) output_failed(rep, name);
  } else {
    nxtcel(nrow, ncol, nullptr, nodat, inodir, w.dir.span(), w.cel.span(), cels, rep);
  }

  // The weighting factors depend on the downslope cells but not on the order, so
  // they are computed while the order is corrected; the lists are kept only when
  // the correction converges, and any trouble with them is told after it.
  WeightLists lists;
  int32_t nwf = 0;
  std::span<uint8_t> ridge = w.ridge_marks.span().first(imax);
  const SlofacGrid sg{nrow, ncol, w.z1.span(), w.cel.span(), w.dir.span(), celsiz};
  std::jthread weigher([&] {
    if (open_lists(lists, result_name(s.outpath, dscfil, s.suffix), result_name(s.outpath, wffil, s.suffix)))
      nwf = write_lists(lists, sg, inodir, s.exponent, cels.first(imax), ridge, s.ridge6 ? 6 : 5);
  });

  // Correction of the order, and the cell index numbers.
  rep.console(Line("Correcting cell index numbers"));
  sorter.join();
  const CorrectionArrays ca{indx.first(imax), lkup.first(imax), cels.first(imax), w.rndx(grd).first(imax),
                            w.ordr(grd).first(imax)};
  const bool converged = correct(imax, ctr, s.maxiter, ca, nrow, ncol, w.cel.span(), rep);
  weigher.join();
  if (!converged) {
    drop_lists(lists);
    gridio::end_run(false);
  }

  // Weighting factors and ridge crests.
  rep.console(Line("Computing weighting factors"));
  if (s.exponent < 0 && s.flag[6]) rep.both(Line("Ridge crest locations cannot be computed with D-infinity option"));
  if (lists.failed || !close_lists(lists)) lists_failed(lists, rep);

  // Result files.
  rep.console(Line("Saving results to disk"));
  auto save_grid = [&](std::span<const int32_t> v, const char* stem) {
    std::string name = result_name(s.outpath, stem, s.suffix);
    gridio::isvgrd(v, w.z1.span(), nrow, ncol, nodat, header, rep, name, gridio::whole_tolerance);
  };
  if (s.flag[2]) save_grid(cels.first(imax), celfil);
  if (s.flag[3]) save_grid(ca.ordr, ndxfil);
  if (s.flag[4]) write_cell_index_list(result_name(s.outpath, ndxlst, s.suffix), ca.rndx, rep);
  if (s.flag[6] && s.exponent >= 0) {
    std::span<int32_t> marks = w.indx.span().first(imax);  // indx has served its time
    std::copy(ridge.begin(), ridge.end(), marks.begin());
    save_grid(marks, rdgfil);
  }

  if (nwf > 1) {
    write_grid_size(sizename, imax, nrow, ncol, nwf, rep);
    rep.logline(Line("Parameters for file--> ").text(demfil));
    rep.logline(Line("Exponent ").r4(s.exponent));
    rep.logline(Line("Data cells, Rows, Columns, Downslope cells"));
    rep.logline(Line().i(imax).i(nrow).i(ncol).i(nwf));
    rep.logline(Line());
  }
  rep.logline(Line("Drainsort finished normally"));
  log_clock(rep);
  return gridio::status_ok;
}

}  // namespace

int main() {
  return gridio::main_run(run, [](const Report& rep) { indexing::output_failed(rep, log_name); });
}
