// The log file of a run (DrainsortLog.txt, NullprobeLog.txt, DrainprepLog.txt).
//
// Its lines are held in memory until the run may create the file: only once the
// initialization file has been read and every name checked, so that a log can
// never be written over one of the run's inputs. Then the held lines go first
// and later lines go through a buffer of its own. Every write is checked; after
// a write that fails (a full disk, a file-size limit) nothing more is written,
// so the file never has a hole where lines went missing. Room for the closing
// lines can be reserved before the results are committed, so that a run whose
// results are kept can almost always say so.
//
// Lines may come from several threads; each is written whole.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace gridio {

class RunLog {
 public:
  explicit RunLog(std::string name) : name_(std::move(name)) {}
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();

  // Takes one line (a line end is added): held until create(), then written.
  void line(std::string_view s);

  // Creates (or replaces) the file and writes the held lines; false when it
  // cannot be created.
  bool create();
  bool exists() const;
  const std::string& name() const { return name_; }

  // Forgets the held lines: a run that may not create its log.
  void forbid();
  bool forbidden() const;

  // Hands every line to the system; false when a write failed, now or before.
  bool flush();
  bool failed() const;
  // A write that the caller saw fail (the room for the closing lines): nothing
  // more is written.
  void fail();
  // True once, at the first call after a write failed: the moment to tell the
  // console.
  bool take_failure();

  // Reserves room for `bytes` more at the file's end (fallocate), so that the
  // closing lines cannot find the disk full. False only when the system says
  // there is no room; a file system that cannot reserve passes.
  bool reserve(std::size_t bytes);

  // Flushes and closes; false when anything failed.
  bool close();

  // The last line after a signal: " Run interrupted", flushed at once, then no
  // more lines. Nothing when the file does not exist.
  void interrupted();

 private:
  bool write_out();  // buf_ to the file, with mu_ held

  mutable std::mutex mu_;
  int fd_ = -1;
  std::string name_;
  std::string buf_;      // held lines before create(), unwritten lines after
  bool failed_ = false;  // a write failed: nothing more is written
  bool told_ = false;    // the failure has been taken
  bool forbidden_ = false;
  bool closed_ = false;  // closed, or ended by a signal
};

}  // namespace gridio
