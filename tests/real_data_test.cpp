// Runs on real terrain (DEMs shipped with GIS packages, filled and given D8
// directions by GRASS, written by GDAL and GRASS), checked the way a modeller
// checks results: every data cell has a record in both lists, each record's
// weights add up to 1.000, every cell's index number comes before that of its
// downslope cell, and the two direction-code schemes give the same results.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path data_dir = fs::path(TEST_DATA_DIR);

struct Record {
  int32_t cell = 0;
  std::vector<int32_t> down;
  std::vector<int64_t> thousandths;
};

// Reads a list file of records: marker, cell number, then link lines until the
// next marker.
std::vector<std::vector<std::string>> records(const std::string& text, const std::string& marker) {
  std::vector<std::vector<std::string>> r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == marker)
      r.emplace_back();
    else if (!r.empty())
      r.back().push_back(line);
  }
  return r;
}

struct Run {
  TempFolder tmp;
  fs::path dir;
  RunResult result;
};

std::unique_ptr<Run> run_case(const std::string& name, const std::string& init) {
  auto r = std::make_unique<Run>();
  r->dir = r->tmp.path() / name;
  fs::copy(data_dir / name, r->dir, fs::copy_options::recursive);
  if (init != "dsr_in.txt") fs::copy_file(r->dir / init, r->dir / "dsr_in.txt", fs::copy_options::overwrite_existing);
  r->result = run_program(std::string(BIN_DIR) + "/drainsort", r->dir, "");
  return r;
}

void check_results(const fs::path& grids, const std::string& sfx) {
  std::istringstream size(read_file(grids / "DSgrid_size.txt"));
  std::string heading;
  std::getline(size, heading);
  int64_t imax = 0, nrow = 0, ncol = 0, nwf = 0;
  size >> imax >> nrow >> ncol >> nwf;
  ASSERT_GT(imax, 0);
  const std::string marker = "       -9999";
  auto dsc = records(read_file(grids / ("DSdscelList_" + sfx + ".txt")), marker);
  auto wf = records(read_file(grids / ("DSwfactorList_" + sfx + ".txt")), marker);
  ASSERT_EQ(static_cast<int64_t>(dsc.size()), imax);
  ASSERT_EQ(wf.size(), dsc.size());
  std::vector<int32_t> first_down(imax + 1);
  int64_t links = 0;
  for (int64_t c = 1; c <= imax; ++c) {
    const auto& d = dsc[c - 1];
    const auto& w = wf[c - 1];
    ASSERT_GE(d.size(), 2u);
    ASSERT_EQ(d.size(), w.size()) << "cell " << c;
    ASSERT_EQ(std::stoll(d[0]), c);
    ASSERT_EQ(std::stoll(w[0]), c);
    int64_t sum = 0;
    for (std::size_t k = 1; k < w.size(); ++k) {
      ASSERT_EQ(w[k].size(), 6u) << w[k];
      sum += std::llround(std::stod(w[k]) * 1000);
      ASSERT_GE(std::stoll(d[k]), 1);
      ASSERT_LE(std::stoll(d[k]), imax);
    }
    ASSERT_EQ(sum, 1000) << "cell " << c;
    links += static_cast<int64_t>(d.size()) - 1;
  }
  ASSERT_EQ(links, nwf);

  // Cell index numbers from the cell-index list; downslope cells from the
  // downslope-neighbour list.
  std::vector<int64_t> index(imax + 1, 0);
  std::istringstream list(read_file(grids / ("DScelindxList_" + sfx + ".txt")));
  int64_t i, c;
  int64_t n = 0;
  while (list >> i >> c) {
    ASSERT_EQ(i, ++n);
    index[c] = i;
  }
  ASSERT_EQ(n, imax);
  auto nei = records(read_file(grids / ("DSdsneiList_" + sfx + ".txt")), marker);
  ASSERT_EQ(static_cast<int64_t>(nei.size()), imax);
  for (int64_t k = 1; k <= imax; ++k) {
    int64_t down = std::stoll(nei[k - 1][1]);
    if (down != k) {
      ASSERT_LT(index[k], index[down]) << "cell " << k;
    }
  }
}

TEST(RealData, DrainsortResultsHoldTogether) {
  for (const char* name : {"volcano", "elev"}) {
    for (auto [init, sfx] :
         {std::pair{"dsr_in.txt", "real"}, {"dsr_in_nbr.txt", "realnbr"}, {"dsr_in_bounds.txt", "realbnd"}}) {
      SCOPED_TRACE(std::string(name) + " " + init);
      auto r = run_case(name, init);
      ASSERT_EQ(r->result.status, 0) << r->result.out;
      check_results(r->dir / "grids", sfx);
    }
  }
}

