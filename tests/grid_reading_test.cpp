// The grid readers on small files: both header dialects, rows over several lines,
// short files, and each failure with its lines and line number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <optional>
#include <vector>

#include "capture.hpp"
#include "numread.hpp"
#include "readers.hpp"
#include "scanner.hpp"
#include "run_program.hpp"
#include "drainsort.hpp"
#include "nullprobe.hpp"

using namespace gridio;
using namespace testing_support;

namespace {

using Sized = GridInfo;
const ReaderWording& drainsort_words = indexing::reader_wording;
const ReaderWording& nullprobe_words = matching::reader_wording;

// Runs the sizing scan on `text`; returns the run's end or nothing.
std::optional<RunEnd> size_text(const std::string& text, Sized& s, Captured& cap, TempFolder& tmp,
                                const ReaderWording& who = drainsort_words) {
  write_file(tmp.path() / "g.asc", text);
  std::string name = (tmp.path() / "g.asc").string();
  try {
    ssizgrd(s, name, who, cap.rep);
  } catch (const RunEnd& e) {
    return e;
  }
  return std::nullopt;
}

// A failure's lines, each with its line end, the file name put in for NAME.
std::string expected_lines(const std::vector<std::string>& lines, const std::string& name) {
  std::string want;
  for (auto l : lines) {
    auto k = l.find("NAME");
    if (k != std::string::npos) l.replace(k, 4, name);
    want += l + "\n";
  }
  return want;
}

const char* const count_header = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";

TEST(GridSizing, CountAndBoundsDialects) {
  TempFolder tmp;
  {
    Captured cap;
    Sized s;
    ASSERT_FALSE(size_text(std::string(count_header) + "1 -9999 3 4\n5 6 7 8\n9 10 11 -9999\n", s, cap, tmp));
    EXPECT_EQ(s.ncol, 4);
    EXPECT_EQ(s.nrow, 3);
    EXPECT_EQ(s.celsiz, 10);
    EXPECT_EQ(s.nodat, -9999);
    EXPECT_EQ(s.imax, 10);
    EXPECT_EQ(cap.console(), "          10  = number of data cells\n          12  = total number of cells\n");
    EXPECT_EQ(cap.log(), "");
  }
  {
    Captured cap;
    Sized s;
    ASSERT_FALSE(size_text("north: 30\nsouth: 0\neast: 40\nwest: 0\nrows: 3\ncols: 4\n1 2 3 4\n5 6 7 8\n9 10 11 12\n",
                           s, cap, tmp));
    EXPECT_EQ(s.celsiz, 10);
    EXPECT_EQ(s.nodat, -9999);
    EXPECT_EQ(s.imax, 12);
    EXPECT_EQ(cap.log(), "");
  }
  {
    // Rows of 6 and columns of 10: the geometric mean, and a line on console and log.
    Captured cap;
    Sized s;
    ASSERT_FALSE(size_text(
        "north: 30\nsouth: 0\neast: 40\nwest: 0\nrows: 5\ncols: 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n", s,
        cap, tmp));
    EXPECT_DOUBLE_EQ(s.celsiz, std::sqrt(60.0));
    const std::string line = " Rectangular cells    10.000000000000000       X    6.0000000000000000     \n";
    EXPECT_EQ(cap.log(), line);
    EXPECT_EQ(cap.console().substr(0, line.size()), line);
    EXPECT_EQ(s.imax, 20);
  }
}

TEST(GridSizing, FreeFormRowsAndLineEnds) {
  TempFolder tmp;
  const struct {
    const char* data;
    int32_t imax;
    const char* total;
  } table[] = {
      {"1 2\n3 4\n5 6 7 8\n9,10,11,12\n", 12, "          12"},  // a row over two lines; commas
      // What may follow a row's last value: blanks and tabs, one comma right
      // after it, a slash and anything after the slash.
      {"1 2 3 4, \t\n5,6,7,8,\r\n9 10 11 12 / 13 14\n", 12, "          12"},
      {"1 2 3 4 /x\n5 6 7 8 \n9 10 11 12\nafter the last row: ignored\n", 12, "          12"},
      {"1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n", 12, "          12"},  // Windows line ends
      {"1 2 3 4\n\n5 6 7 8\n\t9 10 11 12", 12, "          12"},      // a blank line, a tab, no last line end
      {"* 2 3 4\n5 6 * 8\n9 10 11 12\n", 10, "          12"},        // GRASS null cells
      {"-9999.0 -9999 -9999.00001 -9998.9\n5 6 7 8\n9 10 11 12\n", 9, "          12"},
  };
  for (auto& t : table) {
    Captured cap;
    Sized s;
    ASSERT_FALSE(size_text(std::string(count_header) + t.data, s, cap, tmp)) << t.data;
    EXPECT_EQ(s.imax, t.imax) << t.data;
    EXPECT_NE(cap.console().find(std::string(t.total) + "  = total number of cells"), std::string::npos) << t.data;
  }
}

TEST(GridSizing, HeaderRules) {
  TempFolder tmp;
  Captured cap;
  Sized s;
  // A keyword given twice takes the later value; nodata -1 makes -1 cells nodata and
  // -9999 cells data; only the first 14 characters of a keyword count.
  ASSERT_FALSE(
      size_text("ncols 9\nncols, 2\nnrows 2 trailing words\ncellsize 1.0D1\nNODATA_value -1\nxllcornerxxxxxxxx 5\n"
                "-1 -9999\n3 -1\n",
                s, cap, tmp));
  EXPECT_EQ(s.ncol, 2);
  EXPECT_EQ(s.celsiz, 10);
  EXPECT_EQ(s.nodat, -1);
  EXPECT_EQ(s.imax, 2);
  // With a cellsize line, GDAL's dx or dy beside it is ignored.
  for (const char* spacing : {"dx 7", "DY 7"}) {
    Captured c2;
    Sized s2;
    ASSERT_FALSE(size_text(
        std::string("ncols 2\nnrows 1\n") + spacing + "\nyllcorner 0\ncellsize 5\nNODATA_value -1\n1 2\n", s2, c2, tmp))
        << spacing;
    EXPECT_EQ(s2.celsiz, 5);
    EXPECT_EQ(c2.log(), "");
  }
}

// Bounds in degrees, as r.out.ascii writes them in a latitude-longitude
// location: each the 8-byte real nearest to the exact number of degrees.
TEST(GridSizing, LatLonBounds) {
  const struct {
    const char* text;
    LineKind bound;
    bool ok;
    double value;
  } table[] = {
      // 180690 seconds / 3600; summing the parts as 8-byte reals would give 50.19166666666666.
      {"50:11:30N", LineKind::north, true, 50.19166666666667},
      {"49:26:30n", LineKind::south, true, 49.44166666666667},
      {"6:32E", LineKind::east, true, 6.5333333333333332},
      {"5:44:30e", LineKind::west, true, 5.7416666666666663},
      {"0:0:0.36S", LineKind::south, true, -0.0001},
      {"12:30.5W", LineKind::west, true, -12.508333333333333},
      {"71:03:27.123456789W", LineKind::west, true, -71.057534293552493},
      {"45N", LineKind::north, true, 45},
      {"45.25s", LineKind::south, true, -45.25},
      {"0:00:00S", LineKind::south, true, 0},
      {"50:11:30E", LineKind::north, false, 0},   // a longitude's letter on a latitude's line
      {"50:11:30", LineKind::north, false, 0},    // no hemisphere
      {"-50:11:30N", LineKind::north, false, 0},  // digits only
      {"50:60:00N", LineKind::north, false, 0},   // minutes below 60
      {"50:11:60N", LineKind::north, false, 0},   // seconds below 60
      {"50.5:11N", LineKind::north, false, 0},    // decimals in the last part only
      {"50:11:30:00N", LineKind::north, false, 0},
      {"50::30N", LineKind::north, false, 0},
      {":30N", LineKind::north, false, 0},
      {"50:11:30N", LineKind::nrow, false, 0},
  };
  for (const auto& t : table) {
    double v = 99;
    EXPECT_EQ(parse_degrees(t.text, t.bound, v), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(v, t.value) << t.text;
    }
    if (t.ok && t.value == 0) {
      EXPECT_FALSE(std::signbit(v)) << t.text;
    }
  }
  // A whole header: the bounds read as numbers, the cell size derived from them.
  TempFolder tmp;
  Captured cap;
  Sized s;
  ASSERT_FALSE(size_text("north: 50:11:30N\nsouth: 50:11:00N\neast: 6:00:30E\nwest: 6E\nrows: 2\ncols: 2\n1 2\n3 4\n",
                         s, cap, tmp));
  EXPECT_EQ(s.header.param[0], 50.19166666666667);
  EXPECT_EQ(s.header.param[3], 6.0);
  EXPECT_EQ(s.imax, 4);
  {
    Captured c2;
    Sized s2;
    auto end = size_text("north: 50:11:30X\nsouth: 0\neast: 1\nwest: 0\nrows: 1\ncols: 1\n1\n", s2, c2, tmp);
    ASSERT_TRUE(end);
    EXPECT_EQ(c2.console(),
              " Error reading grid file, line \n --> " + (tmp.path() / "g.asc").string() + "           1\n");
  }
}

TEST(GridSizing, Failures) {
  const struct {
    std::string text;
    std::vector<std::string> lines;  // after the first, "--> name ..." is checked by prefix
  } table[] = {
      {"ncols 4\nnrows x\n", {" Error reading grid file, line ", " --> NAME           2"}},
      {"ncols 4\nnrows 3\n",
       {" Error reading grid file, line ", " --> NAME           3", " File ends within the six header lines"}},
      {"", {" Error reading grid file, line ", " --> NAME           1", " File ends within the six header lines"}},
      {"ncols\nnrows 3\na 1\nb 1\nc 1\nd 1\n", {" Error reading grid file, line ", " --> NAME           1"}},
      {std::string(count_header) + "1 2 3 4\n5 6 x 8\n",
       {" Error reading grid file, line ", " --> NAME           8", " Row, column           2           3",
        " Text read: x"}},
      // The text met: up to a blank, tab, comma or slash, at most 32 characters;
      // a NaN's spelling, as GDAL writes no-data cells of a float raster, gets the hint.
      {std::string(count_header) + "1 2 3 4\n5 6 7 8\n9\n10 1.5e 12\n",
       {" Error reading grid file, line ", " --> NAME           9", " Row, column           3           3",
        " Text read: 1.5e"}},
      {std::string(count_header) + "1 2 3 4\n5 6 7 8\n9 10 abc/def 12\n",
       {" Error reading grid file, line ", " --> NAME           9", " Row, column           3           3",
        " Text read: abc"}},
      {std::string(count_header) + std::string(40, 'z') + "\n",
       {" Error reading grid file, line ", " --> NAME           7", " Row, column           1           1",
        " Text read: " + std::string(32, 'z')}},
      {std::string(count_header) + "1 2 3 4\n-NaNQ 6 7 8\n",
       {" Error reading grid file, line ", " --> NAME           8", " Row, column           2           1",
        " Text read: -NaNQ",
        " Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the "
        "raster itself"}},
      // Values the header does not account for: a decimal comma (SAGA's
      // -DECSEP=1) splits each value in two, a column count too small leaves
      // values over; either way each row's line holds more.
      {std::string(count_header) + "9,5 8,25 7,0 6,0\n8,0 7,0 6,0 5,0\n7,0 6,0 5,0 -9999\n",
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           1           4",
        " Values with a decimal comma? Write the grid with a decimal point"}},
      {std::string(count_header) + "1 2 3 4\n5 6 7 8 9\n9 10 11 12\n",
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           2           4"}},
      {std::string(count_header) + "1 2 3 4\n5 6\n7 8 x\n9 10 11 12\n",  // a row over two lines: its last line counts
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           2           4"}},
      {std::string(count_header) + "1 2 3 4\n5 6 7 8\n9 10 11 12,,\n",  // a second comma stands for a value
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           3           4"}},
      {std::string(count_header) + "1 2 3 4 ,\n5 6 7 8\n9 10 11 12\n",  // a comma is allowed right after the value only
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           1           4"}},
      {std::string(count_header) + "1 2 3 4\n5,1 6 7 8 9,25\n",  // the hint looks at the whole line
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           2           4",
        " Values with a decimal comma? Write the grid with a decimal point"}},
      {"columns 4\nlines 3\na 1\nb 1\nc 1\nd 1\n",
       {" Error in grid header: row or column count missing", " --> NAME",
        " Check header keywords ncols and nrows (or rows: and cols:)"}},
      // Five header lines, as GDAL writes a grid without no-data: the first row is
      // no header line.
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\n1 2 3 4\n5 6 7 8\n9 10 11 12\n",
       {" Error in grid header: no keyword on line           6", " --> NAME",
        " A grid header has six lines, each a keyword and its value",
        " GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999), or name the raster itself"}},
      {"ncols 4\nnrows 3\nnan 0\n-1 2\ncellsize 10\nNODATA_value -9999\n",
       {" Error in grid header: no keyword on line           3", " --> NAME",
        " A grid header has six lines, each a keyword and its value"}},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\nDX 10\ndy 5\n",
       {" Error in grid header: dx and dy instead of cellsize", " --> NAME",
        " Cells nearly square: write the grid with gdal_translate -co FORCE_CELLSIZE=YES",
        " Cells not square: write it with the header north:, south:, east:, west:, rows:, cols:"}},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value nan\n",
       {" Error in grid header: no-data value that is not a finite number", " --> NAME",
        " Write the grid with a numeric no-data value (terra: NAflag=-9999)"}},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -inf\n",
       {" Error in grid header: no-data value that is not a finite number", " --> NAME",
        " Write the grid with a numeric no-data value (terra: NAflag=-9999)"}},
      // An interrupted copy: the rows whose values were all read are counted.
      {std::string(count_header) + "1 2 3 4\n5 6 7 8\n9 10",
       {" Grid file ends before its last row", " --> NAME", " Rows in the header, rows read           3           2"}},
      {std::string(count_header),
       {" Grid file ends before its last row", " --> NAME", " Rows in the header, rows read           3           0"}},
      {"ncols 4\nnrows 0\na 1\nb 1\nc 1\nd 1\n",
       {" Error in grid header: row or column count below 1", " --> NAME", " Rows, Columns           0           4"}},
      {"ncols 2000000000\nnrows 2000000000\na 1\nb 1\nc 1\nd 1\n",
       {" Error in grid header: more than 2147483647 cells", " --> NAME", " Rows, Columns  2000000000  2000000000"}},
      {"ncols 1e12\nnrows 1\na 1\nb 1\nc 1\nd 1\n",
       {" Error in grid header: more than 2147483647 cells", " --> NAME", " Rows, Columns           1  2147483647"}},
  };
  for (auto& t : table) {
    TempFolder tmp;
    Captured cap;
    Sized s;
    auto end = size_text(t.text, s, cap, tmp);
    ASSERT_TRUE(end) << t.text;
    EXPECT_TRUE(end->wait);
    EXPECT_EQ(end->stop, "- Error in ssizgrd()");
    EXPECT_EQ(end->status, 1);
    const std::string want = expected_lines(t.lines, (tmp.path() / "g.asc").string());
    EXPECT_EQ(cap.console(), want) << t.text;
    EXPECT_EQ(cap.log(), want) << t.text;
  }
}

