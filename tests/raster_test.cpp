// Rasters as modellers have them (tests/data/rasters; its README gives the
// command that made each): a run on a raster gives results, .prj files
// included, byte for byte those of a run on the raster's gdal_translate -of
// AAIGrid export; rasters that are no north-up grid of square cells, or that
// do not lie on one another, are refused with their message; nothing leaves
// the machine, whatever a VRT names; and --grids-as-geotiff writes the cells
// of the text grids, which GDAL reads back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#if TERRAIN_WITH_GDAL
#include <gdal.h>
#include <ogr_srs_api.h>
#endif

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The test data stay as they are: input files are copied from here into a temporary folder before
// a program runs on them. The code opens files in place here just to read them, as for the
// upsampling and for the .prj that a GeoTIFF's reference is compared with.
const fs::path rasters = fs::path(TEST_DATA_DIR) / "rasters";
const std::string drainsort = std::string(BIN_DIR) + "/drainsort";
const std::string nullprobe = std::string(BIN_DIR) + "/nullprobe";
const std::string drainprep = std::string(BIN_DIR) + "/drainprep";

// A drainsort initialization file: every result, scheme 1, exponent 1.
std::string dsr(const std::string& dem, const std::string& dir) {
  // Grid names stand on lines of their own and are resolved in the run's folder, so a bare file
  // name is enough. The suffix r in the last line is why the tests look for results such as
  // DSdscelGrid_r.txt.
  return "Run title\nRasters\nScheme\n1\nExponent, maxiter\n1.0 1000\nElevation grid\n" + dem + "\nDirection grid\n" +
         dir + "\nFlag 1\nT\nFlag 2\nT\nFlag 3\nT\nFlag 4\nT\nFlag 5\nT\nFlag 6, threshold\nT F\nSuffix\nr\n";
}

// The count line is taken from the list itself, so it cannot disagree with the names that follow.
// The first name is the reference grid, and the later ones are tested against it. Callers exist
// just in the build with GDAL, hence the attribute.
[[maybe_unused]] std::string np(const std::vector<std::string>& grids) {
  std::string s = "Rasters\n" + std::to_string(grids.size()) + "\nGrids\n";
  for (const std::string& g : grids) s += g + "\n";
  return s;
}

// Copies land directly in `dir`, which must exist. A name that is not in the data folder makes
// copy_file throw, and the test fails there rather than in a run that lacks its input.
void copy_in(const fs::path& dir, const std::vector<std::string>& files) {
  for (const std::string& f : files) fs::copy_file(rasters / f, dir / f, fs::copy_options::overwrite_existing);
}

// The files of a folder whose names begin with `prefix`, with their bytes.
[[maybe_unused]] std::map<std::string, std::string> results(const fs::path& dir, const std::string& prefix) {
  // A map keyed by file name lets two folders be compared name by name, whatever order the
  // directory iterator gives. An empty prefix matches every name, which the refusal tests use to
  // take a picture of a whole run folder.
  std::map<std::string, std::string> r;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // rfind with position 0 can match at the start of the name and nowhere else, so it is a prefix
    // test. Folders are left out: a directory called DScelindxGrid_r.tif does not count as a
    // result.
    if (n.rfind(prefix, 0) == 0 && e.is_regular_file()) r[n] = read_file(e.path());
  }
  return r;
}

// Left behind by a run: a temporary of the result set, or a side file GDAL
// would write beside an input.
[[maybe_unused]] std::vector<std::string> strays(const fs::path& dir) {
  // The search goes into subfolders too, unlike that of results(). A name that begins with a dot
  // counts as a temporary, and one such as f32.tif.aux.xml as a side file.
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.' || n.find(".aux.xml") != std::string::npos) r.push_back(n);
  }
  return r;
}

// The lines are joined into one block before the search, so they must stand in the output one
// directly after the other and in this order. For {" A", " B"} the text sought is " A\n B\n"; a
// line printed between the two makes the check fail. The last newline also keeps a longer final
// line from matching.
void expect_lines(const std::string& out, const std::vector<std::string>& lines) {
  std::string want;
  for (const std::string& l : lines) want += l + "\n";
  EXPECT_NE(out.find(want), std::string::npos) << "wanted:\n" << want << "got:\n" << out;
}

#if TERRAIN_WITH_GDAL

// ------------------------------------------------------------------------
// Runs on rasters, equal to runs on their exports.

struct Baseline {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
  // no spaces or dots.
  std::string name;
  // Order matters: element 0 is named in the initialization file as the elevation grid and element
  // 1 as the direction grid. What follows is copied beside them and not named there, such as
  // envi.hdr for envi.dat.
  std::vector<std::string> raster;  // the DEM, the direction grid, their side files
  // Given apart from the raster's name because the two can differ: the export of ehdr.bil has the
  // stem ehdr_bil.
  std::string dem_asc, dir_asc;     // the baselines' stems (X.asc, X.prj)
  // Left empty, the log is not searched. The default lets most rows of the table leave the field
  // out.
  std::string log_line = "";        // a line the raster run's log must hold
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Baseline& b, std::ostream* os) { *os << b.name; }

// The instantiated suite is called Rasters/RasterRuns, so the plain TEST(RasterRuns, ...) cases
// further down, which use GoogleTest's default fixture, belong to a suite of another name and do
// not clash with this class.
class RasterRuns : public testing::TestWithParam<Baseline> {};

