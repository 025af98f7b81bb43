#include "outfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fmtline.hpp"
#include "commit.hpp"
#include "folders.hpp"
#include "syswrite.hpp"

namespace gridio {

namespace {

// The run's temporaries, in the order they were started.
struct Temporary {
  int dirfd;
  std::string tmp;   // its name in the folder
  std::string base;  // the name it is to take there
  std::string name;  // the file's whole name, for messages
  bool finished = false;
  bool gone = false;  // renamed or removed
};

std::mutex temps_mutex;
std::vector<Temporary> temps;
std::vector<int64_t> finish_order;
std::atomic<unsigned> temp_counter{0};

// Removes a temporary; false when it is there and cannot be removed.
bool remove_entry(int64_t k) {
  Temporary& t = temps[k];
  if (t.gone) return true;
  t.gone = true;
  return unlinkat(t.dirfd, t.tmp.c_str(), 0) == 0 || errno == ENOENT;
}

std::string backup_of(const std::string& tmp) { return tmp.substr(0, tmp.size() - 4) + ".bak"; }

}  // namespace

OutFile::OutFile(std::size_t buffer) : buf_(buffer), cap_(buffer) {}

OutFile::~OutFile() { abandon(); }

bool OutFile::open(const std::string& name) {
  abandon();
  name_ = name;
  bad_ = false;
  used_ = 0;
  written_ = started_ = 0;
  if (name.empty()) return false;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (access(name.c_str(), W_OK) != 0) return false;
  }
  // The folder as the system knows it: up to the last slash (a backslash is
  // part of a name here).
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return false;
  const int dirfd = folder_fd(slash == std::string::npos ? std::string() : name.substr(0, slash + 1));
  if (dirfd < 0) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, ".%s-%ld-%u.tmp", temporary_owner(), static_cast<long>(getpid()),
                  temp_counter.fetch_add(1));
    // Registered before it exists, so that a run stopped now removes it too.
    {
      std::lock_guard<std::mutex> lock(temps_mutex);
      entry_ = static_cast<int64_t>(temps.size());
      temps.push_back({dirfd, tmp, base, name});
    }
    fd_ = ::openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    const int err = errno;
    {
      std::lock_guard<std::mutex> lock(temps_mutex);
      temps[entry_].gone = true;
    }
    entry_ = -1;
    if (err != EEXIST) break;
  }
  return false;
}

std::string OutFile::temporary_name() const {
  std::lock_guard<std::mutex> lock(temps_mutex);
  if (entry_ < 0) return {};
  const std::size_t slash = name_.rfind('/');
  return (slash == std::string::npos ? std::string() : name_.substr(0, slash + 1)) + temps[entry_].tmp;
}

