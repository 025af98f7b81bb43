// Drainprep on real terrain (R's volcano, terra's elev in degrees with its
// no-data margin, the gorillas DEM with its depressions), checked the way a
// modeller checks results: the filled DEM equals a plain Priority-Flood of the
// DEM (and, on gorillas, GRASS r.terraflow's filled map) in every cell, every
// direction and count follows the plain steps of the rules, the guarantees
// hold, the depth grid is the rise, both code schemes give the same
// directions, and drainsort, run on the results through --init, finds no
// mismatch and no loop and converges.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "drainprep_reference.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each test copies a DEM into its own run folder, starts the built programs there as a user would,
// and judges what they leave: exit status, console text, log and grids. Grids read back go through
// parse_grid to text cells, then through dem_of to 4-byte floats or through directions to the k
// numbering, so they can be compared with plain_drainage and check_guarantees. Drainprep must run
// before drainsort in a folder, because drainsort starts from the initialization file and grids
// that drainprep wrote.
const std::string drainprep = std::string(BIN_DIR) + "/drainprep";
const std::string drainsort = std::string(BIN_DIR) + "/drainsort";

struct RealDem {
  std::string name;  // the DEM, from the test data folder
  std::string stem;  // its stem, as the results are named
};

// The order matters: tests below take dems[0] for volcano and dems[2] for gorillas.
const std::vector<RealDem> dems = {{"volcano/grids/volcano_dem.asc", "volcano_dem"},
                                   {"elev/grids/elev_dem.asc", "elev_dem"},
                                   {"gorillas/gorillas_dem.asc", "gorillas_dem"}};

// A run folder holding the DEM at "grids/" + its base name.
struct Case {
  // Kept as a member so that the folder object lives as long as dir and dem, which point into it.
  TempFolder tmp;
  fs::path dir;
  std::string dem;  // as the command line names it
};
std::unique_ptr<Case> make_case(const RealDem& d) {
  auto c = std::make_unique<Case>();
  c->dir = c->tmp.folder();
  fs::create_directories(c->dir / "grids");
  // Relative to dir, where the programs run, so results named after the DEM land in grids/ too.
  c->dem = "grids/" + fs::path(d.name).filename().string();
  fs::copy_file(fs::path(TEST_DATA_DIR) / d.name, c->dir / c->dem);
  return c;
}

// The directions of a direction grid as k (0 E ... 7 NE), -1 at no-data cells.
std::vector<int> directions(const TextGrid& t, int scheme) {
  // Both tables are indexed by k, from east clockwise. The second scheme numbers a 3 x 3 block row
  // by row from the north-west, so east is 6, south-east 9 and north-east 3; 5, the centre, is no
  // direction.
  const int pow2[8] = {1, 2, 4, 8, 16, 32, 64, 128}, nbr[8] = {6, 9, 8, 7, 4, 1, 2, 3};
  std::map<int, int> k_of;
  for (int k = 0; k < 8; ++k) k_of[scheme == 1 ? pow2[k] : nbr[k]] = k;
  std::vector<int> k;
  for (const std::string& v : t.values) {
    const int code = std::stoi(v);
    // No-data is tested before the table. An unknown code becomes 99, outside 0..7, so
    // check_guarantees reports it as no direction instead of it passing for one.
    k.push_back(code == int(t.nodata) ? -1 : k_of.count(code) ? k_of[code] : 99);
  }
  return k;
}

// The integer at the end of the log line that starts with `label`.
int64_t logged(const std::string& log, const std::string& label) {
  // The newline and space tie the label to the start of a line. The label must be the whole text
  // before the number, since only white space is skipped after it.
  const std::size_t at = log.find("\n " + label);
  if (at == std::string::npos) return -1;
  const std::size_t end = log.find('\n', at + 1);
  // The 2 skips that newline and space. Without a closing newline the length is far too large, and
  // substr cuts it at the end of the log.
  std::istringstream in(log.substr(at + 2 + label.size(), end - at - 2 - label.size()));
  double v = -1;
  in >> v;
  return static_cast<int64_t>(v);
}

const std::string banner =
    "   Drainprep: depressions filled, flats\n  resolved and D8 flow directions for\n  Digital Elevation Models\n"
    "      Version 1.0.0\n -----------------------------------------\n \n";

