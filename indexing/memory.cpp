#include "memory.hpp"

#include "sysmem.hpp"

namespace indexing {

uint64_t bytes_needed(uint64_t grd) {
  // Six arrays of 4 bytes, rndx and ordr, a byte a cell for the ridge marks and
  // one for the correction's schedule, and the buffers and threads of a run.
  return grd * (6 * 4 + 2 * 4 + 2) + process::run_overhead();
}

void allocate(WorkArrays& w, int32_t nrow, int32_t ncol, const gridio::Report& rep) {
  const uint64_t grd = uint64_t(nrow) * uint64_t(ncol);
  const uint64_t need = bytes_needed(grd);
  process::require_memory(need, nrow, ncol, rep);
  const std::size_t n = static_cast<std::size_t>(grd);
  bool ok = w.z1.reset(n) && w.cel.reset(n) && w.zlkup.reset(n) && w.indx.reset(n) && w.dir.reset(n) &&
            w.cels.reset(n) && w.rndx_ordr.reset(2 * n + 2) && w.ridge_marks.reset(n);
  if (!ok) process::out_of_memory(rep);
}

}  // namespace indexing
