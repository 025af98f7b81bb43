// Faults while writing: a full disk and a run stopped in the middle of a large
// list. The earlier complete file stays as it was, never a truncated one.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string earlier = "an earlier complete file\n";

// An n x n grid sloping to the south-east, every cell draining east (the last
// column south): large lists from a small folder.
void make_case(const fs::path& dir, int n) {
  std::string head = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -9999\n";
  std::string dem = head, dirs = head;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      dem += std::to_string(5000 - r - c) + (c + 1 < n ? " " : "\n");
      dirs += std::string(c + 1 < n ? "1" : "4") + (c + 1 < n ? " " : "\n");
    }
  }
  write_file(dir / "dem.asc", dem);
  write_file(dir / "dir.asc", dirs);
  write_file(dir / "dsr_in.txt",
             "Run\nWrite faults\nScheme\n1\nExponent\n1.0 10\nDEM\ndem.asc\nDirections\ndir.asc\nF1\nT\nF2\nT\nF3\nT\n"
             "F4\nT\nF5\nT\nF6\nT F\nSuffix\nw\n");
}

std::vector<fs::path> temporaries(const fs::path& dir) {
  std::vector<fs::path> r;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".tmp", 0) == 0) r.push_back(e.path());
  return r;
}

TEST(WriteFaults, FullDiskIsReportedAndTheEarlierFileStays) {
  TempFolder tmp;
  fs::path dir = tmp.path() / "run";
  fs::create_directories(dir);
  make_case(dir, 120);
  // The downslope-neighbour list (14400 records of 39 bytes) is the first file
  // beyond 200 kB; the converted direction grid before it fits.
  write_file(dir / "DSdsneiList_w.txt", earlier);
  RunResult r = run_program(std::string(BIN_DIR) + "/drainsort", dir, "", 200000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Error opening output file\n --> DSdsneiList_w.txt\n Check file path and status\n"
                       " Press RETURN to exit\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir / "DSdsneiList_w.txt"), earlier);
  EXPECT_TRUE(fs::exists(dir / "DSflodirGrid_w.txt"));
  EXPECT_TRUE(temporaries(dir).empty());

  // The weight lists, the next files, on a disk that takes none of them.
  fs::remove(dir / "DSdsneiList_w.txt");
  write_file(dir / "dsr_in.txt", "Run\nWrite faults\nScheme\n1\nExponent\n1.0 10\nDEM\ndem.asc\nDirections\ndir.asc\n"
                                 "F1\nF\nF2\nT\nF3\nT\nF4\nT\nF5\nF\nF6\nT F\nSuffix\nw\n");
  write_file(dir / "DSdscelList_w.txt", earlier);
  r = run_program(std::string(BIN_DIR) + "/drainsort", dir, "", 100000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" Computing weighting factors\n *** Error opening output file ***\n --> DSdscelList_w.txt\n"
                       " Check file path and status\n Press RETURN to exit\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir / "DSdscelList_w.txt"), earlier);
  EXPECT_FALSE(fs::exists(dir / "DSwfactorList_w.txt"));
  EXPECT_TRUE(temporaries(dir).empty());
}

// Stops a run once the temporary file of a list has reached `size` bytes.
void stop_mid_list(int sig, bool temp_left) {
  TempFolder tmp;
  fs::path dir = tmp.path() / "run";
  fs::create_directories(dir);
  make_case(dir, 1200);  // a downslope-neighbour list of 56 MB
  write_file(dir / "DSdsneiList_w.txt", earlier);
  int pid = spawn_program(std::string(BIN_DIR) + "/drainsort", dir, "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool hit = false;
  while (!hit && std::chrono::steady_clock::now() < limit) {
    for (auto& t : temporaries(dir)) {
      std::error_code ec;
      if (fs::file_size(t, ec) >= (4u << 20) && !ec) hit = true;
    }
    if (!hit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(hit) << "the list's temporary file never reached 4 MB";
  kill(pid, sig);
  RunResult r = wait_program(pid, dir);
  EXPECT_EQ(r.status, 128 + sig);
  EXPECT_EQ(read_file(dir / "DSdsneiList_w.txt"), earlier);
  EXPECT_EQ(temporaries(dir).empty(), !temp_left);
}

TEST(WriteFaults, RunKilledMidListLeavesTheEarlierFile) {
  // A killed process cannot tidy up: its temporary file stays beside the
  // earlier list, which is whole.
  stop_mid_list(SIGKILL, true);
}

TEST(WriteFaults, RunInterruptedMidListTidiesUp) { stop_mid_list(SIGTERM, false); }

}  // namespace