TEST(GridSizing, MissingFileWordingPerProgram) {
  TempFolder tmp;
  for (const ReaderWording* who : {&drainsort_words, &nullprobe_words}) {
    Captured cap;
    Sized s;
    std::string name = "  " + (tmp.path() / "none.asc").string();
    try {
      ssizgrd(s, name, *who, cap.rep);
      FAIL();
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.stop, "- Error in ssizgrd()");
    }
    EXPECT_EQ(name, (tmp.path() / "none.asc").string());  // left-aligned in place
    std::string first = who == &drainsort_words ? " *** Error opening input file ***\n"
                                                : " *** Error opening input file in subroutine ssizgrd ***\n";
    EXPECT_EQ(cap.log(), first + " --> " + name + "\n Check file name and location\n");
  }
}

struct Read : GridInfo {
  std::vector<float> pf, pf1;
  std::vector<int32_t> cel;
};

std::optional<RunEnd> read_text(const std::string& text, int64_t grd, Read& r, Captured& cap, TempFolder& tmp) {
  write_file(tmp.path() / "g.asc", text);
  std::string name = (tmp.path() / "g.asc").string();
  r.pf.assign(grd, 0);
  r.pf1.assign(grd, 0);
  r.cel.assign(grd, 0);
  try {
    srdgrd1(grd, r, {r.pf, r.pf1, r.cel}, name, drainsort_words, cap.rep);
  } catch (const RunEnd& e) {
    return e;
  }
  return std::nullopt;
}

