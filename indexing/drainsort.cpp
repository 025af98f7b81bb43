#include "drainsort.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "clock.hpp"
#include "accumulate.hpp"
#include "correct.hpp"
#include "fmtline.hpp"
#include "geotiff.hpp"
#include "gridwrite.hpp"
#include "loops.hpp"
#include "mpfldr.hpp"
#include "numread.hpp"
#include "nxtcel.hpp"
#include "openinput.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "raster.hpp"
#include "readers.hpp"
#include "results.hpp"
#include "scanner.hpp"
#include "session.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"
#include "versions.hpp"

namespace indexing {

using gridio::GridInfo;
using gridio::Line;
using gridio::Report;

namespace {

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
    "Grids are ASCII grids (ncols ... NODATA_value, or GRASS's north: ... cols:)\n"
    "or, in a build with GDAL, rasters GDAL reads: GeoTIFF, ERDAS Imagine .img,\n"
    "ENVI, EHdr .bil, SAGA .sdat, netCDF, a VRT of local files (band 1, north-up,\n"
    "square cells; NaN and masked cells are no-data). Two rasters must lie on one\n"
    "another: a tenth of a cell, the same spatial reference.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  -q, --quiet    show no progress (it is shown on a terminal only)\n"
    "      --no-wait  never wait for RETURN after a failure\n"
    "      --accumulation\n"
    "                 also DSaccumGrid_SFX.txt: the runoff through each cell when\n"
    "                 every cell starts with one unit and passes it down the\n"
    "                 top-down order in the shares of the weighting-factor list;\n"
    "                 the log adds the units reaching outlets, those sent to cells\n"
    "                 already passed, the records whose factors do not sum to\n"
    "                 1.000, and the data cells\n"
    "      --grids-as-geotiff\n"
    "                 write the result grids as GeoTIFF (.tif in place of .txt;\n"
    "                 Int32, Float32 for the accumulation, DEFLATE, tiled, no-data\n"
    "                 value and projection inside)\n"
    "\n"
    "Files: DrainsortLog.txt in the current folder; in the elevation grid's folder\n"
    "DSgrid_size.txt and, with the suffix SFX, DSdscelList_SFX.txt,\n"
    "DSwfactorList_SFX.txt and the lists and grids asked for (DSdsneiList_,\n"
    "DSdscelGrid_, DScelindxGrid_, DScelindxList_, DSflodirGrid_, DSridge_crest_,\n"
    "DSaccumGrid_), each text grid with a .prj: a copy of the elevation grid's, or\n"
    "a raster's spatial reference. The results are kept as one set: a run that\n"
    "fails, or is killed, leaves the earlier results as they were (the next run\n"
    "finishes a commit that a kill interrupted).\n"
    "\n"
    "Exit status: 0 the run reached its end, 1 it failed (the console and the log\n"
    "say why), 2 a wrong command line.\n";

}  // namespace

const process::ProgramInfo program_info{
    .name = "drainsort",
    .version = versions::drainsort,
    .usage = usage,
    .log_name = log_name,
    .mismatch_grids = false,
    .accumulation = true,
};

const gridio::ReaderWording reader_wording{
    .size_open = "*** Error opening input file ***",
    .open = "*** Error opening input file ***",
    .open_stop = "Error in subroutine srdgrd1",
    .read_stop = "-130 in subroutine srdgrd1",
    .oversize = "Grid file exceeds array size",
    .stop = "Error in subroutine srdgrd1",
    .overflow_head = nullptr,
    // "intialization" as users' scripts have always matched it.
    .overflow_check_console = "Check imax value in intialization file.",
    .overflow_check_log = "Check imax value in intialization file.",
    .finite_only = true,
};

namespace {

// The grid and the rule of the weighting factors, for the weights and for the
// accumulation that follows them.
SlofacGrid weight_grid(const GridInfo& g, const WorkArrays& w) {
  return {g.nrow, g.ncol, w.z1.span(), w.cel.span(), w.codes.span(), w.cels().first(g.imax), g.celsiz};
}
WeightRule weight_rule(const Settings& s, const Directions& d) { return {s.exponent, s.ridge6 ? 6 : 5, d.inodir}; }

void log_clock(const Report& rep) {
  const process::Stamp now = process::local_now();
  rep.logline(Line("Date: ").text(process::date_text(now)));
  rep.logline(Line("Time: ").text(process::time_text(now)));
}

}  // namespace

void start_up(const Report& rep) {
  const process::Stamp now = process::local_now();
  const std::string version = gridio::padded(versions::drainsort, 8);
  const std::string date =
      gridio::padded(versions::drainsort_date, 10);  // with its trailing blank, as logs always had it
  process::start_up(rep,
                    {Line(), Line("Starting Drainsort"), Line("Version: ").text(version).text(", ").text(date),
                     Line("Date: ").text(process::date_text(now)), Line("Time: ").text(process::time_text(now))},
                    {Line("  Drainsort: Topographic Indexing and"), Line(" flow distribution factors for routing"),
                     Line(" runoff through Digital Elevation Models"),
                     Line("     Version ").text(version).text(", ").text(date), Line(std::string(41, '-')), Line()});
}

Settings initialization(const process::Options& opt, const Report& rep) {
  const std::string name = gridio::left_aligned(process::init_file_name(opt, default_init, rep));
  process::refuse_log_as_input(name, rep);
  Settings s = read_settings(name, rep);
  s.accumulation = opt.accumulation;
  s.grids_as_geotiff = opt.grids_as_geotiff;
  s.results = result_set(s);
  rep.console(Line(gridio::padded(s.title, gridio::name_len)));
  process::claim_run({.folders = {gridio::whole_folder_part(s.demfil)},
                      .result_folders = {s.outpath},
                      .results = s.results.names(),
                      .inputs = {name, s.demfil, gridio::file_exists(s.direc) ? s.direc : std::string()}},
                     rep, output_error_exit);
  return s;
}

GridInfo size_elevation_grid(const Settings& s, gridio::GridFile& dem, const Report& rep) {
  GridInfo g;
  std::string demfil = s.demfil;
  gridio::ssizgrd(dem, g, demfil, reader_wording, rep);
  rep.logline(Line("Parameters for file--> ").text(demfil));
  rep.logline(Line("Data cells, Rows, Columns"));
  rep.logline(Line().i(g.imax).i(g.nrow).i(g.ncol));
  return g;
}

void read_elevations(gridio::GridFile& dem, GridInfo& g, WorkArrays& w, const Report& rep) {
  rep.console(Line("Reading elevation grid data"));
  rep.flush();
  gridio::srdgrd1(dem, int64_t(g.nrow) * g.ncol, g, {w.z(), w.z1.span(), w.cel.span()}, reader_wording, rep);
  if (!(g.celsiz > 0) || !std::isfinite(g.celsiz)) {
    gridio::report_lines(rep, {"Error in grid header: no cell size", gridio::arrow(dem.name),
                               "Header needs cellsize, or north:, south:, east: and west:"});
    gridio::end_run(true);
  }
}

Ordering order_by_elevation(int32_t imax, WorkArrays& w, const Report& rep) {
  // The ordering needs only the packed elevations, so it runs on a thread of its
  // own while the flow directions are read and the downslope cells found.
  // A run that ends early asks it to stop.
  auto done = std::make_shared<std::atomic<int64_t>>(0);
  Ordering o{process::Task([&w, imax, done](std::stop_token stop) {
               order_cells(imax, w.z(), w.indx(), w.lkup(), w.heap(), stop, done.get());
             }),
             done};
  // Written as soon as the ordering starts, where logs and scripts have always
  // found it, though the ordering goes on in the background.
  rep.console(Line("Initial elevation indexing completed"));
  return o;
}

bool has_directions(const Settings& s, const Report& rep) {
  if (!gridio::file_exists(s.direc)) return false;
  if (!gridio::is_regular_file(s.direc)) gridio::not_regular_file(rep, s.direc, true);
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
  save_grid_size(s.results.name(grid_size), g.imax, g.nrow, g.ncol, 1, rep);
  process::commit_results(rep);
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
  gridio::require_together(s.demfil, g, direc, dg, rep);
  if (dg.nrow != g.nrow || dg.ncol != g.ncol) {
    gridio::report_lines(rep, {"Direction grid and elevation grid differ in size", gridio::arrow(direc),
                               Line("Elevation grid rows, columns").i(g.nrow).i(g.ncol),
                               Line("Direction grid rows, columns").i(dg.nrow).i(dg.ncol)});
    gridio::end_run(true);
  }
  // Codes beyond the scheme's largest can only be a wrong grid or a wrong scheme.
  const int32_t largest = s.scheme == 2 ? 9 : 255;
  const int32_t* first = std::find_if(w.dir.data(), w.dir.data() + grd, [largest](int32_t c) { return c > largest; });
  if (first != w.dir.data() + grd) {
    const int64_t at = first - w.dir.data();
    const Line spurious("Error in direction grid file.  Spurious value detected");
    const Line where = Line("First code out of range at row, column, code")
                           .i(static_cast<int32_t>(at / g.ncol + 1))
                           .i(static_cast<int32_t>(at % g.ncol + 1))
                           .i(*first);
    gridio::console_lines(rep, {spurious, "Make corrections to direction grid file before proceeding.", where});
    rep.logline(spurious);
    rep.logline(where);
    // The stop text names the line of the program it always named; kept as users know it.
    gridio::end_run(true, "Drainsort main, line 208");
  }
  const Directions d{dg.nodat, gridio::trunc_to_int(dg.nodat)};
  if (s.scheme == 1) {
    rep.console(Line("Converting directional data"));
    mpfldr(w.dir.span(), d.inodir);
    if (s.results.wanted(converted_directions)) {
      const process::ResultFile& r = s.results.at(converted_directions);
      if (r.form == process::Form::geotiff) {
        const auto fill = [&](int64_t g0, int64_t n, void* out) {
          std::copy_n(w.dir.data() + g0, n, static_cast<int32_t*>(out));
        };
        gridio::result_failed(rep, r.name,
                              gridio::write_geotiff(r.name, gridio::CellType::int32, g.nrow, g.ncol, d.inodir,
                                                    {g, r.projection}, fill, rep),
                              output_error_exit);
      } else {
        write_flow_directions(r.name, g.header, d.nodat, g.nrow, g.ncol, w.dir.span(), rep);
      }
      process::save_projection(r, g, rep, output_error_exit);
    }
  }
  return d;
}

Loops find_downslope_cells(const Settings& s, const GridInfo& g, const Directions& d, WorkArrays& w,
                           const Report& rep) {
  // "neighbor" in the spelling the console has always shown.
  rep.console(Line("Finding D8 neighbor cells"));
  rep.flush();
  // D-infinity weighs by the direction codes, which the downslope cells replace.
  if (w.codes.size() > 0) direction_bytes(w.dir.span(), w.codes.span());
  if (!s.results.wanted(neighbour_list)) {
    nxtcel(g.nrow, g.ncol, nullptr, g.nodat, d.inodir, w.dir.span(), w.cel.span(), w.cels(), rep);
  } else {
    const std::string& name = s.results.name(neighbour_list);
    gridio::OutFile list;
    if (!list.open(name)) output_error_exit(rep, name);
    nxtcel(g.nrow, g.ncol, &list, g.nodat, d.inodir, w.dir.span(), w.cel.span(), w.cels(), rep);
    finish_result(list, rep);
  }
  // The ridge marks are not in use before the weights: work space for the search.
  return find_loops(w.cels().first(g.imax), w.ridge_marks.span().first(g.imax));
}

int32_t correct_and_weigh(const Settings& s, const GridInfo& g, const Directions& d, const Loops& loops, WorkArrays& w,
                          Ordering& ordering, EarlyGrids& early, const Report& rep) {
  const int32_t imax = g.imax;
  const std::span<const int32_t> cels = w.cels().first(imax);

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

  // Nor does the downslope-cell grid depend on the order: it is written while
  // the order is made (a GeoTIFF waits for the other grids).
  if (s.results.wanted(downslope_grid) && s.results.at(downslope_grid).form == process::Form::text) {
    early.downslope = true;
    early.opened = early.file.open(gridio::left_aligned(s.results.name(downslope_grid)));
    if (early.opened)
      early.task =
          process::Task([&f = early.file, header = g.header, cels,
                         mask = gridio::MaskGrid{w.z1.span(), g.nrow, g.ncol, static_cast<float>(g.nodat)}](
                            std::stop_token) { gridio::put_int_grid(f, cels, mask, header, gridio::whole_tolerance); });
  }

  // The weighting factors depend on the downslope cells but not on the order, so
  // they are computed while the order is corrected; the lists join the results
  // only when the correction converges, and any trouble with them is told after it.
  WeightLists lists;
  int32_t nwf = 0;
  const SlofacGrid sg = weight_grid(g, w);
  const WeightRule rule = weight_rule(s, d);
  process::Task weigher([&](std::stop_token) {
    nwf = slofac(sg, rule, s.results.name(downslope_list), s.results.name(weight_list),
                 w.ridge_marks.span().first(imax), lists);
  });

  if (rep.progress) rep.progress->begin("Ordering cells by elevation", imax, ordering.done.get());
  ordering.task.wait();
  if (rep.progress) rep.progress->text("Correcting cell index numbers");
  const CorrectionArrays ca{w.indx().first(imax), w.lkup().first(imax), cels, w.rndx().first(imax),
                            w.ordr().first(imax)};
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

namespace {

// A result grid written on another thread into `f`: its trouble is told here,
// in the order of the results, as its writer would have told it.
void finish_written_beside(const Report& rep, const std::string& name, bool opened, gridio::OutFile& f,
                           void (*failed)(const Report&, const std::string&, gridio::Fault)) {
  if (!opened) failed(rep, name, gridio::Fault::open);
  if (!f.finish()) failed(rep, name, gridio::Fault::write);
}

// The accumulation's sums, made on a thread of their own while the last
// grids of the run are written; a text grid of them is written there too,
// beside the cell-index list, and its trouble told after the list's.
struct Accumulation {
  process::ZeroArray<double> acc;
  AccumulationTotals totals;
  bool text = false;    // the grid is written with the sums
  bool opened = false;  // and its file could be made
  gridio::OutFile file;
  process::Task task;  // declared last: joined before the sums' memory goes
};

// The sums as 4-byte reals, in place of the sums.
std::span<const float> accumulated_values(const Accumulation& a, int32_t imax) {
  return {reinterpret_cast<const float*>(a.acc.data()), static_cast<std::size_t>(imax)};
}

// The index numbers' memory, written by now, given back for the sums', and
// the sums started; they read the top-down order beside the list's writer.
void start_accumulation(const Settings& s, const GridInfo& g, const Directions& d, WorkArrays& w, Accumulation& a,
                        const Report& rep) {
  const int32_t imax = g.imax;
  w.order.discard(w.n, 2 * w.n + 2);
  if (!a.acc.reset(static_cast<std::size_t>(imax))) process::out_of_memory(rep);
  const process::ResultFile& r = s.results.at(accumulation_grid);
  a.text = r.form == process::Form::text;
  if (a.text) a.opened = a.file.open(gridio::left_aligned(r.name));
  a.task = process::Task([&a, sg = weight_grid(g, w), rule = weight_rule(s, d), order = w.rndx().first(imax),
                          mask = gridio::MaskGrid{w.z1.span(), g.nrow, g.ncol, static_cast<float>(g.nodat)},
                          header = g.header](std::stop_token) {
    a.totals = accumulate(sg, rule, order, a.acc.first(order.size()));
    // Each sum as a 4-byte real, in place: entry i of the reals lies below
    // entry i of the sums, so no sum is overwritten before it is read.
    float* values = reinterpret_cast<float*>(a.acc.data());
    for (std::size_t c = 0; c < order.size(); ++c) values[c] = static_cast<float>(a.acc[c]);
    if (a.opened)
      gridio::put_real_grid(a.file, accumulated_values(a, static_cast<int32_t>(order.size())), mask, mask.nodata,
                            header, gridio::whole_tolerance);
  });
}

void finish_accumulation(const Settings& s, const GridInfo& g, WorkArrays& w, Accumulation& a, const Report& rep) {
  if (rep.progress) rep.progress->text("Accumulating runoff");
  a.task.wait();
  const int32_t imax = g.imax;
  const process::ResultFile& r = s.results.at(accumulation_grid);
  if (a.text) {
    finish_written_beside(rep, gridio::left_aligned(r.name), a.opened, a.file, gridio::ssvgrd_failed);
  } else {
    std::string name = r.name;
    const gridio::MaskGrid mask{w.z1.span(), g.nrow, g.ncol, static_cast<float>(g.nodat)};
    gridio::ssvgrd_geotiff(accumulated_values(a, imax), mask, static_cast<float>(g.nodat), {g, r.projection}, rep,
                           name);
  }
  process::save_projection(r, g, rep, output_error_exit);
  const AccumulationTotals& t = a.totals;
  rep.logline(Line("Runoff units reaching outlets").r8(t.outlets));
  rep.logline(Line("Runoff units sent to cells already passed").r8(t.sent_back));
  rep.logline(Line("Records whose factors do not sum to 1.000").i(t.uneven));
  rep.logline(Line("Data cells").i(imax));
}

}  // namespace

void save_results(const Settings& s, const GridInfo& g, const Directions& d, WorkArrays& w, EarlyGrids& early,
                  const Report& rep) {
  const int32_t imax = g.imax;
  rep.console(Line("Saving results to disk"));
  rep.flush();
  const gridio::MaskGrid mask{w.z1.span(), g.nrow, g.ncol, static_cast<float>(g.nodat)};
  auto save_grid = [&](Result id, auto v) {
    const process::ResultFile& r = s.results.at(id);
    std::string name = r.name;
    if (r.form == process::Form::geotiff) {
      gridio::isvgrd_geotiff(v, mask, {g, r.projection}, rep, name);
    } else {
      gridio::isvgrd(v, mask, g.header, rep, name, gridio::whole_tolerance);
    }
    process::save_projection(r, g, rep, output_error_exit);
  };
  const auto cels = std::span<const int32_t>(w.cels().first(imax));
  auto save_downslope = [&] {
    if (!early.downslope) return save_grid(downslope_grid, cels);
    // Finished here, so that the results are finished, and renamed, in their
    // usual order.
    early.task.wait();
    finish_written_beside(rep, gridio::left_aligned(s.results.name(downslope_grid)), early.opened, early.file,
                          gridio::isvgrd_failed);
    process::save_projection(s.results.at(downslope_grid), g, rep, output_error_exit);
  };
  const auto ordr = std::span<const int32_t>(w.ordr().first(imax));
  const auto ridges = std::span<const uint8_t>(w.ridge_marks.span().first(imax));
  // The accumulation takes the index numbers' memory: the index grid comes
  // first, and the ridge-crest grid, the downslope-cell grid (unless written
  // while the order was made) and the end of the list are written beside the
  // sums.
  const bool accumulating = s.results.wanted(accumulation_grid);
  // The cell-index list, the longest of the files, is written on a thread of
  // its own beside the grids; its trouble is told after theirs, as the files
  // come.
  gridio::OutFile list;
  process::Task lister;
  if (s.results.wanted(index_list)) {
    if (!list.open(s.results.name(index_list))) output_error_exit(rep, s.results.name(index_list));
    lister = process::Task(
        [&list, rndx = w.rndx().first(imax)](std::stop_token) { put_cell_index_list(list, rndx, nullptr); });
  }
  Accumulation a;
  if (s.results.wanted(downslope_grid) && !accumulating) save_downslope();
  if (s.results.wanted(index_grid)) save_grid(index_grid, ordr);
  if (accumulating) {
    start_accumulation(s, g, d, w, a, rep);
    if (s.results.wanted(ridge_grid)) save_grid(ridge_grid, ridges);
    if (s.results.wanted(downslope_grid)) save_downslope();
  }
  if (s.results.wanted(index_list)) {
    lister.wait();
    finish_result(list, rep);
  }
  if (!accumulating) {
    if (s.results.wanted(ridge_grid)) save_grid(ridge_grid, ridges);
    return;
  }
  finish_accumulation(s, g, w, a, rep);
}

int finish(const Settings& s, const GridInfo& g, int32_t nwf, const Report& rep) {
  if (nwf > 1) {
    save_grid_size(s.results.name(grid_size), g.imax, g.nrow, g.ncol, nwf, rep);
    rep.logline(Line("Parameters for file--> ").text(s.demfil));
    rep.logline(Line("Exponent ").r4(s.exponent));
    rep.logline(Line("Data cells, Rows, Columns, Downslope cells"));
    rep.logline(Line().i(g.imax).i(g.nrow).i(g.ncol).i(nwf));
    rep.logline(Line());
  }
  process::commit_results(rep);
  rep.logline(Line("Drainsort finished normally"));
  log_clock(rep);
  return gridio::status_ok;
}

}  // namespace indexing
