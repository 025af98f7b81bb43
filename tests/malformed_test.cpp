// Broken and hostile input, one row per fault: the files of the run folder,
// the console lines the run must show (in a row, each whole), its exit status
// and its stop message. Every row must end in its message, never in a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string header34 = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
// The elevations fall toward the east and the south, and the last cell holds the no-data value,
// which leaves 11 data cells out of 12.
const std::string dem_rows = "9 8 7 6\n8 7 6 5\n7 6 5 -9999\n";
// The no-data cell stands in the same place as in dem_rows. The two must agree, or the run stops
// at its count of mismatched cells, as the row mismatched_cells shows with a single -9999 at row
// 2, column 2.
const std::string dir_rows = "1 1 1 4\n1 1 1 4\n1 1 1 -9999\n";  // east, and south in the last column

// Builds a whole initialization file from the few entries that rows vary; the defaults give a file
// that the successful rows run with. A row that changes a late entry has to spell out the earlier
// ones, as dsr("dem.asc", "dir.asc", "1", "1.0 100", "1") does to reach the first flag.
std::string dsr(const std::string& dem = "dem.asc", const std::string& dir = "dir.asc", const std::string& scheme = "1",
                const std::string& expo = "1.0 100", const std::string& flag1 = "T") {
  // Titles and values take turns, so each value stands on an even line: the scheme on 4, the
  // exponent and maxiter on 6, the grid names on 8 and 10, the first flag on 12, the suffix on 24.
  // The line numbers given to init_line() rest on this layout. The suffix m ends up in result
  // names such as DSdscelGrid_m.txt.
  return "Run title\nMalformed input\nScheme\n" + scheme + "\nExponent, maxiter\n" + expo + "\nElevation grid\n" + dem +
         "\nDirection grid\n" + dir + "\nFlag 1\n" + flag1 +
         "\nFlag 2\nT\nFlag 3\nT\nFlag 4\nT\nFlag 5\nT\nFlag 6, threshold\nT F\nSuffix\nm\n";
}

// One case of the table. It is an aggregate filled by position, so the order of the members is
// part of the table's format. The last two have defaults and may be left out, but a row that gives
// log without folders must still write {} for folders.
struct Row {
  // Becomes part of the test's name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  std::string name;
  // Name of the executable, drainsort or nullprobe. It also decides which log file is read when
  // log is not empty.
  std::string program;
  // File name and full text of each file to write. A row may leave out a file that the run must
  // stop before reaching: empty_dem names dir.asc in its initialization file but does not write
  // it.
  std::vector<std::pair<std::string, std::string>> files;
  // An empty list matches whatever the console shows; init_binary_garbage uses this, since it
  // checks just the exit status and the empty standard error.
  std::vector<std::string> lines;  // console lines that must stand one after the other
  // Not every row is a failure: rows such as what_may_follow_a_row and windows_line_ends hold odd
  // input that must be accepted, and expect 0.
  int status;
  // Compared for equality, line end included. An empty string therefore demands that nothing at
  // all is written to standard error, also for rows that end with status 1 and show their message
  // on the console.
  std::string stop;  // standard error, whole
  // Folders to create under the names of files the program wants to read or write. A name belongs
  // either here or in files, since one path cannot be both.
  std::vector<std::string> folders = {};
  // When empty, the log is not read at all, so a row without it makes no demand that a log exists.
  // Rows that fill it leave out the RETURN prompt, which they expect on the console alone.
  std::vector<std::string> log = {};  // lines that must stand one after the other in the log
};

