// The benchmark case generator (see gen_case.cpp).
#pragma once

#include <string>

namespace bench {

// Writes dem.asc, dir.asc, slope.asc, dsr_in.txt and np_in.txt of an n x n case
// into `folder`.
void generate_case(int n, const std::string& folder);

// Writes dem_raw.asc: the case's relief before its depressions were filled.
void generate_raw_dem(int n, const std::string& folder);

}  // namespace bench
