// The grid readers: the sizing scan, the grid reader family and the
// flow-direction grid reader. Grid vectors are 0-based spans here: the entry of
// grid index k (row by row from the top row, 1-based) is at k - 1, and so is the
// entry of cell number n.
//
// Every reader ends the run itself (end_run) when the file cannot be opened or
// read, after writing its lines to the console and the log. Besides a value
// that is not a number, every reader refuses a grid whose row holds more values
// than its header says (the line of a row's last value holds more after it).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "header.hpp"
#include "runend.hpp"
#include "scanner.hpp"

namespace gridio {

// The arrays a grid reader fills.
struct GridArrays {
  std::span<float> pf;     // data-cell values by cell number; empty: not kept
  std::span<float> pf1;    // every value by grid index
  std::span<int32_t> cel;  // cell number by grid index, 0 at nodata cells; empty: not kept
};

// What a program's readers say where the two programs word a failure their own
// way. Each program hands its profile to the readers it calls.
struct ReaderWording {
  const char* size_open;  // the sizing scan cannot open the file
  const char* open;       // the grid reader cannot open the file
  const char* open_stop;
  const char* read_stop;  // a header line or a value cannot be read
  const char* oversize;   // more positions than the arrays hold
  const char* stop;       // the reader's other failures
  // Too many data cells: an optional first line, then "Number of data cells
  // exceeds array size", the name, and a check line (console and log may differ).
  const char* overflow_head;
  const char* overflow_check_console;
  const char* overflow_check_log;
  bool finite_only;                                // data cells must be finite numbers (elevations)
  const char* size_stop = "- Error in ssizgrd()";  // the sizing scan's failures
};

// An ASCII grid open for reading. The sizing scan opens it and the grid reader
// reads it again from its start through the same descriptor, so that a run
// reads one file from start to end even when its name is given to another file
// in between (an export still being written), and every message names the
// file it is about.
struct GridFile {
  Scanner in;
  std::string name;                      // as it was opened, as messages name it
  std::shared_ptr<RasterSource> raster;  // a raster, open in its stead (raster.hpp)
};

// Sizing scan: opens `infil` (left-aligned in place) into `f`, reads it once and
// reports its counts, cell size, no-data value and number of data cells, holding
// one row at a time; `f` stays open for the grid reader. Refuses a header
// without row or column count, counts below 1 and grids of more than 2147483647
// cells, so that the caller can allocate.
void ssizgrd(GridFile& f, GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep);
// The same on a file of its own, closed again.
void ssizgrd(GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep);

// Drainsort's elevation reader, on the grid the sizing scan opened in `f`, read
// again from its start and then closed: every value into pf1 (by grid index),
// the data cells into pf (by cell number) and their numbers into cel (0 at
// nodata cells). pf holds at most pf.size() data cells (grd when pf is empty).
void srdgrd1(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say, const Report& rep);
// The same on the file named `infil` (left-aligned in place), opened here.
void srdgrd1(int64_t grd, GridInfo& g, const GridArrays& a, std::string& infil, const ReaderWording& say,
             const Report& rep);

// Nullprobe's reader: the same, on the reference grid the sizing scan opened, or
// on a grid named as given (trailing blanks dropped).
void srdgrd(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say, const Report& rep);
void srdgrd(int64_t grd, GridInfo& g, const GridArrays& a, const std::string& infil, const ReaderWording& say,
            const Report& rep);

// A grid read in one pass, for a caller that allocates from the header alone:
//   GridFile f;
//   open_grid(f, name, say, rep);
//   read_grid_header(f, g, say, rep);    // judged as the sizing scan judges it
//   ... allocate nrow x ncol positions ...
//   read_grid_rows(f, grd, g, arrays, say, rep);
// Failures end the run with the reader's lines (say.open, say.read_stop, ...).
void open_grid(GridFile& f, const std::string& name, const ReaderWording& say, const Report& rep);
void read_grid_header(GridFile& f, GridInfo& g, const ReaderWording& say, const Report& rep);
// The rows after the header, as srdgrd1 reads them; closes the file.
void read_grid_rows(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say,
                    const Report& rep);

// One-pass reader of a whole grid: the header read and judged, then
// `allocate(g)` with the counts it names (the caller sizes its arrays; it may end
// the run), then every value into the full-grid array it returns (at least
// nrow x ncol values) by grid index; g.imax counts the data cells. The name is
// used as given. A header that names no count gets the refusal of a count
// below 1; more than 2147483647 cells are refused as the sizing scan refuses them.
void read_whole_grid(GridInfo& g, const std::string& infil, const ReaderWording& say, const Report& rep,
                     const std::function<std::span<float>(const GridInfo&)>& allocate);

// A grid of more data cells than the data-cell vector holds: the reader's
// overflow lines (console, then log, as its wording has them) and its end.
[[noreturn]] void too_many_data_cells(const std::string& name, const ReaderWording& say, const Report& rep);

// Flow-direction reader: the integer code of every position into dir. The
// counts are replaced when the header names them; the no-data value is -9999
// unless the header names one, and nodata_line is left as it was when none does.
void rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, std::string& direc, const Report& rep);

}  // namespace gridio
