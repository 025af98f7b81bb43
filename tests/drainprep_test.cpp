// Drainprep's routines: the filling, the directions and the flat resolution
// against the plain steps of the rules (tests/drainprep_reference.hpp) on a
// table of random grids with pits, flats and no-data forced, every guarantee
// checked on each; and small grids whose answers were worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "counts.hpp"
#include "directions.hpp"
#include "drainprep_reference.hpp"
#include "fill.hpp"
#include "flatindex.hpp"
#include "flats.hpp"

using namespace testing_support;

namespace {

// The routines in the order a run calls them.
Drainage routines(const DemGrid& d) {
  using namespace drainprep;
  const int64_t n = int64_t(d.nrow) * d.ncol;
  std::vector<float> z = d.z;
  std::vector<uint8_t> state(n, 0);
  const Grid grid{d.nrow, d.ncol, z, state};
  mark_cells(grid, d.nodata);
  Drainage out;
  const FillCounts fc = fill_depressions(grid);
  out.raised = fc.raised;
  out.largest = fc.largest;
  std::vector<uint64_t> bits(n / 64 + 1, 0);
  std::vector<uint32_t> before(bits.size());
  std::vector<uint8_t> level(n);
  const DirectionCounts dc = find_directions(grid, d.cellsize, bits, level);
  out.outlets = dc.outlets;
  out.flat_cells = count_before(bits, before);
  EXPECT_EQ(out.flat_cells, dc.flat_cells);
  const FlatIndex flats{bits, before};
  std::vector<int32_t> mask(static_cast<std::size_t>(out.flat_cells), 0);
  out.flats = resolve_flats(grid, flats, level, mask);
  out.longest = longest_flat_path(grid, flats, mask);
  out.filled = z;
  out.k.assign(n, -1);
  for (int64_t g = 0; g < n; ++g)
    if (d.data(g)) out.k[g] = state[g] & cell::dir;
  return out;
}

void expect_same(const Drainage& want, const Drainage& got, const DemGrid& d) {
  ASSERT_EQ(want.filled.size(), got.filled.size());
  for (std::size_t g = 0; g < want.filled.size(); ++g) {
    ASSERT_EQ(std::memcmp(&want.filled[g], &got.filled[g], 4), 0)
        << "filled value at row " << g / d.ncol + 1 << ", column " << g % d.ncol + 1 << ": " << want.filled[g]
        << " against " << got.filled[g];
  }
  for (std::size_t g = 0; g < want.k.size(); ++g)
    ASSERT_EQ(want.k[g], got.k[g]) << "direction at row " << g / d.ncol + 1 << ", column " << g % d.ncol + 1;
  EXPECT_EQ(want.raised, got.raised);
  EXPECT_EQ(want.largest, got.largest);
  EXPECT_EQ(want.outlets, got.outlets);
  EXPECT_EQ(want.flat_cells, got.flat_cells);
  EXPECT_EQ(want.flats, got.flats);
  EXPECT_EQ(want.longest, got.longest);
}

// A random grid with what makes the rules work: few elevation levels (ties and
// flats), plateaus and pits, no-data cells and blobs, signed zeros.
struct Shape {
  int nrow, ncol;
  double nodata;  // the share of no-data cells
  int levels;     // 0: real values with a slope; else integer levels 0..levels-1
};

DemGrid random_grid(const Shape& s, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  DemGrid d;
  d.nrow = s.nrow;
  d.ncol = s.ncol;
  d.cellsize = 1 + seed % 3 * 2.5;
  d.z.resize(int64_t(s.nrow) * s.ncol);
  for (int r = 0; r < s.nrow; ++r)
    for (int c = 0; c < s.ncol; ++c) {
      float v =
          s.levels ? float(int(u(rng) * s.levels)) : float(std::round((0.05 * r + 0.03 * c + 2 * u(rng)) * 100) / 100);
      if (v == 0 && u(rng) < 0.5) v = -0.0f;
      d.z[int64_t(r) * s.ncol + c] = v;
    }
  auto block = [&](float v, bool nodata) {
    const int h = 1 + int(u(rng) * std::max(1, s.nrow / 3)), w = 1 + int(u(rng) * std::max(1, s.ncol / 3));
    const int r0 = int(u(rng) * s.nrow), c0 = int(u(rng) * s.ncol);
    for (int r = r0; r < std::min(s.nrow, r0 + h); ++r)
      for (int c = c0; c < std::min(s.ncol, c0 + w); ++c) d.z[int64_t(r) * s.ncol + c] = nodata ? d.nodata : v;
  };
  const int64_t cells = int64_t(s.nrow) * s.ncol;
  for (int k = 0; k < 1 + cells / 400; ++k) block(float(int(u(rng) * 4)), false);  // plateaus
  for (int64_t k = 0; k < cells / 30; ++k) d.z[int64_t(u(rng) * cells)] = -3.5f;   // pits
  for (int64_t g = 0; g < cells; ++g)
    if (u(rng) < s.nodata) d.z[g] = d.nodata;
  if (s.nodata > 0) block(0, true);
  return d;
}

class DrainprepRandomGrids : public ::testing::TestWithParam<Shape> {};

TEST_P(DrainprepRandomGrids, RoutinesFollowThePlainStepsAndKeepTheGuarantees) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const DemGrid d = random_grid(GetParam(), seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Drainage want = plain_drainage(d);
    const Drainage got = routines(d);
    expect_same(want, got, d);
    EXPECT_EQ(check_guarantees(d, got.filled, got.k), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DrainprepRandomGrids,
                         ::testing::Values(Shape{1, 1, 0, 3}, Shape{1, 9, 0, 2}, Shape{9, 1, 0.2, 2}, Shape{2, 2, 0, 1},
                                           Shape{3, 3, 0, 2}, Shape{5, 8, 0.1, 3}, Shape{30, 40, 0, 3},
                                           Shape{30, 40, 0.05, 2}, Shape{64, 65, 0.3, 4}, Shape{61, 87, 0, 0},
                                           Shape{100, 70, 0.1, 0}, Shape{150, 200, 0.02, 5}, Shape{120, 90, 0.6, 3},
                                           Shape{129, 130, 0, 1}),
                         [](const ::testing::TestParamInfo<Shape>& i) {
                           return std::to_string(i.param.nrow) + "x" + std::to_string(i.param.ncol) + "_nodata" +
                                  std::to_string(int(i.param.nodata * 100)) + "_levels" +
                                  std::to_string(i.param.levels);
                         });

DemGrid grid_of(int nrow, int ncol, std::vector<float> z) {
  DemGrid d;
  d.nrow = nrow;
  d.ncol = ncol;
  d.z = std::move(z);
  return d;
}

enum K { E, SE, S, SW, W, NW, N, NE };

TEST(DrainprepHandWorked, SinglePitIsFilledToItsRimAndDrainsToTheFirstRimCell) {
  const DemGrid d = grid_of(3, 3, {5, 5, 5, 5, 1, 5, 5, 5, 5});
  const Drainage got = routines(d);
  EXPECT_EQ(got.filled[4], 5.0f);
  EXPECT_EQ(got.raised, 1);
  EXPECT_EQ(got.largest, 4.0f);
  EXPECT_EQ(got.k, (std::vector<int>{NW, N, NE, W, E, E, SW, S, SE}));
  EXPECT_EQ(got.outlets, 8);
  EXPECT_EQ(got.flat_cells, 1);
  EXPECT_EQ(got.flats, 1);
  EXPECT_EQ(got.longest, 1);
}

TEST(DrainprepHandWorked, EqualSlopesGoToTheFirstInTheOrderAndDiagonalsWeighTheirLength) {
  // The centre drops 1 to the east and to the south: east. To the south-east 1.5
  // over 1.414 beats 1 over 1.
  EXPECT_EQ(routines(grid_of(3, 3, {9, 9, 9, 9, 5, 4, 9, 4, 9})).k[4], E);
  EXPECT_EQ(routines(grid_of(3, 3, {9, 9, 9, 9, 5, 4, 9, 9, 3.5f})).k[4], SE);
  // A diagonal drop of the square root of 2 against a cardinal drop of 1: the
  // drop comes out of 4-byte arithmetic as 1.41421366, a little more, so
  // south-east.
  EXPECT_EQ(routines(grid_of(3, 3, {9, 9, 9, 9, 5, 4, 9, 9, 5 - 1.4142135f})).k[4], SE);
}

TEST(DrainprepHandWorked, OutletsPointOutAcrossTheirEdgeOrIntoNoData) {
  EXPECT_EQ(routines(grid_of(1, 1, {7})).k, (std::vector<int>{NW}));
  EXPECT_EQ(routines(grid_of(1, 4, {5, 5, 5, 5})).k, (std::vector<int>{NW, N, N, NE}));
  EXPECT_EQ(routines(grid_of(3, 1, {5, 5, 5})).k, (std::vector<int>{NW, W, SW}));
  EXPECT_EQ(routines(grid_of(1, 4, {1, 2, 3, 4})).k, (std::vector<int>{NW, W, W, W}));
  // A no-data hole in a level plain: the cells around it point into it.
  std::vector<float> z(25, 5);
  z[12] = -9999;
  const Drainage got = routines(grid_of(5, 5, z));
  EXPECT_EQ(got.k[6], SE);
  EXPECT_EQ(got.k[7], S);
  EXPECT_EQ(got.k[8], SW);
  EXPECT_EQ(got.k[11], E);
  EXPECT_EQ(got.k[13], W);
  EXPECT_EQ(got.k[16], NE);
  EXPECT_EQ(got.outlets, 24);
  EXPECT_EQ(got.flat_cells, 0);
}

TEST(DrainprepHandWorked, AFlatValleyFloorDrainsToItsMiddleAndOut) {
  // A floor of 5 between sides of 9, open to the east through a cell of 4 on
  // the edge. The cells of 5 beside it drain already (the lower edge); the
  // rest is flat. Away from the sides: 1 on rows 2 and 4 and at (3, 2), 2 at
  // the other three (H = 2); towards the outlet: 2 in column 5, 3, 4, 5 further
  // west; the increments 2t + H - away pull the flow to the middle row.
  const DemGrid d = grid_of(5, 7, {9, 9, 9, 9, 9, 9, 9,  //
                                   9, 5, 5, 5, 5, 5, 9,  //
                                   9, 5, 5, 5, 5, 5, 4,  //
                                   9, 5, 5, 5, 5, 5, 9,  //
                                   9, 9, 9, 9, 9, 9, 9});
  const Drainage got = routines(d);
  auto k = [&](int r, int c) { return got.k[r * 7 + c]; };
  EXPECT_EQ((std::vector<int>{k(1, 1), k(1, 2), k(1, 3), k(1, 4)}), (std::vector<int>{SE, SE, SE, E}));
  EXPECT_EQ((std::vector<int>{k(2, 1), k(2, 2), k(2, 3), k(2, 4)}), (std::vector<int>{E, E, E, E}));
  EXPECT_EQ((std::vector<int>{k(3, 1), k(3, 2), k(3, 3), k(3, 4)}), (std::vector<int>{NE, NE, NE, E}));
  EXPECT_EQ((std::vector<int>{k(1, 5), k(2, 5), k(3, 5), k(2, 6)}), (std::vector<int>{SE, E, NE, E}));
  EXPECT_EQ(got.flat_cells, 12);
  EXPECT_EQ(got.flats, 1);
  EXPECT_EQ(got.longest, 4);
  EXPECT_EQ(got.raised, 0);
}

TEST(DrainprepHandWorked, ALakeFilledBehindItsOutletBecomesOneFlat) {
  // Two pits behind a rim of 6 that spills at 3 on the west edge: both rise to
  // 3, nested in one lake with one outlet.
  const DemGrid d = grid_of(4, 6, {6, 6, 6, 6, 6,    6,  //
                                   3, 1, 4, 2, 3.5f, 6,  //
                                   6, 2, 3, 0, 3,    6,  //
                                   6, 6, 6, 6, 6,    6});
  const Drainage got = routines(d);
  EXPECT_EQ(got.raised, 4);  // 1, 2, 2 and 0 rise to 3
  EXPECT_EQ(got.largest, 3.0f);
  EXPECT_EQ(got.filled[7], 3.0f);
  EXPECT_EQ(got.filled[15], 3.0f);
  EXPECT_EQ(got.filled[8], 4.0f);  // above the lake: kept
  EXPECT_EQ(check_guarantees(d, got.filled, got.k), "");
  expect_same(plain_drainage(d), got, d);
}

TEST(DrainprepHandWorked, CellsThatNeedNoRaisingKeepTheirBitsAndZeroRisesAsPlusZero) {
  const DemGrid d = grid_of(3, 3, {-0.0f, -0.0f, -0.0f, -0.0f, -1, 0, 0, 0, 0});
  const Drainage got = routines(d);
  EXPECT_TRUE(std::signbit(got.filled[0]));
  EXPECT_TRUE(std::signbit(got.filled[3]));
  EXPECT_FALSE(std::signbit(got.filled[4]));
  EXPECT_EQ(got.filled[4], 0.0f);
}

}  // namespace
