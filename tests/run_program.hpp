// Running a program of the project in a folder of its own, as a modeller does:
// the folder as the current folder, standard input from a text, and, where a
// test asks, arguments and process limits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::vector<std::string> args;  // the command line after the program's name
  long file_limit = -1;           // the largest file the program may write (ulimit -f)
  long memory_limit = -1;         // the address space it may take (ulimit -v)
  std::vector<std::string> env;   // NAME=value settings added to the environment
  bool stdout_closed = false;     // standard output a pipe whose reader has gone (drainsort | head)
};

RunResult run_program(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                      const RunOptions& opt = {});

// The same, without waiting: returns the process id; finish with wait_program.
int spawn_program(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                  const RunOptions& opt = {});
RunResult wait_program(int pid, const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& s);

// A fresh empty folder under the system's temporary folder; removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  // A folder of that name in it, created: the folder a test runs a program in.
  std::filesystem::path folder(const std::string& name = "run") const;

 private:
  std::filesystem::path path_;
};

// The clock lines of the logs, masked: " Date: 12/21/2026" becomes
// " Date: MM/DD/YYYY", and so on for both programs' forms.
std::string mask_clock(const std::string& text);

}  // namespace testing_support
