#include "sysmem.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "chunkwrite.hpp"
#include "raster.hpp"

namespace process {

namespace {

constexpr std::size_t thread_stack = std::size_t(2) << 20;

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

// A "Key:   123 kB" line of a /proc file, in bytes.
bool proc_kb(const char* path, const char* key, uint64_t& v) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[256];
  bool found = false;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::strncmp(line, key, n) == 0 && std::sscanf(line + n, " %llu kB", &kb) == 1) {
      v = kb * 1024ull;
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// The folder of the process's own cgroup v1 memory group: the path that
// /proc/self/cgroup gives for the memory controller, under the controller's
// mount, where that folder exists; else the mount itself (a container sees its
// own group there).
std::string v1_memory_group() {
  const std::string root = "/sys/fs/cgroup/memory";
  std::FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (!f) return root;
  char line[4096];
  std::string group;
  while (std::fgets(line, sizeof line, f)) {
    const char* p = std::strstr(line, ":memory:");
    if (!p) continue;
    group = p + 8;
    while (!group.empty() && (group.back() == '\n' || group.back() == '/')) group.pop_back();
    break;
  }
  std::fclose(f);
  const std::string own = root + group;
  std::FILE* probe = std::fopen((own + "/memory.limit_in_bytes").c_str(), "r");
  if (!probe) return root;
  std::fclose(probe);
  return own;
}

struct Figures {
  bool known = false;
  uint64_t need = 0;
  MemoryRoom room;
  int32_t nrow = 0, ncol = 0;
} last;

[[noreturn]] void report(uint64_t need, const MemoryRoom& room, int32_t nrow, int32_t ncol, const gridio::Report& rep) {
  gridio::report_lines(rep,
                       {"*** Out of memory ***", gridio::Line("Rows, Columns").i(nrow).i(ncol),
                        "Bytes needed: " + std::to_string(need) + ", bytes available: " + std::to_string(room.bytes),
                        std::string("Limited by ") + room.limit});
  gridio::end_run(true);
}

}  // namespace

MemoryRoom memory_room() {
  MemoryRoom r;
  r.limit = "the memory the system would give";
  auto take = [&](uint64_t bytes, const char* limit) {
    if (r.bytes == 0 || bytes < r.bytes) {
      r.bytes = bytes;
      r.limit = limit;
    }
  };
  uint64_t v = 0;
  if (proc_kb("/proc/meminfo", "MemAvailable:", v)) take(v, "the memory available on this machine");
  // The control group's limit: cgroup v2's memory.max, or, where the v2 files
  // are absent, v1's memory controller (whose limit of nearly 2^63 means none).
  uint64_t limit = 0, used = 0;
  if (read_u64("/sys/fs/cgroup/memory.max", limit) && read_u64("/sys/fs/cgroup/memory.current", used)) {
    take(limit > used ? limit - used : 1, "the control group's memory limit");
  } else {
    const std::string v1 = v1_memory_group();
    if (read_u64((v1 + "/memory.limit_in_bytes").c_str(), limit) &&
        read_u64((v1 + "/memory.usage_in_bytes").c_str(), used) && limit < (uint64_t(1) << 62))
      take(limit > used ? limit - used : 1, "the control group's memory limit");
  }
  // Room under the process limits: the limit less what the process holds now.
  struct rlimit rl;
  uint64_t held = 0;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && proc_kb("/proc/self/status", "VmSize:", held))
    take(rl.rlim_cur > held ? rl.rlim_cur - held : 1, "the address-space limit (ulimit -v)");
  if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && proc_kb("/proc/self/status", "VmData:", held))
    take(rl.rlim_cur > held ? rl.rlim_cur - held : 1, "the data-size limit (ulimit -d)");
  return r;
}

uint64_t run_overhead() {
  // Threads at once: the ordering, the weights, and a formatting pool with a
  // writer per extra file, the progress display and the signals; each with its
  // stack. Per formatting slot two text buffers of a few megabytes; the open
  // files' buffers; the reader's block; slack for the rounding of the work
  // arrays to huge pages and for the correction's schedule; GDAL's block cache
  // and the raster readers' and writers' buffers.
  const uint64_t workers = gridio::worker_count();
  const uint64_t threads = workers + 8;
  const uint64_t mb = uint64_t(1) << 20;
  return threads * thread_stack + (workers + 2) * 2 * 4 * mb + 3 * 4 * mb + 2 * mb + 48 * mb + gridio::raster_memory();
}

void require_memory(uint64_t need, int32_t nrow, int32_t ncol, const gridio::Report& rep) {
  const MemoryRoom room = memory_room();
  last = {true, need, room, nrow, ncol};
  if (room.bytes != 0 && need > room.bytes) report(need, room, nrow, ncol, rep);
}

void out_of_memory(const gridio::Report& rep) {
  if (!last.known) last.room = memory_room();
  report(last.need, last.room, last.nrow, last.ncol, rep);
}

void limit_thread_memory() {
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t a;
  if (pthread_attr_init(&a) == 0) {
    pthread_attr_setstacksize(&a, thread_stack);
    pthread_setattr_default_np(&a);
    pthread_attr_destroy(&a);
  }
}

}  // namespace process