TEST(GridReader, CellNumbersAndValues) {
  TempFolder tmp;
  Captured cap;
  Read r;
  ASSERT_FALSE(read_text(std::string(count_header) + "1 -9999 3 4\n5 6 7 8\n9 10 11 -9999.0000001\n", 12, r, cap, tmp));
  EXPECT_EQ(r.imax, 10);
  EXPECT_EQ(r.pf[2], 4.0f);  // cell 3 is row 1, column 4
  EXPECT_EQ(r.cel, (std::vector<int32_t>{1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
  EXPECT_EQ(r.pf1[11], -9999.0f);  // differs from the no-data value only beyond 4 bytes
  EXPECT_EQ(r.header.key[2], "xllcorner");
  EXPECT_EQ(r.header.param[4], 10.0);
}

TEST(GridReader, KeywordsInAnyCaseAndGrassNulls) {
  TempFolder tmp;
  Captured cap;
  Read r;
  ASSERT_FALSE(read_text("NCOLS 2\nNrows 3\nXLLCORNER 0\nYLLCORNER 0\nCellSize 5\nNoData_Value -1\n1 2\n3 -1\n* 6\n", 6,
                         r, cap, tmp));
  EXPECT_EQ(r.ncol, 2);
  EXPECT_EQ(r.nrow, 3);
  EXPECT_EQ(r.celsiz, 5);
  EXPECT_EQ(r.nodat, -1);
  EXPECT_EQ(r.nodata_line, 6);
  EXPECT_EQ(r.imax, 4);  // the `*` is a null cell: the no-data value
  EXPECT_EQ(r.pf1, (std::vector<float>{1, 2, 3, -1, -1, 6}));
  EXPECT_EQ(r.cel, (std::vector<int32_t>{1, 2, 3, 0, 0, 4}));
  EXPECT_EQ(r.header.key[1], "Nrows");  // kept as read, for the grids written from it
}

TEST(GridReader, Failures) {
  const struct {
    std::string text;
    int64_t grd;
    std::vector<std::string> lines;
    std::string stop;
    bool wait;
  } table[] = {
      {std::string(count_header) + "1 2 3 4\n5 6 7 8\n9 1O 11 12\n",
       12,
       {" Error reading grid file, line ", " --> NAME           9", " Row, column           3           2",
        " Text read: 1O"},
       "-130 in subroutine srdgrd1",
       true},
      {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4\n5 6 7 8\n9 10 11 x\n",
       12,
       {" Error reading grid file, line ", " --> NAME           9", " Row, column           3           4",
        " Text read: x"},
       "-130 in subroutine srdgrd1",
       true},
      {std::string(count_header) + "1 2 3 4\n5 6 7 8 9\n",
       12,
       {" Grid file holds more values than its header says", " --> NAME",
        " Row, columns in the header           2           4"},
       "-130 in subroutine srdgrd1",
       true},
      {std::string(count_header),
       11,
       {" Grid file exceeds array size", " --> NAME", " Check intialization file row and column values."},
       "",
       true},
      {std::string(count_header) + "1 2 3 4\n5 nan 7 8\n",
       12,
       {" Elevation grid holds a value that is not a finite number", " --> NAME",
        " Row, Column           2           2",
        " Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the "
        "raster itself"},
       "Error in subroutine srdgrd1",
       true},
      {std::string(count_header) + "1 2 3 4\n5 6 7 -inf\n",
       12,
       {" Elevation grid holds a value that is not a finite number", " --> NAME",
        " Row, Column           2           4",
        " Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the "
        "raster itself"},
       "Error in subroutine srdgrd1",
       true},
  };
  for (auto& t : table) {
    TempFolder tmp;
    Captured cap;
    Read r;
    auto end = read_text(t.text, t.grd, r, cap, tmp);
    ASSERT_TRUE(end) << t.text;
    EXPECT_EQ(end->stop, t.stop);
    EXPECT_EQ(end->wait, t.wait);
    const std::string want = expected_lines(t.lines, (tmp.path() / "g.asc").string());
    EXPECT_EQ(cap.console(), want) << t.text;
    EXPECT_EQ(cap.log(), want) << t.text;
  }
}

// The sizing scan and the reader read one file through one descriptor: a grid
// renamed over the name in between (an export finishing) is not read, and
// every message names the file that was sized.
TEST(GridReader, ReadsTheFileItSized) {
  TempFolder tmp;
  const std::string name = (tmp.path() / "g.asc").string();
  const std::string other = (tmp.path() / "other.asc").string();
  for (const ReaderWording* who : {&drainsort_words, &nullprobe_words}) {
    write_file(name, std::string(count_header) + "1 -9999 3 4\n5 6 7 8\n9 10 11 -9999\n");
    Captured cap;
    GridFile f;
    Sized g;
    std::string n = name;
    ssizgrd(f, g, n, *who, cap.rep);
    ASSERT_EQ(g.imax, 10);
    // Larger than the arrays sized for the first file, and wider than its rows.
    write_file(other,
               "ncols 5\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
               "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n");
    std::filesystem::rename(other, name);
    Read r;
    r.pf.assign(12, 0);
    r.pf1.assign(12, 0);
    r.cel.assign(12, 0);
    if (who == &drainsort_words)
      srdgrd1(f, 12, r, {r.pf, r.pf1, r.cel}, *who, cap.rep);
    else
      srdgrd(f, 12, r, {{}, r.pf1, {}}, *who, cap.rep);
    EXPECT_EQ(r.ncol, 4);
    EXPECT_EQ(r.imax, 10);
    EXPECT_EQ(r.pf1, (std::vector<float>{1, -9999, 3, 4, 5, 6, 7, 8, 9, 10, 11, -9999}));
  }
  {
    // A file cut short in between (rewritten in place) is refused under the name it was sized by.
    write_file(name, std::string(count_header) + "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    Captured cap;
    GridFile f;
    Sized g;
    std::string n = "  " + name;
    ssizgrd(f, g, n, drainsort_words, cap.rep);
    std::filesystem::resize_file(name, std::string(count_header).size() + 8);
    Read r;
    r.pf.assign(12, 0);
    r.pf1.assign(12, 0);
    r.cel.assign(12, 0);
    try {
      srdgrd1(f, 12, r, {r.pf, r.pf1, r.cel}, drainsort_words, cap.rep);
      FAIL();
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.stop, "-130 in subroutine srdgrd1");
    }
    EXPECT_NE(cap.log().find(" Grid file ends before its last row\n --> " + name + "\n"), std::string::npos)
        << cap.log();
  }
}

// In one pass: the header, then the caller allocates, then the values.
TEST(GridReader, OnePass) {
  TempFolder tmp;
  const std::string name = (tmp.path() / "g.asc").string();
  write_file(name, "NCOLS 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -1\n1 -1 3\n4 5 6\n");
  Captured cap;
  GridFile f;
  GridInfo g;
  open_grid(f, name, drainsort_words, cap.rep);
  read_grid_header(f, g, drainsort_words, cap.rep);
  ASSERT_EQ(g.nrow, 2);
  ASSERT_EQ(g.ncol, 3);
  const int64_t grd = int64_t(g.nrow) * g.ncol;
  std::vector<float> pf(grd), pf1(grd);
  std::vector<int32_t> cel(grd);
  read_grid_rows(f, grd, g, {pf, pf1, cel}, drainsort_words, cap.rep);
  EXPECT_EQ(g.imax, 5);
  EXPECT_EQ(cel, (std::vector<int32_t>{1, 0, 2, 3, 4, 5}));
  EXPECT_EQ(g.celsiz, 2);
  EXPECT_EQ(cap.console(), "");
  // Its failures end as the reader's do.
  write_file(name, "ncols 3\nnrows 2\na 0\nb 0\nc 1\nd 1\n1 2 3 4\n");
  GridFile f2;
  GridInfo g2;
  open_grid(f2, name, drainsort_words, cap.rep);
  read_grid_header(f2, g2, drainsort_words, cap.rep);
  try {
    read_grid_rows(f2, 6, g2, {pf, pf1, cel}, drainsort_words, cap.rep);
    FAIL();
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.stop, "-130 in subroutine srdgrd1");
  }
  EXPECT_NE(cap.log().find(" Grid file holds more values than its header says\n"), std::string::npos);
}

TEST(DirectionReader, HeaderAndFailures) {
  TempFolder tmp;
  std::string name = (tmp.path() / "d.asc").string();
  auto read = [&](const std::string& text, int32_t nrow, int32_t ncol, double& nodata, int& pos, Captured& cap,
                  std::vector<int32_t>& dir) -> std::optional<RunEnd> {
    write_file(name, text);
    dir.assign(6, 0);
    std::string n = name;
    GridInfo g;
    g.nrow = nrow;
    g.ncol = ncol;
    g.nodata_line = pos;
    try {
      rdflodir(6, g, dir, n, cap.rep);
    } catch (const RunEnd& e) {
      return e;
    }
    nodata = g.nodat;
    pos = g.nodata_line;
    return std::nullopt;
  };
  {
    Captured cap;
    std::vector<int32_t> dir;
    double nodata = 0;
    int pos = 0;
    ASSERT_FALSE(read("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\nnodata_value 0\ncellsize 1\n1 2 +4\n8 0 -3\n", 0, 0,
                      nodata, pos, cap, dir));
    EXPECT_EQ(nodata, 0);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(dir, (std::vector<int32_t>{1, 2, 4, 8, 0, -3}));
  }
  {
    // Upper-case keywords (R's raster, SAGA), codes written as reals (GDAL's
    // Float32, SAGA) and GRASS nulls.
    Captured cap;
    std::vector<int32_t> dir;
    double nodata = 0;
    int pos = 0;
    ASSERT_FALSE(read("NCOLS 3\nNROWS 2\na 0\nb 0\nc 1\nNODATA_VALUE -1\n64.0 64. 6.4e1\n* -9999.0000 +8\n", 0, 0,
                      nodata, pos, cap, dir));
    EXPECT_EQ(nodata, -1);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(dir, (std::vector<int32_t>{64, 64, 64, -1, -9999, 8}));
  }
  {
    // Without a no-data line a `*` is -9999, and the position is left alone.
    Captured cap;
    std::vector<int32_t> dir;
    double nodata = 0;
    int pos = 4;
    ASSERT_FALSE(
        read("north: 2\nsouth: 0\neast: 3\nwest: 0\nrows: 2\ncols: 3\n1 2 *\n4 5 6\n", 0, 0, nodata, pos, cap, dir));
    EXPECT_EQ(nodata, -9999);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(dir, (std::vector<int32_t>{1, 2, -9999, 4, 5, 6}));
  }
  {
    // R's raster writes its no-data value -3.4e+38 in direction grids too: such
    // cells hold the no-data code, the value truncated into the 32-bit range.
    Captured cap;
    std::vector<int32_t> dir;
    double nodata = 0;
    int pos = 0;
    ASSERT_FALSE(
        read("NCOLS 3\nNROWS 2\na 0\nb 0\nc 1\nNODATA_value -3.4e+38\n"
             "-339999999999999996123846586046231871488.000000000000000 -3.4e+38 8\n1 2 4\n",
             0, 0, nodata, pos, cap, dir));
    EXPECT_EQ(dir, (std::vector<int32_t>{-2147483647 - 1, -2147483647 - 1, 8, 1, 2, 4}));
  }
  const struct {
    std::string text;
    std::string lines;
  } table[] = {
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3\n",
       " Error reading direction grid file, line:            8\n --> NAME\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3\n4 -1.5 6\n",
       " Error reading direction grid file, line:            8\n --> NAME\n Row, column           2           2\n"
       " Text read: -1.5\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3\n4 1.5 6\n",
       " Error reading direction grid file, line:            8\n --> NAME\n Row, column           2           2\n"
       " Text read: 1.5\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3\n4 nan 1e10\n",
       " Error reading direction grid file, line:            8\n --> NAME\n Row, column           2           2\n"
       " Text read: nan\n Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), "
       "or name the raster itself\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3 4\n4 5 6\n",
       " Grid file holds more values than its header says\n --> NAME\n Row, columns in the header           1          "
       " 3\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value -1\n1 2 3\n4,0 5,0 6,0\n",
       " Grid file holds more values than its header says\n --> NAME\n Row, columns in the header           2          "
       " 3\n"
       " Values with a decimal comma? Write the grid with a decimal point\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\nNODATA_value nan\n1 2 3\n4 5 6\n",
       " Error in grid header: no-data value that is not a finite number\n --> NAME\n"
       " Write the grid with a numeric no-data value (terra: NAflag=-9999)\n"},
      {"ncols 3\nnrows 2\na 0\nb 0\nc 1\n1 2 3\n4 5 6\n",
       " Error in grid header: no keyword on line           6\n --> NAME\n"
       " A grid header has six lines, each a keyword and its value\n"
       " GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999), or name the raster itself\n"},
      {"ncols 3\nnrows 2\n1 2 3\n4 5 6\n1 2 3\n4 5 6\n7 8 9\n",  // fewer than five lines: no hint
       " Error in grid header: no keyword on line           3\n --> NAME\n"
       " A grid header has six lines, each a keyword and its value\n"},
      {"ncols 3\nnrows 2\na 0\nb x\n", " Error reading direction grid file, line:            4\n --> NAME\n"},
      {"ncols 3\nnrows 2\n",
       " Error reading direction grid file, line:            3\n --> NAME\n"
       " File ends within the six header lines\n"},
      {"ncols 3\nnrows 3\na 0\nb 0\nc 1\nNODATA_value -1\n",
       " Grid file exceeds array size\n --> NAME\n Check intialization file row and column values.\n"},
  };
  for (auto& t : table) {
    Captured cap;
    std::vector<int32_t> dir;
    double nodata = 0;
    int pos = 0;
    auto end = read(t.text, 2, 3, nodata, pos, cap, dir);
    ASSERT_TRUE(end) << t.text;
    EXPECT_EQ(end->stop, "");
    std::string want = t.lines;
    auto k = want.find("NAME");
    if (k != std::string::npos) want.replace(k, 4, name);
    EXPECT_EQ(cap.console(), want) << t.text;
    EXPECT_EQ(cap.log(), want) << t.text;
  }
}

}  // namespace