// Two folders get the same initialization file but for the grid names. One run reads the rasters,
// the other their ASCII exports, and the result files are then compared as bytes. The .prj files
// are among them, so the spatial reference taken from the raster must come out as the export's
// text does.
TEST_P(RasterRuns, EqualTheirAsciiBaselines) {
  const Baseline& b = GetParam();
  TempFolder tmp;
  const fs::path r = tmp.folder("raster"), a = tmp.folder("ascii");
  copy_in(r, b.raster);
  for (const std::string& stem : {b.dem_asc, b.dir_asc}) copy_in(a, {stem + ".asc", stem + ".prj"});
  write_file(r / "dsr_in.txt", dsr(b.raster[0], b.raster[1]));
  write_file(a / "dsr_in.txt", dsr(b.dem_asc + ".asc", b.dir_asc + ".asc"));
  const RunOptions acc{{"--accumulation", "dsr_in.txt"}};
  const RunResult rr = run_program(drainsort, r, "", acc);
  const RunResult ra = run_program(drainsort, a, "", acc);
  // The ASCII run is checked first: if it fails there is no baseline, and whatever the raster run
  // did says nothing.
  ASSERT_EQ(ra.status, 0) << ra.out;
  ASSERT_EQ(rr.status, 0) << rr.out << rr.err;
  EXPECT_EQ(rr.err, "");
  EXPECT_NE(rr.out.find(" No grid mismatch found!\n"), std::string::npos) << rr.out;
  const auto want = results(a, "DS"), got = results(r, "DS");
  // The ten are five grids (DSdscelGrid_r, DScelindxGrid_r, DSflodirGrid_r, DSridge_crest_r,
  // DSaccumGrid_r), four lists and DSgrid_size.txt. With a .prj for each grid that makes 15. The
  // fixed number guards against two folders that agree because both lack the same results.
  EXPECT_EQ(want.size(), 15u);  // 10 results and the 5 grids' .prj
  // Equal sizes, together with the lookup of each wanted name below, mean that the two sets of
  // names are the same. The ASSERT on count() also keeps at() from throwing on a missing name.
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(got.count(name)) << name;
    // The bytes are compared inside EXPECT_TRUE, so a failure reports the file's name and not two
    // whole files.
    EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
  }
  // The index [0] is evaluated just when the check has failed, as GoogleTest builds the message in
  // that branch alone. With no strays the vector is empty and the expression is not reached.
  EXPECT_TRUE(strays(r).empty()) << strays(r)[0];
  if (!b.log_line.empty()) {
    // The newline is part of what is sought, so the log line has to end where `log_line` ends. "
    // Bands           2" would not be satisfied by a count of 20.
    EXPECT_NE(read_file(r / "DrainsortLog.txt").find(b.log_line + "\n"), std::string::npos);
  }
}

// Each row pairs a raster with the export it must equal, varying one thing at a time: cell type,
// no-data marking, scaling, storage layout or file format. A new row needs its raster, its side
// files and both exports with their .prj in the data folder. The lambda at the end names the tests
// after the rows, so two rows may not share a name.
INSTANTIATE_TEST_SUITE_P(
    Rasters, RasterRuns,
    testing::Values(
        Baseline{"f32", {"f32.tif", "dir_i32.tif"}, "f32", "dir_i32"},
        Baseline{"nan_nodata", {"f32_nan.tif", "dir_i32.tif"}, "f32_nan", "dir_i32"},
        Baseline{"f64", {"f64.tif", "dir_i32.tif"}, "f64", "dir_i32"},
        Baseline{"i16", {"i16.tif", "dir_i32.tif"}, "i16", "dir_i32"},
        Baseline{"i16_scale",
                 {"i16_scale.tif", "dir_i32.tif"},
                 "i16_scale",
                 "dir_i32",
                 " Scale, offset  0.10000000000000001        0.0000000000000000E+000"},
        Baseline{"byte_directions_255", {"f32.tif", "dir_byte.tif"}, "f32", "dir_byte"},
        Baseline{"u16_without_nodata", {"u16.tif", "dir_u16.tif"}, "u16", "dir_u16"},
        Baseline{"mask", {"f32_mask.tif", "dir_i32.tif"}, "f32_mask", "dir_i32"},
        Baseline{"deflate_tiled", {"f32_deflate.tif", "dir_i32.tif"}, "f32_deflate", "dir_i32"},
        Baseline{"several_bands_alpha", {"multiband.tif", "dir_i32.tif"}, "multiband", "dir_i32", " Bands           2"},
        Baseline{"cog", {"cog.tif", "dir_i32.tif"}, "cog", "dir_i32"},
        Baseline{"bigtiff", {"bigtiff.tif", "dir_i32.tif"}, "bigtiff", "dir_i32"},
        Baseline{"erdas_imagine", {"hfa.img", "dir_i32.tif"}, "hfa", "dir_i32"},
        Baseline{"envi", {"envi.dat", "dir_i32.tif", "envi.hdr"}, "envi", "dir_i32"},
        Baseline{"ehdr", {"ehdr.bil", "dir_i32.tif", "ehdr.hdr", "ehdr.prj"}, "ehdr_bil", "dir_i32"},
        Baseline{"saga", {"saga.sdat", "dir_i32.tif", "saga.sgrd", "saga.prj"}, "saga_sdat", "dir_i32"},
        Baseline{"netcdf", {"netcdf.nc", "dir_i32.tif"}, "netcdf", "dir_i32"},
        Baseline{"vrt_of_local_file", {"vrt.vrt", "dir_i32.tif", "f32.tif"}, "vrt", "dir_i32"},
        // A raster DEM with an ASCII direction grid.
        Baseline{"ascii_directions", {"f32.tif", "dir_i32.asc", "dir_i32.prj"}, "f32", "dir_i32"}),
    [](const testing::TestParamInfo<Baseline>& i) { return i.param.name; });

