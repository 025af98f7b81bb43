// Every golden folder: the program run in a copy of the folder's input, and every
// file it leaves, its console output and its exit status compared byte for byte
// with what was worked out for the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "run_program.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Folders on disk become test parameters, and a single test body serves them all. Each case pairs
// a program with its folder; the test copies the case's input to a temporary folder, runs the
// program there, then checks exit status, both output streams and the files left behind. The
// expected files are stated as changes to the input: "expected" adds or replaces files, "removed"
// takes names away.
struct Case {
  std::string program;  // "drainsort", "nullprobe" or "drainprep"
  fs::path dir;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* program : {"drainsort", "nullprobe", "drainprep"}) {
    fs::path root = fs::path(GOLDEN_DIR) / program;
    if (!fs::exists(root)) continue;
    std::vector<fs::path> dirs;
    for (auto& e : fs::directory_iterator(root))
      if (e.is_directory()) dirs.push_back(e.path());
    // Directory iteration has no specified order; sorting keeps the order of the tests stable.
    std::sort(dirs.begin(), dirs.end());
    for (auto& d : dirs) cases.push_back({program, d});
  }
  return cases;
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> r;
  // A missing folder counts as empty, so a case may leave out "input" or "expected".
  if (!fs::exists(root)) return r;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) r.insert(fs::relative(e.path(), root).string());
  return r;
}

// The first line where two texts differ, for the failure message.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t line = 1, b = 0;
  for (std::size_t k = 0; k < std::min(want.size(), got.size()); ++k) {
    if (want[k] != got[k]) {
      std::size_t e1 = want.find('\n', b), e2 = got.find('\n', b);
      return "line " + std::to_string(line) + "\n  want: [" + want.substr(b, e1 - b) + "]\n  got:  [" +
             got.substr(b, e2 - b) + "]";
    }
    if (want[k] == '\n') {
      ++line;
      b = k + 1;
    }
  }
  return "one text ends at line " + std::to_string(line) + " (sizes " + std::to_string(want.size()) + " and " +
         std::to_string(got.size()) + ")";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << "/" << c.dir.filename().string(); }

class Golden : public ::testing::TestWithParam<Case> {};

TEST_P(Golden, OutputsMatch) {
  const Case& c = GetParam();
  TempFolder tmp;
  fs::path run = tmp.folder();
  if (fs::exists(c.dir / "input")) fs::copy(c.dir / "input", run, fs::copy_options::recursive);
  std::string input = fs::exists(c.dir / "stdin") ? read_file(c.dir / "stdin") : "";
  RunOptions opt;
  if (fs::exists(c.dir / "args")) {
    std::istringstream in(read_file(c.dir / "args"));
    // One argument per line, so an argument may hold blanks, and an empty line passes an empty
    // argument.
    for (std::string a; std::getline(in, a);) opt.args.push_back(a);
  }

  RunResult r = run_program(std::string(BIN_DIR) + "/" + c.program, run, input, opt);

  EXPECT_EQ(std::to_string(r.status) + "\n", read_file(c.dir / "status")) << "exit status";
  std::string want_out = read_file(c.dir / "stdout");
  EXPECT_TRUE(r.out == want_out) << "standard output differs at " << first_difference(want_out, r.out);
  // Without a "stderr" file the program must write nothing there.
  std::string want_err = fs::exists(c.dir / "stderr") ? read_file(c.dir / "stderr") : "";
  EXPECT_EQ(r.err, want_err) << "standard error";

  std::set<std::string> inputs = files_under(c.dir / "input");
  std::set<std::string> expected = files_under(c.dir / "expected");
  std::set<std::string> want = inputs;
  want.insert(expected.begin(), expected.end());
  if (fs::exists(c.dir / "removed")) {
    std::istringstream in(read_file(c.dir / "removed"));
    for (std::string f; std::getline(in, f);) want.erase(f);
  }
  std::set<std::string> got = files_under(run);
  for (auto& f : got) EXPECT_TRUE(want.count(f)) << "unexpected file " << f;
  for (auto& f : want) EXPECT_TRUE(got.count(f)) << "missing file " << f;
  for (auto& f : want) {
    // Already reported as missing above; EXPECT does not stop the test.
    if (!got.count(f)) continue;
    // A file found only in "input" must come out unchanged.
    fs::path src = expected.count(f) ? c.dir / "expected" / f : c.dir / "input" / f;
    std::string w = read_file(src);
    // Only the run's file is masked, so the stored one must already hold the masked form.
    std::string g = mask_clock(read_file(run / f));
    EXPECT_TRUE(w == g) << f << " differs at " << first_difference(w, g);
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string n = info.param.program + "_" + info.param.dir.filename().string();
  // GoogleTest wants unique names of letters, digits and underscores; folders "a-b" and "a.b"
  // would clash as "a_b".
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
