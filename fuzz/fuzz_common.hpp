// Shared by the fuzz targets: the input as a file the readers can open.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runend.hpp"

namespace fuzzing {

// The bytes as the contents of an in-memory file, by a name open() accepts.
inline std::string as_file(const uint8_t* data, std::size_t size) {
  static int fd = memfd_create("fuzz-input", 0);
  if (ftruncate(fd, 0) != 0) return {};
  std::size_t off = 0;
  while (off < size) {
    ssize_t r = pwrite(fd, data + off, size - off, static_cast<off_t>(off));
    if (r <= 0) return {};
    off += static_cast<std::size_t>(r);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzzing
