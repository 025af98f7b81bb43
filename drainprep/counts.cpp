#include "counts.hpp"

#include <vector>

namespace drainprep {

int32_t longest_flat_path(const Grid& grid, const FlatIndex& flats, std::span<int32_t> length) {
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(grid.ncol);
  auto pending = [&](int64_t g) { return (state[g] & (cell::flat | cell::mark_b)) == (cell::flat | cell::mark_b); };
  int32_t longest = 0;
  std::vector<int64_t> path;
  flats.for_each([&](int64_t start) {
    if (!pending(start)) return;
    // Down the path to a cell whose length is known (0 off the flat) ...
    int64_t g = start;
    while (pending(g)) {
      path.push_back(g);
      g += steps[state[g] & cell::dir];
    }
    int32_t n = (state[g] & cell::flat) ? length[flats(g)] : 0;
    // ... and back up, one more flat cell a step.
    while (!path.empty()) {
      const int64_t p = path.back();
      path.pop_back();
      length[flats(p)] = ++n;
      state[p] &= static_cast<uint8_t>(~cell::mark_b);
    }
    if (n > longest) longest = n;
  });
  return longest;
}

}  // namespace drainprep
