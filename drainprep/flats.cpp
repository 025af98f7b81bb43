#include "flats.hpp"

#include <bit>

#include "queues.hpp"

namespace drainprep {

// Barnes, Lehman and Mulla (2014), "An efficient assignment of drainage direction
// over flat surfaces in raster digital elevation models": each flat labelled by
// a flood over its cells, then two breadth-first searches over it, one away
// from its higher edge (the flat cells beside higher ground) and one towards
// its lower edge (the cells of the flat's elevation that drain already),
// combined into one increment a cell, and D8 on the increments among cells of
// the same flat. Departures: the label is not kept, since neighbours of the same
// elevation belong to the same flat; the flat's largest away-distance, which the
// paper adds to every increment of a flat, is left out, since within a flat it
// shifts every increment alike, and a cell of the lower edge (increment 2) lies
// below every flat cell (at least 4), which the choice takes first; the
// searches skip the flats whose every cell lies beside the lower edge (most of
// them, the filled pits of one or two cells), whose directions the first look
// decides; and each cell's direction is chosen as the search towards lower
// ground passes it.
int64_t resolve_flats(const Grid& grid, const FlatIndex& flats, std::span<const uint8_t> level,
                      std::span<int32_t> mask) {
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(grid.ncol);
  auto is_flat = [&](int64_t n) { return (state[n] & cell::flat) != 0; };
  // The neighbours of a cell's own elevation, by their k: a flat cell's flat
  // neighbours are among them, for two flat neighbours always share their
  // elevation (the higher would have a lower neighbour).
  auto for_each_level = [&](int64_t g, auto&& f) {
    for (unsigned b = level[g]; b; b &= b - 1) {
      const int k = std::countr_zero(b);
      f(k, g + steps[k]);
    }
  };
  constexpr uint8_t reached = cell::flat | cell::mark_b;  // a flat cell the search towards lower ground has reached
  CellQueue cells, away, towards;
  int64_t count = 0;

  // The flats, one flood each over the connected cells of its elevation. Each
  // flat cell's look at its neighbours also finds its place. Every data
  // neighbour lies at its elevation or above it, so a neighbour of its
  // elevation that is not flat is a cell of the lower edge, and any other data
  // neighbour higher ground. Beside higher ground a cell starts the search away
  // from it (level 1). Beside the lower edge it drains to the first cell of
  // that edge and starts the search towards it (level 2: level 1 is the edge
  // itself).
  flats.for_each([&](int64_t start) {
    if (state[start] & cell::mark_a) return;
    ++count;
    const std::size_t away_before = away.size(), towards_before = towards.size();
    bool deep = false;  // a flat cell away from the lower edge: the searches are needed
    state[start] |= cell::mark_a;
    cells.push(static_cast<uint32_t>(start));
    while (!cells.empty()) {
      const int64_t g = cells.pop();
      int lowk = -1;
      for_each_level(g, [&](int k, int64_t n) {
        const uint8_t s = state[n];
        if (lowk < 0 && !(s & cell::flat)) lowk = k;
        if (!(s & cell::mark_a)) {
          state[n] = s | cell::mark_a;
          cells.push(static_cast<uint32_t>(n));
        }
      });
      if (!is_flat(g)) continue;
      bool high = false;
      for_each_neighbour(grid, steps, g,
                         [&](int k, int64_t n) { high |= !((level[g] >> k) & 1) && !(state[n] & cell::nodata); });
      if (high) {
        mask[flats(g)] = 1;
        away.push(static_cast<uint32_t>(g));
      }
      if (lowk >= 0) {
        state[g] = static_cast<uint8_t>((state[g] & ~cell::dir) | lowk | cell::mark_b);
        towards.push(static_cast<uint32_t>(g));
      } else {
        deep = true;
      }
    }
    if (!deep) {
      away.truncate(away_before);
      towards.truncate(towards_before);
    }
  });

  // Away from higher ground, one more a step; `mask` holds the level, 0 where
  // the search never comes (a flat without a higher edge).
  while (!away.empty()) {
    const int64_t g = away.pop();
    const int32_t next = mask[flats(g)] + 1;
    for_each_level(g, [&](int, int64_t n) {
      if (!is_flat(n)) return;
      int32_t& m = mask[flats(n)];
      if (m == 0) {
        m = next;
        away.push(static_cast<uint32_t>(n));
      }
    });
  }

  // Towards lower ground, level by level. A cell first reached at level t takes
  // the increment 2t less its away-level (2t where that search never came): the
  // pull towards the outlet weighs twice the push from higher ground, so that
  // paths reach the outlet and yet keep away from the flat's higher sides.
  // A cell of level 3 or more drains to its flat neighbour of the smallest
  // increment below its own, the first on equal ones: a neighbour of a lower
  // increment lies one level lower or on the same level, so it has been reached
  // by the time the cell's turn comes, and every neighbour not yet reached (one
  // level higher) has a higher increment. One always exists: the neighbour the
  // cell was reached from.
  for (int32_t t = 2; !towards.empty(); ++t) {
    for (std::size_t n_level = towards.size(); n_level > 0; --n_level) {
      const int64_t g = towards.pop();
      int32_t& own = mask[flats(g)];
      if (t == 2) own = own > 0 ? 4 - own : 4;
      int32_t best = own;
      int bestk = -1;
      for_each_level(g, [&](int k, int64_t n) {
        if (!is_flat(n)) return;
        int32_t& m = mask[flats(n)];
        if ((state[n] & reached) == reached) {
          if (m < best) {
            best = m;
            bestk = k;
          }
        } else {
          state[n] |= cell::mark_b;
          m = m > 0 ? 2 * (t + 1) - m : 2 * (t + 1);
          towards.push(static_cast<uint32_t>(n));
        }
      });
      if (t > 2) state[g] = static_cast<uint8_t>((state[g] & ~cell::dir) | bestk);
    }
  }
  return count;
}

}  // namespace drainprep
