/*
 * Translates direction codes through adr in place; the range test keeps indexes inside the table.
 */
#include "mpfldr.hpp"

#include "neighbourhood.hpp"

namespace indexing {

void mpfldr(std::span<int32_t> dir, int32_t inodir) {
  for (int32_t& d : dir) {
    if (d == inodir) continue;
    d = (d >= 1 && d <= 255) ? adr[d] : 5;
  }
}

}  // namespace indexing
