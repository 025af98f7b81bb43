// Drainprep's refusals: a wrong command line gives its reason and the usage on
// standard error, status 2, and writes nothing; a run that fails gives its
// message on the console and in the log (once the log may be written), status
// 1, and leaves the DEM and the earlier results as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Runs the drainprep binary in temporary folders and judges it from outside, by its exit status,
// its console text, its log and the files it leaves. The tests that must show nothing was changed
// list the folder before the run and again after it, so whatever has to exist beforehand is
// written before the first listing. Two tables drive most checks: one of command lines, where an
// empty reason means the run is accepted, and one of runs that start and then fail. Tests of their
// own follow for a locked folder, a file size limit, a DEM without data and the choice of the
// no-data value.
const std::string drainprep = std::string(BIN_DIR) + "/drainprep";

const std::string head = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
// The 1 in the second row is lower than all eight neighbours, the lowest of which is 3, so this
// small DEM holds a pit.
const std::string dem_text = head + "5 4 3 2\n6 1 4 3\n7 6 5 4\n";

// Walks subfolders too and lists folders as well as files, by paths relative to `dir`. A set makes
// comparisons independent of the order in which the system lists a folder.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> r;
  for (auto& e : fs::recursive_directory_iterator(dir)) r.insert(fs::relative(e.path(), dir).string());
  return r;
}

// The usage text is asked of the program itself, so refusals are held to the same text as --help
// without a second copy of it here.
std::string usage() {
  TempFolder tmp;
  return run_program(drainprep, tmp.folder(), "", {{"--help"}}).out;
}

struct Call {
  std::vector<std::string> args;
  // Only the part after "drainprep: " and before the blank line and the usage.
  std::string reason;  // "" : accepted, the run ends normally
};

void PrintTo(const Call& c, std::ostream* os) {
  for (auto& a : c.args) *os << "[" << a << "] ";
}

class DrainprepCommandLine : public ::testing::TestWithParam<Call> {};

TEST_P(DrainprepCommandLine, RefusedWithItsReasonAndNothingWritten) {
  const Call& c = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  write_file(dir / "dem.asc", dem_text);
  // Needed by the accepted case that names this file after --; without it that run would have no
  // DEM to open.
  write_file(dir / "-dem.asc", dem_text);
  const std::set<std::string> before = files_in(dir);
  const RunResult r = run_program(drainprep, dir, "", {c.args});
  // An accepted run writes its results, so it must leave before the comparison of the folder with
  // its earlier listing.
  if (c.reason.empty()) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    return;
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Compared whole, not searched: extra text on standard error, or a usage that differs from
  // --help, fails the test.
  EXPECT_EQ(r.err, "drainprep: " + c.reason + "\n\n" + usage());
  EXPECT_EQ(files_in(dir), before);
}

// The refusals pin down the edges of parsing. "02" is refused though its number is 2, "1.0 2"
// because text follows the number, and 1e39, a finite double but above the largest float (about
// 3.4e38), just like inf. An option without a value does not take the next argument, so --depth -q
// still lacks a grid. Tests are named by index because GoogleTest names may not hold dashes, dots
// or spaces.
INSTANTIATE_TEST_SUITE_P(
    Calls, DrainprepCommandLine,
    ::testing::Values(Call{{"--frobnicate", "dem.asc"}, "unknown option --frobnicate"},
                      Call{{"-x"}, "unknown option -x"}, Call{{"--depth=yes", "dem.asc"}, "unknown option --depth=yes"},
                      Call{{}, "no elevation grid named"}, Call{{"--depth", "-q"}, "no elevation grid named"},
                      Call{{""}, "no elevation grid named"},
                      Call{{"dem.asc", "out", "more"}, "one output stem only, not also more"},
                      Call{{"dem.asc", "--scheme"}, "option --scheme needs a value"},
                      Call{{"dem.asc", "--init"}, "option --init needs a value"},
                      Call{{"--scheme", "3", "dem.asc"}, "--scheme takes 1 or 2, not 3"},
                      Call{{"--scheme=02", "dem.asc"}, "--scheme takes 1 or 2, not 02"},
                      Call{{"--scheme=", "dem.asc"}, "--scheme takes 1 or 2, not "},
                      Call{{"--exponent", "one", "dem.asc"}, "--exponent takes a number, not one"},
                      Call{{"--exponent", "nan", "dem.asc"}, "--exponent takes a number, not nan"},
                      Call{{"--exponent=inf", "dem.asc"}, "--exponent takes a number, not inf"},
                      Call{{"--exponent", "1e39", "dem.asc"}, "--exponent takes a number, not 1e39"},
                      Call{{"--exponent", "1.0 2", "dem.asc"}, "--exponent takes a number, not 1.0 2"},
                      Call{{"--init", "sub/dsr_in.txt", "dem.asc"},
                           "--init takes a file name in the current folder, not sub/dsr_in.txt"},
                      Call{{"--init=", "dem.asc"}, "--init takes a file name in the current folder, not "},
                      // Accepted: values after "=" or in the next argument (a negative
                      // exponent too), -- before a DEM whose name starts with -.
                      Call{{"--no-wait", "-q", "--exponent", "-1", "--init", "a.txt", "--scheme=2", "dem.asc"}, ""},
                      Call{{"--exponent=2.5D0", "--depth", "--", "-dem.asc", "x"}, ""}),
    [](const ::testing::TestParamInfo<Call>& i) { return std::to_string(i.index); });

