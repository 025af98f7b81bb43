/*
 * Journals a set of renames in one folder and replays the journals that killed runs left there.
 * write_commit_record turns the entries into text and publishes it by a rename;
 * finish_interrupted_commits finds such records by name, parses them back into entries, moves the
 * files forward or back, and deletes each record last. The name tests share owned and digits,
 * which move `at` past what they matched, so owned has to run first.
 */
#include "commit.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "syswrite.hpp"

namespace gridio {

namespace {

// Keeps the caller's pointer, not a copy, so the string given to set_temporary_owner must outlive
// its use here.
const char* owner = "drainsort";
constexpr std::string_view programs[] = {"drainsort", "nullprobe", "drainprep"};
constexpr std::string_view forward_line = "terrain-toolkit commit record";
constexpr std::string_view rollback_line = "terrain-toolkit commit record: roll back";

// `s` from `at` on: digits (at least one); false otherwise.
bool digits(std::string_view s, std::size_t& at) {
  const std::size_t from = at;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
  return at > from;
}

// The program name a toolkit name starts with (after its dot), and where it ends.
bool owned(std::string_view base, std::size_t& at) {
  if (base.empty() || base[0] != '.') return false;
  for (std::string_view p : programs) {
    // For ".drainsort-41.commit" the name has 9 characters, the dash sits at 10 and `at` becomes
    // 11, the first digit.
    if (base.substr(1, p.size()) == p && base.size() > p.size() + 1 && base[p.size() + 1] == '-') {
      at = p.size() + 2;
      return true;
    }
  }
  return false;
}

// `.PROGRAM-PID.commit` (tail ".commit") or `.PROGRAM-PID.commit.tmp`.
bool is_record(std::string_view base, std::string_view tail) {
  std::size_t at;
  return owned(base, at) && digits(base, at) && base.substr(at) == tail;
}

bool exists_at(int dirfd, const std::string& base) {
  struct stat st;
  return !base.empty() && fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string read_record(int dirfd, const std::string& base) {
  std::string text;
  const int fd = openat(dirfd, base.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1 << 14];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return text;
}

}  // namespace

void set_temporary_owner(const char* program) { owner = program; }
const char* temporary_owner() { return owner; }

std::string commit_record_name() { return "." + std::string(owner) + "-" + std::to_string(getpid()) + ".commit"; }

bool write_commit_record(int dirfd, const std::vector<CommitEntry>& entries, bool rollback) {
  std::string text(rollback ? rollback_line : forward_line);
  text += '\n';
  for (const CommitEntry& e : entries) text += e.tmp + '\t' + e.base + '\t' + e.backup + '\n';
  const std::string record = commit_record_name();
  const std::string partial = record + ".tmp";
  const int fd = openat(dirfd, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The text is synced before the rename; in the other order a crash could leave the final name on
  // incomplete text.
  bool ok = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  const int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = renameat(dirfd, partial.c_str(), dirfd, record.c_str()) == 0 && fsync(dirfd) == 0;
  if (!ok) {
    const int kept = err ? err : errno;
    unlinkat(dirfd, partial.c_str(), 0);
    errno = kept;
  }
  return ok;
}

std::vector<FinishedCommit> finish_interrupted_commits(int dirfd) {
  std::vector<std::string> records;
  // A descriptor of its own, because closedir closes the one it reads and dirfd is still needed
  // below.
  const int scan = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan >= 0) {
    if (DIR* d = fdopendir(scan)) {
      while (struct dirent* e = readdir(d))
        if (is_record(e->d_name, ".commit")) records.push_back(e->d_name);
      closedir(d);
    } else {
      ::close(scan);
    }
  }
  std::sort(records.begin(), records.end());

  std::vector<FinishedCommit> done;
  for (const std::string& record : records) {
    const std::string text = read_record(dirfd, record);
    FinishedCommit f;
    std::vector<CommitEntry> entries;
    std::size_t at = text.find('\n');
    if (at == std::string::npos) {
      unlinkat(dirfd, record.c_str(), 0);  // not a record this toolkit wrote whole
      continue;
    }
    f.rollback = std::string_view(text).substr(0, at) == rollback_line;
    // `at` stands on a newline at each test, so ++at reaches the next line; a last line without a
    // newline is dropped.
    while (++at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string_view line = std::string_view(text).substr(at, end - at);
      const std::size_t t1 = line.find('\t');
      // Passing npos along avoids npos + 1, which wraps to 0 and would search from the line's
      // start.
      const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 != std::string_view::npos)
        entries.push_back({std::string(line.substr(0, t1)), std::string(line.substr(t1 + 1, t2 - t1 - 1)),
                           std::string(line.substr(t2 + 1))});
      at = end;
    }
    for (const CommitEntry& e : entries) {
      f.results.push_back(e.base);
      // An entry whose temporary is gone was already renamed, so replaying a half-done commit
      // skips it.
      if (!f.rollback) {
        // Forward: every temporary still there goes into place.
        if (exists_at(dirfd, e.tmp)) renameat(dirfd, e.tmp.c_str(), dirfd, e.base.c_str());
      } else if (exists_at(dirfd, e.backup)) {
        // Back: the earlier result returns; a result that had none goes.
        renameat(dirfd, e.backup.c_str(), dirfd, e.base.c_str());
      } else if (e.backup.empty() && !exists_at(dirfd, e.tmp)) {
        // With no backup name and no temporary left, base is the new file already renamed into
        // place; while the temporary exists, base is left alone.
        unlinkat(dirfd, e.base.c_str(), 0);
      }
    }
    // Synced before the backups and the record go, since a crash before this point needs them to
    // repeat the work.
    fsync(dirfd);
    for (const CommitEntry& e : entries) {
      if (!e.backup.empty()) unlinkat(dirfd, e.backup.c_str(), 0);
      if (f.rollback) unlinkat(dirfd, e.tmp.c_str(), 0);
    }
    unlinkat(dirfd, record.c_str(), 0);
    fsync(dirfd);
    done.push_back(std::move(f));
  }
  return done;
}

// ".nullprobe-7-2.tmp" matches, but ".nullprobe-7.commit" does not: a finished record must survive
// a sweep until it is replayed.
bool is_toolkit_temporary(const std::string& base) {
  if (is_record(base, ".commit.tmp")) return true;
  std::size_t at;
  if (!owned(base, at) || !digits(base, at) || at >= base.size() || base[at] != '-') return false;
  ++at;
  if (!digits(base, at)) return false;
  const std::string_view tail = std::string_view(base).substr(at);
  return tail == ".tmp" || tail == ".bak";
}

}  // namespace gridio
