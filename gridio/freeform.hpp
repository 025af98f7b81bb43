// Free-form reading of initialization files, line by line.
//
// A text takes one whole line. A list of numbers or yes/no values starts on a
// new line; its values are separated by blanks or commas and, when a line holds
// fewer values than the list needs, the list goes on into the next line; the
// rest of the line of its last value is ignored. A yes/no value is true when its
// first letter, after an optional full stop, is T or t, and false for F or f.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanner.hpp"

namespace gridio {

class FreeForm {
 public:
  explicit FreeForm(Scanner& in) : in_(in) {}

  enum class Got { ok, bad, ended };

  // The next line: its first `width` characters, leading and trailing blanks removed.
  Got text(std::string& out, std::size_t width);

  // The next value of the current list.
  Got integer(int32_t& v);
  Got real(float& v);
  Got yesno(bool& v);

  // Ends the current list: the rest of its last line is ignored.
  void end_list() { have_line_ = false; }

 private:
  Got token(std::string_view& t);

  Scanner& in_;
  std::string line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;
};

// A yes/no text as free-form reading judges it; false when it is neither.
bool parse_yesno(std::string_view t, bool& v);

}  // namespace gridio
