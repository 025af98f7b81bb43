// The stages of a Drainsort run, in the order main calls them. Each writes its
// own console and log lines and, on a failure, reports it and ends the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "header.hpp"
#include "loops.hpp"
#include "readers.hpp"
#include "memory.hpp"
#include "outfile.hpp"
#include "cmdline.hpp"
#include "runend.hpp"
#include "settings.hpp"
#include "task.hpp"

namespace indexing {

inline constexpr const char* log_name = "DrainsortLog.txt";  // in the current folder

// What Drainsort's readers say where the other program's say it otherwise.
extern const gridio::ReaderWording reader_wording;

// What --help and --version tell.
extern const process::ProgramInfo program_info;

// Start-up: the log's start lines (held until the log may be created), then the
// banner.
void start_up(const gridio::Report& rep);

// The initialization file (named on the command line, "dsr_in.txt", or a name
// typed at the prompt), read and listed in the log; the run title on the
// console. Then, before any work, the run's folders are claimed (their locks,
// interrupted commits finished and the temporaries of killed runs removed), the
// run is refused when a name is too long for its field or a result or the log
// would replace one of its inputs, and the log "DrainsortLog.txt" is created.
Settings initialization(const process::Options& opt, const gridio::Report& rep);

// Sizing: the elevation grid's counts, cell size, no-data value and data cells
// (ssizgrd), and their lines in the log. The grid stays open in `dem` for the
// reading, so that the run reads one file from start to end.
gridio::GridInfo size_elevation_grid(const Settings& s, gridio::GridFile& dem, const gridio::Report& rep);

// Reading: the elevation grid the sizing opened, into z, z1 and cel (srdgrd1);
// it must give a cell size.
void read_elevations(gridio::GridFile& dem, gridio::GridInfo& g, WorkArrays& w, const gridio::Report& rep);

// Ordering: the cells by elevation (sindex) and the inverse order, in the
// background; the correction waits for it.
struct Ordering {
  process::Task task;
  std::shared_ptr<std::atomic<int64_t>> done;  // cells ordered so far
};
Ordering order_by_elevation(int32_t imax, WorkArrays& w, const gridio::Report& rep);

// A run without a flow-direction grid (line 10 blank or naming no file) ends
// after the sizing report and the grid-size file. A name that is a folder, a
// device or a pipe is refused.
bool has_directions(const Settings& s, const gridio::Report& rep);
int end_without_directions(const Settings& s, const gridio::GridInfo& g, const gridio::Report& rep);

// Directions: the flow-direction grid (rdflodir), its size and code checks, and
// under scheme 1 the conversion to neighbourhood codes (mpfldr) and the
// converted grid.
struct Directions {
  double nodat = -9999.0;  // the direction grid's no-data value
  int32_t inodir = 0;      // the no-data value as an integer: the lists' record marker
};
Directions read_directions(const Settings& s, gridio::GridInfo& g, WorkArrays& w, const gridio::Report& rep);

// Downslope cells: every data cell's downslope cell and the grid mismatches
// (nxtcel), with the downslope-neighbour list when asked for; and the closed
// flow loops among them.
Loops find_downslope_cells(const Settings& s, const gridio::GridInfo& g, const Directions& d, WorkArrays& w,
                           const gridio::Report& rep);

// Result grids that do not depend on the order, written on a thread of their
// own while the order is made; their trouble is told where it always was.
struct EarlyGrids {
  bool downslope = false;  // the downslope-cell grid (a text grid) is on its way
  bool opened = false;
  gridio::OutFile file;
  process::Task task;  // declared last: joined before the file goes
};

// Correction with weights: the order corrected until every cell comes before
// the cell it drains into (correct), while the weighting factors and ridge
// crests are computed (slofac); the lists are kept only when the correction
// converges. Closed loops end the run before any sweep. The downslope-cell
// grid is written meanwhile (`early`). Returns nwf, the number of weighting
// factors.
int32_t correct_and_weigh(const Settings& s, const gridio::GridInfo& g, const Directions& d, const Loops& loops,
                          WorkArrays& w, Ordering& ordering, EarlyGrids& early, const gridio::Report& rep);

// Results: the downslope-cell grid, the cell-index grid and list, and the
// ridge-crest grid, as asked for (isvgrd); with --accumulation, the runoff
// through every cell passed down the final order in the shares of the
// weighting-factor list (accumulate.hpp), its grid, and its totals in the log.
void save_results(const Settings& s, const gridio::GridInfo& g, const Directions& d, WorkArrays& w, EarlyGrids& early,
                  const gridio::Report& rep);

// End: the grid-size file and the closing summary when nwf > 1; the run's
// results renamed into place together; then "Drainsort finished normally" and
// the clock. Returns the exit status.
int finish(const Settings& s, const gridio::GridInfo& g, int32_t nwf, const gridio::Report& rep);

}  // namespace indexing
