// The grid writers: an ASCII grid from a data-cell vector and a mask grid.
//
// The mask grid (in practice the full-grid vector of a grid that was read) tells
// where the nodata cells are; the data-cell vector fills the other cells in grid
// order. Six header lines, the keyword padded to 14 characters and the value from
// column 15, then one line per grid row, values separated by single blanks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "header.hpp"
#include "outfile.hpp"
#include "runend.hpp"

namespace gridio {

// Tolerance of the whole-number test for header values: the smallest positive
// normal 8-byte real, so that only exactly whole values are written as integers.
inline constexpr double whole_tolerance = 2.2250738585072014E-308;

// The grid-size file both programs write: the heading "imax nrow ncol nwf",
// the four numbers, and an empty line. Says whether it could not be created or
// not be written; the caller reports it its way.
Fault write_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf);

// A small file copied whole into a result file (a grid's projection).
Fault copy_file(const std::string& from, const std::string& to);
// A small result file of the text given (a projection from a raster's
// spatial reference).
Fault write_small_file(const std::string& name, const std::string& text);

// The projection file GIS tools keep beside a grid: the grid's name with its
// extension (or without one, the name) followed by ".prj".
std::string projection_name(const std::string& grid);

// Whether the grid has a projection file beside it (a regular file).
bool has_projection(const std::string& grid);

// A result grid gets a copy of its source grid's projection file under its own
// projection name, so that GIS tools place it where it belongs; nothing when
// the source has none. The name of a failed copy is projection_name(result).
Fault copy_projection(const std::string& source, const std::string& result);

// The six header lines. Row and column counts take the integer text, the no-data
// line the integer text (integer grids) or the shortest text of its 4-byte value
// (real grids), every other line the whole-number test.
enum class NodataText { integer, shortest };
void put_header(OutFile& f, const Header& h, double tol, NodataText nodata);

// The mask grid: nrow x ncol values by grid index (in practice the full-grid
// vector of a grid that was read); a cell whose value equals `nodata` is a
// nodata cell, every other cell takes the next value of the data-cell vector.
struct MaskGrid {
  std::span<const float> z2;
  int32_t nrow, ncol;
  float nodata;
};

// The writers' failures: a file that cannot be created, or one that cannot be
// written whole; each writer ends the run its own way (the GeoTIFF writers as
// the text writers they stand for).
[[noreturn]] void isvgrd_failed(const Report& rep, const std::string& name, Fault fault);
// A grid writer given fewer data values than its mask has data cells: a fault
// of the program, said as one, never a grid written short.
[[noreturn]] void too_few_values(const Report& rep, const std::string& name);
[[noreturn]] void ssvgrd_failed(const Report& rep, const std::string& name, Fault fault);

// Integer grid. A nodata cell is written as the mask's no-data value truncated.
// `outfil` comes back left-aligned.
void isvgrd(std::span<const int32_t> z3, const MaskGrid& mask, const Header& header, const Report& rep,
            std::string& outfil, double tol);
// The same from one byte a value (marks).
void isvgrd(std::span<const uint8_t> z3, const MaskGrid& mask, const Header& header, const Report& rep,
            std::string& outfil, double tol);

// Real grid. A nodata cell is written as `nodata_out`, every value in its
// shortest text, so that the grid holds exactly the values it was given.
// `outfil` comes back left-aligned, and so do the header's keywords.
void ssvgrd(std::span<const float> z3, const MaskGrid& mask, float nodata_out, Header& header, const Report& rep,
            std::string& outfil, double tol);

// Whole-grid writers, for a program that holds every cell of a result by grid
// index, its nodata cells holding the value their text is to show. Six header
// lines as put_header writes them, then the rows. The name is used as given;
// they say what went wrong, and the caller reports it its way.
//
// Real grid: every value in its shortest text, the no-data line too.
Fault write_real_grid(const std::string& name, std::span<const float> v, int32_t nrow, int32_t ncol,
                      const Header& header, double tol, const Report& rep);
// Integer grid of one-byte classes (flow directions, say): cell g shows
// value[cls[g]]; the no-data line as an integer.
Fault write_class_grid(const std::string& name, std::span<const uint8_t> cls, const std::array<int32_t, 256>& value,
                       int32_t nrow, int32_t ncol, const Header& header, double tol, const Report& rep);

// The grid isvgrd writes, into a file opened and finished by the caller, for a
// thread of its own: no progress is shown and nothing is told; a write that
// fails shows when the file is finished, for the run to tell it where isvgrd
// would have told it (isvgrd_failed).
void put_int_grid(OutFile& f, std::span<const int32_t> z3, const MaskGrid& mask, const Header& header, double tol);
// The same for the grid ssvgrd writes (ssvgrd_failed tells its failures).
void put_real_grid(OutFile& f, std::span<const float> z3, const MaskGrid& mask, float nodata_out, Header header,
                   double tol);

}  // namespace gridio
