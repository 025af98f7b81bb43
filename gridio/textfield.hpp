// Fixed-length text fields, as the initialization files and file names use them.
//
// A text read into a field keeps the first `width` characters of its line and then
// loses its leading blanks, so leading blanks count against the length. File names
// live in fields of 255 characters, folder names in fields of 224. A field is held
// here without its trailing blanks; `padded` gives it back at its full width for
// the texts that are written with their whole field (titles, suffix).
#pragma once

#include <string>
#include <string_view>

namespace gridio {

inline constexpr std::size_t name_len = 255;    // file names, titles
inline constexpr std::size_t folder_len = 224;  // folder names

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first `width` characters of `line`, then leading and trailing blanks removed.
std::string field(std::string_view line, std::size_t width);

// Leading and trailing blanks removed, then cut to `width` characters.
std::string left_aligned(std::string_view s, std::size_t width = name_len);

// Trailing blanks removed.
std::string_view rtrim(std::string_view s);

// `s` padded with blanks (or cut) to exactly `width` characters.
std::string padded(std::string_view s, std::size_t width);

// The folder part of a file name: up to and including its last "/" or "\",
// whichever comes later; empty when it holds neither. At most 224 characters.
std::string folder_part(std::string_view name);
// The same, whole: for refusing a name whose folder part the cut would change.
std::string whole_folder_part(std::string_view name);

// What follows the folder part.
std::string base_part(std::string_view name);

// Joins parts and cuts the result to 255 characters, as every output name is cut.
std::string output_name(std::string_view folder, std::string_view stem, std::string_view tail);
// The same, whole.
std::string whole_name(std::string_view folder, std::string_view stem, std::string_view tail);

}  // namespace gridio
