#include "memory.hpp"

#include "sysmem.hpp"

namespace indexing {

uint64_t bytes_needed(uint64_t grd, MemoryUse use) {
  // Elevations, cell numbers, the order (two arrays), the directions and
  // downslope cells, and the ridge marks; the accumulation's sums take the
  // place of the index numbers and 4 bytes more. Then the buffers and threads
  // of a run.
  uint64_t per_cell = 4 + 4 + 8 + 4 + 1;
  if (use.dinf) per_cell += 1;
  if (use.accumulation) per_cell += 4;
  return grd * per_cell + process::run_overhead();
}

void allocate(WorkArrays& w, int32_t nrow, int32_t ncol, MemoryUse use, const gridio::Report& rep) {
  const uint64_t grd = uint64_t(nrow) * uint64_t(ncol);
  process::require_memory(bytes_needed(grd, use), nrow, ncol, rep);
  const std::size_t n = static_cast<std::size_t>(grd);
  w.n = n;
  bool ok = w.z1.reset(n) && w.cel.reset(n) && w.order.reset(2 * n + 2) && w.dir.reset(n) && w.ridge_marks.reset(n);
  if (ok && use.dinf) ok = w.codes.reset(n);
  if (!ok) process::out_of_memory(rep);
}

}  // namespace indexing