TEST(DrainprepCommandLine, HelpAndVersionAnswerOnStandardOutput) {
  TempFolder tmp;
  const RunResult h = run_program(drainprep, tmp.folder(), "", {{"-h"}});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("Usage: drainprep [OPTIONS] DEM [OUT_STEM]\n", 0), 0u) << h.out;
  EXPECT_NE(h.out.find("Exit status: 0"), std::string::npos);
  // The unknown option after --version must not turn the answer into a refusal.
  const RunResult v = run_program(drainprep, tmp.folder(), "", {{"--version", "--frobnicate"}});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can match at the start only, so this asks that the text begins so; what
  // follows "built with" is left open.
  EXPECT_EQ(v.out.rfind("drainprep 1.0.0\nbuilt with ", 0), 0u) << v.out;
  EXPECT_TRUE(files_in(tmp.folder()).empty());
}

// A run that fails: the lines its console must end with (after the console's
// stage line, when one comes right before them), and whether it leaves a log,
// which then ends with the same lines.
struct Failure {
  // Becomes the test's name, so it must be unique and made of letters, digits and underscores.
  std::string name;
  // Runs after the DEM and the earlier results are written, so it can overwrite or remove them;
  // null when the case needs no change.
  std::function<void(const fs::path&)> setup;
  std::vector<std::string> args;
  std::string console_tail;
  // True when the run creates a log that was not there before; false for the case whose DEM itself
  // bears the log's name.
  bool log;
  // Expected on the console only: the log's ending is compared without it.
  std::string stage = "";
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class DrainprepFailedRun : public ::testing::TestWithParam<Failure> {};

TEST_P(DrainprepFailedRun, SaysWhyAndLeavesEveryFileAsItWas) {
  const Failure& f = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  write_file(dir / "dem.asc", dem_text);
  // The results of an earlier run, to be left as they were.
  write_file(dir / "dem_filled.asc", "earlier filled\n");
  write_file(dir / "dem_dir.asc", "earlier directions\n");
  if (f.setup) f.setup(dir);
  // Taken after the setup, so it holds the state the run really meets. Folders get an empty text,
  // since they have no contents to read.
  std::map<std::string, std::string> before;
  for (const std::string& name : files_in(dir))
    before[name] = fs::is_directory(dir / name) ? "" : read_file(dir / name);
  const RunResult r = run_program(drainprep, dir, "", {f.args});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string tail = f.stage + f.console_tail;
  // Stops the test here if the console is shorter than the tail; the unsigned subtraction on the
  // next line would otherwise wrap round and substr would throw.
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  std::set<std::string> after = files_in(dir);
  // The erase comes first so that it happens whatever the second condition gives: the log is taken
  // out of `after`, and the set can then be compared with the earlier names. It counts as newly
  // written only if it was absent before.
  const bool logged = after.erase("DrainprepLog.txt") && !before.count("DrainprepLog.txt");
  EXPECT_EQ(logged, f.log);
  if (f.log) {
    const std::string log = read_file(dir / "DrainprepLog.txt");
    EXPECT_EQ(log.rfind(" \n Starting Drainprep\n Version: 1.0.0\n", 0), 0u) << log;
    EXPECT_NE(log.find(" -- END OF OPTIONS AND NAMES --\n"), std::string::npos) << log;
    // The min keeps the start position from wrapping when the log is shorter than the tail; the
    // comparison then fails and prints the log.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), f.console_tail.size())), f.console_tail) << log;
  }
  std::set<std::string> was;
  for (auto& [name, text] : before) was.insert(name);
  // Puts back the name erased above when the log's name was already in the folder, or the two sets
  // would differ by it.
  if (before.count("DrainprepLog.txt")) after.insert("DrainprepLog.txt");
  EXPECT_EQ(after, was);
  for (auto& [name, text] : before) {
    // A log the run was expected to write is exempt from the comparison of contents; a DEM named
    // like the log is not, and must keep its text.
    if (fs::is_directory(dir / name) || (name == "DrainprepLog.txt" && f.log)) continue;
    EXPECT_EQ(read_file(dir / name), text) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DrainprepFailedRun,
    ::testing::Values(
        Failure{"missing_dem",
                nullptr,
                {"missing.asc", "dem"},
                " *** Error opening input file ***\n --> missing.asc\n Check file name and location\n",
                true,
                " Reading elevation grid data\n"},
        Failure{"bad_value",
                [](const fs::path& d) { write_file(d / "dem.asc", head + "5 4 3 2\n6 1 x 3\n7 6 5 4\n"); },
                {"dem.asc"},
                " Error reading grid file, line \n --> dem.asc           8\n Row, column           2           3\n"
                " Text read: x\n",
                true},
        Failure{"dem_ends_early",
                [](const fs::path& d) { write_file(d / "dem.asc", head + "5 4 3 2\n"); },
                {"dem.asc"},
                " Grid file ends before its last row\n --> dem.asc\n Rows in the header, rows read           3"
                "           1\n",
                true},
        Failure{"no_cell_size",
                [](const fs::path& d) {
                  // The header keeps its six lines, but "size" stands in place of "cellsize", so
                  // the key is missing while the layout is otherwise unchanged.
                  write_file(d / "dem.asc",
                             "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\nsize 10\nNODATA_value -9999\n"
                             "5 4 3 2\n6 1 4 3\n7 6 5 4\n");
                },
                {"dem.asc"},
                " Error in grid header: no cell size\n --> dem.asc\n"
                " Header needs cellsize, or north:, south:, east: and west:\n",
                true},
        Failure{"dem_is_a_folder",
                [](const fs::path& d) { fs::create_directories(d / "grids"); },
                {"grids"},
                " Not a regular file\n --> grids\n",
                true},
        Failure{"dem_named_like_the_log",
                [](const fs::path& d) { fs::copy_file(d / "dem.asc", d / "DrainprepLog.txt"); },
                {"DrainprepLog.txt", "x"},
                " Output file would replace an input file\n --> DrainprepLog.txt\n --> DrainprepLog.txt\n"
                " Give the input another name, or write the results to another folder\n",
                false},
        Failure{"result_would_replace_the_dem",
                [](const fs::path& d) { fs::copy_file(d / "dem.asc", d / "x_filled.asc"); },
                {"x_filled.asc", "x"},
                " Output file would replace an input file\n --> x_filled.asc\n --> x_filled.asc\n"
                " Give the input another name, or write the results to another folder\n",
                true},
        Failure{"init_named_like_the_log",
                nullptr,
                {"--init", "DrainprepLog.txt", "dem.asc"},
                " Two output files would be one file\n --> DrainprepLog.txt\n --> DrainprepLog.txt\n"
                " Give one of them another name\n",
                true},
        Failure{"init_named_like_a_grid",
                nullptr,
                {"--init", "dem_dir.asc", "dem.asc"},
                " Two output files would be one file\n --> dem_dir.asc\n --> dem_dir.asc\n"
                " Give one of them another name\n",
                true},
        Failure{"result_folder_missing",
                nullptr,
                {"dem.asc", "none/dem"},
                " Error opening output file\n --> none/dem_filled.asc\n Check file path and status\n",
                true,
                " Saving results to disk\n"},
        Failure{"result_in_the_way",
                [](const fs::path& d) {
                  // The earlier file has to go first, as a folder cannot be made where a file has
                  // the same name. With the direction grid blocked, the earlier dem_filled.asc
                  // must still keep its text: one grid is not replaced without the other.
                  fs::remove(d / "dem_dir.asc");
                  fs::create_directories(d / "dem_dir.asc");
                },
                {"dem.asc"},
                " Error opening output file\n --> dem_dir.asc\n Check file path and status\n",
                true},
        Failure{"name_too_long",
                nullptr,
                {"dem.asc", std::string(250, 'a')},
                " Result file name longer than 255 characters\n --> " + std::string(250, 'a') +
                    "_filled.asc\n Move the grids to a folder of a shorter name, or shorten the suffix\n",
                true}),
    [](const ::testing::TestParamInfo<Failure>& i) { return i.param.name; });

TEST(DrainprepFailedRun, AnotherRunInTheFolderKeepsItsLog) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  write_file(dir / "dem.asc", dem_text);
  write_file(dir / "DrainprepLog.txt", "the other run's log\n");
  // The lock is taken on the folder itself, through a descriptor of this process, which plays the
  // other run.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a lock held elsewhere fail the test at once instead of hanging it.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult r = run_program(drainprep, dir, "", {{"dem.asc"}});
  // Closing the descriptor releases the lock, so it must come after the run has ended.
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Another run is writing in this folder\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "DrainprepLog.txt"), "the other run's log\n");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"dem.asc", "DrainprepLog.txt"}));
}

