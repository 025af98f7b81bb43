// The benchmark case generators.
#pragma once

#include <string>

namespace bench {

// Writes dem.asc, dir.asc, slope.asc, dsr_in.txt and np_in.txt of an n x n case
// (relief with filled hollows) into `folder`.
void generate_case(int n, const std::string& folder);

// Writes dem_raw.asc: the case's relief before its depressions were filled.
void generate_raw_dem(int n, const std::string& folder);

// Writes dem.asc, dir.asc and dsr_in.txt of an n x n plane falling south with a
// valley, whose middle lake x lake block is one flat lake; with lake 0, the same
// terrain without it. Needs 0 <= lake <= n - 2.
void generate_lake_case(int n, int lake, const std::string& folder);

}  // namespace bench
