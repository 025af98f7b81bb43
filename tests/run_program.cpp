/*
 * Runs a program in a child process whose standard streams are files, and hands back its exit
 * status and both output texts. spawn_program writes the input file, forks and executes;
 * wait_program reaps the child, reads the output files and removes all three. The two share
 * nothing but the folder, from which each derives the file names, so both need the same folder,
 * and one folder serves one run at a time. The rest supplies temporary folders, whole-file reading
 * and writing, and the masking of clock lines.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& s) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << s;
}

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "terrain-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

fs::path TempFolder::folder(const std::string& name) const {
  fs::create_directories(path_ / name);
  return path_ / name;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Removing entries needs write permission on the folder, so it is given back first in case a
  // test took it away. Errors go to ec because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {
// For a folder tmp/run this gives tmp/run.stdin, beside the folder, so the program never meets
// these files in its current folder.
fs::path side_file(const fs::path& folder, const char* what) {
  return folder.parent_path() / (folder.filename().string() + what);
}
}  // namespace

int spawn_program(const std::string& program, const fs::path& folder, const std::string& input, const RunOptions& opt) {
  fs::path in = side_file(folder, ".stdin"), out = side_file(folder, ".stdout"), err = side_file(folder, ".stderr");
  write_file(in, input);
  pid_t pid = fork();
  if (pid == 0) {
    // From here on relative paths start at the folder, so the side files and the program need
    // absolute paths.
    if (chdir(folder.c_str()) != 0) _exit(126);
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    // With the read end closed, a write to descriptor 1 fails with EPIPE or raises SIGPIPE. The
    // .stdout file already exists by now and is read back as empty.
    if (opt.stdout_closed) {
      int p[2];
      if (pipe(p) != 0) _exit(126);
      close(p[0]);
      dup2(p[1], 1);
    }
    // putenv keeps the pointer, not a copy; the strings in opt live until execv.
    for (const auto& e : opt.env) putenv(const_cast<char*>(e.c_str()));
    // A run stopped by SIGQUIT leaves no core file in the folder under test.
    struct rlimit no_core {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    if (opt.file_limit >= 0) {
      struct rlimit rl {
        static_cast<rlim_t>(opt.file_limit), static_cast<rlim_t>(opt.file_limit)
      };
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (opt.memory_limit >= 0) {
      struct rlimit rl {
        static_cast<rlim_t>(opt.memory_limit), static_cast<rlim_t>(opt.memory_limit)
      };
      setrlimit(RLIMIT_AS, &rl);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : opt.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit keeps the child from flushing stream buffers copied
    // from the parent.
    _exit(127);
  }
  return pid;
}

RunResult wait_program(int pid, const fs::path& folder) {
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  // A run ended by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(side_file(folder, ".stdout"));
  r.err = read_file(side_file(folder, ".stderr"));
  for (const char* s : {".stdin", ".stdout", ".stderr"}) fs::remove(side_file(folder, s));
  return r;
}

RunResult run_program(const std::string& program, const fs::path& folder, const std::string& input,
                      const RunOptions& opt) {
  return wait_program(spawn_program(program, folder, input, opt), folder);
}

std::string mask_clock(const std::string& text) {
  static const std::regex date_colon(R"(^ Date: \d\d/\d\d/\d\d\d\d$)");
  static const std::regex time_colon(R"(^ Time: \d\d:\d\d:\d\d$)");
  static const std::regex date_plain(R"(^ Date \d\d/\d\d/\d\d\d\d$)");
  static const std::regex time_plain(R"(^ Time \d\d:\d\d:\d\d$)");
  std::string r;
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t e = text.find('\n', b);
    std::string line = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (std::regex_match(line, date_colon))
      line = " Date: MM/DD/YYYY";
    else if (std::regex_match(line, time_colon))
      line = " Time: HH:MM:SS";
    else if (std::regex_match(line, date_plain))
      line = " Date MM/DD/YYYY";
    else if (std::regex_match(line, time_plain))
      line = " Time HH:MM:SS";
    r += line;
    // A last line without a line end gets none, so unmasked text comes back byte for byte.
    if (e == std::string::npos) break;
    r += '\n';
    b = e + 1;
  }
  return r;
}

}  // namespace testing_support
