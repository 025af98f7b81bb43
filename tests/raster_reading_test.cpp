// The readers on a raster, in-process: every way a grid is read (the sizing
// scan and the reader through one open file, a reader on its own, and the
// one-pass reading of a header and then its rows) gives a raster's cells, cell
// numbers and header exactly as its ASCII export gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "capture.hpp"
#include "drainsort.hpp"
#include "nullprobe.hpp"
#include "rastersniff.hpp"
#include "readers.hpp"

namespace fs = std::filesystem;
using namespace gridio;

namespace {

const std::string rasters = std::string(TEST_DATA_DIR) + "/rasters/";

struct Read {
  GridInfo g;
  std::vector<float> pf, pf1;
  std::vector<int32_t> cel;
};

enum class Way { sized, named, one_pass };

Read read(const std::string& name, Way way) {
  const Report rep = quiet_report();
  const ReaderWording& say = indexing::reader_wording;
  Read r;
  GridFile f;
  std::string n = name;
  if (way == Way::one_pass) {
    open_grid(f, n, say, rep);
    read_grid_header(f, r.g, say, rep);
  } else {
    ssizgrd(f, r.g, n, say, rep);
  }
  const int64_t grd = int64_t(r.g.nrow) * r.g.ncol;
  r.pf.assign(grd, 0);
  r.pf1.assign(grd, 0);
  r.cel.assign(grd, -1);
  const GridArrays a{r.pf, r.pf1, r.cel};
  if (way == Way::sized) srdgrd1(f, grd, r.g, a, say, rep);
  if (way == Way::named) srdgrd1(grd, r.g, a, n, say, rep);
  if (way == Way::one_pass) read_grid_rows(f, grd, r.g, a, say, rep);
  r.pf.resize(r.g.imax);
  return r;
}

TEST(RasterReading, EveryWayGivesTheExportsCells) {
  if (!rasters_supported()) GTEST_SKIP() << "a build without GDAL";
  for (const char* stem : {"f32", "f32_deflate", "i16_scale", "f32_mask", "f32_nan"}) {
    const Read want = read(rasters + stem + ".asc", Way::sized);
    for (Way way : {Way::sized, Way::named, Way::one_pass}) {
      SCOPED_TRACE(std::string(stem) + " way " + std::to_string(static_cast<int>(way)));
      const Read got = read(rasters + stem + ".tif", way);
      EXPECT_EQ(got.g.nrow, want.g.nrow);
      EXPECT_EQ(got.g.ncol, want.g.ncol);
      EXPECT_EQ(got.g.imax, want.g.imax);
      EXPECT_EQ(got.g.nodat, want.g.nodat);
      EXPECT_EQ(got.g.celsiz, want.g.celsiz);
      EXPECT_EQ(got.g.header.param, want.g.header.param);
      EXPECT_TRUE(got.pf1 == want.pf1);
      EXPECT_TRUE(got.pf == want.pf);
      EXPECT_TRUE(got.cel == want.cel);
      ASSERT_TRUE(got.g.raster);
      EXPECT_FALSE(want.g.raster);
    }
  }
}

}  // namespace
