// The commit's test point of the test builds of the programs (never installed):
// after the rename that TERRAIN_STOP_AFTER_RENAME names, the run is killed, as
// a power cut would stop it; after the rename that TERRAIN_FOLDER_AFTER_RENAME
// names, the file TERRAIN_FOLDER_NAME (in the current folder) is replaced by a
// folder, so that a later rename of the commit fails.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "commit.hpp"

namespace gridio {

void commit_point(int renamed) {
  auto at = [](const char* var) {
    const char* v = std::getenv(var);
    return v ? std::atoi(v) : -1;
  };
  if (at("TERRAIN_STOP_AFTER_RENAME") == renamed) raise(SIGKILL);
  if (at("TERRAIN_FOLDER_AFTER_RENAME") == renamed) {
    if (const char* name = std::getenv("TERRAIN_FOLDER_NAME")) {
      unlink(name);
      mkdir(name, 0755);
    }
  }
}

}  // namespace gridio