TEST(DrainprepFailedRun, AFullDiskKeepsNoResult) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  std::string big = "ncols 300\nnrows 300\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  // Gives 90,000 values from 1000 to about 1113.9, each 11 characters and a separator, so the DEM
  // is about 1.08 MB. The surface falls towards the first row and column, so it has no pits.
  for (int r = 0; r < 300; ++r)
    for (int c = 0; c < 300; ++c) big += std::to_string(1000 + r * 0.37 + c * 0.011) + (c < 299 ? " " : "\n");
  write_file(dir / "dem.asc", big);
  RunOptions opt{{"dem.asc"}};
  opt.file_limit = 600000;  // the filled grid is larger than this
  const RunResult r = run_program(drainprep, dir, "", opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Error writing output file\n --> dem_filled.asc\n"), std::string::npos) << r.out;
  // The exact set also rules out a direction grid or a partly written file left under another
  // name.
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"dem.asc", "DrainprepLog.txt"}));
}

TEST(DrainprepRun, ADemWithoutDataCellsWritesGridsOfNoDataAndEndsNormally) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  // The * in the last row counts as no data too, and comes out as -9999 like its neighbours.
  write_file(dir / "empty.asc", head + "-9999 -9999 -9999 -9999\n-9999 -9999 -9999 -9999\n-9999 * -9999 -9999\n");
  const RunResult r = run_program(drainprep, dir, "", {{"--init", "in.txt", "empty.asc"}});
  ASSERT_EQ(r.status, 0) << r.out;
  // Compared from the NODATA line to the end of the file, so the header lines before it do not
  // matter here.
  EXPECT_EQ(read_file(dir / "empty_dir.asc").substr(read_file(dir / "empty_dir.asc").find("NODATA")),
            "NODATA_value  -9999\n-9999 -9999 -9999 -9999\n-9999 -9999 -9999 -9999\n-9999 -9999 -9999 -9999\n");
  EXPECT_NE(read_file(dir / "empty_filled.asc").find("-9999. -9999. -9999. -9999.\n"), std::string::npos);
  const std::string log = read_file(dir / "DrainprepLog.txt");
  EXPECT_NE(log.find(" Data cells, Rows, Columns\n           0           3           4\n Cells raised           0\n"
                     " Largest rise   0.00000000E+00\n"),
            std::string::npos)
      << log;
  // The exponent line still carries a 1 after the exponent, though the DEM has 0 data cells.
  EXPECT_NE(read_file(dir / "in.txt").find("\n1.0 1\n"), std::string::npos);
}

