// A result file written whole or not at all: the text goes into a temporary file
// in the same folder, which is renamed over the file's name only when it is
// complete and closed. A failed or interrupted run so leaves the earlier complete
// file in place, never a truncated one. Writes go through a large buffer and
// every write is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gridio {

class OutFile {
 public:
  explicit OutFile(std::size_t buffer = std::size_t(4) << 20);
  ~OutFile();  // an OutFile that was not closed is abandoned
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Starts the file; false when it cannot be created (no such folder, a folder
  // of that name, a file that may not be written).
  bool open(const std::string& name);

  // Room for at least n bytes; hand back the end of what was written.
  char* reserve(std::size_t n) {
    if (cap_ - used_ < n) flush(n);
    return buf_.data() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }

  void write(const char* s, std::size_t n);  // through the buffer, or straight out when large
  void write(const std::string& s) { write(s.data(), s.size()); }
  void line(const std::string& s) {  // s and a line end
    write(s);
    write("\n", 1);
  }

  // Flushes, closes and renames the file into place; false when any write, the
  // close or the rename failed (the temporary file is then removed).
  bool close();
  void abandon();

  const std::string& name() const { return name_; }

 private:
  void flush(std::size_t need);
  void put(const char* s, std::size_t n);  // straight to the file

  int fd_ = -1;
  int slot_ = -1;
  std::string name_;
  std::string tmp_;
  std::vector<char> buf_;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
  uint64_t written_ = 0;  // bytes handed to the system so far
  uint64_t started_ = 0;  // bytes whose writing to disk has been started
  bool bad_ = false;
};

// Removes the temporary files of a run that is stopped by a signal (SIGINT,
// SIGTERM, SIGHUP) before it dies of that signal.
void install_signal_cleanup();

}  // namespace gridio
