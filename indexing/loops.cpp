#include "loops.hpp"

#include <algorithm>

namespace indexing {

Loops find_loops(std::span<const int32_t> cels, std::span<uint8_t> marks) {
  // A cell is new (0), on the path being followed (1), or done (2): its path
  // has been followed to an outlet or onto a loop. Every cell is passed at most
  // a few times, so the search costs a few passes over the cells.
  constexpr uint8_t on_path = 1, done = 2;
  const int64_t imax = static_cast<int64_t>(cels.size());
  auto down = [&](int64_t c) { return static_cast<int64_t>(cels[c - 1]); };
  Loops found;
  for (int64_t c = 1; c <= imax; ++c) {
    if (marks[c - 1]) continue;
    int64_t x = c;
    for (;;) {
      if (marks[x - 1] == on_path) {  // back on this path: x lies on a new loop
        int64_t n = 0, lowest = x, y = x;
        do {
          ++n;
          lowest = std::min(lowest, y);
          y = down(y);
        } while (y != x);
        found.cells += n;
        if (!found.first) found.first = static_cast<int32_t>(lowest);
        break;
      }
      if (marks[x - 1] == done) break;
      marks[x - 1] = on_path;
      if (down(x) == x) break;  // an outlet
      x = down(x);
    }
    for (int64_t y = c; marks[y - 1] == on_path; y = down(y)) marks[y - 1] = done;
  }
  std::fill(marks.begin(), marks.end(), uint8_t(0));
  return found;
}

}  // namespace indexing