// A table, one case to a few lines.
// clang-format off
std::vector<Row> rows() {
  // 10 << 20 is 10,485,760 characters without a blank. The row that uses it expects the message to
  // quote the first 32 of them, not the whole token.
  const std::string big_line = std::string(10 << 20, '7');  // one 10 MB token
  std::string many_values;  // a 10 MB line of numbers: the row takes four, the rest are too many
  // Each round adds two characters, so the loop ends at exactly 10,485,760 characters, which hold
  // 5,242,880 values on one line. The fifth value is already one too many for a header with 4
  // columns.
  for (int k = 0; many_values.size() < (10u << 20); ++k) many_values += "3 ";
  std::string garbage;
  // The seed is fixed, and the standard defines the numbers this engine yields, so the garbage is
  // the same on each run and platform. A distribution would not give that assurance.
  std::mt19937 rng(1);
  // The 4096 bytes may include zero bytes and line ends; the string keeps its length regardless.
  // The same bytes stand in for an elevation grid, a direction grid, an initialization file and a
  // grid tested by nullprobe.
  for (int k = 0; k < 4096; ++k) garbage += static_cast<char>(rng() % 256);
  // 304 characters in all. The message is expected to show the first 255, so the extension is cut
  // off and the line ends in the letter n.
  const std::string long_name = std::string(300, 'n') + ".asc";
  const std::string np_list = "Title\n2\nGrids\nref.asc\ntest.asc\n";

  auto read_err = [](const std::string& name, int line) {
    std::string n = std::to_string(line);
    return std::vector<std::string>{" Error reading grid file, line ",
                                    " --> " + name + " " + std::string(11 - n.size(), ' ') + n};
  };
  // Joins two lists in order. The order matters because the test looks for the lines as one
  // unbroken block. The first list is taken by value, so the caller's list stays as it was and
  // calls can be nested.
  auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Appended where a row must show that the prompt follows directly on the message. Rows without
  // it check just the lines before the prompt.
  const std::vector<std::string> wait = {" Press RETURN to exit"};
  auto bad_value = [](int row, int col, const std::string& text) {
    char b[64];
    // The text takes 13 characters and the numbers 11 + 1 + 11, so 36 and the closing zero fit in
    // the 64 bytes. The width of 11 holds any int, so the line never grows longer.
    std::snprintf(b, sizeof b, " Row, column %11d %11d", row, col);
    return std::vector<std::string>{b, " Text read: " + text};
  };
  // The lines for a data row with something left over after its last column. The first number is
  // the data row, the second the column count from the header, not the place of the surplus value:
  // a header with 3 columns over rows of 4 gives 1 and 3.
  auto more_values = [](const std::string& name, int row, int ncol) {
    char b[64];
    std::snprintf(b, sizeof b, " Row, columns in the header %11d %11d", row, ncol);
    return std::vector<std::string>{" Grid file holds more values than its header says", " --> " + name, b};
  };
  // Expected after more_values() in the rows with decimal commas. Other rows put the prompt
  // directly after more_values(), so they fail if this hint shows up for a surplus that has
  // another cause.
  const std::string decimal_comma = " Values with a decimal comma? Write the grid with a decimal point";
  // The two literals join into a single console line, which must match as a whole. The hint is
  // checked for both kinds of grid: after the cell's position for an elevation, after the quoted
  // text for a direction.
  const std::string nan_hint =
      " Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the raster "
      "itself";
  auto init_line = [](int line) {
    char b[64];
    std::snprintf(b, sizeof b, " Initialization file line %11d", line);
    // The copy into a string is needed because b ends with the call.
    return std::string(b);
  };
  // SAGA's -DECSEP=1: a comma for the decimal point, so each value reads as two.
  const std::string saga_decsep =
      "NCOLS 4\nNROWS 3\nXLLCORNER 0,0000000000\nYLLCORNER 0,0000000000\nCELLSIZE 10,0000000000\n"
      "NODATA_VALUE -9999,0000\n9,0000 8,0000 7,0000 6,0000\n8,0000 7,0000 6,0000 5,0000\n"
      "7,0000 6,0000 5,0000 -9999,0000\n";
  // The cell size has to come from the edges: 30 seconds over 3 rows and 40 seconds over 4 columns
  // both give 10 seconds. The header has six lines like header34 but no no-data keyword, although
  // the data rows put under it end in -9999.
  const std::string latlon_header = "north: 0:00:30N\nsouth: 0:00:00S\neast: 0:00:40E\nwest: 0:00:00W\nrows: 3\ncols: 4\n";

  // A new row needs its lines exactly as printed, blanks at the end included, and without gaps
  // between them. To check less, shorten the list at its start or end; leaving out a line in the
  // middle makes the search fail.
  return {
      // The elevation grid.
      {"empty_dem", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", ""}},
       with(with(read_err("dem.asc", 1), {" File ends within the six header lines"}), wait), 1,
       "STOP - Error in ssizgrd()\n"},
      {"dem_ends_in_header", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 4\nnrows 3\nxllcorner 0\n"}},
       with(with(read_err("dem.asc", 4), {" File ends within the six header lines"}), wait), 1,
       "STOP - Error in ssizgrd()\n"},
      {"header_number_not_a_number", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 4\nnrows three\nxllcorner 0\nyllcorner 0\ncellsize 1\nx 1\n"}},
       with(read_err("dem.asc", 2), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"header_keyword_without_number", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols\n" + header34}},
       with(read_err("dem.asc", 1), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"two_billion_squared", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 2000000000\nnrows 2000000000\na 0\nb 0\ncellsize 1\nNODATA_value 0\n"}},
       {" Error in grid header: more than 2147483647 cells", " --> dem.asc", " Rows, Columns  2000000000  2000000000",
        " Press RETURN to exit"},
       1, "STOP - Error in ssizgrd()\n"},
      {"negative_rows", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 4\nnrows -3\na 0\nb 0\nc 1\nd 1\n"}},
       {" Error in grid header: row or column count below 1", " --> dem.asc", " Rows, Columns          -3           4",
        " Press RETURN to exit"},
       1, "STOP - Error in ssizgrd()\n"},
      {"zero_columns", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 0\nnrows 3\na 0\nb 0\nc 1\nd 1\n"}},
       {" Error in grid header: row or column count below 1", " --> dem.asc", " Rows, Columns           3           0"},
       1, "STOP - Error in ssizgrd()\n"},
      {"no_counts", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "columns 4\nlines 3\na 0\nb 0\nc 1\nd 1\n" + dem_rows}},
       {" Error in grid header: row or column count missing", " --> dem.asc",
        " Check header keywords ncols and nrows (or rows: and cols:)"},
       1, "STOP - Error in ssizgrd()\n"},
      {"letter_in_data_row", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6\n8 7 x 5\n7 6 5 4\n"}},
       with(with(read_err("dem.asc", 8), bad_value(2, 3, "x")), wait), 1, "STOP - Error in ssizgrd()\n",
       {}, with(read_err("dem.asc", 8), bad_value(2, 3, "x"))},
      {"ten_megabyte_token", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + big_line + "\n"}},
       with(with(read_err("dem.asc", 7), bad_value(1, 1, std::string(32, '7'))), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"ten_megabyte_line_of_values", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + many_values + "\n8 7 6 5\n7 6 5 -9999\n"}, {"dir.asc", header34 + dir_rows}},
       with(more_values("dem.asc", 1, 4), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"decimal_commas", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", saga_decsep}, {"dir.asc", header34 + dir_rows}},
       with(with(more_values("dem.asc", 1, 4), {decimal_comma}), wait), 1, "STOP - Error in ssizgrd()\n", {},
       with(more_values("dem.asc", 1, 4), {decimal_comma})},
      {"column_count_too_small", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n" + dem_rows},
        {"dir.asc", header34 + dir_rows}},
       with(more_values("dem.asc", 1, 3), wait), 1, "STOP - Error in ssizgrd()\n", {}, more_values("dem.asc", 1, 3)},
      {"text_after_the_last_value", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6\n8 7 6 5\n7 6 5 -9999 end\n"}, {"dir.asc", header34 + dir_rows}},
       with(more_values("dem.asc", 3, 4), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"what_may_follow_a_row", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6,\n8 7 6 5 \t\r\n7 6 5 -9999 / 1 2 3\nlater lines: 4 5 6\n"},
        {"dir.asc", header34 + dir_rows}},
       {" Saving results to disk"}, 0, ""},
      {"gdal_minus_nan_elevation", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6\n8 -nan 6 5\n7 6 5 -9999\n"}, {"dir.asc", header34 + dir_rows}},
       {" Elevation grid holds a value that is not a finite number", " --> dem.asc", " Row, Column           2           2",
        nan_hint, " Press RETURN to exit"},
       1, "STOP Error in subroutine srdgrd1\n", {},
       {" Elevation grid holds a value that is not a finite number", " --> dem.asc", " Row, Column           2           2",
        nan_hint}},
      {"latlon_grass_grid", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", latlon_header + dem_rows}, {"dir.asc", latlon_header + dir_rows}},
       {" Correcting cell index numbers", " Computing weighting factors", " Saving results to disk"}, 0, ""},
      {"cellsize_with_dx", "drainsort",
       {{"dsr_in.txt", dsr()},
        {"dem.asc", "ncols 4\nnrows 3\nxllcorner 0\ndx 10\ncellsize 10\nNODATA_value -9999\n" + dem_rows},
        {"dir.asc", header34 + dir_rows}},
       {" Saving results to disk"}, 0, ""},
      {"five_line_header", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\n" + dem_rows}},
       {" Error in grid header: no keyword on line           6", " --> dem.asc",
        " A grid header has six lines, each a keyword and its value",
        " GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999), or name the raster itself",
        " Press RETURN to exit"},
       1, "STOP - Error in ssizgrd()\n"},
      {"binary_garbage", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", garbage}},
       {" Error reading grid file, line "}, 1, "STOP - Error in ssizgrd()\n"},
      {"folder_as_dem", "drainsort", {{"dsr_in.txt", dsr()}},
       {" Not a regular file", " --> dem.asc", " Press RETURN to exit"}, 1, "STOP - Error in ssizgrd()\n", {"dem.asc"}},
      {"nan_elevation", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6\n8 NaN 6 5\n7 6 5 -9999\n"}},
       {" Elevation grid holds a value that is not a finite number", " --> dem.asc", " Row, Column           2           2"},
       1, "STOP Error in subroutine srdgrd1\n"},
      {"infinite_elevation", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + "9 8 7 6\n8 7 6 5\n7 6 Inf -9999\n"}},
       {" Elevation grid holds a value that is not a finite number", " --> dem.asc", " Row, Column           3           3"},
       1, "STOP Error in subroutine srdgrd1\n"},
      {"no_cell_size", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", "ncols 4\nnrows 3\na 0\nb 0\nc 1\nNODATA_value -9999\n" + dem_rows}},
       {" Error in grid header: no cell size", " --> dem.asc", " Header needs cellsize, or north:, south:, east: and west:"},
       1, ""},
      {"name_longer_than_255", "drainsort", {{"dsr_in.txt", dsr(long_name)}},
       {" *** Error opening input file ***", " --> " + long_name.substr(0, 255)}, 1, "STOP - Error in ssizgrd()\n"},
      // The direction grid.
      {"direction_ends_inside_row", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + "1 1 1 4\n1 1\n"}},
       {" Error reading direction grid file, line:            8", " --> dir.asc", " Press RETURN to exit"}, 1, ""},
      {"direction_one_and_a_half", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + "1 1 1 4\n1 1.5 1 4\n1 1 1 4\n"}},
       with({" Error reading direction grid file, line:            8", " --> dir.asc"}, bad_value(2, 2, "1.5")), 1, "",
       {}, with({" Error reading direction grid file, line:            8", " --> dir.asc"}, bad_value(2, 2, "1.5"))},
      {"direction_nan", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + "1 1 1 4\n1 1 1 4\n1 1 1 nan\n"}},
       with(with({" Error reading direction grid file, line:            9", " --> dir.asc"}, bad_value(3, 4, "nan")),
            {nan_hint, " Press RETURN to exit"}),
       1, ""},
      {"direction_more_values", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + "1 1 1 4\n1 1 1 4 4\n1 1 1 -9999\n"}},
       with(more_values("dir.asc", 2, 4), wait), 1, "", {}, more_values("dir.asc", 2, 4)},
      {"direction_garbage", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", garbage}},
       {" Error reading direction grid file, line:            1"}, 1, ""},
      {"folder_as_direction_grid", "drainsort", {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}},
       {" Not a regular file", " --> dir.asc", " Press RETURN to exit"}, 1, "", {"dir.asc"}},
      {"direction_grid_other_size", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows},
        {"dir.asc", "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n1 1 1 4\n1 1 1 4\n"}},
       {" Direction grid and elevation grid differ in size", " --> dir.asc",
        " Elevation grid rows, columns           3           4", " Direction grid rows, columns           2           4"},
       1, ""},
      {"spurious_code_scheme_2", "drainsort",
       {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "2")}, {"dem.asc", header34 + dem_rows},
        {"dir.asc", header34 + "6 6 6 8\n6 6 10 8\n6 6 6 -9999\n"}},
       {" Error in direction grid file.  Spurious value detected",
        " Make corrections to direction grid file before proceeding.",
        " First code out of range at row, column, code           2           3          10", " Press RETURN to exit"},
       1, "STOP Drainsort main, line 208\n", {},
       {" Error in direction grid file.  Spurious value detected",
        " First code out of range at row, column, code           2           3          10"}},
      {"spurious_code_scheme_1", "drainsort",
       {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "1")}, {"dem.asc", header34 + dem_rows},
        {"dir.asc", header34 + "1 1 1 4\n1 1 1 4\n1 1 256 300\n"}},
       {" Error in direction grid file.  Spurious value detected",
        " Make corrections to direction grid file before proceeding.",
        " First code out of range at row, column, code           3           3         256", " Press RETURN to exit"},
       1, "STOP Drainsort main, line 208\n"},
      {"mismatched_cells", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + "1 1 1 4\n1 -9999 1 4\n1 1 1 -9999\n"}},
       {"           1  mismatched cells", " Reconcile elevation grid and direction grid",
        " before attempting to use Drainsort", " Press RETURN to exit"},
       1, ""},
      {"windows_line_ends", "drainsort",
       {{"dsr_in.txt", "Run title\r\nMalformed input\r\nScheme\r\n1\r\nExponent, maxiter\r\n1.0 100\r\nElevation grid\r\n"
                       "dem.asc\r\nDirection grid\r\ndir.asc\r\nF1\r\nT\r\nF2\r\nT\r\nF3\r\nT\r\nF4\r\nT\r\nF5\r\nT\r\n"
                       "F6\r\nT F\r\nSuffix\r\nm\r\n"},
        {"dem.asc", "ncols 4\r\nnrows 3\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 10\r\nNODATA_value -9999\r\n"
                    "9 8 7 6\r\n8 7 6 5\r\n7 6 5 -9999\r\n"},
        {"dir.asc", header34 + dir_rows}},
       {" No grid mismatch found!", " Correcting cell index numbers", " Computing weighting factors",
        " Saving results to disk"},
       0, ""},
      // The initialization file.
      {"init_too_few_lines", "drainsort", {{"dsr_in.txt", "Run title\nMalformed\nScheme\n1\nExponent\n"}},
       {" *** Premature end of file ***", " --> dsr_in.txt", " Check file format and content", init_line(6),
        " Press RETURN to exit"},
       1, ""},
      // A last line without a line end counts as a line.
      {"init_ends_without_line_end", "drainsort", {{"dsr_in.txt", "Run title\nMalformed\nScheme\n1\nExponent\n1.0"}},
       {" *** Premature end of file ***", " --> dsr_in.txt", " Check file format and content", init_line(7)}, 1, ""},
      {"init_letter_for_exponent", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "1", "one 100")}},
       {" *** Error reading file ***", " --> dsr_in.txt", " Check file format and data", init_line(6)}, 1, ""},
      {"init_nan_exponent", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "1", "nan 100")}},
       {" *** Error reading file ***", " --> dsr_in.txt", " Check file format and data", init_line(6)}, 1, ""},
      // maxiter missing on line 6: the reading looked for it on line 7, a title.
      {"init_maxiter_missing", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "1", "1.5")}},
       {" *** Error reading file ***", " --> dsr_in.txt", " Check file format and data", init_line(7)}, 1, ""},
      {"init_one_for_yes_no", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "1", "1.0 100", "1")}},
       {" *** Error reading file ***", " --> dsr_in.txt", " Check file format and data", init_line(12)}, 1, ""},
      {"init_scheme_3", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "dir.asc", "3")}},
       {" *** Error in initialization data ***", " --> dsr_in.txt", " Line 4, the direction-code scheme, must hold 1 or 2",
        " Press RETURN to exit"},
       1, "", {},
       {" *** Error in initialization data ***", " --> dsr_in.txt", " Line 4, the direction-code scheme, must hold 1 or 2"}},
      {"init_binary_garbage", "drainsort", {{"dsr_in.txt", garbage}}, {}, 1, ""},
      {"init_is_a_folder", "drainsort", {}, {" Not a regular file", " --> dsr_in.txt", " Press RETURN to exit"}, 1, "",
       {"dsr_in.txt"}},
      // Output files that cannot be written.
      {"log_is_a_folder", "drainsort", {{"dsr_in.txt", dsr()}},
       {" Error opening output file", " --> DrainsortLog.txt", " Check file path and status", " Press RETURN to exit"},
       1, "", {"DrainsortLog.txt"}},
      {"grid_size_file_is_a_folder", "drainsort", {{"dsr_in.txt", dsr("dem.asc", "")}, {"dem.asc", header34 + dem_rows}},
       {" Error opening output file", " --> DSgrid_size.txt", " Check file path and status"}, 1, "",
       {"DSgrid_size.txt"}},
      {"result_grid_is_a_folder", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + dir_rows}},
       {" Error opening output file", " --> DSdscelGrid_m.txt", " Check file name and status", " Subroutine isvgrd()"},
       1, "STOP 20 in isvgrd()\n", {"DSdscelGrid_m.txt"}},
      {"weight_list_is_a_folder", "drainsort",
       {{"dsr_in.txt", dsr()}, {"dem.asc", header34 + dem_rows}, {"dir.asc", header34 + dir_rows}},
       {" Computing weighting factors", " *** Error opening output file ***", " --> DSwfactorList_m.txt",
        " Check file path and status", " Press RETURN to exit"},
       1, "", {"DSwfactorList_m.txt"}},
      // Nullprobe.
      {"np_nan_in_tested_grid_is_data", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows}, {"test.asc", header34 + "9 8 7 6\n8 7 6 5\n7 6 5 nan\n"}},
       {" Testing test.asc", " Number of mismatches found:            1  +            0  =            1",
        " Saving corrected grid with matching no-data cells", " Saving NPtest.asc"},
       0, ""},
      {"np_more_cells_than_reference", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows},
        {"test.asc", "ncols 5\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n1 2 3 4 5\n"}},
       {" Grid file exceeds array size in subroutine srdgrd", " --> test.asc",
        " Check intialization file row and column values.", " Press RETURN to exit"},
       1, ""},
      {"np_tested_grid_missing", "nullprobe", {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows}},
       {" ***Error opening input file in subroutine srdgrd***", " --> test.asc", " Check file name and location"}, 1,
       "STOP -23 in srdgrd()\n"},
      {"np_tested_grid_more_values", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows}, {"test.asc", saga_decsep}},
       with(with(more_values("test.asc", 1, 4), {decimal_comma}), wait), 1, "STOP -130 in subroutine srdgrd\n", {},
       with(more_values("test.asc", 1, 4), {decimal_comma})},
      {"np_reference_more_values", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + "9 8 7 6 5\n8 7 6 5\n7 6 5 4\n"}, {"test.asc", header34 + dem_rows}},
       with(more_values("ref.asc", 1, 4), wait), 1, "STOP - Error in ssizgrd()\n"},
      {"np_tested_grid_garbage", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows}, {"test.asc", garbage}},
       {" Error reading grid file, line "}, 1, "STOP -130 in subroutine srdgrd\n"},
      {"np_count_not_a_number", "nullprobe", {{"np_in.txt", "Title\nx\nGrids\nref.asc\n"}},
       {" Error reading initialization file", " --> np_in.txt", " Check file contents and organization"}, 1, ""},
      {"np_reference_empty", "nullprobe", {{"np_in.txt", np_list}, {"ref.asc", ""}},
       with(read_err("ref.asc", 1), {" File ends within the six header lines"}), 1, "STOP - Error in ssizgrd()\n"},
      {"np_reference_folder", "nullprobe", {{"np_in.txt", np_list}}, {" Not a regular file", " --> ref.asc"}, 1,
       "STOP - Error in ssizgrd()\n", {"ref.asc"}},
      {"np_grid_size_file_is_a_folder", "nullprobe",
       {{"np_in.txt", "Title\n1\nGrids\nref.asc\n"}, {"ref.asc", header34 + dem_rows}},
       {" Error opening output file", " --> NPgrid_size.txt", " Check file path and status"}, 1, "",
       {"NPgrid_size.txt"}},
      {"np_corrected_grid_is_a_folder", "nullprobe",
       {{"np_in.txt", np_list}, {"ref.asc", header34 + dem_rows}, {"test.asc", header34 + "9 8 7 6\n8 7 6 5\n7 6 5 4\n"}},
       {" Error opening output file in subroutine ssvgrd", " --> NPtest.asc", " Check file name and status",
        " Press RETURN to exit"},
       1, "STOP -20 in ssvgrd()\n", {"NPtest.asc"}},
  };
}
// clang-format on

