// The result files that the main program writes itself: the grid-size file, the
// converted flow-direction grid and the cell-index list, and the output-file
// error exit they share. (The closing summary goes to the log: drainsort.cpp.)
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "header.hpp"
#include "outfile.hpp"
#include "resultset.hpp"
#include "runend.hpp"
#include "settings.hpp"

namespace indexing {

// Name stems of the result files.
inline constexpr const char* sizfil = "DSgrid_size";
inline constexpr const char* drofil = "DSflodirGrid_";
inline constexpr const char* opthfil = "DSdsneiList_";
inline constexpr const char* dscfil = "DSdscelList_";
inline constexpr const char* wffil = "DSwfactorList_";
inline constexpr const char* celfil = "DSdscelGrid_";
inline constexpr const char* ndxfil = "DScelindxGrid_";
inline constexpr const char* ndxlst = "DScelindxList_";
inline constexpr const char* rdgfil = "DSridge_crest_";
inline constexpr const char* accfil = "DSaccumGrid_";

// The results a run may write, each once: its key, its name's stem, whether it
// is a grid (which gets the elevation grid's projection), and when the run
// writes it.
enum Result : int {
  grid_size,
  converted_directions,
  neighbour_list,
  downslope_list,
  weight_list,
  downslope_grid,
  index_grid,
  index_list,
  ridge_grid,
  accumulation_grid,
};
struct ResultRow {
  Result id;
  const char* stem;
  bool grid;
  bool (*wanted)(const Settings&);
};
extern const ResultRow result_rows[10];

// The results of a run with these settings: each wanted row, named outpath,
// stem, suffix (not for the grid-size file), ".txt".
process::ResultSet result_set(const Settings& s);

// The output-file error exit: the name on the console and in the log (when the
// log is the file that cannot be created, on the console only), a wait for
// RETURN.
[[noreturn]] void output_error_exit(const gridio::Report& rep, const std::string& name);

// Finishes a result file, or ends the run with the writing lines.
void finish_result(gridio::OutFile& f, const gridio::Report& rep);

// Grid-size file: the heading, imax nrow ncol nwf, and an empty line; the
// output-file error exit when it cannot be written.
void save_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf,
                    const gridio::Report& rep);

// The flow-direction grid after conversion, under the elevation grid's header
// with the direction grid's no-data value on its no-data line.
void write_flow_directions(const std::string& name, const gridio::Header& elevation, double dir_nodata, int32_t nrow,
                           int32_t ncol, std::span<const int32_t> dir, const gridio::Report& rep);

// Cell-index list: per cell index number i, i and the cell rndx(i).
void write_cell_index_list(const std::string& name, std::span<const int32_t> rndx, const gridio::Report& rep);
// Its lines into a file already open, reporting nothing, on any thread; the
// file's own fault tells of a failure when it is finished. `done` counts the
// lines, for a progress display.
void put_cell_index_list(gridio::OutFile& f, std::span<const int32_t> rndx, std::atomic<int64_t>* done);

}  // namespace indexing
