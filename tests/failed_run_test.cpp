// A run that fails, for whatever reason, leaves the folder as it was: every
// earlier result file byte for byte, and no temporary. One row per fault, each
// with its setup: a full disk (a file-size limit), a result that cannot be
// created, grid mismatches, a closed loop, too few sweeps, a refused grid,
// another run holding a folder's lock, a result that would replace an input, a
// device or pipe given as a grid. Then signals, the temporaries of a killed run,
// memory limits, and names too long for their fields.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string drainsort = std::string(BIN_DIR) + "/drainsort";
const std::string nullprobe = std::string(BIN_DIR) + "/nullprobe";
// The same programs with the commit's test point (commit_stop.cpp).
const std::string drainsort_stops = std::string(BIN_DIR) + "/drainsort_commit_stops";

// A name a run leaves only for a moment: a temporary, a backup, a commit record.
bool is_run_file(const fs::path& p) {
  const std::string n = p.filename().string();
  auto ends = [&](const std::string& t) {
    return n.size() > t.size() && n.compare(n.size() - t.size(), t.size(), t) == 0;
  };
  return (n.rfind(".drainsort-", 0) == 0 || n.rfind(".nullprobe-", 0) == 0) &&
         (ends(".tmp") || ends(".bak") || ends(".commit"));
}

std::string init(const std::string& dem = "dem.asc", const std::string& dir = "dir.asc",
                 const std::string& maxiter = "10", const std::string& flag1 = "T") {
  return "Run\nFailed runs\nScheme\n1\nExponent\n1.0 " + maxiter + "\nDEM\n" + dem + "\nDirections\n" + dir + "\nF1\n" +
         flag1 + "\nF2\nT\nF3\nT\nF4\nT\nF5\nT\nF6\nT F\nSuffix\nw\n";
}

// An n x n grid sloping to the south-east, every cell draining east (the last
// column south): large lists from a small folder.
void make_case(const fs::path& dir, int n, const std::string& sub = "") {
  std::string head = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -9999\n";
  std::string dem = head, dirs = head;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      dem += std::to_string(5000 - r - c) + (c + 1 < n ? " " : "\n");
      dirs += std::string(c + 1 < n ? "1" : "4") + (c + 1 < n ? " " : "\n");
    }
  }
  write_file(dir / sub / "dem.asc", dem);
  write_file(dir / sub / "dir.asc", dirs);
  write_file(dir / "dsr_in.txt", init(sub + "dem.asc", sub + "dir.asc"));
}

const std::vector<std::string> results = {"DSgrid_size.txt",     "DSflodirGrid_w.txt",  "DSdsneiList_w.txt",
                                          "DSdscelList_w.txt",   "DSwfactorList_w.txt", "DSdscelGrid_w.txt",
                                          "DScelindxGrid_w.txt", "DScelindxList_w.txt", "DSridge_crest_w.txt"};

// Every result of an earlier run, each file its own text.
void earlier_results(const fs::path& dir) {
  for (const auto& r : results) write_file(dir / r, "an earlier " + r + "\n");
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "DrainsortLog.txt" && e.path().filename() != "NullprobeLog.txt")
      m[fs::relative(e.path(), dir).string()] = read_file(e.path());
  }
  return m;
}

// The names of the files that differ between two snapshots, for the message.
std::string differences(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
  std::string r;
  for (const auto& [name, text] : want)
    if (!got.count(name) || got.at(name) != text) r += " " + name;
  for (const auto& [name, text] : got)
    if (!want.count(name)) r += " +" + name;
  return r;
}
#define EXPECT_SAME_FOLDER(want, got) \
  EXPECT_TRUE((want) == (got)) << "files not as they were:" << differences(want, got)

std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const auto& l : ls) s += l + "\n";
  return s;
}