namespace {

// Every value read from a grid is the 4-byte real its text denotes, whichever
// way of parsing the reader took for it.
TEST(GridReader, ValuesAreExactlyTheirTexts) {
  TempFolder tmp;
  std::mt19937 rng(3);
  const int ncol = 500, nrow = 40;
  std::string text = "ncols 500\nnrows 40\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  std::vector<std::string> tokens;
  const char* forms[] = {"%d", "%.1f", "%.2f", "%.3f", "%.6f", "%.9g", "%.3e", "%.0f.", "-%d", "%.7f"};
  for (int k = 0; k < ncol * nrow; ++k) {
    char b[64];
    double x = std::ldexp(static_cast<double>(rng()), -static_cast<int>(rng() % 40)) * (rng() % 2 ? 1 : -1);
    const char* f = forms[rng() % 10];
    if (f[1] == 'd' || f[2] == 'd')
      std::snprintf(b, sizeof b, f, static_cast<int>(rng() % 100000));
    else
      std::snprintf(b, sizeof b, f, x);
    tokens.push_back(b);
    text += b;
    text += (k + 1) % ncol ? (rng() % 7 ? " " : ", ") : "\n";
  }
  write_file(tmp.path() / "g.asc", text);
  std::string name = (tmp.path() / "g.asc").string();
  Captured cap;
  const int32_t imax = ncol * nrow;
  GridInfo g;
  std::vector<float> pf(imax), pf1(imax);
  std::vector<int32_t> cel(imax);
  srdgrd1(imax, g, {pf, pf1, cel}, name, drainsort_words, cap.rep);
  for (int k = 0; k < ncol * nrow; ++k) {
    float want = 0;
    ASSERT_TRUE(parse_real(tokens[k], want)) << tokens[k];
    ASSERT_EQ(std::memcmp(&want, &pf1[k], 4), 0) << tokens[k] << " read as " << pf1[k];
  }
}

}  // namespace

