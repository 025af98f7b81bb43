#include "fill.hpp"

#include "queues.hpp"

namespace drainprep {

// Barnes, Lehman and Mulla (2014), "Priority-Flood: An optimal depression-filling
// and watershed-labeling algorithm", improved variant (their Algorithm 2): the
// flood spreads inwards from the cells where water leaves, always from the
// lowest cell of its front; a cell at or below the level of the cell it is
// reached from lies in a depression (or on a flat) and is raised to that level
// and taken next through a plain queue, and only cells above it wait in the
// priority queue. Departures: the priority queue is a radix heap, since levels
// are taken in rising order; a cell level with its neighbour keeps its own
// value (so -0 stays -0 beside +0), and a cell raised to zero gets +0.
FillCounts fill_depressions(const Grid& grid, std::atomic<int64_t>* done) {
  float* z = grid.z.data();
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(grid.ncol);
  constexpr uint8_t taken = cell::nodata | cell::mark_a;  // no-data, or reached by the flood
  RisingQueue open;
  CellQueue pit;

  // The seeds: data cells on the edge or beside a no-data cell keep their value.
  for (int64_t g = 0, cells = grid.cells(); g < cells; ++g) {
    if (state[g] & cell::nodata) continue;
    bool leaves = (state[g] & cell::edge) != 0;
    if (!leaves)
      for (int k = 0; k < 8; ++k) leaves |= (state[g + steps[k]] & cell::nodata) != 0;
    if (leaves) {
      state[g] |= cell::mark_a;
      open.push(order_key(z[g]), static_cast<uint32_t>(g));
    }
  }

  FillCounts counts;
  int64_t taken_count = 0;
  while (!pit.empty() || !open.empty()) {
    const int64_t g = pit.empty() ? open.pop() : pit.pop();
    const float level = z[g];
    for_each_neighbour(grid, steps, g, [&](int, int64_t n) {
      if (state[n] & taken) return;
      state[n] |= cell::mark_a;
      if (z[n] <= level) {
        if (z[n] < level) {
          const float rise = level - z[n];
          if (rise > counts.largest) counts.largest = rise;
          ++counts.raised;
          // A level of zero is +0 whichever cell of the rim passed it on, so
          // that -0 and +0 beside a pit give one filled grid.
          z[n] = level + 0.0f;
        }
        pit.push(static_cast<uint32_t>(n));
      } else {
        open.push(order_key(z[n]), static_cast<uint32_t>(n));
      }
    });
    if (done && (++taken_count & 0xffff) == 0) done->store(taken_count, std::memory_order_relaxed);
  }
  return counts;
}

}  // namespace drainprep
