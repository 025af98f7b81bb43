// The runoff accumulation of drainsort --accumulation on real terrain, checked
// as a modeller would: against GRASS r.watershed's own accumulation on the
// cells GRASS vouches for, and by the balance of the runoff (what every cell
// starts with reaches the outlets, when nothing is sent back and every record's
// factors add up to 1.000).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path data_dir = fs::path(TEST_DATA_DIR);
const std::string drainsort = std::string(BIN_DIR) + "/drainsort";

std::string init(const std::string& exponent, const std::string& dem, const std::string& dir) {
  return "Run\nAccumulation\nScheme\n1\nExponent\n" + exponent + " 100000\nDEM\n" + dem + "\nDirections\n" + dir +
         "\nF1\nF\nF2\nF\nF3\nF\nF4\nF\nF5\nF\nF6\nF F\nSuffix\nacc\n";
}

// The values of a grid, row by row, after its six header lines.
std::vector<double> values(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k < 6; ++k) std::getline(in, line);
  std::vector<double> v;
  for (std::string t; in >> t;) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

// The number of the log line that holds `what` and a number.
double logged(const std::string& log, const std::string& what) {
  const std::size_t at = log.find("\n " + what + " ");
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? NAN : std::strtod(log.c_str() + at + 2 + what.size(), nullptr);
}

// With D8 weights and the directions GRASS r.watershed -s made on the filled
// DEM, the runoff through every cell is the number of cells that drain
// through it: GRASS's own accumulation wherever GRASS says it is complete
// (positive; negative where flow may come from outside the region).
TEST(Accumulation, EqualsGrassWhereGrassIsSure) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  for (const char* f : {"gorillas_filled.asc", "gorillas_dir_pow2.asc"})
    fs::copy_file(data_dir / "gorillas" / f, dir / f);
  write_file(dir / "run.txt", init("21", "gorillas_filled.asc", "gorillas_dir_pow2.asc"));
  const RunResult r = run_program(drainsort, dir, "", {.args = {"--accumulation", "run.txt"}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<double> ours = values(read_file(dir / "DSaccumGrid_acc.txt"));
  const std::vector<double> grass = values(read_file(data_dir / "gorillas" / "gorillas_acc_rwatershed.asc"));
  ASSERT_EQ(ours.size(), grass.size());
  int64_t sure = 0, equal = 0;
  for (std::size_t k = 0; k < ours.size(); ++k) {
    if (grass[k] == -9999) {
      EXPECT_EQ(ours[k], -9999) << "cell " << k;
      continue;
    }
    if (grass[k] <= 0) continue;
    ++sure;
    equal += ours[k] == std::fabs(grass[k]);
  }
  EXPECT_EQ(sure, 132914);
  EXPECT_EQ(equal, sure);
  const std::string log = read_file(dir / "DrainsortLog.txt");
  EXPECT_EQ(logged(log, "Runoff units reaching outlets"), 137796);
  EXPECT_EQ(logged(log, "Runoff units sent to cells already passed"), 0);
  EXPECT_EQ(logged(log, "Records whose factors do not sum to 1.000"), 0);
}

struct Balance {
  std::string grids;     // the case folder under tests/data
  std::string exponent;  // the weighting method
};

void PrintTo(const Balance& b, std::ostream* os) { *os << b.grids << " exponent " << b.exponent; }

class RunoffBalance : public ::testing::TestWithParam<Balance> {};

// Every method on the real cases: the runoff every cell starts with reaches
// the outlets, to within 1e-9 of the data cells, when nothing goes back and
// every record adds up to 1.000; and no cell holds less than its own unit.
TEST_P(RunoffBalance, ReachesTheOutlets) {
  const Balance& b = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  fs::copy(data_dir / b.grids / "grids", dir / "grids", fs::copy_options::recursive);
  const std::string name = b.grids == "volcano" ? "volcano" : "elev";
  write_file(dir / "run.txt", init(b.exponent, "grids/" + name + "_filled.asc", "grids/" + name + "_dir_pow2.asc"));
  const RunResult r = run_program(drainsort, dir, "", {.args = {"--accumulation", "run.txt"}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = read_file(dir / "DrainsortLog.txt");
  const double outlets = logged(log, "Runoff units reaching outlets");
  const double back = logged(log, "Runoff units sent to cells already passed");
  const double uneven = logged(log, "Records whose factors do not sum to 1.000");
  const double cells = logged(log, "Data cells");
  if (back == 0 && uneven == 0) {
    EXPECT_LE(std::fabs(outlets - cells), 1e-9 * cells) << outlets << " of " << cells;
  }
  int64_t data = 0;
  for (double v : values(read_file(dir / "grids" / "DSaccumGrid_acc.txt"))) {
    if (v == -9999) continue;
    ++data;
    EXPECT_GE(v, 1.0);
  }
  EXPECT_EQ(data, static_cast<int64_t>(cells));
}

INSTANTIATE_TEST_SUITE_P(Methods, RunoffBalance,
                         ::testing::Values(Balance{"volcano", "21"}, Balance{"volcano", "1.0"}, Balance{"volcano", "0"},
                                           Balance{"volcano", "2.5"}, Balance{"volcano", "-1"}, Balance{"elev", "21"},
                                           Balance{"elev", "1.0"}, Balance{"elev", "-1"}));

}  // namespace
