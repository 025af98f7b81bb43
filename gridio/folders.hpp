// The folders a run writes in, each held by a descriptor for the whole run: the
// result files' temporaries are created, renamed and removed through it (so a
// folder moved or renamed meanwhile still gets its files, and no temporary is
// left behind), and an advisory lock on it keeps a second run out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gridio {

// A descriptor of the folder `folder` ("" or "." for the current one), opened
// once; a folder reached by two names is one folder. -1 when it cannot be opened.
int folder_fd(const std::string& folder);

// Takes the exclusive lock of the folder without waiting. False when another
// run holds it (or, for a folder that cannot be opened, never: that folder is
// reported when a file in it cannot be created).
bool lock_folder(const std::string& folder);

// Whether two names are one folder (the same device and inode).
bool same_folder(const std::string& a, const std::string& b);

// A temporary file of a run: `.tmp` + the run's process id + `-` + a number.
bool is_temporary_name(const std::string& base);

// Removes every temporary file in the folder: once its lock is held no other run
// can be writing there, so they are left over from runs that were killed.
// Returns the names removed.
std::vector<std::string> remove_stale_temporaries(const std::string& folder);

}  // namespace gridio