class Malformed : public ::testing::TestWithParam<Row> {};

// Runs once for each row: it lays out the run folder, starts the real program in a process of its
// own, then compares exit status, standard error, console and, where asked, the log. The checks
// are EXPECT, not ASSERT, so that a wrong status does not hide the output that explains it.
TEST_P(Malformed, EndsWithItsMessage) {
  const Row& r = GetParam();
  // A named object, so that it lives to the end of the test; the last loop still walks through its
  // folder.
  TempFolder tmp;
  fs::path run = tmp.folder();
  for (auto& [name, text] : r.files) write_file(run / name, text);
  // A folder in the place of a file makes reading or writing fail even for an account that file
  // permissions do not hold back.
  for (auto& f : r.folders) fs::create_directories(run / f);
  RunResult res = run_program(std::string(BIN_DIR) + "/" + r.program, run, "");
  EXPECT_EQ(res.status, r.status);
  EXPECT_EQ(res.err, r.stop);
  // Joining the lines and searching once checks their order and that nothing stands between them.
  // The line end after each entry also rejects a longer line: " --> dem.asc" does not match where
  // a line number follows the name.
  std::string want;
  for (auto& l : r.lines) want += l + "\n";
  // A failure prints at most the first 3000 characters of the console, so a run with a lot of
  // output stays readable. For shorter output substr() gives all of it.
  EXPECT_NE(res.out.find(want), std::string::npos) << "console lines not found:\n"
                                                   << want << "in:\n"
                                                   << res.out.substr(0, 3000);
  // The guard also serves the rows in which no log can be written, such as log_is_a_folder, where
  // the log's name is taken by a folder.
  if (!r.log.empty()) {
    std::string logged;
    for (auto& l : r.log) logged += l + "\n";
    // Read after the program has ended. The log has a fixed name for each program; a third program
    // in the table would need its own case here, or NullprobeLog.txt would be looked for.
    const std::string log = read_file(run / (r.program == "drainsort" ? "DrainsortLog.txt" : "NullprobeLog.txt"));
    EXPECT_NE(log.find(logged), std::string::npos) << "log lines not found:\n" << logged << "in:\n" << log;
  }
  // No temporary file is left behind.
  for (auto& e : fs::recursive_directory_iterator(run))
    EXPECT_FALSE(e.path().filename().string().rfind(".drainsort-", 0) == 0 ||
                 e.path().filename().string().rfind(".nullprobe-", 0) == 0)
        << e.path();
}

// GoogleTest finds this overload through the namespace of Row, so it must stay in the same one. It
// prints the name where the library would otherwise print the object itself, which here can hold
// megabytes of file text.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The tests are named like Rows/Malformed.EndsWithItsMessage/empty_dem, so a filter can pick a
// single row. GoogleTest refuses duplicate names and names with other characters. The whole table,
// with its 10 MB texts, is built when the tests are registered, even if just one row is run.
INSTANTIATE_TEST_SUITE_P(Rows, Malformed, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