// Rasters large enough to be read in parts on several threads (uncompressed)
// or decoded once and moved into the work array (both): the DEM and the
// directions upsampled 32 times (nearest cell), written by GDAL as stripped
// and as DEFLATE-tiled GeoTIFF and exported as ASCII grids, here.
TEST(RasterRuns, LargeRastersEqualTheirExports) {
  // This test calls GDAL itself, apart from the programs it runs, so the drivers have to be
  // registered in this process before the first GDALOpen.
  GDALAllRegister();
  TempFolder tmp;
  const fs::path r = tmp.folder("raster"), a = tmp.folder("ascii");
  const int k = 16, nx = 32 * k, ny = 40 * k;  // 327680 cells, 0.625 m cells
  // Writes one enlarged GeoTIFF and its ASCII export from one small raster. It returns nothing
  // because the ASSERT macros inside need a function of type void.
  auto upsample = [&](const char* from, GDALDataType type, const char* const* options, const fs::path& to,
                      const fs::path& asc) {
    GDALDatasetH src = GDALOpen((rasters / from).c_str(), GA_ReadOnly);
    ASSERT_NE(src, nullptr);
    std::vector<double> cells(std::size_t(nx) * ny);
    // The window is 32 by 40 cells and the buffer 512 by 640, so GDALRasterIO resamples while it
    // reads, by default with the nearest cell. Each source cell fills a block of 16 by 16. An
    // averaging method would give direction codes that the source does not hold.
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(src, 1), GF_Read, 0, 0, 32, 40, cells.data(), nx, ny, GDT_Float64, 0, 0),
              CE_None);  // nearest cell
    // GDAL's C interface takes the options as char**, hence the cast. The list must end with a
    // null pointer, as both option arrays below do.
    GDALDatasetH dst =
        GDALCreate(GDALGetDriverByName("GTiff"), to.c_str(), nx, ny, 1, type, const_cast<char**>(options));
    ASSERT_NE(dst, nullptr);
    // The corner stays at 100, 670 and the cell shrinks with k, so the ground covered is that of
    // the small raster: 512 cells of 0.625 are 320, as are 32 cells of 10.
    double gt[6] = {100, 10.0 / k, 0, 670, 0, -10.0 / k};
    GDALSetGeoTransform(dst, gt);
    GDALSetSpatialRef(dst, GDALGetSpatialRef(src));
    // The cells were copied as plain numbers, -9999 among them, and a new file has no no-data
    // value until one is set. Without this line those cells would count as elevations.
    GDALSetRasterNoDataValue(GDALGetRasterBand(dst, 1), -9999);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dst, 1), GF_Write, 0, 0, nx, ny, cells.data(), nx, ny, GDT_Float64, 0, 0),
              CE_None);
    // The export is made from the enlarged GeoTIFF, not from the source, so that both runs start
    // from the same cells.
    GDALDatasetH ascii =
        GDALCreateCopy(GDALGetDriverByName("AAIGrid"), asc.c_str(), dst, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(ascii, nullptr);
    // Closing writes out what GDAL still holds in memory. The programs read these files later, so
    // the datasets must be closed before the lambda ends.
    GDALClose(ascii);
    GDALClose(dst);
    GDALClose(src);
  };
  // With no options the GTiff driver writes uncompressed strips.
  const char* const stripped[] = {nullptr};
  const char* const tiled[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
  upsample("f32.tif", GDT_Float32, stripped, r / "dem.tif", a / "dem.asc");
  upsample("dir_i32.tif", GDT_Int32, stripped, r / "dir.tif", a / "dir.asc");
  // The tiled pair holds the same cells as the stripped one, so no second baseline run is needed.
  // Its exports go to the top of the temporary folder, where neither run looks.
  upsample("f32.tif", GDT_Float32, tiled, r / "dem_d.tif", tmp.path() / "dem_d.asc");
  upsample("dir_i32.tif", GDT_Int32, tiled, r / "dir_d.tif", tmp.path() / "dir_d.asc");
  // The extension of a name such as dem.asc.aux.xml is .xml, which is what the loop goes by. The
  // runs then start with the grids and their .prj files alone.
  for (const fs::path& d : {r, a})
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".xml") fs::remove(e.path());  // GDAL's own side files
  write_file(a / "dsr_in.txt", dsr("dem.asc", "dir.asc"));
  const RunResult ra = run_program(drainsort, a, "");
  ASSERT_EQ(ra.status, 0) << ra.out;
  const auto want = results(a, "DS");
  // Both raster pairs are held against the one ASCII baseline, so the storage layout must leave no
  // trace in the results.
  for (const auto& [dem, dir] : {std::pair{"dem.tif", "dir.tif"}, {"dem_d.tif", "dir_d.tif"}}) {
    SCOPED_TRACE(dem);
    // Both passes use the same folder. Results left by the first pass could satisfy the comparison
    // in the second even if that run wrote nothing, so they are removed first.
    for (const auto& e : fs::directory_iterator(r))
      if (e.path().filename().string().rfind("DS", 0) == 0) fs::remove(e.path());
    write_file(r / "dsr_in.txt", dsr(dem, dir));
    const RunResult rr = run_program(drainsort, r, "");
    ASSERT_EQ(rr.status, 0) << rr.out;
    const auto got = results(r, "DS");
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
    }
  }
}

// A direction grid within a tenth of a cell of the DEM's cells lies on them.
TEST(RasterRuns, ShiftWithinATenthOfACellIsTheSameGrid) {
  // The VRT shows dir_i32.tif with its corner at 100.5, 669.5 instead of 100, 670. That is a shift
  // of 0.5 on cells of 10, or 0.05 of a cell, which is below the limit of 0.1. It also gives no
  // spatial reference, and the run must still succeed.
  TempFolder tmp;
  const fs::path r = tmp.folder("raster");
  copy_in(r, {"f32.tif", "dir_i32.tif"});
  write_file(r / "dir.vrt",
             "<VRTDataset rasterXSize=\"32\" rasterYSize=\"40\">\n"
             "  <GeoTransform>100.5, 10, 0, 669.5, 0, -10</GeoTransform>\n"
             "  <VRTRasterBand dataType=\"Int32\" band=\"1\"><NoDataValue>-9999</NoDataValue>\n"
             "    <SimpleSource><SourceFilename "
             "relativeToVRT=\"1\">dir_i32.tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n"
             "  </VRTRasterBand>\n</VRTDataset>\n");
  write_file(r / "dsr_in.txt", dsr("f32.tif", "dir.vrt"));
  const RunResult rr = run_program(drainsort, r, "");
  EXPECT_EQ(rr.status, 0) << rr.out;
}

// ------------------------------------------------------------------------
// Nullprobe: a list of ASCII grids and rasters, against the same list of ASCII
// exports. The logs differ only in the names given.

