// The library's whole-grid routines: the one-pass reader (the same values and
// the same refusals as the elevation reader, the arrays sized from the header
// it has just read), the whole-grid writers (the same bytes as the data-cell
// writers), and the reading of options with values.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "capture.hpp"
#include "drainsort.hpp"
#include "gridwrite.hpp"
#include "optparse.hpp"
#include "readers.hpp"
#include "run_program.hpp"

using namespace gridio;
using namespace testing_support;

namespace {

// A sound header for two rows of three columns; the tests append the six cell values, or spoil
// them.
const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";

// What one read left behind, whether it finished or was refused: end is empty after a normal
// return, and allocations counts how often the reader asked for its array.
struct WholeRead {
  std::optional<RunEnd> end;
  GridInfo g;
  std::vector<float> z;
  int allocations = 0;
  std::string console;
};

// A refusal arrives as a RunEnd exception. It is caught and stored here so that the console text
// and the allocation count can still be examined afterwards.
WholeRead read_whole(const std::string& text, TempFolder& tmp) {
  write_file(tmp.path() / "g.asc", text);
  Captured cap;
  WholeRead r;
  try {
    // The reader calls this with the header it has read and fills the span it gets back. The span
    // points into r.z, which must not be resized until the read is over.
    read_whole_grid(r.g, (tmp.path() / "g.asc").string(), indexing::reader_wording, cap.rep, [&](const GridInfo& g) {
      ++r.allocations;
      // The cast comes before the product, so that it is not formed in 32 bits.
      r.z.assign(static_cast<std::size_t>(g.nrow) * g.ncol, 0);
      return std::span<float>(r.z);
    });
  } catch (const RunEnd& e) {
    r.end = e;
  }
  r.console = cap.console();
  return r;
}

// The elevation reader on the same text, with the counts its sizing would give:
// its console lines and its stop message.
std::pair<std::string, std::string> elevation_reader(const std::string& text, TempFolder& tmp, int32_t nrow,
                                                     int32_t ncol) {
  // The same path as in read_whole, so that console lines naming the file are alike for both
  // readers.
  write_file(tmp.path() / "g.asc", text);
  Captured cap;
  GridInfo g;
  // This reader gets its counts from the caller, whereas read_whole_grid takes them from the
  // header.
  g.nrow = nrow;
  g.ncol = ncol;
  std::vector<float> pf1(64), pf(64);
  std::vector<int32_t> cel(64);
  std::string name = (tmp.path() / "g.asc").string();
  // If the reader accepts a bad grid, this text remains and cannot pass for a real stop message.
  std::string stop = "(none)";
  try {
    srdgrd1(64, g, {pf, pf1, cel}, name, indexing::reader_wording, cap.rep);
  } catch (const RunEnd& e) {
    stop = e.stop;
  }
  return {cap.console(), stop};
}

TEST(WholeGridReader, ReadsEveryValueIntoArraysSizedFromItsHeader) {
  TempFolder tmp;
  // Values run on across line ends: the second row is 4, * and 6 from two lines. The star is read
  // as the no-data value -9999, so imax counts four data cells out of six.
  const WholeRead r = read_whole(head + "1 2 -9999\n4\n* 6\n", tmp);
  ASSERT_FALSE(r.end) << r.console;
  EXPECT_EQ(r.allocations, 1);
  EXPECT_EQ(r.g.nrow, 2);
  EXPECT_EQ(r.g.ncol, 3);
  EXPECT_EQ(r.g.imax, 4);
  EXPECT_EQ(r.g.celsiz, 10);
  EXPECT_EQ(r.z, (std::vector<float>{1, 2, -9999, 4, -9999, 6}));
}

TEST(WholeGridReader, RefusesAsTheElevationReaderDoes) {
  // Each bad grid, and the counts the sizing scan would have given the reader.
  struct Bad {
    std::string text;
    int32_t nrow, ncol;
    bool allocated;  // the header was sound
  };
  // The first three grids go wrong in their cells: a letter, a missing row, a nan. The last three
  // fail in the header: too few lines, dx and dy for cellsize, and no columns. Only the first
  // three may reach the allocation.
  for (const Bad& b : {Bad{head + "1 2 3\n4 x 6\n", 2, 3, true}, Bad{head + "1 2 3\n", 2, 3, true},
                       Bad{head + "1 2 nan\n4 5 6\n", 2, 3, true}, Bad{"ncols 3\nnrows 2\n", 2, 3, false},
                       Bad{"ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ndx 1\ndy 1\n", 2, 3, false},
                       Bad{"ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 1\n", 0, 2, false}}) {
    SCOPED_TRACE(b.text);
    TempFolder tmp;
    const WholeRead r = read_whole(b.text, tmp);
    ASSERT_TRUE(r.end);
    const auto [console, stop] = elevation_reader(b.text, tmp, b.nrow, b.ncol);
    EXPECT_EQ(r.console, console);
    EXPECT_EQ(r.end->stop, stop);
    EXPECT_EQ(r.allocations, b.allocated ? 1 : 0);
  }
}

// 50000 x 50000 is 2500000000 cells, above the 32-bit limit of 2147483647. As floats they would
// take 10 GB, so the refusal has to come before the array is asked for.
TEST(WholeGridReader, RefusesAHeaderOfMoreCellsThanAGridHoldsBeforeAllocating) {
  TempFolder tmp;
  const WholeRead r = read_whole(
      "ncols 50000\nnrows 50000\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
      "NODATA_value -9999\n1\n",
      tmp);
  ASSERT_TRUE(r.end);
  EXPECT_EQ(r.allocations, 0);
  EXPECT_NE(r.console.find(" Error in grid header: more than 2147483647 cells\n"), std::string::npos) << r.console;
}

TEST(WholeGridWriters, WriteWhatTheDataCellWritersWrite) {
  TempFolder tmp;
  Header h;
  h.key = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
  h.param = {3, 2, 0.5, 10, 2, -3.4e38};
  // The double -3.4e38 and the float nearest to it differ, so cells are compared with the float.
  const float nod = static_cast<float>(-3.4e38);
  const std::vector<float> all{529.899f, nod, -0.0f, 1.5e-05f, 123456790.f, 7};
  std::vector<float> data;
  // The data-cell writer gets the five data values in grid order and takes the place of the gap
  // from the whole grid.
  for (float v : all)
    if (v != nod) data.push_back(v);
  Captured cap;
  const std::string a = (tmp.path() / "a.asc").string();
  std::string b = (tmp.path() / "b.asc").string();
  ASSERT_EQ(write_real_grid(a, all, 2, 3, h, whole_tolerance, cap.rep), Fault::none);
  Header hb = h;
  ssvgrd(data, {all, 2, 3, nod}, nod, hb, cap.rep, b, whole_tolerance);
  ASSERT_TRUE(keep_results());
  EXPECT_EQ(read_file(a), read_file(b));
  EXPECT_EQ(read_file(a).substr(read_file(a).find("NODATA")),
            "NODATA_value  -3.4e+38\n529.899 -3.4e+38 0.\n1.5e-05 123456790. 7.\n");

  std::array<int32_t, 256> value{};
  // Codes with the 0x80 bit stand for no-data; otherwise the low three bits choose a power of two.
  // So 0x47 gives 1 << 7 = 128, its 0x40 bit ignored, and 0x15 gives 1 << 5 = 32.
  for (int k = 0; k < 256; ++k) value[k] = k & 0x80 ? -9999 : 1 << (k & 7);
  const std::vector<uint8_t> cls{0, 7, 0x80, 0x47, 3, 0x15};
  const std::string c = (tmp.path() / "c.asc").string();
  ASSERT_EQ(write_class_grid(c, cls, value, 2, 3, with_nodata(h, -9999), whole_tolerance, cap.rep), Fault::none);
  ASSERT_TRUE(keep_results());
  EXPECT_EQ(read_file(c),
            "ncols         3\nnrows         2\nxllcorner     0.50000000000000000\nyllcorner     10\ncellsize      2\n"
            "NODATA_value  -9999\n1 128 -9999\n128 8 32\n");
  // A folder that does not exist comes back as a returned fault, not as an exception.
  EXPECT_EQ(
      write_class_grid((tmp.path() / "no/such/folder.asc").string(), cls, value, 2, 3, h, whole_tolerance, cap.rep),
      Fault::open);
}

TEST(Options, ValuesFollowOrJoinTheirOptionAndTheReaderSaysWhatIsWrong) {
  const process::OptionSpec table[] = {{"--flag", "-f"}, {"--value", nullptr, true}};
  // Runs the option reader on a list of arguments and records each handler call in order, followed
  // by the final status if there is one. The argv pointers refer to the strings in args, which
  // live until the lambda returns.
  auto run = [&](std::vector<std::string> args) {
    std::string seen;
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (auto& a : args) argv.push_back(a.data());
    process::OptionHandlers h;
    h.option = [&](std::size_t w, const std::string& v) -> process::Verdict {
      seen += (w == 0 ? "flag" : "value=" + v) + ";";
      return std::nullopt;
    };
    h.file = [&](const std::string& f) -> process::Verdict {
      seen += "file=" + f + ";";
      // An empty verdict lets the reading go on and a number ends it: after stop the reader
      // returns 7 and never looks at --bogus.
      return f == "stop" ? process::Verdict(7) : std::nullopt;
    };
    h.usage_error = [&](const std::string& why) {
      seen += "error: " + why;
      return 2;
    };
    const process::Verdict v = process::read_options(static_cast<int>(argv.size()), argv.data(), table, h);
    return seen + (v ? " status " + std::to_string(*v) : "");
  };
  // A value may begin with a dash when it follows its option, and a joined value is split at the
  // first equals sign only. A single dash is a file, and after -- even --flag is one.
  EXPECT_EQ(run({"-f", "a", "--value", "-1", "--value=x=y", "-", "--", "--flag"}),
            "flag;file=a;value=-1;value=x=y;file=-;file=--flag;");
  EXPECT_EQ(run({"--value"}), "error: option --value needs a value status 2");
  EXPECT_EQ(run({"--flag=1"}), "error: unknown option --flag=1 status 2");
  EXPECT_EQ(run({"-x", "--flag"}), "error: unknown option -x status 2");
  EXPECT_EQ(run({"stop", "--bogus"}), "file=stop; status 7");
  // An empty joined value is still a value, unlike --value with nothing after it.
  EXPECT_EQ(run({"--value="}), "value=;");
}

}  // namespace
