// The stages of a Drainprep run, in the order main calls them. Each writes its
// own console and log lines and, on a failure, reports it and ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cmdline.hpp"
#include "header.hpp"
#include "neighbours.hpp"
#include "readers.hpp"
#include "resultset.hpp"
#include "runend.hpp"
#include "outfile.hpp"
#include "task.hpp"
#include "zeroarray.hpp"

namespace drainprep {

inline constexpr const char* log_name = "DrainprepLog.txt";  // in the current folder

// What the command line asks for.
struct Request {
  std::string dem;               // the elevation grid, as given
  std::string out_stem;          // the results' folder and stem: as given, or the DEM's folder and stem
  int scheme = 1;                // direction codes: 1 powers of two, 2 drainsort's neighbourhood codes
  bool depth = false;            // also the depth grid
  bool geotiff = false;          // the result grids as GeoTIFF
  std::string init;              // the drainsort initialization file to write; empty: none
  std::string exponent = "1.0";  // the exponent for it, as typed
  float exponent_value = 1.0f;   // ... and as drainsort reads it
};

// The names a run writes, from the request.
struct Names {
  enum Result : int { filled_grid, dir_grid, depth_grid, init_file };
  process::ResultSet results;      // every result, as the checks and the writers take them
  std::string filled, dir, depth;  // depth: empty without --depth
  bool projection = false;         // the DEM has a .prj beside it: each grid gets a copy
};

// The grid and the work arrays: the elevations (filled in place), a copy of the
// DEM for the depth grid, a state byte a cell (neighbours.hpp), and the flat
// cells' bits and numbering.
struct Work {
  gridio::GridInfo info;
  process::ZeroArray<float> z;
  process::ZeroArray<float> dem;  // with --depth only; becomes the depth grid
  process::ZeroArray<uint8_t> state;
  process::ZeroArray<uint64_t> flat_bits;
  process::ZeroArray<uint32_t> flats_before;
  Grid grid() const { return {info.nrow, info.ncol, z.span(), state.span()}; }
};

// What the run did, for the log.
struct Counts {
  int32_t raised = 0;
  float largest = 0;
  int64_t outlets = 0, flat_cells = 0, flats = 0;
  int32_t longest = 0;
  int32_t dir_nodata = -9999;  // the direction grid's no-data value
  bool dem_nodata_fit = true;  // ... is the DEM's own
};

// What the readers say: drainsort's texts, without a stop message.
extern const gridio::ReaderWording reader_wording;

// What --help and --version tell.
extern const process::ProgramInfo program_info;

// A result (the log included) that cannot be created: "Error opening output
// file", the name, "Check file path and status", console and log; status 1.
[[noreturn]] void output_failed(const gridio::Report& rep, const std::string& name);

// The command line into the request; --help, --version and usage errors are
// answered here (the status to end with).
std::optional<int> read_command_line(int argc, char** argv, Request& req, process::Options& opt);

// Start-up: the banner, then every name checked before any work (lengths, the
// folders' locks, a result or the log that would replace the DEM, two results
// of one name), the log's start lines and listing held until then; then the log
// "DrainprepLog.txt" is created and they are written first.
Names start_up(const Request& req, const gridio::Report& rep);

// Reading: the DEM in one pass into the work arrays; it must give a cell size.
void read_elevations(const Request& req, Work& w, const gridio::Report& rep);

// Filling: every depression filled (fill.hpp); the rise counts in the log.
void fill(Work& w, Counts& n, const gridio::Report& rep);

// The grids the fill alone decides, the filled grid and (with --depth) the
// depth grid, written on a thread of their own while the directions are found;
// save_results reports how they went, in their turn.
struct FilledGrids {
  gridio::Fault filled = gridio::Fault::none;
  gridio::Fault depth = gridio::Fault::none;
  process::Task task;  // last: joined before the faults it sets go
};
void write_filled_grids(const Request& req, const Names& names, Work& w, FilledGrids& out, const gridio::Report& rep);

// Directions: D8 and the outlets (directions.hpp), then the flats resolved
// (flats.hpp), and their counts in the log with the direction grid's no-data
// value.
void find_flow_directions(const Request& req, Work& w, Counts& n, const gridio::Report& rep);

// Results: the filled grid, the direction grid, the depth grid, each with a
// copy of the DEM's .prj, and the initialization file; their names in the log.
void save_results(const Request& req, const Names& names, Work& w, const Counts& n, FilledGrids& filled,
                  const gridio::Report& rep);

// End: the results committed as one set (process/session.hpp), then
// "Drainprep finished normally" and the clock. Returns the exit status.
int finish(const gridio::Report& rep);

}  // namespace drainprep
