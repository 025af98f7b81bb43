// The free-format line, the one layout of every console and log line and of the
// marker and number lines of the list files and the grid-size file.
//
// A line begins with one blank. A number or yes/no item is preceded by one blank
// (the leading blank serves the first item), a text item is written unchanged
// and gets one blank only when it follows a non-text item:
//   integer      right-aligned in 11                       "          42"
//   yes/no       "T" or "F"
//   4-byte real  9 significant digits; 0.1 <= |x| < 1e9 fixed in 12 plus 4 blanks,
//                else d.ddddddddE+dd right-aligned in 16
//   8-byte real  17 significant digits; 0.1 <= |x| < 1e17 fixed in 20 plus 5
//                blanks, else d.ddddddddddddddddE+ddd right-aligned in 25
// Zero lies outside both fixed ranges and takes the exponent form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "digits.hpp"

namespace gridio {

// Field writers: each writes its field at `out` and returns the end. They are
// also used on their own by the list writers, which format millions of lines.
// (Integers right-aligned in 11: put_i11 of digits.hpp.)
char* put_r4(char* out, float v);   // 16 characters
char* put_r8(char* out, double v);  // 25 characters

class Line {
 public:
  Line() : s_(" ") {}
  // A line of one text item; implicit, so that a failure's fixed lines can be
  // listed as plain texts.
  Line(std::string_view t) : s_(" ") { text(t); }
  Line(const char* t) : Line(std::string_view(t)) {}
  Line(const std::string& t) : Line(std::string_view(t)) {}

  Line& text(std::string_view t);
  Line& i(int32_t v);
  Line& r4(float v);
  Line& r8(double v);
  Line& yn(bool v);

  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }

 private:
  void before_value();
  template <class T>
  Line& number(char* (*put)(char*, T), T v);
  std::string s_;
  bool any_ = false;          // an item has been written
  bool after_value_ = false;  // the last item was not a text
};

// The line that names a file or folder in a report: "--> " and the name.
inline Line arrow(std::string_view name) { return Line("--> ").text(name); }

}  // namespace gridio
