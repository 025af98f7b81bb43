// Reading a text file in large blocks: whole lines for headers, and grid rows of
// values separated by blanks, commas or line ends, parsed where they lie in the
// block. A row starts on a new line and may run over several lines. After its
// last value its line may hold only blanks, tabs, a carriage return and one
// comma right after the value, or a slash, which ends a free-format read and
// with it the line: anything more is a value the header does not account for
// (a decimal comma, a column count too small). Only a small block is in memory
// at any time, however long a line is.
//
// A value `*` is a null cell, as GRASS writes them: it reads as the grid's
// no-data value. Integer rows (direction codes) also take whole numbers written
// as reals, as GDAL and SAGA write them from real-valued rasters (64.0, 6.4e1),
// and the header's no-data value however it is written, even one no integer
// holds (R's raster writes -3.4e+38).
#pragma once

#include <charconv>
#include <cstdint>
#include <type_traits>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "numread.hpp"

namespace gridio {

// Whether a file (or folder) of that name exists; an empty name never does.
bool file_exists(const std::string& name);
// Whether it is a regular file (not a folder, a device or a pipe).
bool is_regular_file(const std::string& name);

class Scanner {
 public:
  // `block`: the most bytes held at once (a small file takes less).
  explicit Scanner(std::size_t block = std::size_t(1) << 20);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Opens an existing regular file for reading. A folder, a device or a pipe
  // is refused before it is opened (a pipe would block, /dev/zero never ends).
  enum class Opened { ok, failed, not_regular };
  Opened open_file(const std::string& path);
  bool open(const std::string& path) { return open_file(path) == Opened::ok; }
  void close();
  // Back to the start of the file, to read it again through the same
  // descriptor (a later read fails when the file cannot be sought).
  void rewind();

  // The next physical line without its line end (a CR before the LF is dropped);
  // at most `keep` characters are kept. False at the end of the file, and also
  // (failed() then tells) at a line longer than `longest`: no header line or
  // initialization line is that long, so the file is no text of that kind.
  bool line(std::string& out, std::size_t keep = 65536, std::size_t longest = std::size_t(1) << 20);

  // Bytes read so far and the file's size, for a progress display.
  uint64_t position() const { return consumed_ + static_cast<uint64_t>(p_ - buf_.data()); }
  uint64_t size() const { return size_; }

  enum class Row { done, ended, bad, extra };

  // Reads the `n` values of the next row, calling put(k, value) for k = 0..n-1
  // (`null` for a `*`, and in integer rows for a real equal to `null_real`),
  // then checks the rest of the line. `ended` when the file ends before the row
  // is complete (values before that were put), `bad` at a value that is not a
  // number of type T (bad_column and bad_text tell which), `extra` when the
  // line of the last value holds more (extra_at tells where).
  template <class T, class Put>
  Row row(int64_t n, Put&& put, T null, double null_real = std::numeric_limits<double>::quiet_NaN());

  // True when the file could not be read (an I/O error, not its end).
  bool failed() const { return failed_; }

  // After `bad`: the value's place in its row (1-based, as values are counted)
  // and its text, from its first character up to the next blank, tab, comma,
  // slash or line end, at most 32 characters.
  int64_t bad_column() const { return bad_column_; }
  const std::string& bad_text() const { return bad_text_; }
  // After `extra`: the byte offset of the first character too many.
  uint64_t extra_at() const { return extra_at_; }

  // Whether the line holding byte `at` has a comma directly between two digits
  // (10,0000: a decimal comma), read again from the file.
  bool decimal_comma_on_line(uint64_t at);

 private:
  bool refill();  // keeps [p_, end_), reads more; false when nothing more came
  std::size_t capacity() const { return buf_.size() - 1; }
  bool slow_token(std::string_view& tok);  // a token that reaches the end of the block
  void skip_line();
  Row end_of_row();       // the rest of the line of a row's last value
  Row end_of_row_slow();  // the same across block ends, and its refusals
  Row bad_value(std::string_view tok, int64_t k);

