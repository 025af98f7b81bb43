// The runoff sums: the block-wise pass (links computed ahead on worker threads,
// cells found from their numbers, passed cells marked by sign) gives to the
// last bit what one plain pass gives, cell after cell with a mark apiece, on
// grids with scattered no-data cells, no-data rows and whole data stretches,
// in a top-down order and in an order that sends most shares back.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "accumulate.hpp"
#include "neighbourhood.hpp"

using namespace indexing;

namespace {

struct TestGrid {
  int32_t nrow, ncol;
  std::vector<float> z1;
  std::vector<int32_t> cel, cels, pos;  // pos[c-1]: the grid position of cell c
  std::vector<uint8_t> codes;           // the code of each cell's downslope neighbour, for D-infinity
  float nodata = -9999.0f;

  SlofacGrid view() const { return {nrow, ncol, z1, cel, codes, cels, 10.0}; }
};

// Random relief with ties; no-data cells scattered, in two whole rows and at
// the edges of some rows. Each cell drains to its lowest lower neighbour, or to
// itself where it has none.
TestGrid make_grid(int32_t nrow, int32_t ncol, unsigned seed) {
  TestGrid t{nrow, ncol, {}, {}, {}, {}, {}};
  std::mt19937 rng(seed);
  const int64_t cells = int64_t(nrow) * ncol;
  t.z1.resize(cells);
  t.cel.assign(cells, 0);
  for (int64_t at = 0; at < cells; ++at) {
    const int32_t r = static_cast<int32_t>(at / ncol), k = static_cast<int32_t>(at % ncol);
    const bool hole = rng() % 7 == 0 || r == nrow / 3 || r == nrow / 3 + 1 || (r % 5 == 0 && k < 90);
    t.z1[at] = hole ? t.nodata : static_cast<float>(rng() % 400) * 0.5f + 0.01f * r;
  }
  for (int64_t at = 0; at < cells; ++at)
    if (t.z1[at] != t.nodata) {
      t.pos.push_back(static_cast<int32_t>(at));
      t.cel[at] = static_cast<int32_t>(t.pos.size());
    }
  t.cels.resize(t.pos.size());
  t.codes.assign(cells, 0);
  for (std::size_t c = 1; c <= t.pos.size(); ++c) {
    const int64_t at = t.pos[c - 1];
    const int32_t r = static_cast<int32_t>(at / ncol), k = static_cast<int32_t>(at % ncol);
    int32_t down = static_cast<int32_t>(c);
    uint8_t way = 5;
    float low = t.z1[at];
    for (int code = 1; code <= 9; ++code) {
      const int32_t rr = r + m[code], kk = k + n[code];
      if (rr < 0 || rr >= nrow || kk < 0 || kk >= ncol) continue;
      const int64_t q = int64_t(rr) * ncol + kk;
      if (t.cel[q] != 0 && t.z1[q] < low) {
        low = t.z1[q];
        down = t.cel[q];
        way = static_cast<uint8_t>(code);
      }
    }
    t.cels[c - 1] = down;
    t.codes[at] = way;
  }
  return t;
}

// One plain pass: the links of each cell in turn, a mark for each cell passed.
AccumulationTotals plain_pass(const TestGrid& t, const WeightRule& rule, const std::vector<int32_t>& order,
                              std::vector<double>& acc) {
  const SlofacGrid g = t.view();
  AccumulationTotals tot;
  acc.assign(t.pos.size(), 1.0);
  std::vector<bool> passed(t.pos.size(), false);
  for (const int32_t c : order) {
    const int64_t at = t.pos[c - 1];
    CellLinks l;
    cell_links(g, rule, {&at, 1}, {&l, 1});
    const double held = acc[c - 1];
    int32_t total = 0;
    for (int k = 0; k < l.n; ++k) {
      const int32_t d = l.cell[k];
      total += l.thousandths[k];
      const double share = held * (static_cast<double>(l.thousandths[k]) / 1000.0);
      if (d == c) {
        tot.outlets += share;
        continue;
      }
      acc[d - 1] += share;
      if (passed[d - 1]) tot.sent_back += share;
    }
    passed[c - 1] = true;
    tot.uneven += total != 1000;
  }
  return tot;
}

TEST(Accumulate, SameSumsAsOnePlainPass) {
  // More data cells than the pass's ring of blocks holds (four of 16,384), so
  // that the links of later blocks are computed into the places of earlier ones.
  const TestGrid t = make_grid(330, 340, 7);
  ASSERT_GT(t.pos.size(), std::size_t(5) << 14);
  std::vector<int32_t> top_down(t.pos.size());
  std::iota(top_down.begin(), top_down.end(), 1);
  std::stable_sort(top_down.begin(), top_down.end(),
                   [&](int32_t a, int32_t b) { return t.z1[t.pos[a - 1]] > t.z1[t.pos[b - 1]]; });
  std::vector<int32_t> shuffled = top_down;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));

  struct Case {
    const char* what;
    float exponent;
  };
  const Case cases[] = {
      {"D8", 25.0f}, {"uniform", 0.0f}, {"slope-proportional", 1.0f}, {"slope-power", 2.5f}, {"D-infinity", -1.0f}};
  for (const Case& cs : cases) {
    const WeightRule rule{cs.exponent, 5, -1};
    for (const auto* order : {&top_down, &shuffled}) {
      SCOPED_TRACE(std::string(cs.what) + (order == &top_down ? ", top-down" : ", shuffled"));
      std::vector<double> expected;
      const AccumulationTotals want = plain_pass(t, rule, *order, expected);
      std::vector<double> acc(t.pos.size());
      const AccumulationTotals got = accumulate(t.view(), rule, *order, acc);
      EXPECT_EQ(got.outlets, want.outlets);
      EXPECT_EQ(got.sent_back, want.sent_back);
      EXPECT_EQ(got.uneven, want.uneven);
      EXPECT_EQ(acc, expected);
      if (order == &shuffled) {
        EXPECT_GT(want.sent_back, 0);
      }
    }
  }
}

}  // namespace
