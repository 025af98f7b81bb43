/*
 * Decides which result files a run writes and under what names, and writes three of them as text.
 * result_set walks result_rows and keeps the rows whose test accepts the settings. The
 * flow-direction grid and the cell-index list take the same path: open the file or leave through
 * output_error_exit, fill it chunk by chunk through a TextBuf, then call finish_result, where a
 * failed write ends the run. The grid-size file is left to gridio::write_grid_size and shares the
 * same error exit.
 */
#include "results.hpp"

#include <algorithm>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "gridwrite.hpp"
#include "listfmt.hpp"
#include "outfile.hpp"
#include "progress.hpp"
#include "textfield.hpp"
#include "valtext.hpp"

namespace indexing {

using gridio::Line;

namespace {
bool always(const Settings&) { return true; }
}  // namespace

// The rows stand in the order of the Result enum, and the array size must grow with it; result_set
// goes by the id in the row, not by its position.
const ResultRow result_rows[10] = {
    {grid_size, sizfil, false, always},
    // The conversion, and so its grid, is made only from power-of-two codes.
    {converted_directions, drofil, true, [](const Settings& s) { return s.scheme == 1 && s.converted_directions; }},
    {neighbour_list, opthfil, false, [](const Settings& s) { return s.neighbour_list; }},
    {downslope_list, dscfil, false, always},
    {weight_list, wffil, false, always},
    {downslope_grid, celfil, true, [](const Settings& s) { return s.downslope_grid; }},
    {index_grid, ndxfil, true, [](const Settings& s) { return s.index_grid; }},
    {index_list, ndxlst, false, [](const Settings& s) { return s.index_list; }},
    // D-infinity marks no ridge crests.
    {ridge_grid, rdgfil, true, [](const Settings& s) { return s.ridge_grid && s.exponent >= 0; }},
    {accumulation_grid, accfil, true, [](const Settings& s) { return s.accumulation; }},
};

// Needs demfil, outpath, suffix and the output switches already set. A result that is not wanted
// is left out of the set altogether.
process::ResultSet result_set(const Settings& s) {
  process::ResultSet set;
  const std::string sfx(gridio::rtrim(s.suffix));
  for (const ResultRow& row : result_rows) {
    if (!row.wanted(s)) continue;
    // With --grids-as-geotiff the grids are GeoTIFF files, named .tif.
    const bool tif = row.grid && s.grids_as_geotiff;
    // With suffix A the downslope grid is DSdscelGrid_A.tif under grids_as_geotiff and
    // DSdscelGrid_A.txt otherwise; the grid-size file is DSgrid_size.txt either way. Lists stay
    // text whatever the switch says.
    set.add(
        {.id = row.id,
         .name = gridio::whole_name(s.outpath, row.stem, row.id == grid_size ? ".txt" : sfx + (tif ? ".tif" : ".txt")),
         .grid = row.grid,
         .form = tif ? process::Form::geotiff : process::Form::text,
         .projection = row.grid ? s.demfil : std::string()});
  }
  return set;
}

void output_error_exit(const gridio::Report& rep, const std::string& name) {
  gridio::report_lines(rep, {"Error opening output file", gridio::arrow(name), "Check file path and status"});
  gridio::end_run(true);
}

void finish_result(gridio::OutFile& f, const gridio::Report& rep) {
  if (!f.finish()) gridio::result_failed(rep, f.name(), gridio::Fault::write, output_error_exit);
}

void save_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf,
                    const gridio::Report& rep) {
  gridio::result_failed(rep, name, gridio::write_grid_size(name, imax, nrow, ncol, nwf), output_error_exit);
}

void write_flow_directions(const std::string& name, const gridio::Header& elevation, double dir_nodata, int32_t nrow,
                           int32_t ncol, std::span<const int32_t> dir, const gridio::Report& rep) {
  gridio::OutFile f;
  if (!f.open(name)) output_error_exit(rep, name);
  // The no-data cells of this grid hold the direction grid's no-data value, so
  // its header declares that value.
  const gridio::Header h = gridio::with_nodata(elevation, dir_nodata);
  gridio::put_header(f, h, gridio::whole_tolerance, gridio::NodataText::integer);
  gridio::ProgressStage shown(rep.progress, "Writing " + name, int64_t(nrow) * ncol);
  gridio::write_in_chunks(f, int64_t(nrow) * ncol, 1 << 16, shown.counter(),
                          [&](int64_t g0, int64_t g1, gridio::TextBuf& b) {
                            // An int32_t takes at most 11 characters, as -2147483648 does, and one
                            // separator follows, hence 12 bytes a cell. The whole chunk is
                            // reserved at once, so p can run on without further checks. With ncol
                            // 4, g = 3 gives 4 % 4 == 0 and ends the row.
                            char* p = b.reserve(static_cast<std::size_t>(g1 - g0) * 12);
                            for (int64_t g = g0; g < g1; ++g) {
                              p = gridio::put_int(p, dir[g]);
                              *p++ = (g + 1) % ncol == 0 ? '\n' : ' ';
                            }
                            b.commit(p);
                          });
  finish_result(f, rep);
}

void write_cell_index_list(const std::string& name, std::span<const int32_t> rndx, const gridio::Report& rep) {
  gridio::OutFile f;
  if (!f.open(name)) output_error_exit(rep, name);
  gridio::ProgressStage shown(rep.progress, "Writing " + name, static_cast<int64_t>(rndx.size()));
  // The lines come from the shared body, which reports nothing itself, so finish_result must
  // follow to turn a failed write into the error exit.
  put_cell_index_list(f, rndx, shown.counter());
  finish_result(f, rep);
}

void put_cell_index_list(gridio::OutFile& f, std::span<const int32_t> rndx, std::atomic<int64_t>* done) {
  gridio::write_in_chunks(f, static_cast<int64_t>(rndx.size()), 1 << 16, done,
                          [&](int64_t i0, int64_t i1, gridio::TextBuf& b) {
                            // Room for one line: a space, 11 characters, a space, 11 characters
                            // and the newline make 25.
                            char* p = b.reserve(static_cast<std::size_t>(i1 - i0) * 25);
                            // Chunks count from 0, index numbers from 1: a chunk from 0 up to 3
                            // gives i = 1, 2, 3, taken from rndx[0] to rndx[2].
                            for (int64_t i = i0 + 1; i <= i1; ++i) {
                              *p++ = ' ';
                              p = gridio::put_i11(p, static_cast<int32_t>(i));
                              *p++ = ' ';
                              p = gridio::put_i11(p, rndx[i - 1]);
                              *p++ = '\n';
                            }
                            b.commit(p);
                          });
}

}  // namespace indexing
