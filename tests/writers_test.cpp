// Grids as GIS tools write them (tests/data/writers, made by GDAL, GRASS, R's
// raster and terra, and SAGA; its README gives each command): each run ends as
// it should, and grids that hold the same terrain give the same results,
// whichever tool wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path writers = fs::path(TEST_DATA_DIR) / "writers";

// The initialization text for drainsort with the two grid names filled in. All other answers are
// fixed, so two rows differ only by their grids. The suffix w ends up in the output names that
// results() opens.
std::string dsr(const std::string& dem, const std::string& dir) {
  return "Run title\nGrids as GIS tools write them\nScheme\n1\nExponent, maxiter\n1.0 1000\nElevation grid\n" + dem +
         "\nDirection grid\n" + dir +
         "\nFlag 1\nT\nFlag 2\nT\nFlag 3\nT\nFlag 4\nT\nFlag 5\nT\nFlag 6, threshold\nT F\nSuffix\nw\n";
}

// One run and what it must give. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores. An empty stop is a demand too: standard error
// must then be empty. A row named in same_as must be a drainsort row that ends with status 0,
// because it is run again for the comparison.
struct Row {
  std::string name;
  std::string program;
  std::vector<std::string> grids;  // fixtures copied into the run folder
  std::string init;                // the initialization file
  int status;
  std::vector<std::string> lines;  // console lines that must stand one after the other
  std::string stop = "";           // standard error, whole
  std::string same_as = "";        // a row whose results this row's must equal
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row. It
// makes failure messages show the row's name instead of the bytes of the object.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::string nd_hint = " Write the grid with a numeric no-data value (terra: NAflag=-9999)";

// A table, one case to a few lines.
// clang-format off
std::vector<Row> rows() {
  // The count on the second line must equal the number of grid names that follow.
  const std::string np_all =
      "Writers\n6\nGrids\ngdal_nodata.asc\ngrass_star.asc\nraster_upper.asc\nsaga.asc\ngdal_dxdy_forced.asc\n"
      "terra_9999.asc\n";
  const std::string none = " Number of mismatches found:            0  +            0  =            0";
  // The same_as entries form chains: grass_9999 is compared with grass_nulls and that one with
  // gdal, so all of them agree when each link holds. The loop row fails with status 1 yet expects
  // nothing on standard error. direction_name_mistyped names a grid that is not copied and still
  // has to end with status 0, as a missing direction grid is only reported.
  return {
      {"gdal", "drainsort", {"gdal_nodata.asc", "gdal_nodata_dir.asc"}, dsr("gdal_nodata.asc", "gdal_nodata_dir.asc"),
       0, {" No grid mismatch found!", " Correcting cell index numbers", " Computing weighting factors"}},
      // Codes as Float32 rasters give them, -9999.0 among them.
      {"gdal_float32_directions", "drainsort", {"gdal_nodata.asc", "gdal_float32_dir.asc"},
       dsr("gdal_nodata.asc", "gdal_float32_dir.asc"), 0, {" No grid mismatch found!"}, "", "gdal"},
      {"gdal_forced_cell_size", "drainsort", {"gdal_dxdy_forced.asc", "gdal_dxdy_forced_dir.asc"},
       dsr("gdal_dxdy_forced.asc", "gdal_dxdy_forced_dir.asc"), 0, {" No grid mismatch found!"}, "", "gdal"},
      {"grass_nulls", "drainsort", {"grass_star.asc", "grass_star_dir.asc"}, dsr("grass_star.asc", "grass_star_dir.asc"),
       0, {" No grid mismatch found!"}, "", "gdal"},
      {"grass_9999", "drainsort", {"grass_9999.asc", "grass_9999_dir.asc"}, dsr("grass_9999.asc", "grass_9999_dir.asc"),
       0, {" No grid mismatch found!"}, "", "grass_nulls"},
      {"raster_upper_case", "drainsort", {"raster_upper.asc", "raster_upper_dir.asc"},
       dsr("raster_upper.asc", "raster_upper_dir.asc"), 0, {" No grid mismatch found!"}, "", "gdal"},
      {"saga", "drainsort", {"saga.asc", "saga_dir.asc"}, dsr("saga.asc", "saga_dir.asc"), 0,
       {" No grid mismatch found!"}, "", "gdal"},
      {"gdal_without_nodata", "drainsort", {"gdal_no_nodata.asc", "gdal_no_nodata_dir.asc"},
       dsr("gdal_no_nodata.asc", "gdal_no_nodata_dir.asc"), 1,
       {" Error in grid header: no keyword on line           6", " --> gdal_no_nodata.asc",
        " A grid header has six lines, each a keyword and its value",
        " GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999), or name the raster itself",
        " Press RETURN to exit"},
       "STOP - Error in ssizgrd()\n"},
      {"gdal_nan_cells", "drainsort", {"gdal_nan_cells.asc", "gdal_nodata_dir.asc"},
       dsr("gdal_nan_cells.asc", "gdal_nodata_dir.asc"), 1,
       {" Elevation grid holds a value that is not a finite number", " --> gdal_nan_cells.asc",
        " Row, Column           1           1",
        " Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the "
        "raster itself",
        " Press RETURN to exit"},
       "STOP Error in subroutine srdgrd1\n"},
      {"gdal_dx_dy", "drainsort", {"gdal_dxdy.asc", "gdal_dxdy_dir.asc"}, dsr("gdal_dxdy.asc", "gdal_dxdy_dir.asc"), 1,
       {" Error in grid header: dx and dy instead of cellsize", " --> gdal_dxdy.asc",
        " Cells nearly square: write the grid with gdal_translate -co FORCE_CELLSIZE=YES",
        " Cells not square: write it with the header north:, south:, east:, west:, rows:, cols:"},
       "STOP - Error in ssizgrd()\n"},
      {"terra_nan", "drainsort", {"terra_nan.asc", "terra_nan_dir.asc"}, dsr("terra_nan.asc", "terra_nan_dir.asc"), 1,
       {" Error in grid header: no-data value that is not a finite number", " --> terra_nan.asc", nd_hint},
       "STOP - Error in ssizgrd()\n"},
      {"truncated", "drainsort", {"truncated.asc", "gdal_nodata_dir.asc"}, dsr("truncated.asc", "gdal_nodata_dir.asc"),
       1,
       {" Grid file ends before its last row", " --> truncated.asc",
        " Rows in the header, rows read          10           5", " Press RETURN to exit"},
       "STOP - Error in ssizgrd()\n"},
      {"loop", "drainsort", {"gdal_nodata.asc", "loop_dir.asc"}, dsr("gdal_nodata.asc", "loop_dir.asc"), 1,
       {" Correcting cell index numbers", " Corrections cannot converge: closed flow loops",
        " Cells on closed flow loops:           2", " First loop passes row, column           7           6"}},
      {"direction_name_mistyped", "drainsort", {"gdal_nodata.asc", "gdal_nodata_dir.asc"},
       dsr("gdal_nodata.asc", "gdal_nodata_drr.asc"), 0,
       {" Flow-direction grid not found", " --> gdal_nodata_drr.asc", " Flow-direction data not available"}},
      {"nullprobe_all_writers", "nullprobe",
       {"gdal_nodata.asc", "grass_star.asc", "raster_upper.asc", "saga.asc", "gdal_dxdy_forced.asc", "terra_9999.asc"},
       np_all, 0,
       {" Testing grass_star.asc", none, " " + std::string(44, '-'), " Testing raster_upper.asc", none,
        " " + std::string(44, '-'), " Testing saga.asc", none}},
      {"nullprobe_terra_nan", "nullprobe", {"gdal_nodata.asc", "terra_nan.asc"},
       "Writers\n2\nGrids\ngdal_nodata.asc\nterra_nan.asc\n", 1,
       {" Error in grid header: no-data value that is not a finite number", " --> terra_nan.asc", nd_hint},
       "STOP -130 in subroutine srdgrd\n"},
  };
}
// clang-format on

// The results a modeller's routing reads, without what only names the grids'
// no-data value (the lists' marker lines): the three lists and the cell-index list.
std::string results(const fs::path& dir) {
  // Joins the four files into one text, each under its name, so a difference also shows which list
  // it is in.
  std::string r;
  for (const char* name : {"DSdsneiList_w.txt", "DSdscelList_w.txt", "DSwfactorList_w.txt", "DScelindxList_w.txt"}) {
    std::istringstream in(read_file(dir / name));
    std::string line, marker;
    r += std::string(name) + ":\n";
    for (bool first = true; std::getline(in, line); first = false) {
      // The third letter tells the files apart: it is c only in DScelindxList_w.txt, which is kept
      // whole. In the other three the first line is taken as the marker.
      if (first && name[2] != 'c') marker = line;
      // Drops the marker line itself and every later line equal to it, since its text depends on
      // the no-data value of the grids. The remaining lines must agree exactly and in order.
      if (!marker.empty() && line == marker) continue;
      r += line + "\n";
    }
  }
  return r;
}

class Writers : public ::testing::TestWithParam<Row> {};

// Copies the row's fixtures into an empty folder, runs the program there and checks status,
// standard error and console. Rows with same_as then run their reference row too and compare the
// result files.
TEST_P(Writers, EndsAsItShould) {
  const Row& row = GetParam();
  TempFolder tmp;
  // A subfolder rather than the temporary folder itself, so that the stream files, named after the
  // run folder and placed beside it, are removed along with everything else.
  const fs::path run = tmp.folder();
  for (const auto& g : row.grids) fs::copy_file(writers / g, run / g);
  // Each program is given its initialization file under a name of its own in the current folder;
  // standard input stays empty.
  write_file(run / (row.program == "drainsort" ? "dsr_in.txt" : "np_in.txt"), row.init);
  const RunResult r = run_program(std::string(BIN_DIR) + "/" + row.program, run, "");
  EXPECT_EQ(r.status, row.status) << r.out;
  EXPECT_EQ(r.err, row.stop);
  std::string want;
  // Joining the lines and searching once proves that they follow each other directly. Separate
  // searches would also pass with other lines between them.
  for (const auto& l : row.lines) want += l + "\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << "console lines not found:\n" << want << "in:\n" << r.out;
  if (row.program == "nullprobe" && row.status == 0) {
    // The grid has 10 x 12 = 120 cells, of which 115 hold data. The size file must give these
    // figures for the whole set of grids together.
    EXPECT_EQ(read_file(run / "NPgrid_size.txt"),
              " imax      nrow      ncol      nwf\n         115          10          12           1\n \n");
  }
  // The reference row is run afresh instead of using results from its own test, so each row can
  // run alone and in any order.
  if (!row.same_as.empty()) {
    static const std::vector<Row> all = rows();
    // The search result is used without a check, so same_as must name a row of the table.
    const Row& base = *std::find_if(all.begin(), all.end(), [&](const Row& x) { return x.name == row.same_as; });
    // A second folder beside the first keeps both sets of results, and its stream files get names
    // of their own as well.
    const fs::path other = tmp.path() / "other";
    fs::create_directories(other);
    for (const auto& g : base.grids) fs::copy_file(writers / g, other / g);
    write_file(other / "dsr_in.txt", base.init);
    // ASSERT stops here if the reference run fails, since comparing with its unfinished results
    // would only mislead.
    ASSERT_EQ(run_program(std::string(BIN_DIR) + "/drainsort", other, "").status, 0);
    EXPECT_EQ(results(run), results(other)) << "results differ from those of " << row.same_as;
  }
}

// Names each test after its row, as in Fixtures/Writers.EndsAsItShould/saga, so that a single case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Fixtures, Writers, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