struct Fault {
  std::string name;
  std::function<void(const fs::path&)> setup;  // after make_case and the earlier results
  std::vector<std::string> console;            // lines that must stand one after the other
  RunOptions options = {};
  int size = 120;  // the grid's rows and columns
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// A table, one case to a few lines.
// clang-format off
std::vector<Fault> faults() {
  const std::vector<std::string> write_error = {" Error writing output file", " --> DSdsneiList_w.txt",
                                                " Check free disk space and file size limits"};
  return {
      // The downslope-neighbour list (14400 records of 39 bytes) is the first
      // file beyond 200 kB; the converted direction grid before it fits.
      {"full_disk_in_the_first_list", [](const fs::path&) {}, write_error, {{}, 200000}},
      // The same list of a 400 x 400 grid (160,000 records), written by
      // several threads at once, each piece at its place, meets the limit.
      {"full_disk_while_threads_write_one_list", [](const fs::path&) {}, write_error, {{}, 3000000}, 400},
      // 500 kB: the downslope-cell list no longer fits, the weights list does;
      // neither may stand beside the other run's.
      {"full_disk_between_the_weight_lists",
       [](const fs::path& d) { write_file(d / "dsr_in.txt", init("dem.asc", "dir.asc", "10", "F")); },
       {" Error writing output file", " --> DSdscelList_w.txt", " Check free disk space and file size limits",
        " Press RETURN to exit"},
       {{}, 500000}},
      // The last result cannot be created: every file before it stays unseen.
      {"last_result_cannot_be_created",
       [](const fs::path& d) {
         fs::remove(d / "DSridge_crest_w.txt");
         fs::create_directory(d / "DSridge_crest_w.txt");
       },
       {" Error opening output file", " --> DSridge_crest_w.txt", " Check file name and status", " Subroutine isvgrd()"}},
      // The accumulation grid, the last result, is written beside the
      // cell-index list; its trouble is told after the list is done.
      {"accumulation_grid_cannot_be_created",
       [](const fs::path& d) { fs::create_directory(d / "DSaccumGrid_w.txt"); },
       {" Error opening output file in subroutine ssvgrd", " --> DSaccumGrid_w.txt", " Check file name and status"},
       {{"--accumulation", "dsr_in.txt"}}},
      {"grid_mismatches",
       [](const fs::path& d) {
         std::string t = read_file(d / "dir.asc");
         t.replace(t.rfind("\n1 "), 3, "\n-9999 ");
         write_file(d / "dir.asc", t);
       },
       {"           1  mismatched cells"}},
      {"closed_loop",
       [](const fs::path& d) {
         std::string t = read_file(d / "dir.asc");
         t.replace(t.rfind("\n1 1"), 4, "\n1 16");  // the last row's first two cells drain into each other
         write_file(d / "dir.asc", t);
       },
       {" Correcting cell index numbers", " Corrections cannot converge: closed flow loops"}},
      // A flat: the chains along its rows need many sweeps.
      {"too_few_sweeps",
       [](const fs::path& d) {
         std::string t = read_file(d / "dem.asc");
         std::size_t at = 0;
         for (int k = 0; k < 6; ++k) at = t.find('\n', at) + 1;
         for (std::size_t k = at; k < t.size(); ++k)
           if (t[k] >= '0' && t[k] <= '9') t[k] = '5';
         write_file(d / "dem.asc", t);
         write_file(d / "dsr_in.txt", init("dem.asc", "dir.asc", "1"));
       },
       {" Corrections did not converge after           1  iterations",
        " No closed flow loop: raise the number of sweeps (line 6)"}},
      {"refused_grid",
       [](const fs::path& d) {
         std::string t = read_file(d / "dem.asc");
         write_file(d / "dem.asc", t.substr(0, t.size() / 2));
       },
       {" Grid file ends before its last row"}},
      // Another run holds the result folder.
      {"result_folder_locked",
       [](const fs::path& d) {
         fs::create_directories(d / "grids");
         for (const auto& r : results) fs::rename(d / r, d / "grids" / r);
         fs::rename(d / "dem.asc", d / "grids/dem.asc");
         fs::rename(d / "dir.asc", d / "grids/dir.asc");
         write_file(d / "dsr_in.txt", init("grids/dem.asc", "grids/dir.asc"));
       },
       {" Another run is writing in this folder", " --> grids/"}},
      {"converted_grid_would_replace_the_directions",
       [](const fs::path& d) {
         fs::remove(d / "DSflodirGrid_w.txt");
         fs::rename(d / "dir.asc", d / "DSflodirGrid_w.txt");
         write_file(d / "dsr_in.txt", init("dem.asc", "DSflodirGrid_w.txt"));
       },
       {" Output file would replace an input file", " --> DSflodirGrid_w.txt", " --> DSflodirGrid_w.txt"}},
      {"result_is_a_link_to_the_dem",
       [](const fs::path& d) {
         fs::remove(d / "DScelindxGrid_w.txt");
         fs::create_symlink("dem.asc", d / "DScelindxGrid_w.txt");
       },
       {" Output file would replace an input file", " --> DScelindxGrid_w.txt", " --> dem.asc"}},
      {"dem_named_as_the_log",
       [](const fs::path& d) {
         fs::rename(d / "dem.asc", d / "DrainsortLog.txt");
         write_file(d / "dsr_in.txt", init("DrainsortLog.txt"));
       },
       {" Output file would replace an input file", " --> DrainsortLog.txt", " --> DrainsortLog.txt"}},
      {"dev_zero_as_dem", [](const fs::path& d) { write_file(d / "dsr_in.txt", init("/dev/zero")); },
       {" Not a regular file", " --> /dev/zero"}},
      {"pipe_as_dem",
       [](const fs::path& d) {
         fs::remove(d / "dem.asc");
         mkfifo((d / "dem.asc").c_str(), 0644);
       },
       {" Not a regular file", " --> dem.asc"}},
      {"pipe_as_direction_grid",
       [](const fs::path& d) {
         fs::remove(d / "dir.asc");
         mkfifo((d / "dir.asc").c_str(), 0644);
       },
       {" Not a regular file", " --> dir.asc"}},
      {"pipe_as_initialization_file",
       [](const fs::path& d) {
         fs::rename(d / "dsr_in.txt", d / "run.txt");
         mkfifo((d / "pipe.txt").c_str(), 0644);
       },
       {" Not a regular file", " --> pipe.txt"}, {{"pipe.txt"}}},
      {"dev_zero_as_initialization_file", [](const fs::path&) {}, {" Not a regular file", " --> /dev/zero"},
       {{"/dev/zero"}}},
      {"header_line_past_a_mebibyte",
       [](const fs::path& d) { write_file(d / "dem.asc", "ncols" + std::string(2 << 20, ' ') + "4\n"); },
       {" Error reading grid file, line ", " --> dem.asc           1"}},
  };
}
// clang-format on

class FailedRun : public ::testing::TestWithParam<Fault> {};

TEST_P(FailedRun, LeavesTheEarlierResults) {
  const Fault& f = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, f.size);
  earlier_results(dir);
  f.setup(dir);
  // A second run holds the result folder's lock where the row asks for it.
  int held = -1;
  if (f.name == "result_folder_locked") {
    held = open((dir / "grids").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  }
  const auto before = snapshot(dir);
  const RunResult r = run_program(drainsort, dir, "", f.options);
  if (held >= 0) close(held);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(lines(f.console)), std::string::npos) << "console lines not found:\n"
                                                             << lines(f.console) << "in:\n"
                                                             << r.out;
  EXPECT_SAME_FOLDER(before, snapshot(dir));
  for (auto& e : fs::recursive_directory_iterator(dir)) EXPECT_FALSE(is_run_file(e.path())) << "left: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedRun, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& i) { return i.param.name; });

// The current folder's lock: the second run writes no log at all.
TEST(FailedRun, AnotherRunInTheSameFolder) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 20);
  write_file(dir / "DrainsortLog.txt", "the other run's log\n");
  const int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult r = run_program(drainsort, dir, "");
  close(held);
  EXPECT_EQ(r.status, 1);
  const std::string said = " Another run is writing in this folder\n --> " + fs::canonical(dir).string() + "\n";
  ASSERT_GE(r.out.size(), said.size());
  EXPECT_EQ(r.out.substr(r.out.size() - said.size()), said) << r.out;
  EXPECT_EQ(read_file(dir / "DrainsortLog.txt"), "the other run's log\n");
}

