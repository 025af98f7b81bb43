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

}  // namespace gridio
