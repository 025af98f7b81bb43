// The flow-direction grid reader on any bytes, into a grid of 1024 x 1024
// positions at most, with the counts of a 4 x 4 elevation grid passed in.
#include <vector>

#include "fuzz_common.hpp"
#include "readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string name = fuzzing::as_file(data, size);
  static std::vector<int32_t> dir(1 << 20);
  gridio::GridInfo g;
  g.nrow = 4;
  g.ncol = 4;
  try {
    gridio::rdflodir(1 << 20, g, dir, name, gridio::quiet_report());
  } catch (const gridio::RunEnd&) {
  }
  return 0;
}
