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

  // The number of the line read last (1 for the first; a last line without a
  // line end counts).
  int line() const { return lines_; }
  // After a read that was not ok, the line where it failed: the line that holds
  // the bad text, or, for a value that is missing, the line where the reading
  // looked for it (a file that ends early gives its number of lines plus one).
  int fault_line() const { return fault_line_; }

 private:
  Got token(std::string_view& t);
  Got next_line();
  Got bad_here() {  // the text just taken is no value of its kind
    fault_line_ = lines_;
    return Got::bad;
  }

  Scanner& in_;
  std::string line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;
  int lines_ = 0;
  int fault_line_ = 0;
};

// A yes/no text as free-form reading judges it; false when it is neither.
bool parse_yesno(std::string_view t, bool& v);

}  // namespace gridio