TEST(DrainprepRealData, DrainprepFollowsTheRulesAndDrainsortTakesItsResults) {
  for (const RealDem& d : dems) {
    SCOPED_TRACE(d.name);
    auto c = make_case(d);
    const RunResult r = run_program(drainprep, c->dir, "", {{"--init", "dsr_in.txt", "--depth", c->dem}});
    ASSERT_EQ(r.status, 0) << r.out;
    // Compared whole, so an extra warning or a missing stage fails too.
    EXPECT_EQ(r.out, banner +
                         " Reading elevation grid data\n Filling depressions\n Resolving flats\n"
                         " Saving results to disk\n");
    EXPECT_EQ(r.err, "");

    // The reference starts from the same file the program read, parsed to 4-byte floats, so the
    // comparisons below can be exact.
    const DemGrid dem = dem_of(parse_grid(read_file(c->dir / c->dem)));
    const Drainage want = plain_drainage(dem);
    const std::string stem = "grids/" + d.stem;
    const TextGrid filled_text = parse_grid(read_file(c->dir / (stem + "_filled.asc")));
    const DemGrid filled = dem_of(filled_text);
    // An assertion, because the loops below index both grids by the same g.
    ASSERT_EQ(filled.z.size(), dem.z.size());
    EXPECT_EQ(filled_text.header.size(), 6u);
    int64_t differ = 0;
    // Counted rather than asserted cell by cell, so a wrong fill gives one message with its
    // extent.
    for (std::size_t g = 0; g < dem.z.size(); ++g) differ += filled.z[g] != want.filled[g];
    EXPECT_EQ(differ, 0) << "cells unlike the plain Priority-Flood";

    const TextGrid dir_text = parse_grid(read_file(c->dir / (stem + "_dir.asc")));
    const std::vector<int> k = directions(dir_text, 1);
    // Both sides hold -1 at no-data cells, so this compares the no-data pattern as well.
    EXPECT_EQ(k, want.k);
    // Uses the program's own surface and directions, so it does not lean on the reference's
    // answer.
    EXPECT_EQ(check_guarantees(dem, filled.z, k), "");

    const DemGrid depth = dem_of(parse_grid(read_file(c->dir / (stem + "_depth.asc"))));
    for (std::size_t g = 0; g < dem.z.size(); ++g) {
      // The rise is taken in float arithmetic: 0 where nothing was raised, and the DEM's own
      // no-data value outside the data.
      const float rise = dem.data(g) ? filled.z[g] - dem.z[g] : dem.nodata;
      ASSERT_EQ(depth.z[g], rise) << "depth at cell " << g;
    }

    const std::string log = read_file(c->dir / "DrainprepLog.txt");
    EXPECT_EQ(logged(log, "Cells raised"), want.raised);
    EXPECT_EQ(logged(log, "Flats"), want.flats);
    EXPECT_EQ(logged(log, "Flat cells"), want.flat_cells);
    EXPECT_EQ(logged(log, "Longest flow path across a flat, cells"), want.longest);
    EXPECT_EQ(logged(log, "Outlets"), want.outlets);
    EXPECT_NE(log.find("\n Drainprep finished normally\n"), std::string::npos) << log;

    // Drainsort on what drainprep wrote.
    const RunResult ds = run_program(drainsort, c->dir, "", {{"dsr_in.txt"}});
    EXPECT_EQ(ds.status, 0) << ds.out;
    EXPECT_NE(ds.out.find(" No grid mismatch found!\n"), std::string::npos) << ds.out;
    const std::string dslog = read_file(c->dir / "DrainsortLog.txt");
    EXPECT_NE(dslog.find("\n Drainsort finished normally\n"), std::string::npos) << dslog;
    // Any mention of a loop in the log fails, whatever the exit status.
    EXPECT_EQ(dslog.find("loop"), std::string::npos) << dslog;
    // Drainsort's results go beside the grids it was given, not beside the initialization file.
    EXPECT_TRUE(fs::exists(c->dir / "grids" / "DSgrid_size.txt"));
  }
}

TEST(DrainprepRealData, TheFilledGorillasDemIsGrassTerraflowsInEveryCell) {
  auto c = make_case(dems[2]);
  ASSERT_EQ(run_program(drainprep, c->dir, "", {{c->dem}}).status, 0);
  const DemGrid ours = dem_of(parse_grid(read_file(c->dir / "grids/gorillas_dem_filled.asc")));
  const DemGrid grass = dem_of(parse_grid(read_file(fs::path(TEST_DATA_DIR) / "gorillas/gorillas_filled.asc")));
  ASSERT_EQ(ours.z.size(), grass.z.size());
  int64_t data = 0, differ = 0;
  for (std::size_t g = 0; g < ours.z.size(); ++g) {
    // Each grid is judged by the no-data value of its own header, so the two markers may differ
    // while the pattern may not.
    ASSERT_EQ(ours.data(g), grass.data(g)) << "cell " << g;
    if (!ours.data(g)) continue;
    ++data;
    differ += ours.z[g] != grass.z[g];
  }
  // Pins how many cells were compared; with no data cells at all, differ would be 0 and prove
  // nothing.
  EXPECT_EQ(data, 137796);
  EXPECT_EQ(differ, 0);
  const std::string log = read_file(c->dir / "DrainprepLog.txt");
  EXPECT_EQ(logged(log, "Cells raised"), 1352);
}

