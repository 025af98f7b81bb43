// The benchmark case generator.
#pragma once

#include <string>

namespace bench {

// Writes dem.asc, dir.asc, slope.asc, dsr_in.txt and np_in.txt of an n x n case
// into `folder`.
void generate_case(int n, const std::string& folder);

}  // namespace bench