std::string with_names(std::string s, const std::vector<std::pair<std::string, std::string>>& names) {
  // Replaces every occurrence of each `from`, starting again from the front after each change. The
  // replacement must therefore not contain the text it replaces, or the inner loop would not end;
  // f32.tif to f32.asc is fine. The names swapped here have equal lengths, so columns in the text
  // do not move.
  for (const auto& [from, to] : names)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

// The list has an ASCII grid between the rasters, so a run must switch between the two kinds of
// reader and still print, log and save what the all-ASCII run does.
TEST(RasterNullprobe, ListMixingAsciiAndRastersEqualsItsExports) {
  TempFolder tmp;
  const fs::path r = tmp.folder("raster"), a = tmp.folder("ascii");
  copy_in(r, {"f32.tif", "f32_deflate.tif", "dir_i32.asc", "dir_i32.prj", "f32_full.tif", "dir_shifted.tif"});
  copy_in(a, {"f32.asc", "f32.prj", "f32_deflate.asc", "f32_deflate.prj", "dir_i32.asc", "dir_i32.prj", "f32_full.asc",
              "f32_full.prj"});
  write_file(r / "np_in.txt", np({"f32.tif", "f32_deflate.tif", "dir_i32.asc", "f32_full.tif"}));
  write_file(a / "np_in.txt", np({"f32.asc", "f32_deflate.asc", "dir_i32.asc", "f32_full.asc"}));
  const RunOptions mis{{"--mismatch-grids", "np_in.txt"}};
  const RunResult rr = run_program(nullprobe, r, "", mis);
  const RunResult ra = run_program(nullprobe, a, "", mis);
  ASSERT_EQ(ra.status, 0) << ra.out;
  ASSERT_EQ(rr.status, 0) << rr.out;
  const std::vector<std::pair<std::string, std::string>> names{
      {"f32.tif", "f32.asc"}, {"f32_deflate.tif", "f32_deflate.asc"}, {"f32_full.tif", "f32_full.asc"}};
  // The rewriting goes one way, raster names to ASCII names, and the whole console output is
  // compared, not a few lines of it.
  EXPECT_EQ(with_names(rr.out, names), ra.out);
  EXPECT_EQ(with_names(mask_clock(read_file(r / "NullprobeLog.txt")), names),
            mask_clock(read_file(a / "NullprobeLog.txt")));
  // Beside a raster tested grid: NP and NPmis_ + its stem + .asc, with the .prj
  // of the raster's spatial reference.
  const auto want = results(a, "NP"), got = results(r, "NP");
  // The four are NPf32_full.asc and NPmis_f32_full.asc, each with its .prj. The other two tested
  // grids, f32_deflate and dir_i32, leave no result file.
  EXPECT_EQ(want.size(), 4u);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
  }
  EXPECT_TRUE(fs::exists(r / "NPf32_full.asc") && fs::exists(r / "NPmis_f32_full.prj"));
  EXPECT_TRUE(strays(r).empty());
}

// Rasters that do not lie on the reference grid are skipped with the shape
// line, the log saying why.
TEST(RasterNullprobe, RastersNotOnTheReferenceAreSkipped) {
  // A tested grid that does not fit is no error for nullprobe: the run goes on and ends with
  // status 0. The two unfit rasters stand in the middle of the list, so the last one shows that
  // the grids after a skipped one are still tested.
  TempFolder tmp;
  const fs::path r = tmp.folder();
  copy_in(r, {"f32.tif", "dir_shifted.tif", "dir_utm34.tif", "f32_deflate.tif"});
  write_file(r / "np_in.txt", np({"f32.tif", "dir_shifted.tif", "dir_utm34.tif", "f32_deflate.tif"}));
  const RunResult rr = run_program(nullprobe, r, "");
  ASSERT_EQ(rr.status, 0) << rr.out;
  // The block has no gap between a grid's name and the shape line, so the reason for the skip must
  // not appear on the console. It is looked for in the log below.
  expect_lines(rr.out, {" Testing dir_shifted.tif", " Grid shape or size mismatch, skipping comparison of nodata cells",
                        " Testing dir_utm34.tif", " Grid shape or size mismatch, skipping comparison of nodata cells",
                        " Testing f32_deflate.tif"});
  const std::string log = read_file(r / "NullprobeLog.txt");
  // Each reason has to stand directly before a shape line. Searching for the two pairs separately
  // ties the shift and the other reference to their own skip, without fixing what the log holds in
  // between.
  expect_lines(log, {" Origin or cell size differs from the reference grid's by a tenth of a cell or more",
                     " Grid shape or size mismatch, skipping comparison of nodata cells"});
  expect_lines(log, {" Spatial reference differs from the reference grid's",
                     " Grid shape or size mismatch, skipping comparison of nodata cells"});
  EXPECT_FALSE(fs::exists(r / "NPgrid_size.txt"));
}

// ------------------------------------------------------------------------
// Refusals, each with its lines and its end.

