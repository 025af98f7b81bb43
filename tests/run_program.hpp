// Running a program of the project in a folder of its own, as a modeller does:
// no arguments, the folder as the current folder, standard input from a text.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// file_limit: the largest file the program may write (RLIMIT_FSIZE), with
// SIGXFSZ ignored so that a write beyond it fails as on a full disk.
RunResult run_program(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                      long file_limit = -1);

// The same, without waiting: returns the process id; finish with wait_program.
int spawn_program(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                  long file_limit = -1);
RunResult wait_program(int pid, const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& s);

// A fresh empty folder under the system's temporary folder; removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The clock lines of the logs, masked: " Date: 12/21/2026" becomes
// " Date: MM/DD/YYYY", and so on for both programs' forms.
std::string mask_clock(const std::string& text);

}  // namespace testing_support