// Nullprobe's mismatches are its result, not a failure: a run that ends
// normally keeps its corrected grids; one that fails keeps nothing new.
TEST(FailedRun, NullprobeKeepsItsResultsOnlyWhenItEnds) {
  TempFolder tmp;
  const fs::path dir = tmp.path() / "run";
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  write_file(dir / "ref.asc", head + "1 2 -9999\n4 5 6\n");
  write_file(dir / "a.asc", head + "1 2 3\n4 5 6\n");  // an extra cell: corrected
  write_file(dir / "np_in.txt", "Title\n2\nGrids\nref.asc\na.asc\n");
  ASSERT_EQ(run_program(nullprobe, dir, "").status, 0);
  const std::string corrected = read_file(dir / "NPa.asc");
  EXPECT_EQ(corrected.substr(corrected.find("\n1.")), "\n1. 2. -9999.\n4. 5. 6.\n");
  write_file(dir / "NPa.asc", "an earlier corrected grid\n");
  write_file(dir / "b.asc", head + "1 2 3\n4 5");  // refused after a.asc was corrected
  write_file(dir / "np_in.txt", "Title\n3\nGrids\nref.asc\na.asc\nb.asc\n");
  EXPECT_EQ(run_program(nullprobe, dir, "").status, 1);
  EXPECT_EQ(read_file(dir / "NPa.asc"), "an earlier corrected grid\n");
}

