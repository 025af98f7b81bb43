/*
 * Carries a drainprep run from its command line to its saved grids, one function a stage. The
 * stages share a Work, which holds the elevations, a state byte a cell and the bits that number
 * the flat cells, and they pass their figures on in a Counts. Reading sizes and marks the Work,
 * filling changes the elevations, and the directions are then found from the filled values, so
 * these three must run in that order. The filled and depth grids are written by a background task,
 * which the saving stage waits for before it reports any result. Results are committed last, once
 * every file has been written.
 */
#include "drainprep.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "clock.hpp"
#include "counts.hpp"
#include "directions.hpp"
#include "fill.hpp"
#include "flatindex.hpp"
#include "flats.hpp"
#include "fmtline.hpp"
#include "folders.hpp"
#include "geotiff.hpp"
#include "gridwrite.hpp"
#include "numread.hpp"
#include "optparse.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "rastersniff.hpp"
#include "session.hpp"
#include "signals.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"
#include "versions.hpp"

namespace drainprep {

using gridio::Line;
using gridio::Report;

namespace {

const char* const program = "drainprep";

const char* const usage =
    "Usage: drainprep [OPTIONS] DEM [OUT_STEM]\n"
    "\n"
    "Fills the depressions of a digital elevation model, resolves its flats and\n"
    "writes D8 flow directions whose paths never loop and always leave the grid:\n"
    "the elevation and flow-direction grids that drainsort reads.\n"
    "\n"
    "DEM         the elevation grid: an ASCII grid with an ncols, nrows,\n"
    "            xllcorner, yllcorner, cellsize, NODATA_value header, or a\n"
    "            north:, south:, east:, west:, rows:, cols: one, or a raster that\n"
    "            GDAL opens (GeoTIFF, ERDAS .img, ENVI, .bil, SAGA .sdat, netCDF)\n"
    "OUT_STEM    the folder and stem of the result grids (default: the DEM's\n"
    "            folder and its name without the extension)\n"
    "\n"
    "Options:\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "  -q, --quiet         show no progress (it is shown on a terminal only)\n"
    "      --no-wait       accepted as by the other programs; drainprep never waits\n"
    "      --scheme N      direction codes: 1 (the default) 1 E, 2 SE, 4 S, 8 SW,\n"
    "                      16 W, 32 NW, 64 N, 128 NE; 2 drainsort's neighbourhood\n"
    "                      codes 1 NW, 2 N, 3 NE, 4 W, 6 E, 7 SW, 8 S, 9 SE\n"
    "      --depth         also write OUT_STEM_depth.asc, how much each cell was\n"
    "                      raised\n"
    "      --init FILE     also write FILE, a name in the current folder: a\n"
    "                      drainsort initialization file for both grids\n"
    "      --exponent P    the exponent FILE gives drainsort (default 1.0)\n"
    "      --grids-as-geotiff\n"
    "                      write the result grids as GeoTIFF (a build with GDAL)\n"
    "  --                  end of the options\n"
    "An option's value may also follow an equals sign: --scheme=2.\n"
    "\n"
    "Files: DrainprepLog.txt in the current folder; OUT_STEM_filled.asc (the DEM\n"
    "with its depressions filled), OUT_STEM_dir.asc (the directions) and with\n"
    "--depth OUT_STEM_depth.asc, each with a .prj when the DEM has a projection\n"
    "(.tif instead of .asc with --grids-as-geotiff, the projection inside). The\n"
    "results are kept as one set: a run that fails leaves the earlier results as\n"
    "they were.\n"
    "\n"
    "Exit status: 0 the results were written, 1 a failure (the console and the log\n"
    "say why), 2 a wrong command line, 128 + n stopped by signal n.\n";

// The base name without its last extension; a name that starts with its only
// dot (.dem) keeps it.
std::string stem_of(const std::string& name) {
  // The folder is cut off first, so that a dot in a folder's name is not taken for an extension:
  // "v1.2/dem" gives "dem", and "a.b.asc" gives "a.b".
  const std::string base = gridio::base_part(name);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Without a stem on the command line the results go beside the DEM: "data/dem.asc" gives
// "data/dem", to which start_up adds "_filled.asc" and the like.
std::string out_stem(const Request& req) {
  return req.out_stem.empty() ? gridio::whole_folder_part(req.dem) + stem_of(req.dem) : req.out_stem;
}

// Both lines come from one reading of the clock, so that the date and the time cannot fall on
// different sides of midnight.
void log_clock(const Report& rep) {
  const process::Stamp now = process::local_now();
  rep.logline(Line("Date: ").text(process::date_text(now)));
  rep.logline(Line("Time: ").text(process::time_text(now)));
}

// Every file a run may write besides the log, in the order the log lists them:
// each grid (GeoTIFF with --grids-as-geotiff) with its projection file, then
// the initialization file.
process::ResultSet result_set(const Request& req, const Names& names) {
  process::ResultSet set;
  const process::Form form = req.geotiff ? process::Form::geotiff : process::Form::text;
  for (auto [id, name] : {std::pair{Names::filled_grid, &names.filled}, std::pair{Names::dir_grid, &names.dir},
                          std::pair{Names::depth_grid, &names.depth}}) {
    // The depth name is empty unless --depth was given, which leaves that grid out of the set.
    // Code that looks up Names::depth_grid must therefore test req.depth first, as the writers
    // below do.
    if (!name->empty()) set.add({.id = id, .name = *name, .grid = true, .form = form, .projection = req.dem});
  }
  if (!req.init.empty()) set.add({.id = Names::init_file, .name = req.init});
  return set;
}

// A result that cannot be created or written: its lines, console and log.
void result_failed(const Report& rep, const std::string& name, gridio::Fault fault) {
  gridio::result_failed(rep, name, fault, output_failed);
}

// The direction grid's no-data value: the DEM's when a direction grid can hold
// it (a whole number of 32 bits that is none of the scheme's codes), else -9999.
int32_t direction_nodata(double v, int scheme, bool& fit) {
  // The range is tested before the casts below, since converting a double that does not fit in 32
  // bits is undefined. A NaN fails the first comparison and an infinity the range. So -9999 is
  // kept, while 0.5, 1e38 and, under scheme 1, 64 all give -9999 with fit false.
  fit = v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0;
  if (fit) {
    for (int32_t code : scheme_codes(scheme)) fit &= code != static_cast<int32_t>(v);
    if (scheme == 2) fit &= v != 5.0;  // drainsort's "no downslope neighbour"
  }
  return fit ? static_cast<int32_t>(v) : -9999;
}

// The drainsort initialization file for both grids.
std::string init_text(const Request& req, const Names& names, int32_t imax) {
  // The method marks ridge crests except under slope-proportional weights
  // (exponent 1), D8 (above 20) and D-infinity (negative).
  const float p = req.exponent_value;
  // An exponent of 1.1 gives true and so "T F" below; 1, -1 and 21 give "F F".
  const bool ridge = !(p == 1.0f || p < 0 || p > 20);
  // At most eight characters of the DEM's stem: "elevation_10m" becomes "elevatio", and a shorter
  // stem is taken whole.
  const std::string suffix = stem_of(req.dem).substr(0, 8);
  std::string t;
  auto line = [&](const std::string& s) { t += s + "\n"; };
  line("Run title");
  line("drainprep: " + req.dem);
  line("Direction-code scheme");
  line(std::to_string(req.scheme));
  // The exponent goes out as the text the user typed, not as the parsed 4-byte value, so no digits
  // change on the way. The sweep limit is at least 1 even for a grid without data cells.
  line("Exponent and maximum number of correction sweeps");
  // Long flats need as many sweeps as their longest flow path: one a data cell
  // is always enough.
  line(req.exponent + " " + std::to_string(imax > 1 ? imax : 1));
  line("Elevation grid");
  line(names.filled);
  line("Flow-direction grid");
  line(names.dir);
  // Five switches in the order in which they are written, each a title line followed by its
  // answer, T.
  for (const char* title : {"Downslope-neighbour list (T/F)", "Downslope-cell grid (T/F)", "Cell-index grid (T/F)",
                            "Cell-index list (T/F)", "Converted flow-direction grid (T/F)"}) {
    line(title);
    line("T");
  }
  line("Ridge-crest grid (T/F), threshold 6 instead of 5 (T/F)");
  line(ridge ? "T F" : "F F");
  line("Suffix of the output file names");
  line(suffix);
  return t;
}

}  // namespace

const gridio::ReaderWording reader_wording{
    .size_open = "*** Error opening input file ***",
    .open = "*** Error opening input file ***",
    .open_stop = "",
    .read_stop = "",
    .oversize = "Grid file exceeds array size",
    .stop = "",
    .overflow_head = nullptr,
    .overflow_check_console = "",
    .overflow_check_log = "",
    .finite_only = true,
};

const process::ProgramInfo program_info{
    .name = program,
    .version = versions::drainprep,
    .usage = usage,
    .log_name = log_name,
    .mismatch_grids = false,
    .accumulation = false,
};

// Also handed as a callback to claim_run, result_failed and save_projection, so that a failed
// output reads the same whichever of them meets it.
void output_failed(const Report& rep, const std::string& name) {
  gridio::report_lines(rep, {"Error opening output file", gridio::arrow(name), "Check file path and status"});
  gridio::end_run(true);
}

// Returns an exit status when the run is to end here, as after --help or a wrong argument, and
// nullopt when it is to go on with req and opt filled in.
std::optional<int> read_command_line(int argc, char** argv, Request& req, process::Options& opt) {
  // These values index the table below: the option handler receives the position of the matched
  // entry and switches on it. A new option needs its place in both lists at the same position, or
  // every later option would run the wrong case.
  enum { help, version, quiet, no_wait, scheme, depth, init, exponent, geotiff };
  static const process::OptionSpec table[] = {
      {"--help", "-h"},          {"--version", nullptr},        {"--quiet", "-q"},
      {"--no-wait", nullptr},    {"--scheme", nullptr, true},   {"--depth", nullptr},
      {"--init", nullptr, true}, {"--exponent", nullptr, true}, {"--grids-as-geotiff", nullptr},
  };
  // drainprep's input is always named on the command line: it never waits.
  opt.no_wait = true;
  // Counts the file arguments accepted so far, which decides whether the next one is the DEM, the
  // output stem or one too many.
  int files = 0;
  auto refuse = [](const std::string& why) { return process::usage_error(program, why, usage); };
  process::OptionHandlers h;
  h.usage_error = refuse;
  h.option = [&](std::size_t which, const std::string& v) -> process::Verdict {
    switch (which) {
      case help: std::fputs(usage, stdout); return 0;
      case version: return process::show_version(program, versions::drainprep);
      case quiet: opt.quiet = true; break;
      case no_wait: break;
      case scheme:
        if (v != "1" && v != "2") return refuse("--scheme takes 1 or 2, not " + v);
        // v is known to be "1" or "2" here, so its single digit converts directly.
        req.scheme = v[0] - '0';
        break;
      case depth: req.depth = true; break;
      case init:
        // The file belongs in the current folder, so a name with a slash is refused, and so is an
        // empty one, as in --init=.
        if (v.empty() || v.find('/') != std::string::npos)
          return refuse("--init takes a file name in the current folder, not " + v);
        req.init = v;
        break;
      case exponent: {
        float p;
        // Infinities and NaN are refused even when they parse. Both forms are kept: the text is
        // copied into the initialization file, and the value decides its ridge-crest line.
        if (!gridio::parse_real(v, p) || !std::isfinite(p)) return refuse("--exponent takes a number, not " + v);
        req.exponent = v;
        req.exponent_value = p;
        break;
      }
      case geotiff:
        // Refused while the command line is being read, before a build that cannot write rasters
        // has spent time on a DEM.
        if (!gridio::rasters_supported()) return refuse("this build writes ASCII grids only, not --grids-as-geotiff");
        req.geotiff = true;
        break;
    }
    return std::nullopt;
  };
  h.file = [&](const std::string& a) -> process::Verdict {
    // An empty argument (a shell variable left unset) names nothing.
    if (files == 0 && a.empty()) return std::nullopt;
    // An empty second argument does count: it leaves out_stem empty, which out_stem() turns into
    // the default stem beside the DEM, and a third argument is then refused.
    if (files == 0)
      req.dem = a;
    else if (files == 1)
      req.out_stem = a;
    else
      return refuse("one output stem only, not also " + a);
    ++files;
    return std::nullopt;
  };
  // An optional that holds 0 still tests true, so --help and --version return here and are not
  // refused below for naming no DEM.
  if (auto status = process::read_options(argc, argv, table, h)) return status;
  if (req.dem.empty()) return refuse("no elevation grid named");
  return std::nullopt;
}

// Opens the run's report, derives every output name from the stem and logs the choices. The names
// are then claimed together with the inputs, before any grid is read, so that a bad output path
// shows up ahead of the long work.
Names start_up(const Request& req, const Report& rep) {
  const process::Stamp now = process::local_now();
  process::start_up(rep,
                    {Line(), Line("Starting Drainprep"), Line("Version: ").text(versions::drainprep),
                     Line("Date: ").text(process::date_text(now)), Line("Time: ").text(process::time_text(now))},
                    {Line("  Drainprep: depressions filled, flats"), Line(" resolved and D8 flow directions for"),
                     Line(" Digital Elevation Models"), Line("     Version ").text(versions::drainprep),
                     Line(std::string(41, '-')), Line()});

  const std::string stem = out_stem(req);
  const std::string ext = req.geotiff ? ".tif" : ".asc";
  // With the stem "data/dem" these are data/dem_filled.asc and data/dem_dir.asc. The depth name
  // stays empty without --depth, and result_set relies on that.
  Names names{.filled = stem + "_filled" + ext,
              .dir = stem + "_dir" + ext,
              .depth = req.depth ? stem + "_depth" + ext : std::string(),
              .projection = gridio::has_projection(req.dem)};
  // Must follow the names above, since the set is built from them; claim_run and the writers then
  // work from this set.
  names.results = result_set(req, names);
  rep.logline(Line());
  rep.logline(Line("-- OPTIONS AND NAMES --"));
  rep.logline(Line("Elevation grid--> ").text(req.dem));
  rep.logline(Line("Filled elevation grid--> ").text(names.filled));
  rep.logline(Line("Flow-direction grid--> ").text(names.dir));
  if (req.depth) rep.logline(Line("Depth grid--> ").text(names.depth));
  if (!req.init.empty()) rep.logline(Line("Drainsort initialization file--> ").text(req.init));
  rep.logline(Line("Direction-code scheme").i(req.scheme));
  if (!req.init.empty()) rep.logline(Line("Exponent ").text(req.exponent));
  if (req.geotiff) rep.logline(Line("Result grids as GeoTIFF"));
  rep.logline(Line("-- END OF OPTIONS AND NAMES --"));
  rep.logline(Line());

  // The DEM, and its projection file, which every result grid copies.
  std::vector<std::string> inputs{req.dem};
  // The projection file is read when the results are saved, so it is declared as an input next to
  // the DEM.
  if (names.projection) inputs.push_back(gridio::projection_name(req.dem));
  const std::string folder = gridio::whole_folder_part(stem);
  process::claim_run({.folders = {folder},
                      .result_folders = {folder},
                      .results = names.results.names(),
                      .inputs = inputs,
                      // Only the initialization file, in the current folder, can
                      // fall on another output (the log, or a grid of a stem there).
                      .distinct = true},
                     rep, output_failed);
  return names;
}

// Reads the DEM into w.z. The callback gets the grid's dimensions from the reader, checks and
// allocates all the arrays that live through the run, and returns the span the elevations go into.
void read_elevations(const Request& req, Work& w, const Report& rep) {
  rep.console(Line("Reading elevation grid data"));
  rep.flush();
  gridio::read_whole_grid(w.info, req.dem, reader_wording, rep, [&](const gridio::GridInfo& g) {
    const uint64_t cells = uint64_t(g.nrow) * uint64_t(g.ncol);
    // One bit a cell, rounded up with a word to spare when the count divides evenly: 1000 x 1000
    // cells take 15626 words.
    const uint64_t words = cells / 64 + 1;
    // The elevations, the DEM's copy for the depth grid, the states and the flat
    // cells' bits and numbering, and the flood's queues at the size of its
    // first front (every cell of the grid's edge, 8 bytes each, twice over for
    // the queue's growth); the flat resolution's entry a flat cell is counted
    // when the flat cells are known.
    const uint64_t front = 2 * 8 * 2 * (uint64_t(g.nrow) + uint64_t(g.ncol));
    // For 1000 x 1000 cells with --depth: 9 bytes a cell make 9,000,000, the flat bits and their
    // running counts 187,512 and the flood's front 64,000, before the overhead. Without --depth a
    // cell takes 5 bytes. The sums are in 64 bits, as a large grid would overflow 32.
    const uint64_t need = cells * (4 + (req.depth ? 4 : 0) + 1) + words * (8 + 4) + front + process::run_overhead();
    process::require_memory(need, g.nrow, g.ncol, rep);
    const std::size_t n = static_cast<std::size_t>(cells);
    // The DEM's copy is allocated only with --depth; fill() takes a null w.dem.data() as the sign
    // that none is wanted.
    if (!w.z.reset(n) || !w.state.reset(n) || !w.flat_bits.reset(words) || !w.flats_before.reset(words) ||
        (req.depth && !w.dem.reset(n)))
      process::out_of_memory(rep);
    return w.z.span();
  });
  rep.logline(Line("Parameters for file--> ").text(req.dem));
  rep.logline(Line("Data cells, Rows, Columns"));
  rep.logline(Line().i(w.info.imax).i(w.info.nrow).i(w.info.ncol));
  // Written as a negation so that a NaN is caught too. find_directions divides every drop by a
  // distance made from the cell size: with an infinite one each quotient would be 0, and no lower
  // neighbour would ever be chosen.
  if (!(w.info.celsiz > 0) || !std::isfinite(w.info.celsiz)) {
    gridio::report_lines(rep, {"Error in grid header: no cell size", gridio::arrow(req.dem),
                               "Header needs cellsize, or north:, south:, east: and west:"});
    gridio::end_run(true);
  }
  // The later stages tell no-data and edge cells by their state bits, so the marks must be in
  // place before the filling. The no-data value is narrowed to 4 bytes to match the elevations as
  // they are stored.
  mark_cells(w.grid(), static_cast<float>(w.info.nodat));
}

void fill(Work& w, Counts& n, const Report& rep) {
  rep.console(Line("Filling depressions"));
  rep.flush();
  // Has to come before fill_depressions, which raises w.z in place; the depth grid is the
  // difference between the two arrays.
  if (w.dem.data()) std::memcpy(w.dem.data(), w.z.data(), w.z.size() * sizeof(float));
  gridio::ProgressStage shown(rep.progress, "Filling depressions", w.info.imax);
  const FillCounts f = fill_depressions(w.grid(), shown.counter());
  n.raised = f.raised;
  n.largest = f.largest;
  rep.logline(Line("Cells raised").i(n.raised));
  rep.logline(Line("Largest rise").r4(n.largest));
}

// Gives each data cell its direction in w.state: steepest descent and outlets first, then the
// flats that are left over. It needs the filled elevations, reads them without changing them, and
// leaves in n the figures for the log and the no-data value that save_results writes.
void find_flow_directions(const Request& req, Work& w, Counts& n, const Report& rep) {
  rep.console(Line("Resolving flats"));
  rep.flush();
  const Grid grid = w.grid();
  // A byte a cell for the neighbours of each cell's own elevation, while the
  // flats are resolved.
  const uint64_t cells = uint64_t(grid.cells());
  // Checked as a separate step, because by now the arrays of the whole run are already held.
  process::require_memory(cells + process::run_overhead(), grid.nrow, grid.ncol, rep);
  process::ZeroArray<uint8_t> level;
  if (!level.reset(static_cast<std::size_t>(cells))) process::out_of_memory(rep);
  // This call only ever sets bits in flat_bits, so they must still be all 0, as they are when
  // newly allocated.
  const DirectionCounts d = find_directions(grid, w.info.celsiz, w.flat_bits.span(), level.span());
  n.outlets = d.outlets;
  // Makes the running counts that let FlatIndex turn a grid index into a flat cell's entry number.
  // The arrays below then need one entry a flat cell and not one a grid cell.
  n.flat_cells = count_before(w.flat_bits.span(), w.flats_before.span());
  const FlatIndex flats{w.flat_bits.span(), w.flats_before.span()};
  {
    // One entry a flat cell, and the searches' queues (at most two cells each).
    process::require_memory(uint64_t(n.flat_cells) * 12 + process::run_overhead(), grid.nrow, grid.ncol, rep);
    // Serves twice: resolve_flats works in it first, then longest_flat_path overwrites it with
    // path lengths. Of the 12 bytes a flat cell asked for above, 4 are this array and the rest the
    // queues.
    process::ZeroArray<int32_t> mask;
    if (!mask.reset(static_cast<std::size_t>(n.flat_cells))) process::out_of_memory(rep);
    const std::span<int32_t> m = mask.first(static_cast<std::size_t>(n.flat_cells));
    // Comes before longest_flat_path, which follows the final directions across the flats and
    // expects cell::mark_b on every flat cell when it starts.
    n.flats = resolve_flats(grid, flats, level.span(), m);
    // The equal-neighbour bytes serve the flat resolution alone, so a byte a cell is given back
    // before the paths are followed.
    level.release();
    n.longest = longest_flat_path(grid, flats, m);
  }
  rep.logline(Line("Flats").i(static_cast<int32_t>(n.flats)));
  rep.logline(Line("Flat cells").i(static_cast<int32_t>(n.flat_cells)));
  rep.logline(Line("Longest flow path across a flat, cells").i(n.longest));
  rep.logline(Line("Outlets").i(static_cast<int32_t>(n.outlets)));
  // Sets dem_nodata_fit through its reference argument, and the test below reads it. When it is
  // false the log also says why the DEM's own value was not used.
  n.dir_nodata = direction_nodata(w.info.nodat, req.scheme, n.dem_nodata_fit);
  if (n.dem_nodata_fit) {
    rep.logline(Line("No-data value of the direction grid").i(n.dir_nodata));
  } else {
    rep.logline(Line("No-data value of the direction grid").i(-9999));
    rep.logline(Line("The elevation grid's no-data value is a direction code or no whole number"));
  }
}

namespace {

// A real grid of the DEM's shape: text in shortest form, or a Float32 GeoTIFF.
gridio::Fault write_reals(const process::ResultFile& r, std::span<const float> v, const gridio::GridInfo& g,
                          const std::string& dem, const Report& rep) {
  // The GeoTIFF writer asks for the cells in runs, k of them from grid index g0, and copies them
  // straight from v; the text writer takes the whole span and the DEM's header.
  if (r.form == process::Form::geotiff) {
    return gridio::write_geotiff(
        r.name, gridio::CellType::float32, g.nrow, g.ncol, g.nodat, {g, dem},
        [&](int64_t g0, int64_t k, void* out) { std::copy_n(v.data() + g0, k, static_cast<float*>(out)); }, rep);
  }
  return gridio::write_real_grid(r.name, v, g.nrow, g.ncol, g.header, gridio::whole_tolerance, rep);
}

}  // namespace

// Starts the writing on a task and returns. The task holds references to all the arguments, so
// they must outlive it, and w.z and w.dem must not be changed elsewhere until save_results has
// waited for it. Faults are stored in out and not reported from the task; save_results reports
// them.
void write_filled_grids(const Request& req, const Names& names, Work& w, FilledGrids& out, const Report& rep) {
  out.task = process::Task([&req, &names, &w, &out, &rep](std::stop_token) {
    const gridio::GridInfo& g = w.info;
    // When this grid fails, the depth grid is not attempted. That fault is not lost, as
    // save_results checks the filled grid before it looks at the depth.
    out.filled = write_reals(names.results.at(Names::filled_grid), w.z.span(), g, req.dem, rep);
    if (!req.depth || out.filled != gridio::Fault::none) return;
    // How much each data cell was raised, in 4-byte arithmetic (0 where it was
    // not); the no-data cells, the only ones holding the no-data value, keep it.
    float* depth = w.dem.data();
    // The depth replaces the DEM's copy in place, so no third array of reals is needed: a cell of
    // 12.5 that was filled to 14 becomes 1.5. The original elevations are gone after this loop.
    const float* z = w.z.data();
    const float nodf = static_cast<float>(g.nodat);
    for (int64_t k = 0, e = int64_t(g.nrow) * g.ncol; k < e; ++k)
      if (depth[k] != nodf) depth[k] = z[k] - depth[k];
    out.depth = write_reals(names.results.at(Names::depth_grid), w.dem.span(), g, req.dem, rep);
  });
}

// Collects the task's grids, then writes the direction grid and the initialization file. Each file
// that succeeds is added to the list the log shows at the end, and a fault is reported as soon as
// it is met.
void save_results(const Request& req, const Names& names, Work& w, const Counts& n, FilledGrids& filled,
                  const Report& rep) {
  rep.console(Line("Saving results to disk"));
  rep.flush();
  const gridio::GridInfo& g = w.info;
  std::vector<std::string> written;
  // Every result passes through here, so a name enters the list only after its own fault has been
  // looked at.
  auto check = [&](const std::string& name, gridio::Fault fault) {
    if (fault != gridio::Fault::none) result_failed(rep, name, fault);
    written.push_back(name);
  };
  // A grid's projection file (a copy of the DEM's, or a raster DEM's spatial
  // reference), when it gets one.
  auto projection = [&](Names::Result id) {
    const process::ResultFile& r = names.results.at(id);
    // Listed in the log only when a projection file was really saved, so a DEM without a
    // projection adds no line.
    if (process::save_projection(r, g, rep, output_failed)) written.push_back(r.projection_file());
  };

  // Must come before any use of filled.filled or filled.depth, which the task sets on its own
  // thread.
  filled.task.wait();
  check(names.filled, filled.filled);
  projection(Names::filled_grid);

  std::array<int32_t, 256> code{};
  // The table covers every value a state byte can have. The no-data bit decides first; otherwise
  // only the direction bits pick the code, so edge or flat marks still in the byte do not change
  // what is written.
  for (int b = 0; b < 256; ++b) code[b] = (b & cell::nodata) ? n.dir_nodata : scheme_codes(req.scheme)[b & cell::dir];
  const process::ResultFile& dir = names.results.at(Names::dir_grid);
  if (dir.form == process::Form::geotiff) {
    const uint8_t* state = w.state.data();
    // The codes are looked up as the writer asks for each run of cells, so the 32-bit direction
    // grid never exists whole in memory; it would take 4 bytes a cell.
    check(dir.name, gridio::write_geotiff(
                        dir.name, gridio::CellType::int32, g.nrow, g.ncol, n.dir_nodata, {g, req.dem},
                        [&](int64_t g0, int64_t k, void* out) {
                          int32_t* o = static_cast<int32_t*>(out);
                          for (int64_t c = 0; c < k; ++c) o[c] = code[state[g0 + c]];
                        },
                        rep));
  } else {
    // The text form uses the same table. Its header gets the direction grid's no-data value in
    // place of the DEM's, so that header and cells agree when -9999 had to stand in.
    check(dir.name,
          gridio::write_class_grid(dir.name, w.state.span(), code, g.nrow, g.ncol,
                                   gridio::with_nodata(g.header, n.dir_nodata), gridio::whole_tolerance, rep));
  }
  projection(Names::dir_grid);

  if (req.depth) {
    check(names.depth, filled.depth);
    projection(Names::depth_grid);
  }

  if (!req.init.empty()) {
    gridio::OutFile f(1 << 12);
    // Opening and writing fail as separate faults. The write itself is not tested, because
    // finish() tells at the end whether everything went out.
    if (!f.open(req.init)) result_failed(rep, req.init, gridio::Fault::open);
    f.write(init_text(req, names, g.imax));
    check(req.init, f.finish() ? gridio::Fault::none : gridio::Fault::write);
  }

  rep.logline(Line("Files written"));
  for (const std::string& name : written) rep.logline(gridio::arrow(name));
}

// The commit comes first, so the log does not say the run finished normally before commit_results
// has returned. The returned value is the exit status of a successful run.
int finish(const Report& rep) {
  process::commit_results(rep);
  rep.logline(Line("Drainprep finished normally"));
  log_clock(rep);
  return gridio::status_ok;
}

}  // namespace drainprep
