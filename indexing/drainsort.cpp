#include "drainsort.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "clock.hpp"
#include "correct.hpp"
#include "fmtline.hpp"
#include "gridwrite.hpp"
#include "loops.hpp"
#include "mpfldr.hpp"
#include "numread.hpp"
#include "nxtcel.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "readers.hpp"
#include "results.hpp"
#include "scanner.hpp"
#include "session.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "textfield.hpp"

namespace indexing {

using gridio::GridInfo;
using gridio::Line;
using gridio::Report;

namespace {

const char* const version_text = "1.0.14";
const char* const version_date = "11May2015";
const char* const default_init = "dsr_in.txt";

const char* const usage =
    "Usage: drainsort [OPTIONS] [INIT_FILE]\n"
    "\n"
    "Orders the cells of a digital elevation model from the top down, every cell\n"
    "before the cell it drains into, takes each cell's downslope cell from a\n"
    "flow-direction grid, and writes how the runoff of each cell is shared among\n"
    "its lower neighbours (D8, uniform, slope-proportional, slope-power or\n"
    "D-infinity weighting factors).\n"
    "\n"
    "INIT_FILE   the initialization file (default: dsr_in.txt in the current\n"
    "            folder, or a name asked for); with it the run never prompts and\n"
    "            never waits for RETURN. Names in it are taken from the current\n"
    "            folder. A title line stands before each value line:\n"
    "              2  run title             14  downslope-cell grid (T/F)\n"
    "              4  code scheme: 1 power  16  cell-index grid (T/F)\n"
    "                 of two, 2 codes 1-9   18  cell-index list (T/F)\n"
    "              6  exponent, maxiter     20  converted direction grid (T/F)\n"
    "              8  elevation grid        22  ridge-crest grid (T/F),\n"
    "             10  flow-direction grid       threshold 6 instead of 5 (T/F)\n"
    "             12  downslope-neighbour   24  suffix of the result names\n"
    "                 list (T/F)\n"
    "            The exponent chooses the method: above 20 D8, 0 uniform, 1 slope-\n"
    "            proportional, up to 20 slope to that power, negative D-infinity.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  -q, --quiet    show no progress (it is shown on a terminal only)\n"
    "      --no-wait  never wait for RETURN after a failure\n"
    "\n"
    "Files: DrainsortLog.txt in the current folder; in the elevation grid's folder\n"
    "DSgrid_size.txt and, with the suffix SFX, DSdscelList_SFX.txt,\n"
    "DSwfactorList_SFX.txt and the lists and grids asked for (DSdsneiList_,\n"
    "DSdscelGrid_, DScelindxGrid_, DScelindxList_, DSflodirGrid_, DSridge_crest_),\n"
    "each grid with a copy of the elevation grid's .prj when it has one. A run\n"
    "that fails leaves the earlier results as they were.\n"
    "\n"
    "Exit status: 0 the run reached its end, 1 it failed (the console and the log\n"
    "say why), 2 a wrong command line.\n";

}  // namespace

const process::ProgramInfo program_info{"drainsort", version_text, usage, false};

const gridio::ReaderWording reader_wording{
    "*** Error opening input file ***",
    "*** Error opening input file ***",
    "Error in subroutine srdgrd1",
    "-130 in subroutine srdgrd1",
    "Grid file exceeds array size",
    "Error in subroutine srdgrd1",
    nullptr,
    // "intialization" as users' scripts have always matched it.
    "Check imax value in intialization file.",
    "Check imax value in intialization file.",
    true,
};

namespace {

void log_clock(const Report& rep) {
  const process::Stamp now = process::local_now();
  rep.logline(Line("Date: ").text(process::date_text(now)));
  rep.logline(Line("Time: ").text(process::time_text(now)));
}

std::string grid_size_name(const Settings& s) { return gridio::output_name(s.outpath, sizfil, ".txt"); }

// The result files a run with these settings may write, the grids marked.
struct ResultFile {
  std::string name;
  bool grid;
};
std::vector<ResultFile> result_files(const Settings& s) {
  std::vector<ResultFile> r{{gridio::whole_name(s.outpath, sizfil, ".txt"), false}};
  auto add = [&](bool wanted, const char* stem, bool grid) {
    if (wanted) r.push_back({gridio::whole_name(s.outpath, stem, std::string(gridio::rtrim(s.suffix)) + ".txt"), grid});
  };
  add(s.scheme == 1 && s.converted_directions, drofil, true);
  add(s.neighbour_list, opthfil, false);
  add(true, dscfil, false);
  add(true, wffil, false);
  add(s.downslope_grid, celfil, true);
  add(s.index_grid, ndxfil, true);
  add(s.index_list, ndxlst, false);
  add(s.ridge_grid && s.exponent >= 0, rdgfil, true);
  return r;
}

// A result grid gets a copy of the elevation grid's projection file.
void save_projection(const Settings& s, const std::string& grid, const Report& rep) {
  result_failed(rep, gridio::projection_name(grid), gridio::copy_projection(s.demfil, grid));
}

}  // namespace

void start_up(const process::Options& opt, Report& rep) {
  const process::Stamp now = process::local_now();
  const std::string version = gridio::padded(version_text, 8);
  const std::string date = gridio::padded(version_date, 10);  // with its trailing blank, as logs always had it
  process::start_up(rep, log_name, process::known_init_file(opt, default_init),
                    {Line(), Line("Starting Drainsort"), Line("Version: ").text(version).text(", ").text(date),
                     Line("Date: ").text(process::date_text(now)), Line("Time: ").text(process::time_text(now))},
                    {Line("  Drainsort: Topographic Indexing and"), Line(" flow distribution factors for routing"),
                     Line(" runoff through Digital Elevation Models"),
                     Line("     Version ").text(version).text(", ").text(date), Line(std::string(41, '-')), Line()},
                    [](const Report& r) { output_error_exit(r, log_name); });
}

Settings initialization(const process::Options& opt, const Report& rep) {
  const std::string name = gridio::left_aligned(process::init_file_name(opt, default_init, rep));
  process::refuse_input_as_output(log_name, {name}, rep);
  const Settings s = read_settings(name, rep);
  rep.console(Line(gridio::padded(s.title, gridio::name_len)));

  std::vector<std::string> results;
  for (const ResultFile& r : result_files(s)) {
    results.push_back(r.name);
    if (r.grid && gridio::has_projection(s.demfil)) results.push_back(gridio::projection_name(r.name));
  }
  process::check_name_lengths({gridio::whole_folder_part(s.demfil)}, results, rep);
  process::claim_result_folders({s.outpath}, rep);
  const std::vector<std::string> inputs{name, s.demfil, gridio::file_exists(s.direc) ? s.direc : std::string()};
  process::refuse_input_as_output(log_name, inputs, rep);
  for (const std::string& r : results) process::refuse_input_as_output(r, inputs, rep);
  return s;
}

GridInfo size_elevation_grid(const Settings& s, const Report& rep) {
  GridInfo g;
  std::string demfil = s.demfil;
  gridio::ssizgrd(g, demfil, reader_wording, rep);
  rep.logline(Line("Parameters for file--> ").text(demfil));
  rep.logline(Line("Data cells, Rows, Columns"));
  rep.logline(Line().i(g.imax).i(g.nrow).i(g.ncol));
  return g;
}

void read_elevations(const Settings& s, GridInfo& g, WorkArrays& w, const Report& rep) {
  rep.console(Line("Reading elevation grid data"));
  rep.flush();
  std::string demfil = s.demfil;
  gridio::srdgrd1(int64_t(g.nrow) * g.ncol, g, {w.z(), w.z1.span(), w.cel.span()}, demfil, reader_wording, rep);
  if (!(g.celsiz > 0) || !std::isfinite(g.celsiz)) {
    gridio::report_lines(rep, {"Error in grid header: no cell size", gridio::arrow(demfil),
                               "Header needs cellsize, or north:, south:, east: and west:"});
    gridio::end_run(true);
  }
}

Ordering order_by_elevation(int32_t imax, WorkArrays& w, const Report& rep) {
  // The ordering needs only the packed elevations, so it runs on a thread of its
  // own while the flow directions are read and the downslope cells found.
  // A run that ends early asks it to stop.
  auto done = std::make_shared<std::atomic<int64_t>>(0);
  Ordering o{gridio::Task([&w, imax, done](std::stop_token stop) {
               order_cells(imax, w.z(), w.indx.span(), w.lkup(), w.scratch(), stop, done.get());
             }),
             done};
  // Written as soon as the ordering starts, where logs and scripts have always
  // found it, though the ordering goes on in the background.
  rep.console(Line("Initial elevation indexing completed"));
  return o;
}

bool has_directions(const Settings& s, const Report& rep) {
  if (!gridio::file_exists(s.direc)) return false;
  if (!gridio::is_regular_file(s.direc)) {
    gridio::report_lines(rep, {"Not a regular file", gridio::arrow(s.direc)});
    gridio::end_run(true);
  }
  return true;
}

int end_without_directions(const Settings& s, const GridInfo& g, const Report& rep) {
  rep.logline(Line());
  rep.logline(Line("Parameters for file--> ").text(s.demfil));
  rep.logline(Line("Data cells, Rows, Columns"));
  rep.logline(Line().i(g.imax).i(g.nrow).i(g.ncol));
  rep.logline(Line());
  // A name that finds no file is most often a typing error: say so, lest the
  // run pass for one meant to be without directions.
  if (!s.direc.empty()) gridio::report_lines(rep, {"Flow-direction grid not found", gridio::arrow(s.direc)});
  rep.both(Line("Flow-direction data not available"));
  save_grid_size(grid_size_name(s), g.imax, g.nrow, g.ncol, 1, rep);
  gridio::keep_results_or_end(rep);
  log_clock(rep);
  return gridio::status_ok;
}

Directions read_directions(const Settings& s, GridInfo& g, WorkArrays& w, const Report& rep) {
  rep.logline(Line("Reading flow-direction data"));
  rep.flush();
  GridInfo dg;
  dg.nrow = g.nrow;
  dg.ncol = g.ncol;
  std::string direc = s.direc;
  const int64_t grd = int64_t(g.nrow) * g.ncol;
  gridio::rdflodir(grd, dg, w.dir.span(), direc, rep);
  if (dg.nrow != g.nrow || dg.ncol != g.ncol) {
    gridio::report_lines(rep, {"Direction grid and elevation grid differ in size", gridio::arrow(direc),
                               Line("Elevation grid rows, columns").i(g.nrow).i(g.ncol),
                               Line("Direction grid rows, columns").i(dg.nrow).i(dg.ncol)});
    gridio::end_run(true);
  }
  // Codes beyond the scheme's largest can only be a wrong grid or a wrong scheme.
  const int32_t biggest = grd ? *std::max_element(w.dir.data(), w.dir.data() + grd) : 0;
  if ((s.scheme == 2 && biggest > 9) || (s.scheme == 1 && biggest > 255)) {
    rep.both(Line("Error in direction grid file.  Spurious value detected"));
    rep.console(Line("Make corrections to direction grid file before proceeding."));
    // The stop text names the line of the program it always named; kept as users know it.
    gridio::end_run(true, "Drainsort main, line 208");
  }
  const Directions d{dg.nodat, dg.nodata_line, gridio::trunc_to_int(dg.nodat)};
  if (s.scheme == 1) {
    rep.console(Line("Converting directional data"));
    mpfldr(w.dir.span(), d.inodir);
    if (s.converted_directions) {
      const std::string name = result_name(s.outpath, drofil, s.suffix);
      write_flow_directions(name, g.header, d.nodat, g.nrow, g.ncol, w.dir.span(), rep);
      save_projection(s, name, rep);
    }
  }
  return d;
}

Loops find_downslope_cells(const Settings& s, const GridInfo& g, const Directions& d, WorkArrays& w,
                           const Report& rep) {
  // "neighbor" in the spelling the console has always shown.
  rep.console(Line("Finding D8 neighbor cells"));
  rep.flush();
  if (!s.neighbour_list) {
    nxtcel(g.nrow, g.ncol, nullptr, g.nodat, d.inodir, w.dir.span(), w.cel.span(), w.cels.span(), rep);
  } else {
    const std::string name = result_name(s.outpath, opthfil, s.suffix);
    gridio::OutFile list;
    if (!list.open(name)) output_error_exit(rep, name);
    nxtcel(g.nrow, g.ncol, &list, g.nodat, d.inodir, w.dir.span(), w.cel.span(), w.cels.span(), rep);
    finish_result(list, rep);
  }
  // The ridge marks are not in use before the weights: work space for the search.
  return find_loops(w.cels.span().first(g.imax), w.ridge_marks.span().first(g.imax));
}

int32_t correct_and_weigh(const Settings& s, const GridInfo& g, const Directions& d, const Loops& loops,
                          WorkArrays& w, Ordering& ordering, const Report& rep) {
  const int32_t imax = g.imax;
  const std::size_t grd = static_cast<std::size_t>(int64_t(g.nrow) * g.ncol);
  const std::span<const int32_t> cels = w.cels.span().first(imax);

  rep.console(Line("Correcting cell index numbers"));
  rep.flush();
  if (loops.cells > 0) {
    // No number of sweeps orders a loop: say where one is, and sweep none.
    int64_t at = 0;
    while (w.cel[at] != loops.first) ++at;
    gridio::report_lines(rep, {"Corrections cannot converge: closed flow loops",
                               Line("Cells on closed flow loops:").i(static_cast<int32_t>(loops.cells)),
                               Line("First loop passes row, column")
                                   .i(static_cast<int32_t>(at / g.ncol + 1))
                                   .i(static_cast<int32_t>(at % g.ncol + 1))});
    gridio::end_run(false);
  }

  // The weighting factors depend on the downslope cells but not on the order, so
  // they are computed while the order is corrected; the lists join the results
  // only when the correction converges, and any trouble with them is told after it.
  WeightLists lists;
  int32_t nwf = 0;
  const SlofacGrid sg{g.nrow, g.ncol, w.z1.span(), w.cel.span(), w.dir.span(), cels, g.celsiz};
  const WeightRule rule{s.exponent, s.ridge6 ? 6 : 5, d.inodir};
  gridio::Task weigher([&](std::stop_token) {
    nwf = slofac(sg, rule, result_name(s.outpath, dscfil, s.suffix), result_name(s.outpath, wffil, s.suffix),
                 w.ridge_marks.span().first(imax), lists);
  });

  if (rep.progress) rep.progress->begin("Ordering cells by elevation", imax, ordering.done.get());
  ordering.task.wait();
  if (rep.progress) rep.progress->text("Correcting cell index numbers");
  const CorrectionArrays ca{w.indx.span().first(imax), w.lkup().first(imax), cels, w.rndx(grd).first(imax),
                            w.ordr(grd).first(imax)};
  const bool converged = correct(imax, s.maxiter, ca, rep);
  if (rep.progress) rep.progress->begin("Computing weighting factors", int64_t(g.nrow) * g.ncol, &lists.positions);
  weigher.wait();
  if (rep.progress) rep.progress->end();
  if (!converged) {
    rep.both(Line("No closed flow loop: raise the number of sweeps (line 6)"));
    gridio::end_run(false);
  }

  rep.console(Line("Computing weighting factors"));
  if (s.exponent < 0 && s.ridge_grid) rep.both(Line("Ridge crest locations cannot be computed with D-infinity option"));
  check_lists(lists, rep);
  return nwf;
}

void save_results(const Settings& s, const GridInfo& g, WorkArrays& w, const Report& rep) {
  const int32_t imax = g.imax;
  const std::size_t grd = static_cast<std::size_t>(int64_t(g.nrow) * g.ncol);
  rep.console(Line("Saving results to disk"));
  rep.flush();
  const gridio::MaskGrid mask{w.z1.span(), g.nrow, g.ncol, static_cast<float>(g.nodat)};
  auto save_grid = [&](std::span<const int32_t> v, const char* stem) {
    std::string name = result_name(s.outpath, stem, s.suffix);
    gridio::isvgrd(v, mask, g.header, rep, name, gridio::whole_tolerance);
    save_projection(s, name, rep);
  };
  if (s.downslope_grid) save_grid(w.cels.span().first(imax), celfil);
  if (s.index_grid) save_grid(w.ordr(grd).first(imax), ndxfil);
  if (s.index_list) write_cell_index_list(result_name(s.outpath, ndxlst, s.suffix), w.rndx(grd).first(imax), rep);
  if (s.ridge_grid && s.exponent >= 0) {
    std::span<int32_t> marks = w.ridge();  // indx has served its time
    const std::span<const uint8_t> ridge = w.ridge_marks.span().first(imax);
    std::copy(ridge.begin(), ridge.end(), marks.begin());
    save_grid(marks.first(imax), rdgfil);
  }
}

int finish(const Settings& s, const GridInfo& g, int32_t nwf, const Report& rep) {
  if (nwf > 1) {
    save_grid_size(grid_size_name(s), g.imax, g.nrow, g.ncol, nwf, rep);
    rep.logline(Line("Parameters for file--> ").text(s.demfil));
    rep.logline(Line("Exponent ").r4(s.exponent));
    rep.logline(Line("Data cells, Rows, Columns, Downslope cells"));
    rep.logline(Line().i(g.imax).i(g.nrow).i(g.ncol).i(nwf));
    rep.logline(Line());
  }
  gridio::keep_results_or_end(rep);
  rep.logline(Line("Drainsort finished normally"));
  log_clock(rep);
  return gridio::status_ok;
}

}  // namespace indexing