// Stops a run once the temporary file of a list has reached 4 MB.
RunResult stop_mid_list(const fs::path& dir, int sig) {
  int pid = spawn_program(drainsort, dir, "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool hit = false;
  while (!hit && std::chrono::steady_clock::now() < limit) {
    for (auto& e : fs::directory_iterator(dir)) {
      std::error_code ec;
      if (is_run_file(e.path()) && fs::file_size(e.path(), ec) >= (4u << 20) && !ec) hit = true;
    }
    if (!hit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(hit) << "the list's temporary file never reached 4 MB";
  kill(pid, sig);
  return wait_program(pid, dir);
}

std::vector<fs::path> temporaries(const fs::path& dir) {
  std::vector<fs::path> r;
  for (auto& e : fs::directory_iterator(dir))
    if (is_run_file(e.path())) r.push_back(e.path());
  return r;
}

TEST(FailedRun, InterruptedRunTidiesUpAndSaysSo) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 1200);  // a downslope-neighbour list of 56 MB
  earlier_results(dir);
  const auto before = snapshot(dir);
  const RunResult r = stop_mid_list(dir, SIGTERM);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_SAME_FOLDER(before, snapshot(dir));
  EXPECT_TRUE(temporaries(dir).empty());
  const std::string log = read_file(dir / "DrainsortLog.txt");
  const std::string last = " Run interrupted\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

TEST(FailedRun, KilledRunsTemporariesAreRemovedByTheNext) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 1200);
  earlier_results(dir);
  const auto before = snapshot(dir);
  const RunResult r = stop_mid_list(dir, SIGKILL);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  // Console and log lines were out as they were written, not held for the end.
  EXPECT_NE(r.out.find(" Finding D8 neighbor cells\n"), std::string::npos) << r.out;
  EXPECT_NE(read_file(dir / "DrainsortLog.txt").find(" Reading flow-direction data\n"), std::string::npos);
  // Nothing can tidy up after SIGKILL: the temporary stays, the earlier files too.
  const auto left = temporaries(dir);
  ASSERT_FALSE(left.empty());
  auto now = snapshot(dir);
  for (const auto& t : left) now.erase(t.filename().string());
  EXPECT_SAME_FOLDER(before, now);
  // The next run holds the folder's lock, so the temporary is stale: removed, and the log says so.
  make_case(dir, 20);
  ASSERT_EQ(run_program(drainsort, dir, "").status, 0);
  EXPECT_TRUE(temporaries(dir).empty());
  EXPECT_NE(read_file(dir / "DrainsortLog.txt")
                .find(" Temporary file of an interrupted run removed\n --> " + left[0].filename().string() + "\n"),
            std::string::npos);
}

