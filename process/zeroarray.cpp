/*
 * Takes small blocks from calloc and larger ones from an anonymous mapping; the size alone tells
 * the two apart, so release and discard need the size given at allocation.
 */
#include "zeroarray.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace process {

namespace {
constexpr std::size_t huge = std::size_t(2) << 20;
constexpr std::size_t small_limit = std::size_t(1) << 20;
}  // namespace

void* allocate_zeroed(std::size_t bytes) {
  if (bytes < small_limit) return std::calloc(bytes, 1);
  // Map a little more than asked so that the block can start on a huge-page
  // boundary, and give the ends back.
  std::size_t len = (bytes + huge - 1) / huge * huge;
  void* raw = mmap(nullptr, len + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t a = reinterpret_cast<uintptr_t>(raw);
  // For 3 MB, len is 4 MB and 6 MB are mapped; with raw at 5 MB, start is 6 MB, and 5 to 6 and 10
  // to 11 go back.
  uintptr_t start = (a + huge - 1) / huge * huge;
  if (start > a) munmap(raw, start - a);
  uintptr_t end = a + len + huge;
  if (end > start + len) munmap(reinterpret_cast<void*>(start + len), end - (start + len));
  void* p = reinterpret_cast<void*>(start);
  madvise(p, len, MADV_HUGEPAGE);
  return p;
}

void discard_zeroed(std::size_t block_bytes, void* p, std::size_t bytes) {
  if (block_bytes < small_limit) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounded inwards, so that neighbours sharing a page with the range keep their values.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_DONTNEED);
}

void release_zeroed(void* p, std::size_t bytes) {
  if (bytes < small_limit) {
    std::free(p);
    return;
  }
  // Rounded as in allocate_zeroed, since the trimmed mapping is len long.
  std::size_t len = (bytes + huge - 1) / huge * huge;
  munmap(p, len);
}

}  // namespace process
