// The result files that the main program writes itself: the grid-size file, the
// converted flow-direction grid and the cell-index list, and the output-file
// error exit they share. (The closing summary goes to the log: drainsort.cpp.)
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "header.hpp"
#include "outfile.hpp"
#include "runend.hpp"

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

// A result file's name: outpath, stem, suffix, ".txt", cut to 255 characters.
std::string result_name(const std::string& outpath, const char* stem, const std::string& suffix);

// The output-file error exit: the name on the console (not in the log), a wait
// for RETURN.
[[noreturn]] void output_error_exit(const gridio::Report& rep, const std::string& name);

// A result file of the main program that failed: the output-file error exit
// when it could not be created, the writing lines (console and log) and a wait
// when it could not be written. Nothing for Fault::none.
void result_failed(const gridio::Report& rep, const std::string& name, gridio::Fault fault);
// Finishes a result file, or ends the run as result_failed does.
void finish_result(gridio::OutFile& f, const gridio::Report& rep);

// Grid-size file: the heading, imax nrow ncol nwf, and an empty line; the
// output-file error exit when it cannot be written.
void save_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf,
                    const gridio::Report& rep);

// The flow-direction grid after conversion, under the elevation grid's header
// with the direction grid's no-data value on its no-data line.
void write_flow_directions(const std::string& name, const gridio::Header& elevation, double dir_nodata,
                           int32_t nrow, int32_t ncol, std::span<const int32_t> dir, const gridio::Report& rep);

// Cell-index list: per cell index number i, i and the cell rndx(i).
void write_cell_index_list(const std::string& name, std::span<const int32_t> rndx, const gridio::Report& rep);

}  // namespace indexing
