// The elevation ordering and the correction sweeps: the fast routines give
// exactly what the plain steps give, on grids full of ties, flats, lakes, long
// chains and loops, and the orders of the plain steps are the expected ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "capture.hpp"
#include "correct.hpp"
#include "nxtcel.hpp"
#include "sindex.hpp"

using namespace indexing;
using testing_support::Captured;

namespace {

std::vector<int32_t> plain_order(const std::vector<float>& v) {
  std::vector<int32_t> ndx(v.size());
  sindex_plain(static_cast<int32_t>(v.size()), v, ndx);
  return ndx;
}

TEST(Sindex, OrdersOfTheHeapsortSteps) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(plain_order({5, 5}), (V{2, 1}));
  EXPECT_EQ(plain_order(std::vector<float>(8, 1.0f)), (V{2, 3, 4, 5, 6, 7, 8, 1}));
  EXPECT_EQ(plain_order({10, 10, 9, 9}), (V{4, 3, 2, 1}));
  EXPECT_EQ(plain_order({3, 1, 2}), (V{2, 3, 1}));
  EXPECT_EQ(plain_order({1, 2, 3, 4, 5, 6, 7}), (V{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(plain_order({7, 6, 5, 4, 3, 2, 1}), (V{7, 6, 5, 4, 3, 2, 1}));
}

TEST(Sindex, FastEqualsPlainWithTies) {
  std::mt19937 rng(11);
  for (int32_t n : {2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 100, 1001, 65536, 300001}) {
    for (int levels : {1, 2, 3, 10, 1000, 1 << 30}) {
      std::uniform_int_distribution<int> d(0, levels - 1);
      std::vector<float> v(n);
      for (auto& x : v) x = static_cast<float>(d(rng)) * 0.25f;
      std::vector<int32_t> fast(n);
      sindex(n, v, fast);
      ASSERT_EQ(fast, plain_order(v)) << "n " << n << " levels " << levels;
      // With scratch space handed in, as the run does.
      std::vector<std::byte> scratch(sindex_scratch_bytes(n) + 16);
      std::vector<int32_t> fast2(n);
      sindex(n, v, fast2, std::span<std::byte>(scratch).subspan(8));
      ASSERT_EQ(fast2, fast);
      // In one block, as a run lays it out: the keys, the heap over them, then
      // the order and its inverse.
      std::vector<int32_t> block(2 * static_cast<std::size_t>(n) + 2);
      std::memcpy(block.data(), v.data(), v.size() * sizeof(float));
      const std::span<int32_t> all(block);
      order_cells(n, {reinterpret_cast<const float*>(block.data()), v.size()}, all.first(n), all.subspan(n, n),
                  std::as_writable_bytes(all));
      ASSERT_TRUE(std::equal(fast.begin(), fast.end(), block.begin())) << "n " << n << " levels " << levels;
      for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(block[n + fast[i - 1] - 1], i);
    }
  }
}

// Heaps large enough for many sifts in flight at once, and the largest one for
// its subtrees built on several threads, on keys that make the sifts stop
// early, stop late, or all end near the last leaf.
TEST(Sindex, FastEqualsPlainOnOrderedAndBlockyKeys) {
  std::mt19937 rng(5);
  for (int32_t n : {4097, 4098, 8191, 8192, 8193, 70001, 262144, 1048583}) {
    for (int kind = 0; kind < 5; ++kind) {
      std::vector<float> v(n);
      for (int32_t k = 0; k < n; ++k) {
        switch (kind) {
          case 0: v[k] = static_cast<float>(k); break;                          // ascending
          case 1: v[k] = static_cast<float>(n - k); break;                      // descending
          case 2: v[k] = static_cast<float>(k / 1000); break;                   // steps of flats
          case 3: v[k] = static_cast<float>((int64_t(k) * 7919) % 13); break;   // a few levels, spread
          default: v[k] = k % 2 ? 1.0f : static_cast<float>(rng() % 4); break;  // half one level
        }
      }
      std::vector<int32_t> fast(n);
      sindex(n, v, fast);
      ASSERT_EQ(fast, plain_order(v)) << "n " << n << " kind " << kind;
    }
  }
}

// A grid with its cell numbers, downslope cells and elevation order.
struct Case {
  int32_t nrow, ncol, imax = 0;
  std::vector<int32_t> cel, cels, indx, lkup;
};

Case make_case(int32_t nrow, int32_t ncol, const std::vector<float>& z, const std::vector<int32_t>& dir, float nodata) {
  Case c;
  c.nrow = nrow;
  c.ncol = ncol;
  c.cel.assign(z.size(), 0);
  std::vector<float> packed;
  for (std::size_t g = 0; g < z.size(); ++g)
    if (z[g] != nodata) {
      packed.push_back(z[g]);
      c.cel[g] = ++c.imax;
    }
  c.cels.assign(c.imax, 0);
  Captured cap;
  nxtcel(nrow, ncol, nullptr, nodata, -9999, dir, c.cel, c.cels, cap.rep);
  c.indx.assign(c.imax, 0);
  c.lkup.assign(c.imax, 0);
  order_cells(c.imax, packed, c.indx, c.lkup);
  return c;
}

struct Outcome {
  bool converged;
  std::string log;
  std::vector<int32_t> indx, lkup, rndx, ordr;
};

template <class F>
Outcome run_correction(Case c, F&& f) {
  Captured cap;
  std::vector<int32_t> rndx(c.imax, 0), ordr(c.imax, 0);
  CorrectionArrays a{c.indx, c.lkup, c.cels, rndx, ordr};
  bool ok = f(a, cap);
  return {ok, cap.log(), c.indx, c.lkup, rndx, ordr};
}

void expect_same_sweeps(const Case& c, int32_t maxiter, const std::string& what) {
  Outcome plain = run_correction(
      c, [&](const CorrectionArrays& a, Captured& cap) { return correct_plain(c.imax, maxiter, a, cap.rep); });
  Outcome fast =
      run_correction(c, [&](const CorrectionArrays& a, Captured& cap) { return correct(c.imax, maxiter, a, cap.rep); });
  ASSERT_EQ(fast.converged, plain.converged) << what;
  ASSERT_EQ(fast.log, plain.log) << what;
  ASSERT_EQ(fast.indx, plain.indx) << what;
  ASSERT_EQ(fast.lkup, plain.lkup) << what;
  ASSERT_EQ(fast.rndx, plain.rndx) << what;
  // As a run makes it: the top-down order and the index numbers take the
  // memory of the ascending order and its inverse.
  Case k = c;
  Captured cap;
  ASSERT_EQ(correct(k.imax, maxiter, {k.indx, k.lkup, k.cels, k.indx, k.lkup}, cap.rep), plain.converged) << what;
  ASSERT_EQ(cap.log(), plain.log) << what;
  if (plain.converged) {
    ASSERT_EQ(k.indx, plain.rndx) << what;
    ASSERT_EQ(k.lkup, plain.ordr) << what;
  }
  if (plain.converged) {
    // A run that does not converge ends without using ordr; the plain sweeps
    // leave in it entries of earlier sweeps that the last one did not reach.
    ASSERT_EQ(fast.ordr, plain.ordr) << what;
    // Every cell comes before the cell it drains into.
    for (int32_t k = 1; k <= c.imax; ++k) {
      int32_t d = c.cels[k - 1];
      if (d != k) {
        ASSERT_LT(plain.ordr[k - 1], plain.ordr[d - 1]) << what;
      }
    }
  }
}

TEST(Correction, FastEqualsPlainOnRandomGrids) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    int32_t nrow = 1 + static_cast<int32_t>(rng() % 40);
    int32_t ncol = 1 + static_cast<int32_t>(rng() % 40);
    int levels = 1 + static_cast<int>(rng() % 6);  // few levels: wide flats
    std::vector<float> z(nrow * ncol);
    std::vector<int32_t> dir(nrow * ncol);
    for (std::size_t g = 0; g < z.size(); ++g) {
      z[g] = (rng() % 10 == 0) ? -9999.0f : static_cast<float>(rng() % levels);
      dir[g] = static_cast<int32_t>(rng() % 10);  // 0..9, loops included
    }
    Case c = make_case(nrow, ncol, z, dir, -9999.0f);
    for (int32_t maxiter : {1, 2, 3, 5, 40, 1000}) expect_same_sweeps(c, maxiter, "trial " + std::to_string(trial));
  }
}

// Enough blocks for the sweeps to be shared among threads, and a flat too
// large to be swept beside others. West of it, 4 x 4 tiles each flat at its
// own level, lower westward; every cell drains west, so each tile's rows are
// short misordered chains, and the flat's rows long ones. Then the same
// terrain with random directions, loops among them.
TEST(Correction, FastEqualsPlainWithManyBlocksAndALargeFlat) {
  std::mt19937 rng(9);
  const int32_t nrow = 360, ncol = 360, edge = 100;
  std::vector<float> z(nrow * ncol);
  std::vector<int32_t> dir(nrow * ncol);
  std::vector<float> tile(nrow / 4 * (edge / 4));
  for (auto& t : tile) t = static_cast<float>(rng() % 999);
  for (int32_t r = 0; r < nrow; ++r)
    for (int32_t k = 0; k < ncol; ++k) {
      const int32_t g = r * ncol + k;
      z[g] = k >= edge ? 1e5f : static_cast<float>(k / 4 * 1000) + tile[r / 4 * (edge / 4) + k / 4];
      dir[g] = k == 0 ? 5 : 4;
    }
  Case c = make_case(nrow, ncol, z, dir, -9999.0f);
  for (int32_t maxiter : {3, 100, 100000}) expect_same_sweeps(c, maxiter, "tiles");
  for (int32_t r = 0; r < nrow; ++r)
    for (int32_t k = 0; k < edge; ++k) {
      const int32_t g = r * ncol + k;
      z[g] = (rng() % 20 == 0) ? -9999.0f : static_cast<float>(rng() % 40);
      dir[g] = static_cast<int32_t>(rng() % 10);
    }
  Case l = make_case(nrow, ncol, z, dir, -9999.0f);
  for (int32_t maxiter : {3, 100}) expect_same_sweeps(l, maxiter, "loops");
}

TEST(Correction, LongChainsOnFlats) {
  // A flat whose directions run east along every row and south down the last
  // column: one long chain, misordered along most of its length.
  for (auto [nrow, ncol] : {std::pair{1, 2}, {1, 50}, {30, 30}, {7, 200}}) {
    std::vector<float> z(nrow * ncol, 100.0f);
    std::vector<int32_t> dir(nrow * ncol, 6);
    for (int32_t r = 0; r < nrow; ++r) dir[r * ncol + ncol - 1] = r + 1 < nrow ? 8 : 5;
    Case c = make_case(nrow, ncol, z, dir, -9999.0f);
    for (int32_t maxiter : {3, 10, 100000}) expect_same_sweeps(c, maxiter, "chain");
    // And running west, against the order the heapsort leaves among equals.
    for (int32_t r = 0; r < nrow; ++r)
      for (int32_t k = 0; k < ncol; ++k) dir[r * ncol + k] = k == 0 ? (r + 1 < nrow ? 8 : 5) : 4;
    Case w = make_case(nrow, ncol, z, dir, -9999.0f);
    expect_same_sweeps(w, 100000, "west chain");
  }
}

// D8 directions (neighbourhood codes) of an elevation grid: steepest descent
// where a lower neighbour exists, off the grid for an edge cell without one,
// and across a flat, breadth first (straight steps before diagonal ones) to the
// nearest cell that has one, as flat-resolving tools give them.
std::vector<int32_t> d8_directions(int32_t nrow, int32_t ncol, const std::vector<float>& z) {
  const int dr[8] = {-1, -1, -1, 0, 0, 1, 1, 1}, dc[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  auto code = [&](int k) { return (dr[k] + 1) * 3 + dc[k] + 2; };
  std::vector<int32_t> dir(z.size(), 0);
  std::vector<int32_t> frontier;
  for (int32_t r = 0; r < nrow; ++r)
    for (int32_t c = 0; c < ncol; ++c) {
      const int32_t g = r * ncol + c;
      double best = 0;
      int bestk = -1, offk = -1;
      for (int k = 0; k < 8; ++k) {
        const int32_t rr = r + dr[k], cc = c + dc[k];
        if (rr < 0 || cc < 0 || rr >= nrow || cc >= ncol) {
          if (offk < 0) offk = k;
          continue;
        }
        const double drop = (z[g] - z[rr * ncol + cc]) / (dr[k] && dc[k] ? std::sqrt(2.0) : 1.0);
        if (drop > best) {
          best = drop;
          bestk = k;
        }
      }
      if (bestk >= 0 || offk >= 0) {
        dir[g] = code(bestk >= 0 ? bestk : offk);
        frontier.push_back(g);
      }
    }
  const int order[8] = {1, 3, 4, 6, 0, 2, 5, 7};
  for (std::size_t head = 0; head < frontier.size(); ++head) {
    const int32_t g = frontier[head], r = g / ncol, c = g % ncol;
    for (int k : order) {
      const int32_t rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || cc < 0 || rr >= nrow || cc >= ncol) continue;
      const int32_t t = rr * ncol + cc;
      if (dir[t] != 0 || z[t] != z[g]) continue;
      dir[t] = code(7 - k);  // back toward g
      frontier.push_back(t);
    }
  }
  for (auto& d : dir)
    if (d == 0) d = 5;  // a pit: an outlet of its own
  return dir;
}

// A plane falling south with a valley down its middle, in millimetres, with
// flat lakes: blocks of cells set to the level of their spill point, the
// lowest cell around them, as depression filling or hydro-flattening leaves
// reservoirs. The terrain is the same on both sides of the valley, so two
// lakes placed as mirror images lie at one level.
struct Lake {
  int32_t row, col, rows, cols;
};
std::vector<float> lake_elevations(int32_t nrow, int32_t ncol, const std::vector<Lake>& lakes) {
  std::vector<float> z(static_cast<std::size_t>(nrow) * ncol);
  auto at = [&](int32_t r, int32_t c) -> float& { return z[static_cast<std::size_t>(r) * ncol + c]; };
  for (int32_t r = 0; r < nrow; ++r)
    for (int32_t c = 0; c < ncol; ++c)
      at(r, c) = static_cast<float>(
          std::round((100.0 + 0.02 * (nrow - 1 - r) + 0.01 * std::fabs(c - (ncol - 1) / 2.0)) * 1000.0) / 1000.0);
  for (const Lake& l : lakes) {
    float spill = 1e30f;
    for (int32_t r = l.row - 1; r <= l.row + l.rows; ++r)
      for (int32_t c = l.col - 1; c <= l.col + l.cols; ++c) {
        const bool inside = r >= l.row && r < l.row + l.rows && c >= l.col && c < l.col + l.cols;
        if (!inside && r >= 0 && c >= 0 && r < nrow && c < ncol) spill = std::min(spill, at(r, c));
      }
    for (int32_t r = l.row; r < l.row + l.rows; ++r)
      for (int32_t c = l.col; c < l.col + l.cols; ++c) at(r, c) = spill;
  }
  return z;
}

TEST(Correction, FastEqualsPlainOnLakes) {
  const struct {
    const char* what;
    int32_t nrow, ncol;
    std::vector<Lake> lakes;
  } cases[] = {
      {"one flat", 100, 100, {{25, 25, 50, 50}}},
      {"one long flat across the valley", 40, 120, {{10, 20, 12, 80}}},
      {"flats of different sizes",
       90,
       90,
       {{5, 5, 4, 4}, {12, 40, 20, 20}, {60, 10, 12, 30}, {70, 70, 1, 1}, {40, 75, 3, 9}}},
      {"mirrored flats at one level", 60, 81, {{20, 10, 15, 15}, {20, 56, 15, 15}}},
      {"flats beside the edges", 70, 70, {{0, 20, 15, 25}, {30, 0, 20, 12}, {58, 58, 12, 12}, {0, 0, 6, 6}}},
      {"a flat over most of the grid", 40, 40, {{2, 2, 36, 36}}},
      {"a lake filling the grid but its rim", 30, 30, {{1, 1, 28, 28}}},
  };
  for (const auto& t : cases) {
    const std::vector<float> z = lake_elevations(t.nrow, t.ncol, t.lakes);
    const Case c = make_case(t.nrow, t.ncol, z, d8_directions(t.nrow, t.ncol, z), -9999.0f);
    for (int32_t maxiter : {3, 5, 20, 100000})
      expect_same_sweeps(c, maxiter, t.what + std::string(", maxiter ") + std::to_string(maxiter));
  }
}

TEST(Correction, FastEqualsPlainOnLakesWithStrayDirections) {
  // Lakes whose directions were edited by hand: some cells point anywhere,
  // uphill across elevations, off the grid, into nodata, round in loops.
  std::mt19937 rng(17);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t nrow = 20 + static_cast<int32_t>(rng() % 40), ncol = 20 + static_cast<int32_t>(rng() % 40);
    std::vector<Lake> lakes;
    for (int k = 0; k < 3; ++k) {
      const int32_t rows = 1 + static_cast<int32_t>(rng() % (nrow / 2));
      const int32_t cols = 1 + static_cast<int32_t>(rng() % (ncol / 2));
      lakes.push_back(
          {static_cast<int32_t>(rng() % (nrow - rows)), static_cast<int32_t>(rng() % (ncol - cols)), rows, cols});
    }
    std::vector<float> z = lake_elevations(nrow, ncol, lakes);
    std::vector<int32_t> dir = d8_directions(nrow, ncol, z);
    const int share = 1 + static_cast<int>(rng() % 20);  // percent of the cells
    for (std::size_t g = 0; g < dir.size(); ++g) {
      if (static_cast<int>(rng() % 100) < share) dir[g] = 1 + static_cast<int32_t>(rng() % 9);
      if (rng() % 200 == 0) z[g] = -9999.0f;
    }
    const Case c = make_case(nrow, ncol, z, dir, -9999.0f);
    for (int32_t maxiter : {3, 40, 400})
      expect_same_sweeps(c, maxiter, "stray directions, trial " + std::to_string(trial));
  }
}

