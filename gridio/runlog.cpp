/*
 * Gathers a run's lines in one buffer under one mutex and passes them to the file through
 * write_out(). Until create() opens the descriptor, the buffer only grows. The first failed write
 * sets failed_, after which new lines are dropped and take_failure() answers true once.
 */
#include "runlog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "syswrite.hpp"

namespace gridio {

namespace {
constexpr std::size_t flush_at = std::size_t(64) << 10;
}  // namespace

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLog::write_out() {
  // Without a file the buffer stays intact, and this still counts as success.
  if (failed_ || fd_ < 0) return !failed_;
  failed_ = !write_all(fd_, buf_.data(), buf_.size());
  buf_.clear();
  return !failed_;
}

void RunLog::line(std::string_view s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (failed_ || closed_ || forbidden_) return;
  buf_.append(s);
  buf_.push_back('\n');
  // With 65,530 bytes held, a 9-character line makes 65,540, past 65,536, and all goes out.
  if (fd_ >= 0 && buf_.size() >= flush_at) write_out();
}

bool RunLog::create() {
  std::lock_guard<std::mutex> lock(mu_);
  fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  // A failed write here still returns true; flush() or take_failure() tells of it.
  write_out();
  return true;
}

bool RunLog::exists() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fd_ >= 0;
}

void RunLog::forbid() {
  std::lock_guard<std::mutex> lock(mu_);
  forbidden_ = true;
  buf_.clear();
}

bool RunLog::forbidden() const {
  std::lock_guard<std::mutex> lock(mu_);
  return forbidden_;
}

bool RunLog::flush() {
  std::lock_guard<std::mutex> lock(mu_);
  return write_out();
}

bool RunLog::failed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failed_;
}

void RunLog::fail() {
  std::lock_guard<std::mutex> lock(mu_);
  failed_ = true;
}

bool RunLog::take_failure() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!failed_ || told_) return false;
  told_ = true;
  return true;
}

bool RunLog::reserve(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!write_out()) return false;
  // The offset marks the end of all lines taken only because write_out() ran first.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0) return true;
  int r;
  // KEEP_SIZE leaves the file's length alone, so unused room never shows as trailing zeros.
  while ((r = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(bytes))) != 0 && errno == EINTR) {
  }
  return r == 0 || errno != ENOSPC;
}

bool RunLog::close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) return !failed_;
  write_out();
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  closed_ = true;
  return !failed_;
}

void RunLog::interrupted() {
  // Not released: the log takes no line after this one.
  mu_.lock();
  if (fd_ < 0 || closed_) return;
  buf_.append(" Run interrupted\n");
  // Lines still in the buffer go out ahead of this one.
  write_out();
  closed_ = true;
}

}  // namespace gridio
