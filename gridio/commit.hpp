// The commit of a run's result set, made safe against a crash at any instant,
// the way a database journals a change of several pages.
//
// A run's results wait in temporaries in their folders. To put them in place
// the run first writes, in each folder, a commit record that names every
// temporary, the result it becomes and the backup of the earlier result it
// replaces, and makes the record durable; then it keeps a backup of each
// earlier result (a hard link, or a rename where links cannot be made), renames
// every temporary into place and makes the folder durable; only then it removes
// the records and the backups. A rename that fails rolls the set back from the
// backups. A run killed in between leaves the record behind, and the next run
// that holds the folder's lock finishes what it says: every temporary into
// place (or, for a record of a roll-back, every backup back) before it does
// anything else. So a folder holds, at any instant after any crash and the next
// run, one whole result set: the earlier or the new.
//
// Every name a run leaves for a moment says whose it is: `.PROGRAM-PID-N.tmp`
// (a result being written), `.PROGRAM-PID-N.bak` (the backup of an earlier
// result), `.PROGRAM-PID.commit` (the record) and `.PROGRAM-PID.commit.tmp`
// (the record being written), PROGRAM one of the toolkit's programs.
//
// The record is text: the line "terrain-toolkit commit record" (or, for a
// roll-back, "terrain-toolkit commit record: roll back"), then one line per
// result: the temporary's name, a tab, the result's name, a tab, the backup's
// name (empty when there was no earlier result), each a name in the folder.
#pragma once

#include <string>
#include <vector>

namespace gridio {

// The program whose run writes the temporaries (its name in them); set once at
// start-up. Without it the names say "drainsort".
void set_temporary_owner(const char* program);
const char* temporary_owner();

// One result of a commit, by names in its folder.
struct CommitEntry {
  std::string tmp;     // the finished temporary
  std::string base;    // the result it becomes
  std::string backup;  // the backup of the earlier result; empty when there is none
};

// The name of this run's record, and of its record while being written.
std::string commit_record_name();

// Writes the record of a commit (or of its roll-back) into the folder `dirfd`
// and makes it durable: written under the temporary record name, synced,
// renamed, the folder synced. False (errno set) when it cannot be written.
bool write_commit_record(int dirfd, const std::vector<CommitEntry>& entries, bool rollback);

// A record that an interrupted run left, once finished: whether it was a
// roll-back, and the names of the results it named, in its order.
struct FinishedCommit {
  bool rollback = false;
  std::vector<std::string> results;
};

// Finishes every record in the folder (by name, in byte order) and removes it.
std::vector<FinishedCommit> finish_interrupted_commits(int dirfd);

// Whether a name in a folder is one the toolkit leaves for a moment (a
// temporary, a backup, a record being written): once the folder's lock is held
// and its records finished, such a file is left over from a killed run.
bool is_toolkit_temporary(const std::string& base);

// Called after each rename of a commit with the number made so far; does
// nothing in the programs. A test build links its own, which stops the run
// there, so that the tests can kill a commit after any rename.
void commit_point(int renamed);

}  // namespace gridio
