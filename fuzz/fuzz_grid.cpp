// The grid header and row readers on any bytes: the sizing scan, then, for a
// grid of modest size, both members of the grid reader family.
#include <vector>

#include "fuzz_common.hpp"
#include "readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string file = fuzzing::as_file(data, size);
  const gridio::Report rep = fuzzing::quiet();
  try {
    int32_t nrow = 0, ncol = 0, imax = 0;
    double celsiz = 0, nodat = 0;
    gridio::Header header;
    std::string name = file;
    gridio::ssizgrd(nrow, ncol, celsiz, nodat, imax, name, header, rep, gridio::Program::drainsort);
    const int64_t grd = int64_t(nrow) * ncol;
    if (grd > (1 << 20)) return 0;
    std::vector<float> pf(grd), pf1(grd);
    std::vector<int32_t> cel(grd);
    int32_t ctr = 0, cap = static_cast<int32_t>(grd);
    try {
      gridio::srdgrd1(grd, ncol, nrow, celsiz, nodat, pf, pf1, ctr, cap, name, header, cel, rep);
    } catch (const gridio::RunEnd&) {
    }
    int32_t n2 = nrow, c2 = ncol;
    gridio::srdgrd(grd, c2, n2, celsiz, nodat, {}, pf1, ctr, static_cast<int32_t>(grd), file, header, rep);
  } catch (const gridio::RunEnd&) {
  }
  return 0;
}
