// The folders a run writes in, each held by a descriptor for the whole run: the
// result files' temporaries are created, renamed and removed through it (so a
// folder moved or renamed meanwhile still gets its files, and no temporary is
// left behind), and an advisory lock on it keeps a second run out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// A temporary file of a run: `.tmp` + the run's process id + `-` + a number.
bool is_temporary_name(const std::string& base);

// Removes every temporary file in the folder: once its lock is held no other run
// can be writing there, so they are left over from runs that were killed.
// Returns the names removed; a folder is swept once, whatever name it is given.
std::vector<std::string> remove_stale_temporaries(const std::string& folder);

}  // namespace gridio
