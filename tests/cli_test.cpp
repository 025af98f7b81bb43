// The command line, as users of GDAL's and GRASS's tools expect it: --help and
// --version answer and write nothing else, a wrong command line gives the usage
// on standard error and status 2, a named initialization file never waits for
// RETURN even at a terminal, and the progress line shows on a terminal only.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "run_program.hpp"
#include "versions.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string bin = BIN_DIR;

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> r;
  for (auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
  return r;
}

struct Call {
  std::string program;
  std::vector<std::string> args;
  int status;
  std::string out_starts;  // standard output begins so
  std::string err_has;     // standard error holds this ("" : empty)
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.program;
  for (auto& a : c.args) *os << " " << a;
}

class CommandLine : public ::testing::TestWithParam<Call> {};

TEST_P(CommandLine, AnswersAndWritesNothing) {
  const Call& c = GetParam();
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  const RunResult r = run_program(bin + "/" + c.program, dir, "", {c.args});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << r.out;
  if (c.err_has.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: " + c.program + " [OPTIONS] [INIT_FILE]"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(files_in(dir).empty()) << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CommandLine,
    ::testing::Values(
        Call{"drainsort", {"--help"}, 0, "Usage: drainsort [OPTIONS] [INIT_FILE]\n", ""},
        Call{"drainsort", {"-h"}, 0, "Usage: drainsort [OPTIONS] [INIT_FILE]\n", ""},
        Call{"nullprobe", {"--help"}, 0, "Usage: nullprobe [OPTIONS] [INIT_FILE]\n", ""},
        Call{"drainsort", {"--version"}, 0, std::string("drainsort ") + versions::drainsort + "\nbuilt with ", ""},
        Call{"nullprobe", {"--version"}, 0, std::string("nullprobe ") + versions::nullprobe + "\nbuilt with ", ""},
        Call{"drainsort", {"--frobnicate"}, 2, "", "unknown option --frobnicate"},
        Call{"drainsort", {"--mismatch-grids"}, 2, "", "unknown option --mismatch-grids"},
        Call{"nullprobe", {"-x", "np_in.txt"}, 2, "", "unknown option -x"},
        Call{"drainsort", {"a.txt", "b.txt"}, 2, "", "one initialization file only, not also b.txt"}),
    [](const ::testing::TestParamInfo<Call>& i) { return std::to_string(i.index); });

// A program run at a terminal: standard input, output and error are one
// pseudo-terminal, which the test never types into. Returns what the program
// wrote to it and its status; a program that waits for RETURN is killed after
// `seconds`, with status -1.
std::pair<std::string, int> at_terminal(const std::string& program, const fs::path& dir,
                                        const std::vector<std::string>& args, int seconds = 20,
                                        const std::string& interrupt_after = "") {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char b[4096];
      const ssize_t n = read(master, b, sizeof b);
      if (n > 0) out.append(b, static_cast<std::size_t>(n));
    }
    // Ctrl-C once the program has said `interrupt_after`.
    if (!interrupt_after.empty() && out.find(interrupt_after) != std::string::npos) {
      kill(pid, SIGINT);
      waitpid(pid, &status, 0);
      ended = true;
      break;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    return {out, -1};
  }
  for (;;) {  // what is left on the terminal
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    char b[4096];
    const ssize_t n = read(master, b, sizeof b);
    if (n <= 0) break;
    out.append(b, static_cast<std::size_t>(n));
  }
  close(master);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

void small_case(const fs::path& dir, const std::string& init_name) {
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  write_file(dir / "dem.asc", head + "3 2 1\n4 3 2\n");
  write_file(dir / "dir.asc", head + "1 1 4\n1 1 0\n");
  write_file(dir / init_name,
             "Run\nAt a terminal\nScheme\n1\nExponent\n1.0 10\nDEM\ndem.asc\nDirections\ndir.asc\nF1\nT\nF2\nT\nF3\nT\n"
             "F4\nT\nF5\nT\nF6\nT F\nSuffix\nt\n");
}

TEST(Terminal, NamedInitializationFileNeverWaits) {
  TempFolder tmp;
  const fs::path dir = tmp.path() / "run";
  fs::create_directories(dir / "some");
  small_case(dir, "some/run_a.txt");
  std::string t = read_file(dir / "some/run_a.txt");
  t.replace(t.find("dem.asc"), 7, "missing.asc");
  write_file(dir / "some/run_a.txt", t);
  auto [out, status] = at_terminal(bin + "/drainsort", dir, {"some/run_a.txt"});
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("--> missing.asc"), std::string::npos) << out;
  EXPECT_EQ(out.find("Press RETURN"), std::string::npos) << out;
  // Without it the same failure waits at a terminal, as it always did.
  fs::rename(dir / "some/run_a.txt", dir / "dsr_in.txt");
  auto [out2, status2] = at_terminal(bin + "/drainsort", dir, {}, 3);
  EXPECT_EQ(status2, -1) << "did not wait for RETURN:\n" << out2;
  EXPECT_NE(out2.find("Press RETURN to exit"), std::string::npos) << out2;
  auto [out3, status3] = at_terminal(bin + "/drainsort", dir, {"--no-wait"});
  EXPECT_EQ(status3, 1) << out3;
}

// Interrupted while it waits for a typed name, before its log exists: the run
// writes no log, and an earlier one stays.
TEST(Terminal, InterruptedAtThePromptWritesNoLog) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  write_file(dir / "DrainsortLog.txt", "an earlier log\n");
  auto [out, status] = at_terminal(bin + "/drainsort", dir, {}, 20, "press RETURN to continue");
  EXPECT_EQ(status, 128 + SIGINT) << out;
  EXPECT_EQ(read_file(dir / "DrainsortLog.txt"), "an earlier log\n");
}

TEST(Terminal, ProgressShowsOnATerminalOnly) {
  TempFolder tmp;
  const fs::path dir = tmp.folder();
  small_case(dir, "dsr_in.txt");
  auto [out, status] = at_terminal(bin + "/drainsort", dir, {});
  ASSERT_EQ(status, 0) << out;
  // A line rewritten in place, and erased when its stage ends.
  EXPECT_NE(out.find("\rSizing dem.asc"), std::string::npos) << out;
  EXPECT_NE(out.find("%"), std::string::npos) << out;
  EXPECT_NE(out.find("\r                "), std::string::npos) << out;
  auto [quiet, qstatus] = at_terminal(bin + "/drainsort", dir, {"--quiet"});
  ASSERT_EQ(qstatus, 0) << quiet;
  EXPECT_EQ(quiet.find("\rSizing"), std::string::npos) << quiet;
  // Through pipes there is none: standard error stays empty.
  const RunResult piped = run_program(bin + "/drainsort", dir, "");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