TEST(DrainprepRun, TheDirectionGridTakesTheDemsNoDataValueWhenItCan) {
  struct Row {
    std::string nodata;
    std::vector<std::string> args;
    std::string dir_nodata;
    // False when the value falls back to -9999, which the log must then explain with a second
    // line.
    bool fit;
  };
  // By default 4 falls back and 5 is kept; with --scheme 2 it is 5 that falls back, since the
  // schemes use different direction codes. -32768.0 is kept but written as the whole number
  // -32768, while -9999.5 has no whole form.
  for (const Row& row : {Row{"0", {}, "0", true}, Row{"-32768.0", {}, "-32768", true}, Row{"4", {}, "-9999", false},
                         Row{"5", {}, "5", true}, Row{"5", {"--scheme", "2"}, "-9999", false},
                         Row{"-3.4e+38", {}, "-9999", false}, Row{"-9999.5", {}, "-9999", false}}) {
    SCOPED_TRACE(row.nodata);
    TempFolder tmp;
    const fs::path dir = tmp.folder();
    // Two cells, one of no data and one of 7, so the direction grid shows the chosen no-data value
    // next to one real code.
    write_file(dir / "dem.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value " + row.nodata +
                                    "\n" + row.nodata + " 7\n");
    std::vector<std::string> args = row.args;
    args.push_back("dem.asc");
    ASSERT_EQ(run_program(drainprep, dir, "", {args}).status, 0);
    const std::string grid = read_file(dir / "dem_dir.asc");
    // The data cell's code tells which scheme was used: 128 without options, 3 with --scheme 2.
    EXPECT_EQ(grid.substr(grid.find("NODATA")), "NODATA_value  " + row.dir_nodata + "\n" + row.dir_nodata + " " +
                                                    (row.args.empty() ? "128" : "3") + "\n");
    const std::string log = read_file(dir / "DrainprepLog.txt");
    // The value is right-aligned in 12 columns: "-32768" gets 6 spaces before it and "0" gets 11.
    const std::string line =
        " No-data value of the direction grid" + std::string(12 - row.dir_nodata.size(), ' ') + row.dir_nodata + "\n" +
        (row.fit ? "" : " The elevation grid's no-data value is a direction code or no whole number\n");
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

}  // namespace
