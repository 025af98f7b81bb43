// Nullprobe's initialization-file reader on any bytes.
#include "fuzz_common.hpp"
#include "gridlist.hpp"

// Runs read_grid_list on one input; a RunEnd is an expected end, and other exceptions escape to
// the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string name = fuzzing::as_file(data, size);
  try {
    auto grids = matching::read_grid_list(name, gridio::quiet_report());
    (void)grids;
  } catch (const gridio::RunEnd&) {
  }
  return 0;
}