TEST(Correction, TwoCellLoopNeverConverges) {
  std::vector<float> z{1.0f, 1.0f, 0.5f};
  std::vector<int32_t> dir{6, 4, 5};  // cells 1 and 2 drain into each other
  Case c = make_case(1, 3, z, dir, -9999.0f);
  Captured cap;
  std::vector<int32_t> rndx(3), ordr(3);
  Case k = c;
  EXPECT_FALSE(correct(3, 4, {k.indx, k.lkup, k.cels, rndx, ordr}, cap.rep));
  const std::string tail =
      " iteration            4  corrections            1\n Corrections did not converge after           4  "
      "iterations\n";
  ASSERT_GE(cap.log().size(), tail.size());
  EXPECT_EQ(cap.log().substr(cap.log().size() - tail.size()), tail);
  expect_same_sweeps(c, 4, "loop");
  expect_same_sweeps(c, 50, "loop");
}

TEST(Correction, SmallCounts) {
  for (int32_t n : {0, 1}) {
    std::vector<float> z(n, 3.0f);
    std::vector<int32_t> dir(n, 5);
    Case c =
        make_case(1, std::max(n, 1), n ? z : std::vector<float>{-9999.0f}, n ? dir : std::vector<int32_t>{5}, -9999.0f);
    Outcome o =
        run_correction(c, [&](const CorrectionArrays& a, Captured& cap) { return correct(c.imax, 10, a, cap.rep); });
    EXPECT_TRUE(o.converged);
    EXPECT_EQ(o.log, " iteration           1\n iteration            1  corrections            0\n");
    if (n == 1) {
      EXPECT_EQ(o.rndx, std::vector<int32_t>{1});
      EXPECT_EQ(o.ordr, std::vector<int32_t>{1});
    }
  }
}

}  // namespace