void OutFile::put(const char* s, std::size_t n) {
  if (bad_) return;
  bad_ = !write_all(fd_, s, n);
  if (!bad_) written_ += n;
  // Start the disk on what has been written, a large piece at a time, rather
  // than leave gigabytes for the system to flush later while it holds up every
  // writer.
  constexpr uint64_t piece = uint64_t(32) << 20;
  if (!bad_ && written_ - started_ >= piece) {
    sync_file_range(fd_, static_cast<off64_t>(started_), static_cast<off64_t>(written_ - started_),
                    SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
}

uint64_t OutFile::begin_placed() {
  flush(0);
  placed_ = 0;
  return written_;
}

void OutFile::write_at(uint64_t at, const char* s, std::size_t n) {
  if (n == 0 || bad_.load(std::memory_order_relaxed)) return;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(placing_);
    ok = pwrite_all(fd_, s, n, static_cast<off_t>(at));
  }
  if (!ok) {
    bad_ = true;
    return;
  }
  // The disk is started on the file every 32 MB, as for the writes in order.
  constexpr uint64_t piece = uint64_t(32) << 20;
  const uint64_t before = placed_.fetch_add(n, std::memory_order_relaxed);
  if (before / piece != (before + n) / piece) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void OutFile::end_placed(uint64_t end) {
  if (bad_) return;
  written_ = end;
  started_ = std::min(started_ + placed_.load(), end);
  if (::lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) bad_ = true;
}

void OutFile::flush(std::size_t need) {
  put(buf_.data(), used_);
  used_ = 0;
  if (need > cap_) {
    buf_.resize(need);
    cap_ = need;
  }
}

void OutFile::write(const char* s, std::size_t n) {
  if (n == 0) return;  // an empty piece (a chunk without data cells) may come without a buffer
  if (n > cap_ - used_) {
    flush(0);
    if (n >= cap_ / 2) {  // a large block goes out as it is
      put(s, n);
      return;
    }
  }
  std::memcpy(buf_.data() + used_, s, n);
  used_ += n;
}

bool OutFile::finish() {
  if (fd_ < 0) return false;
  flush(0);
  bool ok = !bad_;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  std::lock_guard<std::mutex> lock(temps_mutex);
  if (ok) {
    temps[entry_].finished = true;
    finish_order.push_back(entry_);
  } else {
    remove_entry(entry_);
  }
  entry_ = -1;
  return ok;
}

void OutFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (entry_ >= 0) {
    std::lock_guard<std::mutex> lock(temps_mutex);
    remove_entry(entry_);
    entry_ = -1;
  }
}

namespace {

// One result of the commit, with what has been done to it.
struct Step {
  int64_t k;           // its temporary
  std::string backup;  // the earlier result's backup name; empty when there was none
  bool backed_up = false;
  bool moved_away = false;  // the backup is the earlier file itself, renamed (no hard links)
  bool renamed = false;
};

// Puts the earlier result aside: a hard link where the file system has them,
// else the file itself renamed.
bool back_up(const Temporary& t, Step& s) {
  struct stat st;
  if (fstatat(t.dirfd, t.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // a folder in the way: no result can take its name
    return false;
  }
  if (linkat(t.dirfd, t.base.c_str(), t.dirfd, s.backup.c_str(), 0) == 0) return s.backed_up = true;
  if (errno == EEXIST) unlinkat(t.dirfd, s.backup.c_str(), 0);
  if (renameat(t.dirfd, t.base.c_str(), t.dirfd, s.backup.c_str()) != 0) return false;
  s.moved_away = true;
  return s.backed_up = true;
}

// Every folder's records, in the order the folders first appear.
std::vector<int> folders_of(const std::vector<Step>& steps) {
  std::vector<int> dirs;
  for (const Step& s : steps)
    if (std::find(dirs.begin(), dirs.end(), temps[s.k].dirfd) == dirs.end()) dirs.push_back(temps[s.k].dirfd);
  return dirs;
}

std::vector<CommitEntry> entries_in(int dirfd, const std::vector<Step>& steps) {
  std::vector<CommitEntry> e;
  for (const Step& s : steps)
    if (temps[s.k].dirfd == dirfd) e.push_back({temps[s.k].tmp, temps[s.k].base, s.backup});
  return e;
}

// A commit that cannot go on: every folder back to its earlier results.
void roll_back(std::vector<Step>& steps) {
  const std::vector<int> dirs = folders_of(steps);
  for (int dirfd : dirs) write_commit_record(dirfd, entries_in(dirfd, steps), true);
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    const Temporary& t = temps[s->k];
    if (s->renamed || s->moved_away) {
      if (s->backed_up) {
        renameat(t.dirfd, s->backup.c_str(), t.dirfd, t.base.c_str());
      } else {
        unlinkat(t.dirfd, t.base.c_str(), 0);
      }
    } else if (s->backed_up) {
      unlinkat(t.dirfd, s->backup.c_str(), 0);
    }
  }
  for (int dirfd : dirs) {
    fsync(dirfd);
    unlinkat(dirfd, commit_record_name().c_str(), 0);
  }
}

}  // namespace

bool keep_results(CommitFailure* failed) {
  std::lock_guard<std::mutex> lock(temps_mutex);
  std::vector<Step> steps;
  for (int64_t k : finish_order)
    if (!temps[k].gone) steps.push_back({k});
  finish_order.clear();
  auto fail = [&](int64_t k, bool record) {
    if (failed) *failed = {temps[k].name, errno, record};
    for (const Step& s : steps) remove_entry(s.k);
    return false;
  };
  if (steps.empty()) return true;

  // Each earlier result gets a backup name beside it, and every folder its record.
  for (Step& s : steps) {
    const Temporary& t = temps[s.k];
    struct stat st;
    if (fstatat(t.dirfd, t.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) s.backup = backup_of(t.tmp);
  }
  const std::vector<int> dirs = folders_of(steps);
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    if (!write_commit_record(dirs[d], entries_in(dirs[d], steps), false)) {
      const int err = errno;
      for (std::size_t e = 0; e < d; ++e) unlinkat(dirs[e], commit_record_name().c_str(), 0);
      errno = err;
      for (const Step& s : steps)
        if (temps[s.k].dirfd == dirs[d]) return fail(s.k, true);
    }
  }

  int renamed = 0;
  for (Step& s : steps) {
    Temporary& t = temps[s.k];
    if ((!s.backup.empty() && !back_up(t, s)) || renameat(t.dirfd, t.tmp.c_str(), t.dirfd, t.base.c_str()) != 0) {
      const int err = errno;
      roll_back(steps);
      errno = err;
      return fail(s.k, false);
    }
    s.renamed = t.gone = true;
    commit_point(++renamed);
  }
  for (int dirfd : dirs) fsync(dirfd);
  for (int dirfd : dirs) unlinkat(dirfd, commit_record_name().c_str(), 0);
  for (const Step& s : steps)
    if (s.backed_up) unlinkat(temps[s.k].dirfd, s.backup.c_str(), 0);
  return true;
}

void keep_results_or_end(const Report& rep) {
  CommitFailure failed;
  if (keep_results(&failed)) return;
  if (failed.record) {
    write_failed(rep, failed.name);
  } else {
    report_lines(rep, {"Error renaming result file", arrow(failed.name), Line(std::strerror(failed.error))});
  }
  end_run(true);
}

std::vector<std::string> drop_results() {
  std::lock_guard<std::mutex> lock(temps_mutex);
  std::vector<std::string> left;
  for (std::size_t k = 0; k < temps.size(); ++k) {
    if (!remove_entry(static_cast<int64_t>(k)))
      left.push_back(temps[k].name.substr(0, temps[k].name.size() - temps[k].base.size()) + temps[k].tmp);
  }
  finish_order.clear();
  return left;
}

void report_left_temporaries(const Report& rep, const std::vector<std::string>& left) {
  for (const std::string& name : left) report_lines(rep, {"Temporary file not removed", arrow(name)});
}

void write_failed(const Report& rep, const std::string& name) {
  report_lines(rep, {"Error writing output file", arrow(name), "Check free disk space and file size limits"});
}

void result_failed(const Report& rep, const std::string& name, Fault fault, OpenFailed open_failed) {
  if (fault == Fault::none) return;
  if (fault == Fault::open) open_failed(rep, name);
  write_failed(rep, name);
  end_run(true);
}

}  // namespace gridio
