// A run's result files, written whole or not at all and kept as one set.
//
// Each file is written into a temporary file of its folder
// (`.PROGRAM-PID-N.tmp`), through a large buffer, every write checked. A
// finished file waits there; when the run ends normally keep_results puts all
// of them in place as one set (commit.hpp), and when it fails drop_results
// removes them. A folder so holds either every result of a run or, untouched,
// those of the run before: never one list of this run beside a list of the
// last, never a truncated file.
#pragma once

#include <atomic>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runend.hpp"

namespace gridio {

// What went wrong with a result file: it could not be created, or not be written
// whole (a full disk, a file-size limit).
enum class Fault { none, open, write };

class OutFile {
 public:
  explicit OutFile(std::size_t buffer = std::size_t(4) << 20);
  ~OutFile();  // an OutFile that was not finished is abandoned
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

  // Pieces written from several threads, each at its place, one at a time:
  // begin_placed sends out what the buffer holds and returns where the pieces
  // start; write_at may then be called from any thread, with no other write
  // meanwhile; end_placed(end) says where the last piece ends, and the file goes
  // on there.
  uint64_t begin_placed();
  void write_at(uint64_t at, const char* s, std::size_t n);
  void end_placed(uint64_t end);
  // Flushes and closes the file, which then waits for keep_results; false when a
  // write or the close failed (a full disk, a file-size limit), and the
  // temporary is removed.
  bool finish();
  void abandon();

  const std::string& name() const { return name_; }

  // The temporary's name, folder included, while the file is open: for a
  // library that creates and writes the file by its name (GDAL writing a
  // GeoTIFF). Nothing is written through this OutFile then; finish() keeps,
  // and abandon() removes, what the library wrote there.
  std::string temporary_name() const;

 private:
  void flush(std::size_t need);
  void put(const char* s, std::size_t n);  // straight to the file

  int fd_ = -1;
  int64_t entry_ = -1;  // the file's place among the run's temporaries
  std::string name_;
  std::vector<char> buf_;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
  uint64_t written_ = 0;             // bytes handed to the system so far
  uint64_t started_ = 0;             // bytes whose writing to disk has been started
  std::atomic<uint64_t> placed_{0};  // bytes written at their places
  std::mutex placing_;               // one piece at a time: the system would spin on the file's lock
  std::atomic<bool> bad_{false};
};

// Why a commit failed: the result that could not be put in place (or whose
// folder's commit record could not be written), and the system's error.
struct CommitFailure {
  std::string name;
  int error = 0;
  bool record = false;  // the commit record could not be written
};

// Puts every finished file into place as one set (commit.hpp): the commit
// records, the backups of the earlier results, the renames, then the records
// and backups removed. False when it could not: the earlier results are back
// in place, every temporary is removed and `failed` says why.
bool keep_results(CommitFailure* failed = nullptr);

// The same at a run's normal end: a commit that fails ends the run, saying
// "Error renaming result file", the name and the system's reason (or, for a
// record that cannot be written, the writing lines).
void keep_results_or_end(const Report& rep);

// Removes every temporary of the run, written or being written. Returns the
// names of those that could not be removed (a folder made read-only meanwhile).
std::vector<std::string> drop_results();

// "Temporary file not removed" and the name, console and log, for each.
void report_left_temporaries(const Report& rep, const std::vector<std::string>& left);

// The lines of a result file that could not be written.
void write_failed(const Report& rep, const std::string& name);

// A program's exit for an output file that cannot be created (its own lines).
using OpenFailed = void (*)(const Report&, const std::string&);

// A result file that failed: the program's `open_failed` exit when it could not
// be created; the writing lines and a wait for RETURN when it could not be
// written whole. Nothing for Fault::none.
void result_failed(const Report& rep, const std::string& name, Fault fault, OpenFailed open_failed);

}  // namespace gridio
