// Converting a flow-direction grid from power-of-two codes to neighbourhood codes.
#pragma once

#include <cstdint>
#include <span>

namespace indexing {

// In place: every entry that is not the no-data code `inodir` becomes the
// neighbourhood code of its direction; a value with several direction bits, or
// none at all (0, negative, above 255), becomes 5, no downslope neighbour.
void mpfldr(std::span<int32_t> dir, int32_t inodir);

}  // namespace indexing
