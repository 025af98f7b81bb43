// The folders a run writes in, each held by a descriptor for the whole run: the
// result files' temporaries are created, renamed and removed through it (so a
// folder moved or renamed meanwhile still gets its files, and no temporary is
// left behind), and an advisory lock on it keeps a second run out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commit.hpp"

namespace gridio {

// A descriptor of the folder `folder` ("" or "." for the current one), opened
// once; a folder reached by two names is one folder. -1 when it cannot be opened.
int folder_fd(const std::string& folder);

// Takes the exclusive locks of the folders without waiting: each folder once,
// in the order of its device and inode, so that two runs never each hold a lock
// the other wants. Returns the folders locked, by the first name each was
// given; `taken` receives the name of one whose lock another run holds, and
// then the rest stay unlocked. A folder that cannot be opened is passed over:
// it is reported when a file in it cannot be created.
std::vector<std::string> lock_folders(const std::vector<std::string>& names, std::optional<std::string>& taken);

// What a folder held from runs that were killed, once its lock is held (no
// other run can be writing there): the commits they left half done, finished
// (commit.hpp), and then their temporaries, removed (names in byte order).
struct Tidied {
  std::vector<FinishedCommit> commits;
  std::vector<std::string> removed;
};
// Tidies the folder once, whatever name it is given (later calls find nothing).
Tidied tidy_folder(const std::string& folder);

}  // namespace gridio
