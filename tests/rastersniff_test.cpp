// Telling a raster from an ASCII grid by the file's first bytes, and the
// names of results beside a raster.
#include <gtest/gtest.h>

#include <string>

#include "rastersniff.hpp"
#include "run_program.hpp"

using namespace testing_support;

namespace {

using namespace std::string_literals;

struct Start {
  std::string bytes;
  bool ascii, signature;
};

TEST(RasterSniff, FirstBytesTellAsciiGridsFromRasters) {
  const Start table[] = {
      {"ncols        4\nnrows 3\n", true, false},
      {"\xEF\xBB\xBFNCOLS 4\r\n", true, false},        // a byte-order mark, upper case
      {"\n\n  \tnorth: 30\nsouth: 0\n", true, false},  // GRASS, after blank lines
      {"XLLCENTER,100\n", true, false},                // a corner line first
      {"nodata_value -9999\n", true, false},
      {"ncolumns 4\n", false, false},  // no keyword of the readers
      {"", false, false},
      {"<VRTDataset rasterXSize=\"2\">", false, false},            // a raster without a signature
      {"II*\0\x08\0\0\0"s, false, true},                           // TIFF, little-endian
      {"MM\0*"s, false, true},                                     // TIFF, big-endian
      {"II+\0\x08\0\0\0"s, false, true},                           // BigTIFF
      {"EHFA_HEADER_TAG\0"s, false, true},                         // ERDAS Imagine
      {"CDF\x01"s, false, true},                                   // netCDF classic
      {"CDF\x02"s, false, true},                                   // netCDF, 64-bit offsets
      {"\x89HDF\r\n\x1a\n"s, false, true},                         // HDF5, netCDF-4
      {std::string(512, ' ') + "\x89HDF\r\n\x1a\n", false, true},  // HDF5 after a user block
      {"II*\nnot a raster", false, false},
  };
  TempFolder tmp;
  int k = 0;
  for (const Start& s : table) {
    ++k;
    const std::string name = tmp.path().string() + "/start" + std::to_string(k);
    write_file(name, s.bytes);
    EXPECT_EQ(gridio::starts_as_ascii_grid(name), s.ascii) << k;
    EXPECT_EQ(gridio::has_raster_signature(name), s.signature) << k;
    EXPECT_EQ(gridio::taken_for_raster(name), gridio::rasters_supported() && !s.ascii) << k;
  }
  EXPECT_FALSE(gridio::taken_for_raster(tmp.path().string()));  // a folder
  EXPECT_FALSE(gridio::taken_for_raster("/vsicurl/http://localhost/x.tif"));
}

TEST(RasterSniff, ResultsBesideARasterAreNamedForWhatTheyHold) {
  TempFolder tmp;
  const std::string grid = (tmp.path() / "slope.txt").string();
  const std::string raster = (tmp.path() / "slope.tif").string();
  const std::string bare = (tmp.path() / "slope").string();
  write_file(grid, "ncols 1\n");
  write_file(raster, "II*\0"s);
  write_file(bare, "II*\0"s);
  EXPECT_EQ(gridio::result_base(grid, false), "slope.txt");
  EXPECT_EQ(gridio::result_base(grid, true), "slope.tif");
  if (gridio::rasters_supported()) {
    EXPECT_EQ(gridio::result_base(raster, false), "slope.asc");
    EXPECT_EQ(gridio::result_base(bare, false), "slope.asc");
  } else {
    EXPECT_EQ(gridio::result_base(raster, false), "slope.tif");  // every file an ASCII grid
  }
  EXPECT_EQ(gridio::result_base(raster, true), "slope.tif");
}

}  // namespace
