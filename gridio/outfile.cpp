#include "outfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fmtline.hpp"
#include "folders.hpp"

namespace gridio {

namespace {

// The run's temporaries, in the order they were started.
struct Temporary {
  int dirfd;
  std::string tmp;    // its name in the folder
  std::string base;   // the name it is to take there
  std::string name;   // the file's whole name, for messages
  bool finished = false;
  bool gone = false;  // renamed or removed
};

std::mutex temps_mutex;
std::vector<Temporary> temps;
std::vector<int64_t> finish_order;
std::atomic<unsigned> temp_counter{0};

void remove_entry(int64_t k) {
  Temporary& t = temps[k];
  if (t.gone) return;
  unlinkat(t.dirfd, t.tmp.c_str(), 0);
  t.gone = true;
}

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
    std::snprintf(tmp, sizeof tmp, ".tmp%ld-%u", static_cast<long>(getpid()), temp_counter.fetch_add(1));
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
  while (n > 0 && !bad_) {
    ssize_t r = ::write(fd_, s, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      bad_ = true;
      break;
    }
    s += r;
    n -= static_cast<std::size_t>(r);
    written_ += static_cast<uint64_t>(r);
  }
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

bool keep_results(std::string* failed) {
  std::lock_guard<std::mutex> lock(temps_mutex);
  bool ok = true;
  for (int64_t k : finish_order) {
    Temporary& t = temps[k];
    if (t.gone) continue;
    if (ok && renameat(t.dirfd, t.tmp.c_str(), t.dirfd, t.base.c_str()) == 0) {
      t.gone = true;
      continue;
    }
    if (ok && failed) *failed = t.name;
    ok = false;
    remove_entry(k);
  }
  finish_order.clear();
  return ok;
}

void keep_results_or_end(const Report& rep) {
  std::string failed;
  if (keep_results(&failed)) return;
  write_failed(rep, failed);
  end_run(true);
}

void drop_results() {
  std::lock_guard<std::mutex> lock(temps_mutex);
  for (std::size_t k = 0; k < temps.size(); ++k) remove_entry(static_cast<int64_t>(k));
  finish_order.clear();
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
