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

// The shortest text that reads back as the same 4-byte real, so that a value
// written and read again is the value it was: the shortest round-trip digits,
// fixed for 1e-4 <= |v| < 1e9 with a point after a whole number (529.899, 5.,
// -9999., 0.0001234, 123456790.), else d.ddde+XX (1.5e-05, 2.5e+10, 1e+10);
// zero is 0., a NaN nan, the infinities inf and -inf.
char* put_shortest(char* out, float v);
std::string shortest_text(float v);

// The header value text of an integer grid or a real grid for a line that is
// not a row or column count nor the no-data line: the integer text when the value
// is exactly whole (within `tol`) and within the 32-bit range, else the 17-digit text.
std::string whole_or_real17(double v, double tol);

}  // namespace gridio