TEST(DrainprepRealData, BothCodeSchemesGiveTheSameDirections) {
  for (const RealDem& d : dems) {
    SCOPED_TRACE(d.name);
    auto c = make_case(d);
    // The second name is the stem of the results, here in the run folder itself. The next run uses
    // another stem, so both sets stand side by side.
    ASSERT_EQ(run_program(drainprep, c->dir, "", {{c->dem, "pow2"}}).status, 0);
    ASSERT_EQ(run_program(drainprep, c->dir, "", {{"--scheme", "2", c->dem, "nbr"}}).status, 0);
    const std::vector<int> a = directions(parse_grid(read_file(c->dir / "pow2_dir.asc")), 1);
    const std::vector<int> b = directions(parse_grid(read_file(c->dir / "nbr_dir.asc")), 2);
    EXPECT_EQ(a, b);
    // The scheme changes only the codes, so the filled grids must agree byte for byte.
    EXPECT_EQ(read_file(c->dir / "pow2_filled.asc"), read_file(c->dir / "nbr_filled.asc"));
  }
}

TEST(DrainprepRealData, TheInitializationFileNamesBothGridsFromTheCurrentFolder) {
  auto c = make_case(dems[0]);
  ASSERT_EQ(run_program(drainprep, c->dir, "", {{"--exponent", "2.5e0", "--init=volc.txt", c->dem, "out/v"}}).status,
            1);  // no folder out/: the results cannot be written
  fs::create_directories(c->dir / "out");
  ASSERT_EQ(run_program(drainprep, c->dir, "", {{"--exponent", "2.5e0", "--init=volc.txt", c->dem, "out/v"}}).status,
            0);
  // The exponent stands as it was typed, 2.5e0, and both grids carry the out/ folder, since names
  // are read from the run folder and not from where the grids lie.
  EXPECT_EQ(read_file(c->dir / "volc.txt"),
            "Run title\ndrainprep: grids/volcano_dem.asc\nDirection-code scheme\n1\n"
            "Exponent and maximum number of correction sweeps\n2.5e0 5307\nElevation grid\nout/v_filled.asc\n"
            "Flow-direction grid\nout/v_dir.asc\nDownslope-neighbour list (T/F)\nT\nDownslope-cell grid (T/F)\nT\n"
            "Cell-index grid (T/F)\nT\nCell-index list (T/F)\nT\nConverted flow-direction grid (T/F)\nT\n"
            "Ridge-crest grid (T/F), threshold 6 instead of 5 (T/F)\nT F\nSuffix of the output file names\n"
            "volcano_\n");
  const RunResult ds = run_program(drainsort, c->dir, "", {{"volc.txt"}});
  EXPECT_EQ(ds.status, 0) << ds.out;
  // The suffix volcano_ from the last line ends up in the result's name, and the result follows
  // the grids into out/.
  EXPECT_TRUE(fs::exists(c->dir / "out" / "DSridge_crest_volcano_.txt"));
}

TEST(DrainprepRealData, EveryGridGetsTheDemsProjectionAndTheLogNamesEveryFileWritten) {
  auto c = make_case(dems[0]);
  // The carriage return and newline at the end show whether the projection is copied byte for
  // byte.
  const std::string prj = "PROJCS[\"NZGD49 / New Zealand Map Grid\",GEOGCS[\"GCS_NZGD49\"]]\r\n";
  // make_case copies the DEM alone, so its projection file has to be put beside it before the run.
  write_file(c->dir / "grids/volcano_dem.prj", prj);
  ASSERT_EQ(run_program(drainprep, c->dir, "", {{"--depth", "--init", "in.txt", c->dem}}).status, 0);
  for (const char* grid : {"filled", "dir", "depth"})
    EXPECT_EQ(read_file(c->dir / ("grids/volcano_dem_" + std::string(grid) + ".prj")), prj) << grid;
  const std::string log = read_file(c->dir / "DrainprepLog.txt");
  // One unbroken piece of the log: each grid is followed by its projection, the initialization
  // file comes last, and a file too many or too few breaks the match.
  EXPECT_NE(log.find(" Files written\n --> grids/volcano_dem_filled.asc\n --> grids/volcano_dem_filled.prj\n"
                     " --> grids/volcano_dem_dir.asc\n --> grids/volcano_dem_dir.prj\n"
                     " --> grids/volcano_dem_depth.asc\n --> grids/volcano_dem_depth.prj\n --> in.txt\n"
                     " Drainprep finished normally\n"),
            std::string::npos)
      << log;
}

}  // namespace