struct Refusal {
  // Used as the test's name, with the same limits as the name of a Baseline.
  std::string name;
  // "drainsort" selects that program, and any other text selects nullprobe.
  std::string program;
  // Copied before the texts in `written` are saved, so a written VRT can name one of these files
  // as its source.
  std::vector<std::string> files;              // copied into the run folder
  std::map<std::string, std::string> written;  // files the test writes there
  // The whole text of init.txt, built with dsr() or np() to suit `program`.
  std::string init;
  // Checked with expect_lines, so they must be neighbours in the output, in this order. Output
  // before and after them is left free.
  std::vector<std::string> lines;  // console lines, one after the other
  // Compared for equality: an empty string demands that the run writes nothing at all to standard
  // error.
  std::string err;                 // standard error, whole
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RasterRefusals : public testing::TestWithParam<Refusal> {};

// A refused run must do four things: end with status 1, print its lines, keep GDAL's own messages
// out of the output, and leave the folder's inputs unchanged and without side files beside them.
TEST_P(RasterRefusals, EndWithTheirMessage) {
  const Refusal& c = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  copy_in(dir, c.files);
  for (const auto& [name, text] : c.written) write_file(dir / name, text);
  write_file(dir / "init.txt", c.init);
  // Taken after init.txt is written and before the run, so the picture holds every input and
  // nothing of the run's own.
  const auto before = results(dir, "");
  const RunResult res = run_program(c.program == "drainsort" ? drainsort : nullprobe, dir, "", {{"init.txt"}});
  EXPECT_EQ(res.status, 1) << res.out;
  expect_lines(res.out, c.lines);
  EXPECT_EQ(res.err, c.err);
  // No line of GDAL's own, and every input as it was.
  EXPECT_EQ(res.out.find("ERROR"), std::string::npos) << res.out;
  // Just the files of the earlier picture are compared. The run may add files, such as its log,
  // without failing here.
  for (const auto& [name, bytes] : before) EXPECT_TRUE(read_file(dir / name) == bytes) << name;
  EXPECT_TRUE(strays(dir).empty());
}

// The size, place and reference match those of f32.tif, so a VRT built on this head passes the
// checks on the grid's position. A refusal then comes from its band.
const std::string vrt_head =
    "<VRTDataset rasterXSize=\"32\" rasterYSize=\"40\">\n"
    "  <SRS>EPSG:32633</SRS><GeoTransform>100, 10, 0, 670, 0, -10</GeoTransform>\n";
// `inside` goes into the XML as it is, so the caller must escape it; a quotation mark in a source
// name has to be written as &quot;.
std::string vrt_band(const std::string& type, const std::string& inside) {
  return vrt_head + "  <VRTRasterBand dataType=\"" + type + "\" band=\"1\">" + inside +
         "</VRTRasterBand>\n</VRTDataset>\n";
}

// In the rows for drainsort, an elevation raster refused while it is read leaves the STOP line of
// ssizgrd() on standard error. The rows where the direction grid is refused expect an empty one.
// In codes_not_whole the ratio 0.3 turns a code of 8 into 2.4, while NODATA keeps the -9999 cells
// out of the scaling. In directions_of_another_size the VRT declares 31 columns over the same
// file, against the 32 of the elevation grid.
INSTANTIATE_TEST_SUITE_P(
    Rasters, RasterRefusals,
    testing::Values(
        Refusal{"rotated",
                "drainsort",
                {"rotated.tif", "dir_i32.tif"},
                {},
                dsr("rotated.tif", "dir_i32.tif"),
                {" Error in raster: not a north-up grid (rotated, sheared or south-up)", " --> rotated.tif",
                 " Warp it to a north-up grid first (gdalwarp in.tif north_up.tif)"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"cells_not_square",
                "drainsort",
                {"nonsquare.tif", "dir_i32.tif"},
                {},
                dsr("nonsquare.tif", "dir_i32.tif"),
                {" Error in raster: cells that are not square", " --> nonsquare.tif",
                 " Cell width, height   10.000000000000000        5.0000000000000000     ",
                 " Resample it to square cells first (gdalwarp -tr size size in.tif square.tif)"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"no_geotransform",
                "drainsort",
                {"nogeo.tif", "dir_i32.tif"},
                {},
                dsr("nogeo.tif", "dir_i32.tif"),
                {" Error in raster: no geotransform", " --> nogeo.tif",
                 " Give it its place first (gdal_translate -a_ullr ulx uly lrx lry in.tif placed.tif)"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"no_band",
                "drainsort",
                {"two_variables.nc", "dir_i32.tif"},
                {},
                dsr("two_variables.nc", "dir_i32.tif"),
                {" Error in raster: no band of values", " --> two_variables.nc",
                 " Write the grid's band to a file of its own first (gdalinfo lists subdatasets; gdal_translate)"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"truncated",
                "drainsort",
                {"truncated.tif", "dir_i32.tif"},
                {},
                dsr("truncated.tif", "dir_i32.tif"),
                {" Error reading raster file, row           1", " --> truncated.tif",
                 " Check that the file is whole and that every file it names is here"},
                "STOP - Error in ssizgrd()\n"},
        // Without a no-data value of its own the grid's is -9999, which no
        // data cell may hold.
        Refusal{"data_cell_of_minus_9999",
                "drainsort",
                {"f32.tif", "dir_i32.tif"},
                {{"nodata_gone.vrt", vrt_band("Float32",
                                              "<SimpleSource><SourceFilename relativeToVRT=\"1\">f32.tif"
                                              "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>")}},
                dsr("nodata_gone.vrt", "dir_i32.tif"),
                {" Raster data cell equal to the grid's no-data value", " --> nodata_gone.vrt",
                 " Row, column           1           1",
                 " Give the raster a no-data value no data cell holds (gdal_translate -a_nodata)"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"codes_not_whole",
                "drainsort",
                {"f32.tif", "dir_i32.tif"},
                {{"half.vrt", vrt_band("Float32",
                                       "<NoDataValue>-9999</NoDataValue><ComplexSource><SourceFilename "
                                       "relativeToVRT=\"1\">dir_i32.tif</SourceFilename><SourceBand>1</SourceBand>"
                                       "<ScaleRatio>0.3</ScaleRatio><NODATA>-9999</NODATA></ComplexSource>")}},
                dsr("f32.tif", "half.vrt"),
                {" Direction raster holds a code that is not a whole number", " --> half.vrt",
                 " Row, column           1           4"},
                ""},
        Refusal{"directions_shifted",
                "drainsort",
                {"f32.tif", "dir_shifted.tif"},
                {},
                dsr("f32.tif", "dir_shifted.tif"),
                {" Elevation grid and direction grid do not lie on one another", " --> f32.tif", " --> dir_shifted.tif",
                 " Origin or cell size differs by a tenth of a cell or more",
                 " Warp the direction grid onto the elevation grid first (gdalwarp -te, -tr, -t_srs)"},
                ""},
        Refusal{"directions_in_another_reference",
                "drainsort",
                {"f32.tif", "dir_utm34.tif"},
                {},
                dsr("f32.tif", "dir_utm34.tif"),
                {" Elevation grid and direction grid do not lie on one another", " --> f32.tif", " --> dir_utm34.tif",
                 " Spatial references differ"},
                ""},
        Refusal{"directions_of_another_size",
                "drainsort",
                {"f32.tif", "dir_i32.tif"},
                {{"small.vrt",
                  "<VRTDataset rasterXSize=\"31\" rasterYSize=\"40\">\n  <SRS>EPSG:32633</SRS>"
                  "<GeoTransform>100, 10, 0, 670, 0, -10</GeoTransform>\n  <VRTRasterBand dataType=\"Int32\" "
                  "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"1\">dir_i32.tif</SourceFilename>"
                  "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>\n</VRTDataset>\n"}},
                dsr("f32.tif", "small.vrt"),
                {" Elevation grid and direction grid do not lie on one another", " --> f32.tif", " --> small.vrt",
                 " Elevation grid rows, columns          40          32",
                 " Direction grid rows, columns          40          31"},
                ""},
        // A file that is neither an ASCII grid nor a raster GDAL opens gets
        // the ASCII reader's error as before, and not a word from GDAL.
        Refusal{"neither_grid_nor_raster",
                "drainsort",
                {"dir_i32.tif"},
                {{"junk.tif", "II*\nnot a raster\n"}},
                dsr("junk.tif", "dir_i32.tif"),
                {" Error reading grid file, line ", " --> junk.tif           1"},
                "STOP - Error in ssizgrd()\n"},
        Refusal{"tested_raster_truncated",
                "nullprobe",
                {"f32.tif", "truncated.tif"},
                {},
                np({"f32.tif", "truncated.tif"}),
                {" Error reading raster file, row           1", " --> truncated.tif"},
                "STOP -130 in subroutine srdgrd\n"}),
    [](const testing::TestParamInfo<Refusal>& i) { return i.param.name; });

// ------------------------------------------------------------------------
// Nothing leaves the machine: a VRT whose sources are URLs, in every form GDAL
// knows, on a local port where a listener counts every connection.

class Listener {
 public:
  // Opens the socket, learns its port and then starts the thread. The thread comes last because it
  // uses fd_, and because port() is to be valid as soon as the constructor returns.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound to the loopback address, so no other machine can connect and disturb the count. The
    // port is left at 0, which makes the system choose a free one.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    // The port chosen by bind() is known just to the system, so it is asked for here. It comes in
    // network byte order and ntohs turns it round.
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The wait ends after 50 ms even if nobody connects, so the loop sees stop_ soon after it
        // is set. A plain accept() would block, and the destructor's join() with it.
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Counted before the reply is sent, so a client that has its answer is already in the
        // count.
        ++connections_;
        // An answer lets a client that did connect finish at once, without waiting for a timeout.
        // The length sent leaves out the array's closing null byte.
        const char reply[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        (void)!write(c, reply, sizeof reply - 1);
        close(c);
      }
    });
  }
  // The order is needed: the flag ends the loop, join() waits until the thread no longer uses the
  // socket, and then the descriptor is closed. Destroying a std::thread that was not joined would
  // end the whole test program.
  ~Listener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the listener's, as connections_ is the other way
  // round; hence both are atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The test makes one connection itself, then runs drainsort on VRTs that name URLs on the
// listener's port. If the count is still one at the end, no run has connected. Each run must also
// fail in the ordinary way, with the message for a source that cannot be read.
TEST(RasterNetwork, NothingLeavesTheMachine) {
  Listener listener;
  const std::string host = "127.0.0.1:" + std::to_string(listener.port());
  {  // the listener counts what reaches it
    // Without this trial connection a count of zero would prove nothing, as a listener that does
    // not work gives it too.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(listener.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
    // The listener counts on its own thread, a little after connect() returns. The loop gives it
    // up to 100 waits of 10 ms, about a second, and leaves as soon as the count moves.
    for (int k = 0; k < 100 && listener.connections() == 0; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(listener.connections(), 1);
  }
  // Were /vsis3/ open, it would go to the listener.
  setenv("AWS_S3_ENDPOINT", host.c_str(), 1);
  // The endpoint speaks plain HTTP, so HTTPS is turned off, and requests need no credentials.
  // Without virtual hosting the bucket goes into the path and not in front of the host name, where
  // bucket.127.0.0.1 would lead nowhere.
  setenv("AWS_HTTPS", "NO", 1);
  setenv("AWS_NO_SIGN_REQUEST", "YES", 1);
  setenv("AWS_VIRTUAL_HOSTING", "FALSE", 1);
  const std::vector<std::string> sources{"/vsicurl/http://" + host + "/a.tif",
                                         "http://" + host + "/b.tif",
                                         "NETCDF:&quot;http://" + host + "/c.nc&quot;:z",
                                         "/vsizip//vsicurl/http://" + host + "/d.zip/e.tif",
                                         "WMS:http://" + host + "/wms",
                                         "/vsis3/bucket/f.tif",
                                         "/vsicurl_streaming/http://" + host + "/g.tif",
                                         "vrt:///vsicurl/http://" + host + "/h.tif"};
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    TempFolder tmp;
    const fs::path dir = tmp.folder();
    copy_in(dir, {"dir_i32.tif"});
    // relativeToVRT is 0 so that the source is taken as a full name and not joined to the VRT's
    // folder, which would turn the URL into a local path.
    write_file(dir / "net.vrt", vrt_band("Float32",
                                         "<NoDataValue>-9999</NoDataValue><SimpleSource><SourceFilename "
                                         "relativeToVRT=\"0\">" +
                                             src + "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"));
    write_file(dir / "dsr_in.txt", dsr("net.vrt", "dir_i32.tif"));
    const RunResult r = run_program(drainsort, dir, "");
    // The VRT itself is a sound local file that states its size and place, so the header can be
    // read. The failure comes with the cells, which is why the message names row 1.
    EXPECT_EQ(r.status, 1) << r.out;
    expect_lines(r.out, {" Error reading raster file, row           1", " --> net.vrt"});
  }
  // A URL named as the grid itself is no local file.
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  copy_in(dir, {"dir_i32.tif"});
  // Here the URL is not inside a file but is the grid's name, and the run ends earlier, with the
  // error for an input file that cannot be opened.
  write_file(dir / "dsr_in.txt", dsr("/vsicurl/http://" + host + "/x.tif", "dir_i32.tif"));
  const RunResult r = run_program(drainsort, dir, "");
  EXPECT_EQ(r.status, 1);
  expect_lines(r.out, {" *** Error opening input file ***", " --> /vsicurl/http://" + host + "/x.tif"});
  // The tests share one process, so settings left in the environment would reach those that run
  // later.
  for (const char* v : {"AWS_S3_ENDPOINT", "AWS_HTTPS", "AWS_NO_SIGN_REQUEST", "AWS_VIRTUAL_HOSTING"}) unsetenv(v);
  // A connection made at the very end of a run gets time to be accepted and counted before the
  // final check. The one expected is the test's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(listener.connections(), 1) << "a run reached the network";
}

// ------------------------------------------------------------------------
// --grids-as-geotiff: the text grids' cells, read back with GDAL.

struct TextGrid {
  // Taken from the header, not counted from the lines. The number of cells really read is compared
  // with their product in expect_same_grid.
  int nrow = 0, ncol = 0;
  std::map<std::string, double> header;
  std::vector<double> cells;
};

// Expects six pairs of key and value at the top, the no-data line among them, and then the cells
// row by row from the north. Line breaks play no part, as the reading goes by white space.
TextGrid read_text_grid(const fs::path& p) {
  TextGrid g;
  std::istringstream in(read_file(p));
  std::string key;
  for (int k = 0; k < 6; ++k) {
    double v;
    in >> key >> v;
    // Keys are stored in lower case, so NODATA_value and nodata_value are the same key to the
    // callers. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    g.header[key] = v;
  }
  g.ncol = static_cast<int>(g.header["ncols"]);
  g.nrow = static_cast<int>(g.header["nrows"]);
  // Reading ends at the first word that is no number or at the end of the text. A grid cut short
  // therefore gives fewer cells and no error here.
  double v;
  while (in >> v) g.cells.push_back(v);
  return g;
}

// A GeoTIFF result as the text result says it must be: the same cells and
// no-data value, Int32 or Float32, tiled and DEFLATE-compressed, placed by the
// text grid's header, with the spatial reference of `prj` inside.
void expect_same_grid(const fs::path& tif, const fs::path& txt, GDALDataType type, const fs::path& prj) {
  SCOPED_TRACE(tif.filename().string());
  const TextGrid t = read_text_grid(txt);
  GDALDatasetH ds = GDALOpenEx(tif.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  // The size checks are ASSERTs because the buffer and the read below are laid out with the text
  // grid's rows and columns.
  ASSERT_EQ(GDALGetRasterXSize(ds), t.ncol);
  ASSERT_EQ(GDALGetRasterYSize(ds), t.nrow);
  ASSERT_EQ(GDALGetRasterCount(ds), 1);
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  EXPECT_EQ(GDALGetRasterDataType(b), type);
  int bx = 0, by = 0;
  GDALGetBlockSize(b, &bx, &by);
  // A striped file would report blocks as wide as the raster, 32 cells for the grids tested here.
  // A tiled one reports the full tile of 256 even when the raster fills just a part of it.
  EXPECT_EQ(bx, 256);
  EXPECT_EQ(by, 256);
  const char* comp = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
  // The item is null when the file is not compressed. An empty string then stands in for it, and
  // the comparison fails with a readable message.
  EXPECT_STREQ(comp ? comp : "", "DEFLATE");
  int has = 0;
  EXPECT_EQ(GDALGetRasterNoDataValue(b, &has), t.header.at("nodata_value"));
  // GDAL returns a number even when a band has no no-data value, so the value alone proves nothing
  // without this flag.
  EXPECT_TRUE(has);
  double gt[6];
  ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
  const double cs = t.header.at("cellsize");
  EXPECT_EQ(gt[0], t.header.at("xllcorner"));
  // The text header gives the lower left corner and GDAL the upper left one, so the height of the
  // grid is added: with a lower edge at 270, 40 rows of 10 give 670. The row step is negative
  // because rows run southwards.
  EXPECT_EQ(gt[3], t.header.at("yllcorner") + t.nrow * cs);
  EXPECT_EQ(gt[1], cs);
  EXPECT_EQ(gt[5], -cs);
  std::vector<double> cells(static_cast<std::size_t>(t.nrow) * t.ncol);
  ASSERT_EQ(GDALRasterIO(b, GF_Read, 0, 0, t.ncol, t.nrow, cells.data(), t.ncol, t.nrow, GDT_Float64, 0, 0), CE_None);
  ASSERT_EQ(cells.size(), t.cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // The text holds the shortest digits of each 4-byte value.
    ASSERT_EQ(static_cast<float>(cells[k]), static_cast<float>(t.cells[k])) << "cell " << k;
  }
  OGRSpatialReferenceH want = OSRNewSpatialReference(nullptr);
  // OSRImportFromESRI takes a list of writable strings that ends with a null pointer. The whole
  // .prj is passed as one entry, from a copy held in `lines` for as long as the list is used.
  std::vector<std::string> lines{read_file(prj)};
  char* list[] = {lines[0].data(), nullptr};
  ASSERT_EQ(OSRImportFromESRI(want, list), OGRERR_NONE);
  // This reference belongs to the dataset: it is not destroyed here, and it has to be used before
  // GDALClose. The one in `want` was created by this function, which must free it.
  OGRSpatialReferenceH got = GDALGetSpatialRef(ds);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(OSRIsSame(want, got));
  OSRDestroySpatialReference(want);
  GDALClose(ds);
  // The reference is inside the GeoTIFF, so the .prj that goes beside a text grid must not appear.
  EXPECT_FALSE(fs::exists(fs::path(tif).replace_extension(".prj")));
}

// Each input is run twice, once for text grids and once with --grids-as-geotiff, and the text run
// serves as the expected result. The byte comparisons of RasterRuns check text results on their
// own, so here it is enough that the two forms agree.
TEST(GeoTiffResults, HoldTheTextGridsCells) {
  GDALAllRegister();
  for (const auto& [dem, dir, prj] : {std::tuple{"f32.tif", "dir_i32.tif", "f32.prj"},
                                      // an ASCII grid: its .prj gives the reference
                                      std::tuple{"f32.asc", "dir_i32.asc", "f32.prj"}}) {
    SCOPED_TRACE(dem);
    TempFolder tmp;
    const fs::path text = tmp.folder("text"), tiff = tmp.folder("tiff");
    for (const fs::path& d : {text, tiff}) {
      copy_in(d, {dem, dir, "f32.prj", "dir_i32.prj"});
      write_file(d / "dsr_in.txt", dsr(dem, dir));
    }
    ASSERT_EQ(run_program(drainsort, text, "", {{"--accumulation", "dsr_in.txt"}}).status, 0);
    const RunResult r = run_program(drainsort, tiff, "", {{"--accumulation", "--grids-as-geotiff", "dsr_in.txt"}});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* stem :
         {"DSdscelGrid_r", "DScelindxGrid_r", "DSflodirGrid_r", "DSridge_crest_r", "DSaccumGrid_r"}) {
      // The GeoTIFF replaces the text grid, it does not come in addition to it.
      EXPECT_FALSE(fs::exists(tiff / (std::string(stem) + ".txt")));
      expect_same_grid(tiff / (std::string(stem) + ".tif"), text / (std::string(stem) + ".txt"),
                       std::string(stem) == "DSaccumGrid_r" ? GDT_Float32 : GDT_Int32, rasters / prj);
    }
    // Lists and the grid-size file stay text, the same bytes.
    for (const char* f :
         {"DSgrid_size.txt", "DSdscelList_r.txt", "DSwfactorList_r.txt", "DSdsneiList_r.txt", "DScelindxList_r.txt"})
      EXPECT_TRUE(read_file(tiff / f) == read_file(text / f)) << f;
    EXPECT_TRUE(strays(tiff).empty());
  }

  // Nullprobe: the corrected grid (Float32) and the mismatch grid (Int32).
  TempFolder tmp;
  // The same comparison for nullprobe, with f32.tif as the reference and f32_full.tif as the
  // tested grid. Here a text result ends in .asc, and the option changes just the extension:
  // NPf32_full.asc becomes NPf32_full.tif.
  const fs::path text = tmp.folder("text"), tiff = tmp.folder("tiff");
  for (const fs::path& d : {text, tiff}) {
    copy_in(d, {"f32.tif", "f32_full.tif"});
    write_file(d / "np_in.txt", np({"f32.tif", "f32_full.tif"}));
  }
  ASSERT_EQ(run_program(nullprobe, text, "", {{"--mismatch-grids", "np_in.txt"}}).status, 0);
  const RunResult r = run_program(nullprobe, tiff, "", {{"--mismatch-grids", "--grids-as-geotiff", "np_in.txt"}});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_lines(r.out, {" Saving NPf32_full.tif"});
  expect_same_grid(tiff / "NPf32_full.tif", text / "NPf32_full.asc", GDT_Float32, rasters / "f32.prj");
  expect_same_grid(tiff / "NPmis_f32_full.tif", text / "NPmis_f32_full.asc", GDT_Int32, rasters / "f32.prj");
  EXPECT_TRUE(strays(tiff).empty());
}

// Drainprep on a raster DEM: the same results as on its ASCII export, the
// raster's spatial reference as the .prj beside each grid; and with
// --grids-as-geotiff the same cells in GeoTIFFs that hold the reference.
TEST(GeoTiffResults, DrainprepOnARasterEqualsItsExport) {
  // Needed for expect_same_grid, which opens the GeoTIFFs in this process. Three folders keep the
  // runs apart, and the text run on the ASCII export supplies the expected results for both
  // others.
  GDALAllRegister();
  TempFolder tmp;
  const fs::path text = tmp.folder("text"), raster = tmp.folder("raster"), tiff = tmp.folder("tiff");
  copy_in(text, {"f32.asc", "f32.prj"});
  copy_in(raster, {"f32.tif"});
  copy_in(tiff, {"f32.tif"});
  ASSERT_EQ(run_program(drainprep, text, "", {{"--depth", "f32.asc"}}).status, 0);
  const RunResult r = run_program(drainprep, raster, "", {{"--depth", "f32.tif"}});
  ASSERT_EQ(r.status, 0) << r.out;
  // The underscore in the prefix keeps the inputs f32.asc, f32.prj and f32.tif out of the
  // comparison, leaving the results f32_filled, f32_depth and f32_dir.
  const auto want = results(text, "f32_"), got = results(raster, "f32_");
  EXPECT_EQ(want.size(), 6u);  // three grids, each with its .prj
  // count() is tested first, so a missing name fails the check and at() is not called.
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.count(name) && got.at(name) == bytes) << name;
  EXPECT_EQ(got.size(), want.size());

  const RunResult t = run_program(drainprep, tiff, "", {{"--depth", "--grids-as-geotiff", "f32.tif"}});
  ASSERT_EQ(t.status, 0) << t.out;
  EXPECT_NE(read_file(tiff / "DrainprepLog.txt").find(" Result grids as GeoTIFF\n"), std::string::npos);
  // Elevations and depths are Float32, while direction codes are Int32.
  for (const auto& [stem, type] :
       {std::pair{"f32_filled", GDT_Float32}, std::pair{"f32_depth", GDT_Float32}, std::pair{"f32_dir", GDT_Int32}})
    expect_same_grid(tiff / (std::string(stem) + ".tif"), text / (std::string(stem) + ".asc"), type,
                     rasters / "f32.prj");
  EXPECT_TRUE(strays(tiff).empty());
}

// A GeoTIFF is a result like the others: when the run fails after it was
// written, it is not kept, and no temporary stays.
TEST(GeoTiffResults, AreDroppedWithTheRunsOtherResults) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  copy_in(dir, {"f32.tif", "dir_i32.tif"});
  write_file(dir / "dsr_in.txt", dsr("f32.tif", "dir_i32.tif"));
  // A folder cannot be opened as an output file, so the run fails at this grid, after
  // DSdscelGrid_r.tif has been written. That makes the failure fall between two results, which is
  // the case to be tested.
  fs::create_directories(dir / "DScelindxGrid_r.tif");  // in the way of the second grid
  const RunResult r = run_program(drainsort, dir, "", {{"--grids-as-geotiff", "dsr_in.txt"}});
  EXPECT_EQ(r.status, 1) << r.out;
  expect_lines(r.out, {" Error opening output file", " --> DScelindxGrid_r.tif", " Check file name and status",
                       " Subroutine isvgrd()"});
  EXPECT_FALSE(fs::exists(dir / "DSdscelGrid_r.tif"));
  EXPECT_FALSE(fs::exists(dir / "DSflodirGrid_r.tif"));
  // Covers results of other kinds too, such as lists. The folder that blocked the run is still
  // there, but results() takes regular files alone.
  EXPECT_TRUE(results(dir, "DS").empty());
  EXPECT_TRUE(strays(dir).empty());
}

#else  // a build without GDAL

// Two refusals with two exit codes: a raster given as input ends the run with status 1, and the
// GeoTIFF option ends it with status 2.
TEST(AsciiOnlyBuild, RefusesRastersAndGeoTiffResults) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  copy_in(dir, {"f32.tif", "dir_i32.asc"});
  write_file(dir / "dsr_in.txt", dsr("f32.tif", "dir_i32.asc"));
  RunResult r = run_program(drainsort, dir, "");
  EXPECT_EQ(r.status, 1) << r.out;
  expect_lines(r.out, {" This build reads ASCII grids only", " --> f32.tif", " Press RETURN to exit"});
  EXPECT_EQ(r.err, "STOP - Error in ssizgrd()\n");
  for (const std::string& program : {drainsort, nullprobe, drainprep}) {
    // drainprep takes a grid on its command line and the other two an initialization file.
    // nullprobe is given drainsort's file, which does not matter here, as the message expected is
    // the one about the option.
    r = run_program(program, dir, "", {{"--grids-as-geotiff", program == drainprep ? "f32.tif" : "dsr_in.txt"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(": this build writes ASCII grids only, not --grids-as-geotiff\n"), std::string::npos) << r.err;
  }
  r = run_program(drainprep, dir, "", {{"f32.tif"}});
  EXPECT_EQ(r.status, 1) << r.out;
  expect_lines(r.out, {" This build reads ASCII grids only", " --> f32.tif"});
  // drainprep refuses the raster with the same two lines as drainsort, but writes nothing to
  // standard error, where drainsort leaves its STOP line.
  EXPECT_EQ(r.err, "");
}

#endif

}  // namespace
