/*
 * Checks that several grids have their no-data cells where a reference grid has them, and writes
 * what the comparison yields. The stages hand on two objects: the list, with the grid names and
 * the claimed result names, and the comparison, with the reference header, its cells and two work
 * arrays. Their order is fixed: initialization, sizing (which allocates the arrays), reading the
 * reference, one comparison per tested grid, then the grid-size file and the commit. The work
 * arrays are reused from grid to grid, so one grid's results are written before the next is read.
 */
#include "nullprobe.hpp"

#include <cstring>
#include <string>

#include "clock.hpp"
#include "fmtline.hpp"
#include "gridlist.hpp"
#include "chunkwrite.hpp"
#include "geotiff.hpp"
#include "gridwrite.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "raster.hpp"
#include "rastersniff.hpp"
#include "scanner.hpp"
#include "readers.hpp"
#include "session.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"
#include "versions.hpp"

namespace matching {

using gridio::Line;
using gridio::Report;

namespace {

const char* const default_init = "np_in.txt";
// The line that closes the report of each grid, on the console and in the log.
const std::string separator(44, '-');

const char* const usage =
    "Usage: nullprobe [OPTIONS] [INIT_FILE]\n"
    "\n"
    "Compares the no-data cells of several grids with those of a reference grid\n"
    "(the elevation grid), reports every cell that is data in one and no-data in\n"
    "the other, writes a corrected copy of each grid whose only differences are\n"
    "extra data cells, and writes the grid-size file when the grids agree.\n"
    "\n"
    "INIT_FILE   the initialization file (default: np_in.txt in the current\n"
    "            folder, or a name asked for); with it the run never prompts and\n"
    "            never waits for RETURN. Names in it are taken from the current\n"
    "            folder. Line 1: a title; line 2: n, the number of grid names that\n"
    "            follow; line 3: a title; lines 4 to n + 3: the grids, the\n"
    "            reference grid first.\n"
    "\n"
    "Options:\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "  -q, --quiet        show no progress (it is shown on a terminal only)\n"
    "      --no-wait      never wait for RETURN after a failure\n"
    "      --mismatch-grids\n"
    "                     beside each tested grid with mismatches, NPmis_ + its\n"
    "                     name: 0 where the grids agree, 1 an extra data cell,\n"
    "                     2 a missing one, -9999 where both are no-data\n"
    "      --grids-as-geotiff\n"
    "                     write the corrected and mismatch grids as GeoTIFF\n"
    "                     (NP + stem + .tif; Float32 and Int32, DEFLATE, tiled)\n"
    "\n"
    "Grids are ASCII grids (ncols ... NODATA_value, or GRASS's north: ... cols:)\n"
    "or, in a build with GDAL, rasters GDAL reads: GeoTIFF, ERDAS Imagine .img,\n"
    "ENVI, EHdr .bil, SAGA .sdat, netCDF, a VRT of local files (band 1; NaN and\n"
    "masked cells are no-data). A tested raster that does not lie on a reference\n"
    "raster (a tenth of a cell, the same spatial reference) is skipped.\n"
    "\n"
    "Files: NullprobeLog.txt in the current folder (every mismatched cell); NP +\n"
    "name beside each tested grid with extra cells only (NP + stem + .asc beside\n"
    "a raster); NPgrid_size.txt in the reference grid's folder when every tested\n"
    "grid matches. Text grids get a .prj: a copy of their grid's, or a raster's\n"
    "spatial reference. A run that fails leaves the earlier results as they were.\n"
    "\n"
    "Exit status: 0 the grids were compared, mismatches or not; 1 the run failed\n"
    "(the console and the log say why); 2 a wrong command line.\n";

// A tested grid's result file beside it: its folder, `prefix`, its base name
// (result_base: .asc beside a raster, .tif for GeoTIFF).
std::string beside(const std::string& tested, const char* prefix, bool geotiff) {
  return gridio::whole_name(gridio::whole_folder_part(tested), prefix, gridio::result_base(tested, geotiff));
}

// The mismatched cells as a grid for GIS tools: under the reference grid's
// header with -9999 on its no-data line, 0 where the grids agree, 1 an extra
// cell (data in the tested grid only), 2 a missing one, -9999 where both are
// no-data.
void write_mismatch_grid(const process::ResultFile& out, const Comparison& cmp, float refnod, float tnod,
                         const Report& rep) {
  // Both arrays must be filled and of the same shape, as they are compared position by position.
  // Each grid is tested against its own no-data value, since the two may differ.
  const std::string& name = out.name;
  const float* pf1 = cmp.pf1.data();
  const float* pf2 = cmp.pf2.data();
  if (out.form == process::Form::geotiff) {
    // Fills one range of cells for the GeoTIFF writer: `cells` starts at grid position g0, so the
    // output pointer counts from the start of the buffer while `g` counts through the whole grid.
    const auto fill = [&](int64_t g0, int64_t n, void* cells) {
      int32_t* o = static_cast<int32_t*>(cells);
      for (int64_t g = g0; g < g0 + n; ++g) {
        // The order of the tests matters: cells without data in both grids also agree, so they are
        // picked out before agreement gives 0. What is left differs, and the tested grid alone
        // decides between 1 and 2.
        const bool ref_data = pf1[g] != refnod, test_data = pf2[g] != tnod;
        *o++ = !ref_data && !test_data ? -9999 : ref_data == test_data ? 0 : test_data ? 1 : 2;
      }
    };
    gridio::result_failed(rep, name,
                          gridio::write_geotiff(name, gridio::CellType::int32, cmp.info.nrow, cmp.info.ncol, -9999,
                                                {cmp.info, out.projection}, fill, rep),
                          output_handler);
    return;
  }
  gridio::OutFile f;
  if (!f.open(name)) output_handler(rep, name);
  gridio::put_header(f, gridio::with_nodata(cmp.info.header, -9999.0), gridio::whole_tolerance,
                     gridio::NodataText::integer);
  const int32_t ncol = cmp.info.ncol;
  gridio::ProgressStage shown(rep.progress, "Writing " + name, cmp.grd);
  gridio::write_in_chunks(f, cmp.grd, 1 << 16, shown.counter(), [&](int64_t g0, int64_t g1, gridio::TextBuf& b) {
    // Six bytes a cell cover the longest entry, "-9999" and its separator; a full chunk of 65536
    // cells reserves 393216 bytes. Another no-data text would need this changed too.
    char* p = b.reserve(static_cast<std::size_t>(g1 - g0) * 6);
    // Row ends follow from the position in the grid and not in the chunk, since a chunk may start
    // in mid-row. With 4 columns, positions 3 and 7 are followed by a line end and the others by a
    // blank.
    for (int64_t g = g0; g < g1; ++g) {
      const bool ref_data = pf1[g] != refnod, test_data = pf2[g] != tnod;
      if (!ref_data && !test_data) {
        std::memcpy(p, "-9999", 5);
        p += 5;
      } else {
        *p++ = ref_data == test_data ? '0' : test_data ? '1' : '2';
      }
      *p++ = (g + 1) % ncol == 0 ? '\n' : ' ';
    }
    b.commit(p);
  });
  // The outcome of the writing is taken from `finish`, so a failure in any chunk is reported once,
  // here.
  if (!f.finish()) gridio::result_failed(rep, name, gridio::Fault::write, output_handler);
}

}  // namespace

const process::ProgramInfo program_info{
    .name = "nullprobe",
    .version = versions::nullprobe,
    .usage = usage,
    .log_name = log_name,
    .mismatch_grids = true,
    .accumulation = false,
};

const gridio::ReaderWording reader_wording{
    .size_open = "*** Error opening input file in subroutine ssizgrd ***",
    .open = "***Error opening input file in subroutine srdgrd***",
    .open_stop = "-23 in srdgrd()",
    .read_stop = "-130 in subroutine srdgrd",
    .oversize = "Grid file exceeds array size in subroutine srdgrd",
    .stop = "Error in subroutine srdgrd",
    .overflow_head = "Subroutine srdgrd reports",
    // The console and the log have always differed by a blank here, and users'
    // scripts match both texts exactly.
    .overflow_check_console = "Check imax value in grid_size.txt file           no-data values in input grid.",
    .overflow_check_log = "Check imax value in grid_size.txt file          no-data values in input grid.",
    .finite_only = false,
};

// Identifiers step by 3 from one tested grid to the next: grid 1 counts from 3, grid 2 from 6. The
// kinds used beside a grid must therefore stay within three consecutive values, or two grids would
// share an identifier. `tested` starts at 1, which keeps 0 free for the grid-size file.
int result_id(Result kind, std::size_t tested) { return kind == grid_size ? 0 : static_cast<int>(3 * tested) + kind; }

// Names what the run may write before any grid is compared, so a corrected grid is entered even if
// its tested grid later turns out to match. compare_grid finds its output names here by
// identifier; a new kind of result has to be entered here first.
process::ResultSet result_set(const GridList& list) {
  process::ResultSet set;
  set.add(
      {.id = grid_size, .name = gridio::whole_name(gridio::whole_folder_part(list.grids[0]), "NPgrid_size", ".txt")});
  for (std::size_t t = 1; t < list.grids.size(); ++t) {
    const std::string& grid = list.grids[t];
    const bool tif = list.grids_as_geotiff;
    const process::Form form = tif ? process::Form::geotiff : process::Form::text;
    set.add({.id = result_id(corrected, t),
             .name = beside(grid, "NP", tif),
             .grid = true,
             .form = form,
             .projection = grid});
    // A mismatch grid is written under the reference grid's header, so it takes its projection
    // from there, while a corrected grid takes that of the tested grid.
    if (list.mismatch_grids)
      set.add({.id = result_id(mismatch, t),
               .name = beside(grid, "NPmis_", tif),
               .grid = true,
               .form = form,
               .projection = list.grids[0]});
  }
  return set;
}

namespace {

void log_clock(const Report& rep, const process::Stamp& now) {
  rep.logline(Line("Date ").text(process::date_text(now)));
  rep.logline(Line("Time ").text(process::time_text(now)));
}

}  // namespace

void start_up(const Report& rep) {
  // The clock is read once for both banners, so the date and time shown on the console and in the
  // log cannot differ, even across midnight.
  const process::Stamp now = process::local_now();
  // The banner's blanks, the two in "no-data  cells" among them, are as it has always stood.
  process::start_up(rep,
                    {Line(), Line("Starting Nullprobe"),
                     Line("Version ").text(versions::nullprobe).text(" ").text(versions::nullprobe_date),
                     Line("Date ").text(process::date_text(now)), Line("Time ").text(process::time_text(now))},
                    {Line(), Line("   Nullprobe: A simple utility for"), Line("    checking ASCII grid data and"),
                     Line("      comparing the locations of"), Line("             no-data  cells"),
                     Line("       Version ").text(versions::nullprobe).text(" ").text(versions::nullprobe_date),
                     Line(std::string(41, '-')), Line()});
}

// Settles everything the run depends on before a grid is opened: the name of the initialization
// file, the grid names, the options and the claim on the results. The stages after it take the
// list as read-only.
GridList initialization(const process::Options& opt, const Report& rep) {
  // A typed name is used as typed, without its trailing blanks only.
  const std::string name(gridio::rtrim(process::init_file_name(opt, default_init, rep)));
  // Comes before the list is read, while the initialization file has not been opened yet.
  process::refuse_log_as_input(name, rep);
  GridList list{.grids = read_grid_list(name, rep),
                .mismatch_grids = opt.mismatch_grids,
                .grids_as_geotiff = opt.grids_as_geotiff};
  list.folder = gridio::folder_part(list.grids[0]);
  rep.logline(Line("Path to elevation grid and output files"));
  rep.logline(Line(list.folder));
  rep.logline(Line("-- END INITIALIZATION DATA --"));
  rep.logline(Line());

  // The result files go to the reference grid's folder and beside each tested
  // grid: claimed before any work, and no result may replace an input.
  list.results = result_set(list);
  // The initialization file counts as an input just like the grids, so that a result of the same
  // name is refused.
  process::Claim claim{.results = list.results.names(), .inputs = {name}};
  for (const std::string& grid : list.grids) {
    // Folders are entered once per grid, so one shared by several grids appears several times.
    claim.folders.push_back(gridio::whole_folder_part(grid));
    claim.inputs.push_back(grid);
  }
  // Copied after the loop, when the folder list is complete. The reference grid's folder is in it
  // because the grid-size file goes there.
  claim.result_folders = claim.folders;
  process::claim_run(claim, rep, output_handler);
  return list;
}

// Reads the reference grid's size and allocates the arrays. The file is kept in `cmp` for
// read_reference, which has to come next, before any comparison.
void size_reference(const GridList& list, Comparison& cmp, const Report& rep) {
  cmp.reference = list.grids[0];
  gridio::ssizgrd(cmp.reference_file, cmp.info, cmp.reference, reader_wording, rep);
  // Widened before the multiplication: 50000 rows by 50000 columns are 2.5 billion cells, more
  // than a 32-bit integer holds.
  cmp.grd = int64_t(cmp.info.nrow) * cmp.info.ncol;
  // Three arrays of 4-byte reals, and the buffers and threads of a run.
  const uint64_t need = uint64_t(cmp.grd) * 12 + process::run_overhead();
  // Asked before allocating, so a grid that is too large stops the run with its rows and columns
  // named. A grid of 10000 by 10000 needs 1.2 billion bytes for the arrays alone.
  process::require_memory(need, cmp.info.nrow, cmp.info.ncol, rep);
  const std::size_t n = static_cast<std::size_t>(cmp.grd);
  // `pf1` holds the reference grid, `pf2` the tested grid of the moment and `x1` the values of a
  // corrected grid without gaps. `x1` has the full size because a reference grid may have data in
  // each of its cells.
  if (!cmp.pf1.reset(n) || !cmp.pf2.reset(n) || !cmp.x1.reset(n)) process::out_of_memory(rep);
}

// Goes on from the file that size_reference left in `cmp`, fills `pf1` and completes the header
// data. The counts logged here are the ones each tested grid is held against.
void read_reference(Comparison& cmp, const Report& rep) {
  gridio::GridInfo& g = cmp.info;
  gridio::srdgrd(cmp.reference_file, cmp.grd, g, {{}, cmp.pf1.span(), {}}, reader_wording, rep);
  rep.logline(Line("Reference grid,"));
  rep.logline(Line(cmp.reference));
  rep.logline(Line("contains ").i(g.imax).text(" data cells"));
  rep.logline(Line("contains ").i(g.ncol).text(" columns"));
  rep.logline(Line("contains ").i(g.nrow).text(" rows"));
  rep.logline(Line(separator));
}

// Overwrites `pf2`, and `x1` when a corrected grid is due, so nothing of an earlier tested grid
// remains in them. `found.all_agree` is only ever set to false here: a later grid that matches
// cannot undo an earlier mismatch.
void compare_grid(const GridList& list, std::size_t tested, Comparison& cmp, Findings& found, const Report& rep) {
  const std::string& name = list.grids[tested];
  const gridio::GridInfo& r = cmp.info;
  // A tested grid whose header names no counts is taken at the reference grid's.
  gridio::GridInfo t;
  t.nrow = r.nrow;
  t.ncol = r.ncol;
  rep.flush();
  gridio::srdgrd(cmp.grd, t, {{}, cmp.pf2.span(), {}}, name, reader_wording, rep);
  rep.console(Line("Testing ").text(name));
  rep.logline(Line());
  rep.logline(Line("Results for grid,"));
  rep.logline(Line(name));
  const char* differs = "**** Does not match test grid! ****";
  rep.logline(Line("contains ").i(t.imax).text(" data cells"));
  // A different number of data cells is only remarked on; the comparison goes on and finds which
  // cells they are. Equal counts prove nothing either, as one extra and one missing cell cancel
  // out.
  if (t.imax != r.imax) rep.logline(Line(differs));
  rep.logline(Line("contains ").i(t.ncol).text(" columns"));
  if (t.ncol != r.ncol) rep.logline(Line(differs));
  rep.logline(Line("contains ").i(t.nrow).text(" rows"));
  if (t.nrow != r.nrow) rep.logline(Line(differs));
  // The position test runs only when rows and columns match. Without equal shapes the same index
  // would mean different places in the two grids, and the loop below would read past what the
  // smaller grid filled.
  if (t.ncol != r.ncol || t.nrow != r.nrow || !gridio::lies_on_reference(r, t, rep)) {
    rep.both(Line("Grid shape or size mismatch, skipping comparison of nodata cells"));
    found.all_agree = false;
    return;
  }

  // Nodata cells are those equal to each grid's own no-data value as a 4-byte real.
  const float refnod = static_cast<float>(r.nodat);
  // The cells are compared exactly, so the no-data value must have the same 4-byte rounding as
  // they have. A value such as -9999.9 has no exact 4-byte form, and an 8-byte copy of it would
  // equal no cell.
  const float tnod = static_cast<float>(t.nodat);
  const float* pf1 = cmp.pf1.data();
  const float* pf2 = cmp.pf2.data();
  int32_t extra = 0, missing = 0;
  for (int64_t j = 0; j < cmp.grd; ++j) {
    const bool ref_data = pf1[j] != refnod;
    const bool test_data = pf2[j] != tnod;
    // Only the presence of data is compared, never the values: 12.5 against 300 is agreement.
    if (ref_data == test_data) continue;
    // Numbers in the log count from 1: with 4 columns, index 9 is cell 10, at row 3, column 2.
    // This cell number counts grid positions, no-data cells included.
    const int32_t row = static_cast<int32_t>(j / r.ncol) + 1;
    const int32_t col = static_cast<int32_t>(j % r.ncol) + 1;
    rep.logline(Line("Cell mismatch found! Cell").i(static_cast<int32_t>(j + 1)));
    rep.logline(Line("at row, ").i(row).text("column, ").i(col));
    // The two flags differ at this point, so the tested grid's flag alone tells an extra cell from
    // a missing one.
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
  rep.logline(Line(separator));

  // Extra cells can be blanked, but a missing cell has no value to fill in, so a single one rules
  // out a corrected grid: 3 + 0 is saved, 3 + 1 is not.
  if (extra > 0 && missing == 0) {
    // The corrected grid takes the reference grid's nodata cells and keeps the
    // tested grid's own values everywhere else.
    rep.console(Line("Saving corrected grid with matching no-data cells"));
    // Packs the tested values in grid order, passing over the reference grid's no-data cells: with
    // reference data at positions 0, 2 and 3, `x1` starts with the tested values of those three.
    // As no cell is missing, each value packed is real data, and k ends as the reference grid's
    // number of data cells.
    std::size_t k = 0;
    for (int64_t j = 0; j < cmp.grd; ++j)
      if (pf1[j] != refnod) cmp.x1[k++] = pf2[j];
    const process::ResultFile& out = list.results.at(result_id(corrected, tested));
    std::string cname = out.name;
    rep.console(Line("Saving ").text(cname));
    // The reference grid serves as the mask that puts the packed values back in their places, so
    // it must be the same grid, with the same no-data value, as in the packing loop. The file
    // itself keeps the tested grid's header and no-data value.
    const gridio::MaskGrid mask{cmp.pf1.span(), r.nrow, r.ncol, refnod};
    if (out.form == process::Form::geotiff) {
      gridio::ssvgrd_geotiff(cmp.x1.first(k), mask, tnod, {t, out.projection}, rep, cname);
    } else {
      gridio::ssvgrd(cmp.x1.first(k), mask, tnod, t.header, rep, cname, gridio::whole_tolerance);
    }
    process::save_projection(out, t, rep, output_handler);
  }
  // Does not depend on the kind of mismatch: a grid with missing cells gets no corrected copy but
  // still gets this one when asked for. The test for being wanted comes before the lookup, as the
  // entry exists only when the option is set.
  if (list.results.wanted(result_id(mismatch, tested)) && total > 0) {
    const process::ResultFile& out = list.results.at(result_id(mismatch, tested));
    write_mismatch_grid(out, cmp, refnod, tnod, rep);
    process::save_projection(out, cmp.info, rep, output_handler);
  }
  rep.console(Line(separator));
  // A corrected copy does not count as agreement: the grid as tested still differs, so the
  // grid-size file is withheld.
  if (total > 0) found.all_agree = false;
}

void write_grid_size_if_agreed(const GridList& list, const Comparison& cmp, const Findings& found, const Report& rep) {
  // The grid-size file vouches for grids that agree, so one grid skipped or
  // mismatched withholds it.
  if (found.all_agree) {
    // The counts written are the reference grid's; they hold for the tested grids too, because
    // agreement means the same shape and the same data cells.
    const std::string& sizename = list.results.name(grid_size);
    gridio::result_failed(rep, sizename,
                          gridio::write_grid_size(sizename, cmp.info.imax, cmp.info.nrow, cmp.info.ncol, 1),
                          output_handler);
  }
}

// Has to be the last stage: until the commit, the results of earlier runs are still in place, and
// a run that ends before it leaves them so.
int finish(const Report& rep) {
  // Mismatches are a comparison's result, not a failure: the run's corrected
  // grids are kept.
  process::commit_results(rep);
  // Logged after the commit, so this line is not found in the log of a run that failed while
  // putting its results in place.
  rep.logline(Line("Nullprobe finished normally"));
  // The clock is read anew, so the log closes with the time of the end, next to the start time in
  // its banner.
  log_clock(rep, process::local_now());
  return gridio::status_ok;
}

}  // namespace matching
