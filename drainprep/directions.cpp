#include "directions.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace drainprep {

namespace {

// The cells [g0, g1) of the grid; g0 and g1 are multiples of 64 (or the end),
// so that each share of the work sets whole words of the flat bits.
DirectionCounts directions_of(const Grid& grid, double cellsize, std::span<uint64_t> flat_bits,
                              std::span<uint8_t> level, int64_t g0, int64_t g1) {
  const int32_t nrow = grid.nrow, ncol = grid.ncol;
  const float* z = grid.z.data();
  uint8_t* state = grid.state.data();
  const auto steps = index_steps(ncol);
  std::array<double, 8> dist;
  for (int k = 0; k < 8; ++k) dist[k] = k % 2 ? cellsize * root2 : cellsize;
  DirectionCounts counts;
  int32_t r = static_cast<int32_t>(g0 / ncol), c = static_cast<int32_t>(g0 % ncol);
  for (int64_t g = g0; g < g1; ++g, ++c) {
    if (c == ncol) {
      c = 0;
      ++r;
    }
    if (state[g] & cell::nodata) {
      level[g] = 0;
      continue;
    }
    const float zc = z[g];
    double best = 0;
    int bestk = -1, nodatak = -1;
    unsigned same = 0;
    for_each_neighbour(grid, steps, g, [&](int k, int64_t n) {
      if (state[n] & cell::nodata) {
        if (nodatak < 0) nodatak = k;
        return;
      }
      same |= unsigned(z[n] == zc) << k;
      if (z[n] < zc) {
        // The drop of two distinct 4-byte reals is never 0.
        const double q = static_cast<double>(zc - z[n]) / dist[k];
        if (q > best) {
          best = q;
          bestk = k;
        }
      }
    });
    level[g] = static_cast<uint8_t>(same);
    const uint8_t edge = state[g] & cell::edge;
    if (bestk >= 0) {
      state[g] = static_cast<uint8_t>(edge | bestk);
    } else if (edge) {
      const int dr = r == 0 ? -1 : r == nrow - 1 ? 1 : 0;
      const int dc = c == 0 ? -1 : c == ncol - 1 ? 1 : 0;
      state[g] = static_cast<uint8_t>(edge | step_k(dr, dc));
      ++counts.outlets;
    } else if (nodatak >= 0) {
      state[g] = static_cast<uint8_t>(nodatak);
      ++counts.outlets;
    } else {
      state[g] = cell::flat;
      flat_bits[g >> 6] |= uint64_t(1) << (g & 63);
      ++counts.flat_cells;
    }
  }
  return counts;
}

}  // namespace

DirectionCounts find_directions(const Grid& grid, double cellsize, std::span<uint64_t> flat_bits,
                                std::span<uint8_t> level) {
  // Each cell's direction depends on the elevations alone: shares of the grid
  // on threads of their own.
  const int64_t cells = grid.cells();
  const int64_t nthreads = std::clamp<int64_t>(cells / (int64_t(1) << 20), 1, 8);
  const int64_t share = (cells / nthreads + 63) / 64 * 64;
  std::vector<DirectionCounts> counts(static_cast<std::size_t>(nthreads));
  {
    std::vector<std::jthread> threads;
    for (int64_t t = 1; t < nthreads; ++t) {
      threads.emplace_back([&, t] {
        counts[t] = directions_of(grid, cellsize, flat_bits, level, std::min(cells, t * share),
                                  std::min(cells, (t + 1) * share));
      });
    }
    counts[0] = directions_of(grid, cellsize, flat_bits, level, 0, std::min(cells, share));
  }
  DirectionCounts all;
  for (const DirectionCounts& c : counts) {
    all.outlets += c.outlets;
    all.flat_cells += c.flat_cells;
  }
  return all;
}

}  // namespace drainprep
