/*
 * Turns the lines of a Scanner into typed values. Each number or yes/no read takes one token,
 * fetching lines as needed, then parses it. The current line and position carry over between
 * calls, so end_list or text must come before a list that is to start on a new line.
 */
#include "freeform.hpp"

#include "textfield.hpp"

namespace gridio {

bool parse_yesno(std::string_view t, bool& v) {
  // A lone "." is empty after this and is refused, with v left unchanged.
  if (!t.empty() && t.front() == '.') t.remove_prefix(1);
  if (t.empty()) return false;
  char c = t.front();
  if (c == 'T' || c == 't') {
    v = true;
    return true;
  }
  if (c == 'F' || c == 'f') {
    v = false;
    return true;
  }
  return false;
}

FreeForm::Got FreeForm::next_line() {
  if (!in_.line(line_)) {
    fault_line_ = lines_ + 1;
    return in_.failed() ? Got::bad : Got::ended;
  }
  ++lines_;
  return Got::ok;
}

FreeForm::Got FreeForm::text(std::string& out, std::size_t width) {
  have_line_ = false;
  if (Got g = next_line(); g != Got::ok) return g;
  out = field(line_, width);
  return Got::ok;
}

FreeForm::Got FreeForm::token(std::string_view& t) {
  for (;;) {
    if (!have_line_) {
      if (Got g = next_line(); g != Got::ok) return g;
      have_line_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && is_separator(line_[pos_])) ++pos_;
    if (pos_ == line_.size()) {
      // Blank or used-up line: when "1, 2" must give three values, the third call moves on here.
      have_line_ = false;
      continue;
    }
    std::size_t e = pos_;
    while (e < line_.size() && !is_separator(line_[e])) ++e;
    // This view points into line_, so it must be parsed before another line is read.
    t = std::string_view(line_).substr(pos_, e - pos_);
    pos_ = e;
    return Got::ok;
  }
}

FreeForm::Got FreeForm::integer(int32_t& v) {
  std::string_view t;
  Got g = token(t);
  if (g != Got::ok) return g;
  return parse_int(t, v) ? Got::ok : bad_here();
}

FreeForm::Got FreeForm::real(float& v) {
  std::string_view t;
  Got g = token(t);
  if (g != Got::ok) return g;
  return parse_real(t, v) ? Got::ok : bad_here();
}

FreeForm::Got FreeForm::yesno(bool& v) {
  std::string_view t;
  Got g = token(t);
  if (g != Got::ok) return g;
  return parse_yesno(t, v) ? Got::ok : bad_here();
}

}  // namespace gridio
