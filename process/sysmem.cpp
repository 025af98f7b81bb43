#include "sysmem.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace process {

namespace {

bool read_u64(const char* path, uint64_t& v) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char b[64] = {};
  bool ok = std::fgets(b, sizeof b, f) != nullptr;
  std::fclose(f);
  if (!ok || std::strncmp(b, "max", 3) == 0) return false;
  unsigned long long x = 0;
  if (std::sscanf(b, "%llu", &x) != 1) return false;
  v = x;
  return true;
}

}  // namespace

uint64_t available_memory() {
  uint64_t avail = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        avail = kb * 1024ull;
        break;
      }
    }
    std::fclose(f);
  }
  uint64_t limit = 0, used = 0;
  if (read_u64("/sys/fs/cgroup/memory.max", limit) && read_u64("/sys/fs/cgroup/memory.current", used)) {
    uint64_t room = limit > used ? limit - used : 0;
    if (avail == 0 || room < avail) avail = room;
  }
  return avail;
}

}  // namespace process

namespace process {

void out_of_memory(uint64_t need, uint64_t avail, int32_t nrow, int32_t ncol, const gridio::Report& rep) {
  gridio::report_lines(rep, {"*** Out of memory ***", gridio::Line("Rows, Columns").i(nrow).i(ncol),
                             "Bytes needed: " + std::to_string(need) + ", bytes available: " + std::to_string(avail)});
  gridio::end_run(true);
}

void require_memory(uint64_t need, int32_t nrow, int32_t ncol, const gridio::Report& rep) {
  const uint64_t avail = available_memory();
  if (avail != 0 && need > avail) out_of_memory(need, avail, nrow, ncol, rep);
}

}  // namespace process
