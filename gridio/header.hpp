// The six-line grid header and its interpretation.
//
// Two dialects are read by one interpretation: the count dialect (ncols, nrows,
// xllcorner, yllcorner, cellsize, NODATA_value) and the bounds dialect (north:,
// south:, east:, west:, rows:, cols:; no no-data line). Each line is judged by its
// keyword alone, in any case (GDAL writes ncols, R's raster and SAGA NCOLS), so a
// header may mix them. Every line is kept, whatever its keyword, so that the grid
// writers can give it back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runend.hpp"

namespace gridio {

class Scanner;
class RasterSource;  // raster.hpp

inline constexpr std::size_t keyword_len = 14;

struct Header {
  std::array<std::string, 6> key;  // keyword of each line, at most 14 characters
  std::array<double, 6> param{};   // number of each line
};

// What a header line gives, by its keyword in any case. `dx` and `dy` are GDAL's
// spacings of cells that are not square, which a single cell size cannot hold.
enum class LineKind { nrow, ncol, celsiz, nodat, east, west, north, south, dx, dy, other };
LineKind line_kind(const std::string& key);

// A bound of a latitude-longitude grid as GRASS's r.out.ascii writes it
// (north: 50:11:30N): D:M:S, D:M or D, digits only, decimals in the last part
// only, minutes and seconds below 60, then the hemisphere letter in either case
// (N or S on a north: or south: line, E or W on east: or west:; S and W give
// negative degrees). The value is the 8-byte real nearest to the exact number of
// degrees. False for any other text, and for a line that is no bound.
bool parse_degrees(std::string_view t, LineKind bound, double& v);

// The header with `value` on its no-data line (the last line whose keyword is
// the no-data keyword), for a grid whose nodata cells hold another grid's
// no-data value; a header without such a line is given back as it is.
Header with_nodata(Header h, double value);

// Reads the six header lines (blank lines between them are passed over). A
// bound's value may be written in degrees (parse_degrees).
// `line` names the header line (1..6) of a failure: bad, a line that cannot be
// read; ended, the file ends there; number_keyword, the first line whose keyword
// reads as a number (a header of fewer than six lines, whose first data row was
// taken for a header line), told only once all six lines have been read.
enum class HeaderRead { ok, bad, ended, number_keyword };
HeaderRead read_header(Scanner& in, Header& h, int& line);

// What a reader learns of a grid. The row and column counts are in and out:
// a header that names none leaves them as they were.
struct GridInfo {
  int32_t nrow = 0, ncol = 0;
  double celsiz = 0;
  double nodat = -9999.0;  // the no-data value, -9999 unless the header names one
  int nodata_line = 0;     // header line (1..6) naming the no-data value; 0 when none does
  int32_t imax = 0;        // data cells (the direction reader does not count them)
  Header header;
  std::shared_ptr<RasterSource> raster;  // a raster file: what it tells besides its cells (raster.hpp)
};

// Turns g.header into grid values. The no-data value starts at -9999 and the
// cell size at -10; a cell size that is not positive is derived from the
// bounds, and cells that are not square are reported on console and log.
// nodata_line is set only when a line names the no-data value.
struct HeaderValues {
  bool have_nrow = false;
  bool have_ncol = false;
  bool count_too_large = false;  // a count beyond the 32-bit range
};
HeaderValues interpret_header(GridInfo& g, const Report& rep);

}  // namespace gridio
