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

void Scanner::rewind() {
  p_ = end_ = buf_.data();
  if (!buf_.empty()) *end_ = '\0';
  consumed_ = 0;
  start_ = true;
  eof_ = failed_ = false;
  if (fd_ < 0 || lseek(fd_, 0, SEEK_SET) != 0) failed_ = eof_ = true;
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
      tok = std::string_view(p_, scanned);
      p_ = end_;
      return false;
    }
    refill();
  }
}

Scanner::Row Scanner::bad_value(std::string_view tok, int64_t k) {
  std::size_t n = 0;
  while (n < tok.size() && n < 32 && tok[n] != '/') ++n;
  if (n == 0 && !tok.empty()) n = 1;  // a slash that is the whole text met
  std::string text(tok.substr(0, n));
  bad_text_ = std::move(text);
  bad_column_ = k + 1;
  return Row::bad;
}

Scanner::Row Scanner::end_of_row_slow() {
  bool comma = true;  // one comma may stand right after the last value
  for (;;) {
    for (; p_ < end_; ++p_) {
      const char c = *p_;
      if (c == '\n') {
        ++p_;
        return Row::done;
      }
      if (c == '/') {
        skip_line();
        return Row::done;
      }
      if (!(c == ' ' || c == '\t' || c == '\r' || (c == ',' && comma))) {
        extra_at_ = position();
        return Row::extra;
      }
      comma = false;
    }
    if (eof_) return Row::done;
    p_ = end_;
    refill();
  }
}

bool Scanner::decimal_comma_on_line(uint64_t at) {
  if (fd_ < 0) return false;
  char b[1 << 16];
  // The line's start: after the last line end before `at`.
  uint64_t start = at;
  while (start > 0) {
    const uint64_t from = start > sizeof b ? start - sizeof b : 0;
    const ssize_t r = pread(fd_, b, static_cast<std::size_t>(start - from), static_cast<off_t>(from));
    if (r != static_cast<ssize_t>(start - from)) return false;
    const void* nl = memrchr(b, '\n', static_cast<std::size_t>(r));
    if (nl) {
      start = from + static_cast<uint64_t>(static_cast<const char*>(nl) - b) + 1;
      break;
    }
    start = from;
  }
  // Then along the line to its end, two characters carried over each read.
  auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
  char before2 = '\n', before1 = '\n';
  for (uint64_t pos = start;;) {
    const ssize_t r = pread(fd_, b, sizeof b, static_cast<off_t>(pos));
    if (r <= 0) return false;
    for (ssize_t k = 0; k < r; ++k) {
      const char c = b[k];
      if (c == '\n') return false;
      if (before1 == ',' && digit(before2) && digit(c)) return true;
      before2 = before1;
      before1 = c;
    }
    pos += static_cast<uint64_t>(r);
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
