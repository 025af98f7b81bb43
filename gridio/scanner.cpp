#include "scanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace gridio {

bool file_exists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Scanner::Scanner(std::size_t block) : block_(block) {}

Scanner::~Scanner() { close(); }

Scanner::Opened Scanner::open_file(const std::string& path) {
  close();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return Opened::failed;
  if (!S_ISREG(st.st_mode)) return Opened::not_regular;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Opened::failed;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced meanwhile
    ::close(fd);
    return Opened::not_regular;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  consumed_ = 0;
  // A block as large as the file and a little more, up to the most allowed.
  std::size_t want = block_;
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) + 4096 < want)
    want = std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 4096, 16384);
  // One byte more than the block for a stop mark after the text read: a NUL,
  // which is neither a digit nor a separator, so scans along the text stop there
  // without looking at the block's end.
  if (buf_.size() != want + 1) buf_.assign(want + 1, 0);
  p_ = end_ = buf_.data();
  *end_ = '\0';
  eof_ = failed_ = false;
  start_ = true;
  return Opened::ok;
}

void Scanner::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Scanner::refill() {
  if (eof_) return false;
  char* base = buf_.data();
  std::size_t keep = static_cast<std::size_t>(end_ - p_);
  consumed_ += static_cast<uint64_t>(p_ - base);
  if (p_ != base && keep) std::memmove(base, p_, keep);
  p_ = base;
  end_ = base + keep;
  std::size_t room = capacity() - keep;
  if (room == 0) return false;
  bool got = false;
  while (room > 0) {
    ssize_t r = ::read(fd_, end_, room);
    if (r < 0) {
      if (errno == EINTR) continue;
      failed_ = eof_ = true;
      break;
    }
    if (r == 0) {
      eof_ = true;
      break;
    }
    end_ += r;
    room -= static_cast<std::size_t>(r);
    got = true;
    if (room < capacity() / 2) break;  // enough for now
  }
  *end_ = '\0';
  if (start_ && end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  if (end_ - p_ >= 3 || eof_) start_ = false;
  return got;
}

bool Scanner::slow_token(std::string_view& tok) {
  // The token at p_ reaches the end of the block: bring more of it in.
  std::size_t scanned = 0;
  for (;;) {
    const char* q = p_ + scanned;
    while (q < end_ && !is_separator(*q)) ++q;
    if (q < end_ || eof_) {
      tok = std::string_view(p_, q - p_);
      p_ = const_cast<char*>(q);
      return true;
    }
    scanned = static_cast<std::size_t>(q - p_);
    if (scanned >= capacity()) {  // longer than a block: no number is that long
      p_ = end_;
      return false;
    }
    refill();
  }
}

void Scanner::skip_line() {
  for (;;) {
    void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
    if (nl) {
      p_ = static_cast<char*>(nl) + 1;
      return;
    }
    p_ = end_;
    if (!refill() && eof_) return;
  }
}

bool Scanner::line(std::string& out, std::size_t keep, std::size_t longest) {
  out.clear();
  if (p_ == end_) {
    refill();
    if (p_ == end_) return false;
  }
  std::size_t length = 0;
  for (;;) {
    std::size_t avail = static_cast<std::size_t>(end_ - p_);
    void* nl = std::memchr(p_, '\n', avail);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<char*>(nl) - p_) : avail;
    length += len;
    if (length > longest) {
      failed_ = true;
      return false;
    }
    if (out.size() < keep) out.append(p_, std::min(len, keep - out.size()));
    if (nl) {
      p_ = static_cast<char*>(nl) + 1;
      break;
    }
    p_ = end_;
    refill();
    if (p_ == end_) break;
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

}  // namespace gridio
