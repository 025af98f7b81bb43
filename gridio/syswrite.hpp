// Writing a block to a file descriptor whole: a write cut short by a signal or
// by the system is carried on until every byte is out, or the system says why
// not (errno).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace gridio {

inline bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The same at a place in the file, leaving the file's offset as it is.
inline bool pwrite_all(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, at);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += r;
    at += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace gridio
