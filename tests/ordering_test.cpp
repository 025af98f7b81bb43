// The elevation ordering and the correction sweeps: the fast routines give
// exactly what the plain steps give, on grids full of ties, flats, long chains
// and loops, and the orders of the plain steps are the expected ones.
#include <gtest/gtest.h>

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
    }
  }
}

// A grid with its cell numbers, downslope cells and elevation order.
struct Case {
  int32_t nrow, ncol, imax = 0;
  std::vector<int32_t> cel, cels, indx, lkup;
};

Case make_case(int32_t nrow, int32_t ncol, const std::vector<float>& z, const std::vector<int32_t>& dir,
               float nodata) {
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
  Outcome plain = run_correction(c, [&](const CorrectionArrays& a, Captured& cap) {
    return correct_plain(c.imax, maxiter, a, cap.rep);
  });
  Outcome fast = run_correction(c, [&](const CorrectionArrays& a, Captured& cap) {
    return correct(c.imax, maxiter, a, c.nrow, c.ncol, c.cel, cap.rep);
  });
  ASSERT_EQ(fast.converged, plain.converged) << what;
  ASSERT_EQ(fast.log, plain.log) << what;
  ASSERT_EQ(fast.indx, plain.indx) << what;
  ASSERT_EQ(fast.lkup, plain.lkup) << what;
  ASSERT_EQ(fast.rndx, plain.rndx) << what;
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

TEST(Correction, TwoCellLoopNeverConverges) {
  std::vector<float> z{1.0f, 1.0f, 0.5f};
  std::vector<int32_t> dir{6, 4, 5};  // cells 1 and 2 drain into each other
  Case c = make_case(1, 3, z, dir, -9999.0f);
  Captured cap;
  std::vector<int32_t> rndx(3), ordr(3);
  Case k = c;
  EXPECT_FALSE(correct(3, 4, {k.indx, k.lkup, k.cels, rndx, ordr}, 1, 3, k.cel, cap.rep));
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
    Case c = make_case(1, std::max(n, 1), n ? z : std::vector<float>{-9999.0f}, n ? dir : std::vector<int32_t>{5},
                       -9999.0f);
    Outcome o = run_correction(c, [&](const CorrectionArrays& a, Captured& cap) {
      return correct(c.imax, 10, a, c.nrow, c.ncol, c.cel, cap.rep);
    });
    EXPECT_TRUE(o.converged);
    EXPECT_EQ(o.log, " iteration           1\n iteration            1  corrections            0\n");
    if (n == 1) {
      EXPECT_EQ(o.rndx, std::vector<int32_t>{1});
      EXPECT_EQ(o.ordr, std::vector<int32_t>{1});
    }
  }
}

}  // namespace