// A result folder moved while the run writes in it gets every result all the
// same, and keeps no temporary: they go by the folder's descriptor, not its name.
TEST(FailedRun, MovedResultFolderGetsItsResults) {
  TempFolder tmp;
  const fs::path dir = tmp.path() / "run";
  fs::create_directories(dir / "grids");
  make_case(dir, 1200, "grids/");
  int pid = spawn_program(drainsort, dir, "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < limit) {
    for (auto& e : fs::directory_iterator(dir / "grids")) {
      std::error_code ec;
      if (is_run_file(e.path()) && fs::file_size(e.path(), ec) >= (4u << 20) && !ec) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing);
  fs::rename(dir / "grids", dir / "moved");
  const RunResult r = wait_program(pid, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const auto& name : results) EXPECT_TRUE(fs::exists(dir / "moved" / name)) << name;
  EXPECT_TRUE(temporaries(dir / "moved").empty());
  EXPECT_FALSE(fs::exists(dir / "grids"));
}

// Under an address-space limit the run either ends normally or says it is out
// of memory, naming the limit; it never dies of it. (The sanitizers reserve
// address space of their own, so this runs in the optimised build only.)
TEST(FailedRun, MemoryLimitsEndWithTheirMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 600);
  int ok = 0, refused = 0;
  for (long mb = 40; mb <= 600; mb += 20) {
    earlier_results(dir);
    const auto before = snapshot(dir);
    const RunResult r = run_program(drainsort, dir, "", {{}, -1, mb << 20});
    SCOPED_TRACE("ulimit -v " + std::to_string(mb) + " MB");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out << r.err;
    if (r.status == 1) {
      ++refused;
      EXPECT_NE(r.out.find(" *** Out of memory ***\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(" Limited by the address-space limit (ulimit -v)\n"), std::string::npos) << r.out;
      EXPECT_SAME_FOLDER(before, snapshot(dir));
    } else {
      ++ok;
    }
    EXPECT_TRUE(temporaries(dir).empty());
  }
  EXPECT_GT(ok, 0);
  EXPECT_GT(refused, 0);
}

// Under a cgroup v1 memory limit (where the v2 files are absent and the test
// may make a group of its own), the memory check names that limit.
TEST(FailedRun, ControlGroupV1Limit) {
  if (fs::exists("/sys/fs/cgroup/memory.max") || !fs::exists("/sys/fs/cgroup/memory/memory.limit_in_bytes"))
    GTEST_SKIP() << "no cgroup v1 memory controller here";
  std::string own;
  for (std::istringstream in(read_file("/proc/self/cgroup")); std::getline(in, own);)
    if (own.find(":memory:") != std::string::npos) break;
  own = "/sys/fs/cgroup/memory" + own.substr(own.find(":memory:") + 8);
  if (!fs::exists(own + "/memory.limit_in_bytes")) own = "/sys/fs/cgroup/memory";
  const fs::path group = fs::path(own) / ("terrain-test-" + std::to_string(getpid()));
  std::error_code ec;
  if (!fs::create_directory(group, ec)) GTEST_SKIP() << "cannot make a memory group: " << ec.message();
  write_file(group / "memory.limit_in_bytes", "67108864\n");
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 2000);  // 4 million cells: more than 64 MB
  const RunResult r = run_program(
      "/bin/sh", dir, "", {.args = {"-c", "echo $$ > " + (group / "cgroup.procs").string() + " && exec " + drainsort}});
  fs::remove(group, ec);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" Limited by the control group's memory limit\n"), std::string::npos) << r.out;
}

