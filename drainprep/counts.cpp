#include "counts.hpp"

#include <vector>

#include "queues.hpp"

namespace drainprep {

int64_t count_flats(const Grid& grid, const FlatIndex& flats) {
  const float* z = grid.z.data();
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(grid.ncol);
  int64_t count = 0;
  CellQueue q;
  flats.for_each([&](int64_t start) {
    if (state[start] & cell::mark_a) return;
    ++count;
    state[start] |= cell::mark_a;
    q.push(static_cast<uint32_t>(start));
    const float level = z[start];
    while (!q.empty()) {
      const int64_t g = q.pop();
      for_each_neighbour(grid, steps, g, [&](int, int64_t n) {
        if (state[n] & (cell::nodata | cell::mark_a) || z[n] != level) return;
        state[n] |= cell::mark_a;
        q.push(static_cast<uint32_t>(n));
      });
    }
  });
  return count;
}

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
