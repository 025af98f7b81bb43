#include "flats.hpp"

#include "queues.hpp"

namespace drainprep {

// Barnes, Lehman and Mulla (2014), "An efficient assignment of drainage direction
// over flat surfaces in raster digital elevation models": two breadth-first
// searches over each flat, one away from its higher edge (the flat cells beside
// higher ground) and one towards its lower edge (the cells of the flat's
// elevation that drain already), combined into one increment a cell, and D8 on
// the increments among cells of the same flat. Departures: no flat labels.
// Neighbours of the same elevation belong to the same flat, so the elevation
// stands for the label; and the flat's largest away-distance, which the paper
// adds to every increment of a flat, is left out: within a flat it shifts every
// increment alike, and a cell of the lower edge (increment 2) always lies below
// every flat cell (at least 4), which the choice below takes first.
void resolve_flats(const Grid& grid, const FlatIndex& flats, std::span<int32_t> mask) {
  const float* z = grid.z.data();
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(grid.ncol);
  // Every data neighbour of a flat cell lies at its elevation or above it: two
  // flat neighbours always share their elevation, and a neighbour that is not
  // flat is either higher ground or a cell of the lower edge.
  auto is_flat = [&](int64_t n) { return (state[n] & cell::flat) != 0; };
  auto lower_edge = [&](int64_t g, int64_t n) { return !(state[n] & (cell::flat | cell::nodata)) && z[n] == z[g]; };
  CellQueue q;

  // Away from higher ground: level 1 at the flat cells beside it, one more a
  // step; `mask` holds the level, 0 where the search never comes (a flat
  // without higher edge).
  flats.for_each([&](int64_t g) {
    bool high = false;
    for_each_neighbour(grid, steps, g, [&](int, int64_t n) {
      high |= !(state[n] & cell::nodata) && z[n] > z[g];
    });
    if (high) {
      mask[flats(g)] = 1;
      q.push(static_cast<uint32_t>(g));
    }
  });
  while (!q.empty()) {
    const int64_t g = q.pop();
    const int32_t next = mask[flats(g)] + 1;
    for_each_neighbour(grid, steps, g, [&](int, int64_t n) {
      if (!is_flat(n)) return;
      int32_t& m = mask[flats(n)];
      if (m == 0) {
        m = next;
        q.push(static_cast<uint32_t>(n));
      }
    });
  }

  // Towards lower ground: level 1 at the lower edge, so level 2 at the flat
  // cells beside it. A cell first reached at level t takes the increment 2t less
  // its away-level (2t where that search never came): the pull towards the
  // outlet weighs twice the push from higher ground, so that paths reach the
  // outlet and yet keep away from the flat's higher sides.
  auto reach = [&](int64_t g, int32_t t) {
    state[g] |= cell::mark_b;
    int32_t& m = mask[flats(g)];
    m = m > 0 ? 2 * t - m : 2 * t;
    q.push(static_cast<uint32_t>(g));
  };
  flats.for_each([&](int64_t g) {
    bool low = false;
    for_each_neighbour(grid, steps, g, [&](int, int64_t n) { low |= lower_edge(g, n); });
    if (low) reach(g, 2);
  });
  for (int32_t t = 3; !q.empty(); ++t) {
    for (std::size_t level = q.size(); level > 0; --level) {
      const int64_t g = q.pop();
      for_each_neighbour(grid, steps, g, [&](int, int64_t n) {
        if (is_flat(n) && !(state[n] & cell::mark_b)) reach(n, t);
      });
    }
  }

  // D8 on the increments: the first cell of the lower edge among the
  // neighbours, else the flat neighbour of the smallest increment below the
  // cell's own (the first on equal ones). A flat cell reached at level t has a
  // neighbour reached at t - 1, of a smaller increment, so one is always found.
  flats.for_each([&](int64_t g) {
    int bestk = -1;
    int32_t best = mask[flats(g)];
    bool edge = false;
    for_each_neighbour(grid, steps, g, [&](int k, int64_t n) {
      if (edge) return;
      if (lower_edge(g, n)) {
        edge = true;
        bestk = k;
      } else if (is_flat(n)) {
        const int32_t m = mask[flats(n)];
        if (m < best) {
          best = m;
          bestk = k;
        }
      }
    });
    state[g] = static_cast<uint8_t>((state[g] & ~cell::dir) | bestk);
  });
}

}  // namespace drainprep
