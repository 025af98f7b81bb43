// Drainsort's initialization-file reader on any bytes.
#include "fuzz_common.hpp"
#include "settings.hpp"

// Passes the bytes to read_settings by the name of an in-memory file; a RunEnd counts as a normal
// outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string name = fuzzing::as_file(data, size);
  try {
    indexing::Settings s = indexing::read_settings(name, gridio::quiet_report());
    (void)s;
  } catch (const gridio::RunEnd&) {
  }
  // Zero after a RunEnd too, so libFuzzer may keep such inputs in its corpus.
  return 0;
}
