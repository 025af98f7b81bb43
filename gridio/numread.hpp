// Reading one number from its text, as grids and initialization files write them.
//
// A number may carry a leading "+" and an exponent letter e, E, d or D (1.5D2);
// a real may also be nan or inf in any case. The whole text must be the number:
// "1.5" is no integer and "12abc" is no number at all. A real too small for its
// precision becomes zero, one too large becomes infinite.
#pragma once

#include <cstdint>
#include <string_view>

namespace gridio {

bool parse_real(std::string_view t, float& v);
bool parse_real(std::string_view t, double& v);
bool parse_int(std::string_view t, int32_t& v);
// An integer, or a real that is a whole number within the 32-bit range (64.0,
// 64., 6.4e1, -9999.0); 1.5, nan or 1e10 are none.
bool parse_whole(std::string_view t, int32_t& v);

// Separators between the values of a grid row or a free-form line.
struct SeparatorTable {
  bool is[256] = {};
  constexpr SeparatorTable() {
    for (unsigned char c : {' ', ',', '\t', '\r', '\n'}) is[c] = true;
  }
};
inline constexpr SeparatorTable separator_table{};
inline bool is_separator(char c) { return separator_table.is[static_cast<unsigned char>(c)]; }

// The value of an 8-byte real truncated toward zero, saturated at the 32-bit
// limits (NaN gives 0), so that no conversion is undefined.
int32_t trunc_to_int(double v);

}  // namespace gridio
