// The grid header and row readers on any bytes: the sizing scan, then, for a
// grid of modest size, both members of the grid reader family.
#include <vector>

#include "fuzz_common.hpp"
#include "readers.hpp"
#include "drainsort.hpp"
#include "nullprobe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string file = fuzzing::as_file(data, size);
  const gridio::Report rep = gridio::quiet_report();
  try {
    gridio::GridInfo g;
    std::string name = file;
    gridio::ssizgrd(g, name, indexing::reader_wording, rep);
    const int64_t grd = int64_t(g.nrow) * g.ncol;
    if (grd > (1 << 20)) return 0;
    std::vector<float> pf(grd), pf1(grd);
    std::vector<int32_t> cel(grd);
    gridio::GridInfo sized = g;
    try {
      gridio::srdgrd1(grd, g, {pf, pf1, cel}, name, indexing::reader_wording, rep);
    } catch (const gridio::RunEnd&) {
    }
    gridio::srdgrd(grd, sized, {{}, pf1, {}}, file, matching::reader_wording, rep);
  } catch (const gridio::RunEnd&) {
  }
  return 0;
}
