/*
 * Cuts, trims and joins text. The trims return views into the caller's characters, so a view must
 * not outlive its text; copying happens only when a result string is built. Names split just after
 * their last separator, and folder_part and output_name build the whole text first and cut it
 * last.
 */
#include "textfield.hpp"

namespace gridio {

std::string_view rtrim(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

static std::string_view ltrim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string field(std::string_view line, std::size_t width) { return std::string(rtrim(ltrim(line.substr(0, width)))); }

std::string left_aligned(std::string_view s, std::size_t width) {
  // Trims before the cut, where field cuts first: at width 4, three blanks and abcd give abcd here
  // but a there. The second trim drops blanks the cut exposed.
  return std::string(rtrim(ltrim(s).substr(0, width)));
}

std::string padded(std::string_view s, std::size_t width) {
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

static std::size_t last_separator(std::string_view name) { return name.find_last_of("/\\"); }

std::string folder_part(std::string_view name) {
  // The temporary string behind the view lives until the copy is made.
  return std::string(rtrim(std::string_view(whole_folder_part(name)).substr(0, folder_len)));
}

std::string whole_folder_part(std::string_view name) {
  auto k = last_separator(name);
  if (k == std::string_view::npos) return {};
  return std::string(name.substr(0, k + 1));
}

std::string base_part(std::string_view name) {
  auto k = last_separator(name);
  return std::string(k == std::string_view::npos ? name : name.substr(k + 1));
}

std::string output_name(std::string_view folder, std::string_view stem, std::string_view tail) {
  std::string r = whole_name(folder, stem, tail);
  if (r.size() > name_len) r.resize(name_len);
  return r;
}

std::string whole_name(std::string_view folder, std::string_view stem, std::string_view tail) {
  std::string r(rtrim(folder));
  r += rtrim(stem);
  // Unlike the other two parts, tail keeps its trailing blanks.
  r += tail;
  return r;
}

}  // namespace gridio