TEST(RealData, BothCodeSchemesGiveTheSameResults) {
  for (const char* name : {"volcano", "elev"}) {
    auto pow2 = run_case(name, "dsr_in.txt");
    auto nbr = run_case(name, "dsr_in_nbr.txt");
    for (const char* stem : {"DSdscelList_", "DSwfactorList_", "DScelindxList_", "DSdscelGrid_", "DScelindxGrid_"}) {
      EXPECT_EQ(read_file(pow2->dir / "grids" / (std::string(stem) + "real.txt")),
                read_file(nbr->dir / "grids" / (std::string(stem) + "realnbr.txt")))
          << name << " " << stem;
    }
    // The converted power-of-two grid is the grid of codes 1-9 under the DEM's header.
    std::string conv = read_file(pow2->dir / "grids" / "DSflodirGrid_real.txt");
    std::string codes = read_file(nbr->dir / "grids" / (std::string(name) + "_dir_nbr.asc"));
    auto data_rows = [](const std::string& s) {
      std::istringstream in(s);
      std::string line, r;
      for (int k = 0; std::getline(in, line); ++k)
        if (k >= 6) {
          std::istringstream v(line);
          std::string x;
          while (v >> x) r += x + " ";
        }
      return r;
    };
    EXPECT_EQ(data_rows(conv), data_rows(codes)) << name;
  }
}

// GRASS's r.out.ascii in a latitude-longitude location writes its bounds in
// degrees, minutes and seconds (north: 50:11:30N): read as numbers of degrees,
// and written back as numbers in the result grids' headers.
TEST(RealData, DegreesMinutesSecondsHeaderIsRead) {
  TempFolder tmp;
  fs::path dir = tmp.path() / "elev";
  fs::copy(data_dir / "elev", dir, fs::copy_options::recursive);
  std::string init = read_file(dir / "dsr_in_bounds.txt");
  init.replace(init.find("elev_filled_grass.txt"), 21, "elev_filled_grass_dms.txt");
  write_file(dir / "dsr_in.txt", init);
  RunResult r = run_program(std::string(BIN_DIR) + "/drainsort", dir, "");
  ASSERT_EQ(r.status, 0) << r.out;
  check_results(dir / "grids", "realbnd");
  const std::string grid = read_file(dir / "grids" / "DScelindxGrid_realbnd.txt");
  EXPECT_EQ(grid.substr(0, grid.find("rows:")),
            "north:        50.191666666666670\nsouth:        49.441666666666670\n"
            "east:         6.5333333333333332\nwest:         5.7416666666666663\n");
}

TEST(RealData, NullprobeFindsTheKnownMismatches) {
  TempFolder tmp;
  fs::path dir = tmp.path() / "np";
  fs::copy(data_dir / "nullprobe-elev", dir, fs::copy_options::recursive);
  RunResult r = run_program(std::string(BIN_DIR) + "/nullprobe", dir, "");
  ASSERT_EQ(r.status, 0);
  // slope (same cells), hillshade (435 cells missing), the cropped grid skipped,
  // the direction grid (same cells).
  const std::string counts = " Number of mismatches found: ";
  const std::string want =
      " Testing grids/elev_slope_edges.asc\n" + counts + "           0  +            0  =            0\n" +
      std::string(45, '-').replace(0, 1, " ") + "\n Testing grids/elev_hillshade.asc\n" + counts +
      "           0  +          435  =          435\n" + std::string(45, '-').replace(0, 1, " ") +
      "\n Testing grids/elev_crop.asc\n Grid shape or size mismatch, skipping comparison of nodata cells\n"
      " Testing grids/elev_dir_pow2.asc\n" +
      counts + "           0  +            0  =            0\n" + std::string(45, '-').replace(0, 1, " ") + "\n";
  ASSERT_GE(r.out.size(), want.size());
  EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want);
  std::string log = read_file(dir / "NullprobeLog.txt");
  EXPECT_NE(log.find(" Grid shape or size mismatch, skipping comparison of nodata cells"), std::string::npos);
  // The hillshade's mismatches and the cropped grid withhold the grid-size file.
  EXPECT_FALSE(fs::exists(dir / "grids" / "NPgrid_size.txt"));
}

}  // namespace
