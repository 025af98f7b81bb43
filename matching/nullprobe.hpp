// The stages of a Nullprobe run, in the order main calls them. Each writes its
// own console and log lines and, on a failure, reports it and ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline.hpp"
#include "header.hpp"
#include "readers.hpp"
#include "resultset.hpp"
#include "runend.hpp"
#include "zeroarray.hpp"

namespace matching {

inline constexpr const char* log_name = "NullprobeLog.txt";  // in the current folder

// What Nullprobe's readers say where the other program's say it otherwise.
extern const gridio::ReaderWording reader_wording;

// The grid list: the reference grid first, then the tested grids; and the
// output folder, the reference grid's folder.
struct GridList {
  std::vector<std::string> grids;
  std::string folder;
  bool mismatch_grids = false;    // a grid of the mismatched cells beside each tested grid with any
  bool grids_as_geotiff = false;  // the corrected and mismatch grids as GeoTIFF
  process::ResultSet results;     // the result files the run may write (result_set)
};

// The results a run may write: the grid-size file in the reference grid's
// folder, and beside tested grid t (1, 2, ...) its corrected grid (with the
// tested grid's projection) and, with --mismatch-grids, its mismatch grid
// (with the reference grid's). Whether a tested grid's are written is known
// only once it is compared. Beside a raster tested grid they are named with
// .asc in place of its extension, and with --grids-as-geotiff with .tif.
enum Result : int { grid_size, corrected, mismatch };
int result_id(Result kind, std::size_t tested);
process::ResultSet result_set(const GridList& list);

// The grids of a comparison, every array sized by the reference grid: the
// reference grid, the tested grid read in turn, and its corrected copy.
struct Comparison {
  std::string reference;            // the reference grid's name
  gridio::GridFile reference_file;  // open from its sizing to its reading
  gridio::GridInfo info;            // what its header and its cells tell
  int64_t grd = 0;
  process::ZeroArray<float> pf1;  // the reference grid's values by grid index
  process::ZeroArray<float> pf2;  // the tested grid's
  process::ZeroArray<float> x1;   // the corrected grid's data cells
};

// What the comparisons found so far: whether every tested grid was compared
// and matched the reference.
struct Findings {
  bool all_agree = true;
};

// What --help and --version tell.
extern const process::ProgramInfo program_info;

// Start-up: the log's start lines (held until the log may be created), then the
// banner.
void start_up(const gridio::Report& rep);

// The initialization file (named on the command line, "np_in.txt", or a name
// typed at the prompt), read and listed in the log with the output folder;
// then, before any work, the run's folders claimed, the run refused when a name
// is too long or a result or the log would replace one of its inputs, and the
// log "NullprobeLog.txt" created.
GridList initialization(const process::Options& opt, const gridio::Report& rep);

// Sizing: the reference grid's counts (ssizgrd), and the arrays at its size;
// the grid stays open for the reading.
void size_reference(const GridList& list, Comparison& cmp, const gridio::Report& rep);

// Reading: the reference grid the sizing opened (srdgrd) and its counts in the log.
void read_reference(Comparison& cmp, const gridio::Report& rep);

// Comparison of tested grid `tested` (its place in the list) with the reference: its shape, every
// mismatched cell in the log, the counts, and the corrected grid when its only
// differences are extra data cells, and the grid of the mismatched cells when
// asked for.
void compare_grid(const GridList& list, std::size_t tested, Comparison& cmp, Findings& found,
                  const gridio::Report& rep);

// The grid-size file, when the grids agree: every tested grid was compared and
// matched (a list of the reference grid alone agrees).
void write_grid_size_if_agreed(const GridList& list, const Comparison& cmp, const Findings& found,
                               const gridio::Report& rep);

// End: the run's results renamed into place together, then "Nullprobe
// finished normally" and the clock. Returns the exit status.
int finish(const gridio::Report& rep);

}  // namespace matching