// Names too long for their fields are refused, not cut into another folder.
TEST(FailedRun, NamesTooLongForTheirFields) {
  TempFolder tmp;
  const fs::path dir = tmp.path() / "run";
  const std::string folder = std::string(230, 'f') + "/";
  fs::create_directories(dir / folder);
  make_case(dir, 10, folder);
  RunResult r = run_program(drainsort, dir, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Folder name longer than 224 characters\n --> " + folder + "\n"), std::string::npos) << r.out;
  // Nullprobe: a tested grid whose corrected grid's name would pass 255 characters.
  const std::string longname = std::string(254, 'g');
  const std::string head = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  write_file(dir / "ref.asc", head + "1 -9999\n");
  write_file(dir / longname, head + "1 2\n");
  write_file(dir / "np_in.txt", "Title\n2\nGrids\nref.asc\n" + longname + "\n");
  r = run_program(nullprobe, dir, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Result file name longer than 255 characters\n --> NP" + longname + "\n"), std::string::npos)
      << r.out;
}

// A commit killed after its k-th rename leaves a record; the next run that holds
// the folder finishes it before anything else, so the folder holds the killed
// run's new set whole, also when that next run then fails itself.
TEST(InterruptedCommit, NextRunFinishesItAfterAnyRename) {
  TempFolder tmp;
  // The new set, as an uninterrupted run writes it (exponent 0: other weights
  // than the earlier runs' and the next run's).
  const fs::path ref = tmp.folder("ref");
  make_case(ref, 30);
  write_file(ref / "dsr_in.txt", init());
  std::string uniform = read_file(ref / "dsr_in.txt");
  uniform.replace(uniform.find("1.0 10"), 6, "0 10");
  write_file(ref / "dsr_in.txt", uniform);
  ASSERT_EQ(run_program(drainsort, ref, "").status, 0);
  std::map<std::string, std::string> fresh = snapshot(ref);
  const int renames = static_cast<int>(results.size());
  for (int k = 1; k < renames; ++k) {
    SCOPED_TRACE("stopped after rename " + std::to_string(k));
    const fs::path dir = tmp.folder("run" + std::to_string(k));
    make_case(dir, 30);
    earlier_results(dir);
    write_file(dir / "dsr_in.txt", uniform);
    const RunResult killed =
        run_program(drainsort_stops, dir, "", {.env = {"TERRAIN_STOP_AFTER_RENAME=" + std::to_string(k)}});
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    int records = 0;
    for (auto& e : fs::directory_iterator(dir)) records += e.path().extension() == ".commit";
    EXPECT_EQ(records, 1);
    // The next run fails (its elevation grid is cut short), but first it finishes the commit.
    const std::string dem = read_file(dir / "dem.asc");
    write_file(dir / "dem.asc", dem.substr(0, dem.size() / 2));
    fresh["dem.asc"] = dem.substr(0, dem.size() / 2);
    const RunResult next = run_program(drainsort, dir, "");
    EXPECT_EQ(next.status, 1);
    EXPECT_SAME_FOLDER(fresh, snapshot(dir));
    for (auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(is_run_file(e.path())) << "left: " << e.path();
    const std::string log = read_file(dir / "DrainsortLog.txt");
    // The record names every result, in the order the run finished them.
    std::string named = " Finished an interrupted commit\n";
    for (const char* r :
         {"DSflodirGrid_w.txt", "DSdsneiList_w.txt", "DSdscelList_w.txt", "DSwfactorList_w.txt", "DSdscelGrid_w.txt",
          "DScelindxGrid_w.txt", "DScelindxList_w.txt", "DSridge_crest_w.txt", "DSgrid_size.txt"})
      named += " --> " + std::string(r) + "\n";
    EXPECT_NE(log.find(named), std::string::npos) << log.substr(0, 4000);
    fresh["dem.asc"] = dem;
  }
}

// A rename that fails half way (a folder put in the way of one result while the
// run went on) rolls the commit back: the earlier set stays whole.
TEST(InterruptedCommit, FailedRenameRestoresTheEarlierSet) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 30);
  earlier_results(dir);
  auto before = snapshot(dir);
  const RunResult r = run_program(
      drainsort_stops, dir, "", {.env = {"TERRAIN_FOLDER_AFTER_RENAME=4", "TERRAIN_FOLDER_NAME=DSridge_crest_w.txt"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Error renaming result file\n --> DSridge_crest_w.txt\n Is a directory\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_directory(dir / "DSridge_crest_w.txt"));
  before.erase("DSridge_crest_w.txt");  // the test put the folder there
  EXPECT_SAME_FOLDER(before, snapshot(dir));
  for (auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(is_run_file(e.path())) << "left: " << e.path();
}

// A log that has no room for its lines: before the commit the run fails and the
// earlier results stay; when only the closing lines find no room, the results
// are kept and the run says so, with status 1. The log never has a hole.
TEST(LogFull, BeforeAndAfterTheCommit) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  // A flat row: hundreds of sweeps make the log larger than any result.
  const int n = 300;
  std::string head =
      "ncols " + std::to_string(n) + "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  std::string dem = head, dirs = head;
  for (int c = 0; c < n; ++c) {
    dem += std::string("5") + (c + 1 < n ? " " : "\n");
    dirs += std::string("1") + (c + 1 < n ? " " : "\n");
  }
  write_file(dir / "dem.asc", dem);
  write_file(dir / "dir.asc", dirs);
  write_file(dir / "dsr_in.txt", init("dem.asc", "dir.asc", "1000"));
  ASSERT_EQ(run_program(drainsort, dir, "").status, 0);
  const std::string whole_log = mask_clock(read_file(dir / "DrainsortLog.txt"));
  const std::map<std::string, std::string> fresh = snapshot(dir);
  std::size_t largest = 0;
  for (const auto& [name, text] : fresh) largest = std::max(largest, text.size());
  const std::size_t closing = std::string(" Drainsort finished normally\n Date: MM/DD/YYYY\n Time: HH:MM:SS\n").size();
  ASSERT_GT(whole_log.size(), largest + 1000) << "the log must be the largest file";

  // Room for the results and half the log: the run fails, nothing new is kept.
  earlier_results(dir);
  auto before = snapshot(dir);
  RunResult r = run_program(drainsort, dir, "", {.file_limit = static_cast<long>(whole_log.size() / 2)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Error writing log file\n --> DrainsortLog.txt\n Check free disk space and file size limits\n"),
            std::string::npos)
      << r.out;
  EXPECT_SAME_FOLDER(before, snapshot(dir));
  const std::string cut = mask_clock(read_file(dir / "DrainsortLog.txt"));
  EXPECT_TRUE(cut == whole_log.substr(0, cut.size())) << "the log holds a hole";

  // Room for all but the closing lines: the new results are kept, status 1.
  r = run_program(drainsort, dir, "", {.file_limit = static_cast<long>(whole_log.size() - closing / 2)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Error writing log file\n --> DrainsortLog.txt\n The results were kept\n"), std::string::npos)
      << r.out;
  EXPECT_SAME_FOLDER(fresh, snapshot(dir));
  const std::string almost = mask_clock(read_file(dir / "DrainsortLog.txt"));
  EXPECT_TRUE(almost.substr(0, whole_log.size() - closing) == whole_log.substr(0, whole_log.size() - closing));
}

// SIGQUIT ends a run as SIGTERM does; a console whose reader is gone (SIGPIPE)
// does not end it at all.
TEST(FailedRun, QuitAndBrokenPipe) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 1200);
  earlier_results(dir);
  const auto before = snapshot(dir);
  const RunResult r = stop_mid_list(dir, SIGQUIT);
  EXPECT_EQ(r.status, 128 + SIGQUIT);
  EXPECT_SAME_FOLDER(before, snapshot(dir));
  EXPECT_TRUE(temporaries(dir).empty());
  const std::string log = read_file(dir / "DrainsortLog.txt");
  EXPECT_EQ(log.substr(log.size() - 17), " Run interrupted\n");

  make_case(dir, 40);
  const RunResult piped = run_program(drainsort, dir, "", {.stdout_closed = true});
  EXPECT_EQ(piped.status, 0);
  EXPECT_NE(read_file(dir / "DrainsortLog.txt").find(" Drainsort finished normally\n"), std::string::npos);
  EXPECT_NE(read_file(dir / "DScelindxList_w.txt").find("        1600"), std::string::npos);
}

// Inputs named like the log, or the log a link to an input: refused, every input
// byte for byte as it was, and no log written.
TEST(FailedRun, InputNamedLikeTheLog) {
  TempFolder tmp;
  {
    const fs::path dir = tmp.folder("dem");
    make_case(dir, 10);
    fs::rename(dir / "dem.asc", dir / "DrainsortLog.txt");
    write_file(dir / "dsr_in.txt", init("DrainsortLog.txt"));
    const auto before = snapshot(dir);
    const std::string dem = read_file(dir / "DrainsortLog.txt");
    const RunResult r = run_program(drainsort, dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" Output file would replace an input file\n --> DrainsortLog.txt\n --> DrainsortLog.txt\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir / "DrainsortLog.txt"), dem);
    EXPECT_SAME_FOLDER(before, snapshot(dir));
  }
  {
    const fs::path dir = tmp.folder("link");
    make_case(dir, 10);
    fs::create_symlink("dem.asc", dir / "DrainsortLog.txt");
    const std::string dem = read_file(dir / "dem.asc");
    const RunResult r = run_program(drainsort, dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" Output file would replace an input file\n --> DrainsortLog.txt\n --> dem.asc\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir / "dem.asc"), dem);
    EXPECT_TRUE(fs::is_symlink(dir / "DrainsortLog.txt"));
  }
  {
    // The initialization file ends early, after it named the DEM: the run ends
    // before it could check every name, and still may not write its log there.
    const fs::path dir = tmp.folder("early");
    make_case(dir, 10);
    fs::rename(dir / "dem.asc", dir / "DrainsortLog.txt");
    const std::string whole = init("DrainsortLog.txt");
    write_file(dir / "dsr_in.txt", whole.substr(0, whole.find("\nF1\n")));
    const std::string dem = read_file(dir / "DrainsortLog.txt");
    const RunResult r = run_program(drainsort, dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" *** Premature end of file ***\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "DrainsortLog.txt"), dem);
  }
  {
    const fs::path dir = tmp.folder("np");
    const std::string head = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    write_file(dir / "ref.asc", head + "1 -9999\n");
    write_file(dir / "NullprobeLog.txt", head + "1 2\n");
    write_file(dir / "np_in.txt", "Title\n2\nGrids\nref.asc\nNullprobeLog.txt\n");
    const RunResult r = run_program(nullprobe, dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "NullprobeLog.txt"), head + "1 2\n");
    EXPECT_FALSE(fs::exists(dir / "NPNullprobeLog.txt"));
  }
}

// A folder made immutable while the run writes there: the run, stopped, cannot
// remove its temporaries, and names each, on the console and in the log.
TEST(FailedRun, TemporaryThatCannotBeRemovedIsNamed) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  make_case(dir, 1200, "grids/");
  const fs::path grids = dir / "grids";
  if (std::system(("chattr +i " + grids.string() + " 2>/dev/null && chattr -i " + grids.string()).c_str()) != 0)
    GTEST_SKIP() << "no chattr +i here";
  const int pid = spawn_program(drainsort, dir, "");
  bool writing = false;
  for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !writing && std::chrono::steady_clock::now() < limit;) {
    for (auto& e : fs::directory_iterator(grids)) {
      std::error_code ec;
      if (is_run_file(e.path()) && fs::file_size(e.path(), ec) >= (4u << 20) && !ec) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing);
  ASSERT_EQ(std::system(("chattr +i " + grids.string()).c_str()), 0);
  kill(pid, SIGTERM);
  const RunResult r = wait_program(pid, dir);
  const std::vector<fs::path> left = temporaries(grids);
  std::system(("chattr -i " + grids.string()).c_str());
  EXPECT_EQ(r.status, 128 + SIGTERM);
  ASSERT_FALSE(left.empty());
  const std::string named = " Temporary file not removed\n --> grids/" + left[0].filename().string() + "\n";
  EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  EXPECT_NE(read_file(dir / "DrainsortLog.txt").find(named), std::string::npos);
}

// Two runs, each working in one folder and writing into the other's: the locks
// are taken together in one order, so one of them always gets both.
TEST(FailedRun, CrossedFoldersOneWins) {
  TempFolder tmp;
  const fs::path x = tmp.folder("x"), y = tmp.folder("y");
  make_case(x, 400);
  make_case(y, 400);
  write_file(x / "dsr_in.txt", init("../y/dem.asc", "../y/dir.asc"));
  write_file(y / "dsr_in.txt", init("../x/dem.asc", "../x/dir.asc"));
  for (int pair = 0; pair < 6; ++pair) {
    const int a = spawn_program(drainsort, x, "");
    const int b = spawn_program(drainsort, y, "");
    const RunResult ra = wait_program(a, x), rb = wait_program(b, y);
    EXPECT_TRUE(ra.status == 0 || rb.status == 0) << "both refused:\n" << ra.out << rb.out;
    for (const RunResult* r : {&ra, &rb}) {
      if (r->status != 0) {
        EXPECT_NE(r->out.find(" Another run is writing in this folder\n"), std::string::npos) << r->out;
      }
    }
  }
}

}  // namespace
