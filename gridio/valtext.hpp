// The value texts of the grids the programs write. Each is the text of a number
// in a fixed form, without leading or trailing blanks. Every decimal cut rounds
// the exact binary value to the nearest, ties to even.
#pragma once

#include <cstdint>
#include <string>

#include "digits.hpp"

namespace gridio {

// Decimal digits, "-" when negative (put_int of digits.hpp writes them in place).
std::string int_text(int32_t v);

// 17 significant digits: fixed for 0.1 <= |v| < 1e17 (30.5 gives
// 30.500000000000000), else d.ddddddddddddddddE+ddd (5.0000000000000001E-004).
std::string real17_text(double v);

// Rounded to a whole number and followed by a point ("0.", "-9999."); 15
// asterisks when that takes more than 15 characters.
std::string point_text(double v);

// 4 significant digits in the form chosen by the rounded magnitude: 0.5000,
// 2.500, 12.50, 123.4, -9999., and 0.1230E-01 or 0.1235E+05 outside; zero is 0.000.
char* put_g4(char* out, float v);
std::string g4_text(float v);

// The header value text of an integer grid or a real grid for a line that is
// not a row or column count nor the no-data line: the integer text when the value
// is exactly whole (within `tol`) and within the 32-bit range, else the 17-digit text.
std::string whole_or_real17(double v, double tol);

}  // namespace gridio