  int fd_ = -1;
  std::size_t block_;
  std::vector<char> buf_;
  char* p_ = nullptr;
  char* end_ = nullptr;
  bool eof_ = false;
  bool failed_ = false;
  uint64_t consumed_ = 0;  // bytes before the block's start
  uint64_t size_ = 0;
  bool start_ = true;  // nothing read yet: a byte-order mark may stand here
  int64_t bad_column_ = 0;
  std::string bad_text_;
  uint64_t extra_at_ = 0;
};

// ---- implementation of the row reader, kept here so that it inlines ----

inline bool parse_value(std::string_view t, float& v) { return parse_real(t, v); }
inline bool parse_value(std::string_view t, int32_t& v) { return parse_whole(t, v); }

template <class T, class Put>
Scanner::Row Scanner::row(int64_t n, Put&& put, T null, double null_real) {
  char* p = p_;
  char* end = end_;
  for (int64_t k = 0; k < n; ++k) {
    // Skip separators, line ends included: a row may run over several lines.
    // (A value cut off by the end of the block is not taken by the quick
    // paths below, which want a separator after it; the slow path reads on.)
    for (;;) {
      while (is_separator(*p)) ++p;  // the stop mark at *end is none
      if (p < end || eof_) break;
      p_ = p;
      refill();
      p = p_;
      end = end_;
    }
    if (p == end) {
      p_ = p;
      return Row::ended;
    }
    T v;
    // The usual cases first, parsed where they lie: a short decimal number
    // (-9999, 1234.56) followed by a separator. At most 7 digits make an exact
    // 4-byte mantissa and the power of ten is exact too, so the one division
    // rounds exactly as a full conversion of the text does.
    {
      const char* q = p;
      const bool neg = *q == '-';
      q += neg;
      uint32_t mant = 0;
      int frac = 0;
      const char* first = q;
      while (static_cast<unsigned>(*q - '0') < 10) mant = mant * 10 + static_cast<uint32_t>(*q++ - '0');
      int digits = static_cast<int>(q - first);
      if constexpr (std::is_same_v<T, float>) {
        if (*q == '.') {
          ++q;
          while (static_cast<unsigned>(*q - '0') < 10) {
            mant = mant * 10 + static_cast<uint32_t>(*q++ - '0');
            ++digits;
            ++frac;
          }
        }
      }
      if (digits >= 1 && digits <= (std::is_same_v<T, float> ? 7 : 9) && q < end && is_separator(*q)) {
        if constexpr (std::is_same_v<T, float>) {
          static constexpr float pow10[8] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
          float x = static_cast<float>(mant);
          if (frac) x /= pow10[frac];
          v = neg ? -x : x;
        } else {
          v = neg ? -static_cast<int32_t>(mant) : static_cast<int32_t>(mant);
        }
        put(k, v);
        p = const_cast<char*>(q);
        continue;
      }
    }
    if (*p != '+') {
      auto r = std::from_chars(p, end, v);
      if (r.ec == std::errc{} && r.ptr < end && is_separator(*r.ptr)) {
        put(k, v);
        p = const_cast<char*>(r.ptr);
        continue;
      }
    }
    // Anything else: find the whole token and judge it.
    const char* q = p;
    while (q < end && !is_separator(*q)) ++q;
    std::string_view tok;
    p_ = p;
    if (q == end && !eof_) {
      if (!slow_token(tok)) return bad_value(tok, k);
    } else {
      tok = std::string_view(p, q - p);
      p_ = const_cast<char*>(q);
    }
    if (tok == "*") {
      v = null;
    } else if (!parse_value(tok, v)) {
      double d;
      if (!std::is_integral_v<T> || !parse_real(tok, d) || d != null_real) return bad_value(tok, k);
      v = null;
    }
    put(k, v);
    p = p_;
    end = end_;
  }
  p_ = p;
  return end_of_row();
}

// The usual ends of a row's line at once: a line end, after a comma and blanks
// or a carriage return. The rest (a line end beyond the block, a slash, text
// too many) is judged by end_of_row_slow.
inline Scanner::Row Scanner::end_of_row() {
  const char* p = p_;
  p += *p == ',';
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;  // the stop mark at *end_ is none
  if (*p == '\n') {
    p_ = const_cast<char*>(p) + 1;
    return Row::done;
  }
  return end_of_row_slow();
}

}  // namespace gridio
