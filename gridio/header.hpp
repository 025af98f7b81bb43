// The six-line grid header and its interpretation.
//
// Two dialects are read by one interpretation: the count dialect (ncols, nrows,
// xllcorner, yllcorner, cellsize, NODATA_value) and the bounds dialect (north:,
// south:, east:, west:, rows:, cols:; no no-data line). Each line is judged by its
// keyword alone, so a header may mix them. Every line is kept, whatever its
// keyword, so that the grid writers can give it back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runend.hpp"

namespace gridio {

class Scanner;

inline constexpr std::size_t keyword_len = 14;

struct Header {
  std::array<std::string, 6> key;  // keyword of each line, at most 14 characters
  std::array<double, 6> param{};   // number of each line
};

// The sizing scan and the direction-grid reader know the basic keywords only;
// the grid readers also know their upper-case forms.
enum class KeySet { basic, extended };

enum class LineKind { nrow, ncol, celsiz, nodat, east, west, north, south, other };
LineKind line_kind(const std::string& key, KeySet set);

// Reads the six header lines (blank lines between them are passed over).
enum class HeaderRead { ok, bad, ended };
HeaderRead read_header(Scanner& in, Header& h, int& line);

// Turns the header into grid values. `nrow` and `ncol` keep their values when no
// line names them (the have_ flags tell). The no-data value starts at -9999 and
// the cell size at -10; a cell size that is not positive is derived from the
// bounds, and cells that are not square are reported on console and log.
struct HeaderValues {
  bool have_nrow = false;
  bool have_ncol = false;
  bool count_too_large = false;  // a count beyond the 32-bit range
  int nodata_line = 0;  // 1..6, 0 when no line names the no-data value
};
HeaderValues interpret_header(const Header& h, KeySet set, int32_t& nrow, int32_t& ncol, double& celsiz,
                              double& nodat, const Report& rep);

}  // namespace gridio