namespace {

// Rows read through a block far smaller than the file, so that values, line
// ends and blank runs fall across the block's end everywhere.
TEST(Scanner, ValuesAcrossBlockEnds) {
  TempFolder tmp;
  std::mt19937 rng(9);
  const int ncol = 7, nrow = 300;
  // What may follow a row's last value on its line.
  const char* const endings[] = {"\n", "\r\n", ",\n", ", \t \r\n", "  / 99 98\n", "\t\n", ",/\n"};
  std::string text;
  std::vector<float> want;
  for (int r = 0; r < nrow; ++r) {
    for (int c = 0; c < ncol; ++c) {
      char b[40];
      float v = static_cast<float>(static_cast<int>(rng() % 2000000) - 1000000) / 100.0f;
      std::snprintf(b, sizeof b, rng() % 5 ? "%.2f" : "%.6e", v);
      float x = 0;
      ASSERT_TRUE(parse_real(b, x));
      want.push_back(x);
      text += b;
      if (c + 1 == ncol) break;
      text += std::string(1 + rng() % 3, rng() % 4 ? ' ' : ',');
      if (rng() % 9 == 0) text += "\n";  // a row over several lines
    }
    text += endings[rng() % std::size(endings)];
  }
  write_file(tmp.path() / "rows.txt", text);
  const std::size_t blocks[] = {16, 37, 256, std::size_t(1) << 20};
  for (std::size_t block : blocks) {
    Scanner in(block);
    ASSERT_TRUE(in.open((tmp.path() / "rows.txt").string()));
    std::vector<float> got;
    for (int r = 0; r < nrow; ++r)
      ASSERT_EQ(in.row<float>(
                    ncol, [&](int64_t, float v) { got.push_back(v); }, -9999.0f),
                Scanner::Row::done)
          << "row " << r << " block " << block;
    ASSERT_EQ(in.row<float>(
                  1, [](int64_t, float) {}, -9999.0f),
              Scanner::Row::ended);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << "value " << k << " block " << block;
    // Read again from the start through the same descriptor.
    in.rewind();
    float first = 0;
    ASSERT_EQ(in.row<float>(
                  1, [&](int64_t, float v) { first = v; }, -9999.0f),
              Scanner::Row::extra);
    EXPECT_EQ(first, want[0]);
  }
  // A row whose line holds more than its values is refused at that row, with
  // the place of the first character too many, wherever the block ends.
  const std::pair<std::string, std::size_t> mores[] = {{" 99 98\n", 1}, {",,\n", 1}, {" ,\n", 1}, {"\t\r x\n", 3}};
  for (const auto& [more, first_too_many] : mores) {
    const std::string bad = text + "1 2 3 4 5 6 7" + more + "1 2 3 4 5 6 7\n";
    write_file(tmp.path() / "more.txt", bad);
    for (std::size_t block : blocks) {
      Scanner in(block);
      ASSERT_TRUE(in.open((tmp.path() / "more.txt").string()));
      for (int r = 0; r < nrow; ++r)
        ASSERT_EQ(in.row<float>(
                      ncol, [](int64_t, float) {}, -9999.0f),
                  Scanner::Row::done);
      ASSERT_EQ(in.row<float>(
                    ncol, [](int64_t, float) {}, -9999.0f),
                Scanner::Row::extra)
          << more << block;
      EXPECT_EQ(in.extra_at(), text.size() + 13 + first_too_many) << more << " block " << block;
      EXPECT_FALSE(in.decimal_comma_on_line(in.extra_at()));
    }
  }
}

}  // namespace
