#include "outfile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textfield.hpp"

namespace gridio {

namespace {

// Temporary files in progress, for the signal handler: fixed slots, so that the
// handler needs no allocation.
constexpr int slots = 8;
char temp_paths[slots][4200];
std::atomic<bool> temp_used[slots];

int claim_slot(const std::string& path) {
  if (path.size() + 1 > sizeof temp_paths[0]) return -1;
  for (int k = 0; k < slots; ++k) {
    bool expected = false;
    if (temp_used[k].compare_exchange_strong(expected, true)) {
      std::memcpy(temp_paths[k], path.c_str(), path.size() + 1);
      return k;
    }
  }
  return -1;
}

void release_slot(int k) {
  if (k >= 0) temp_used[k].store(false);
}

extern "C" void on_signal(int sig) {
  for (int k = 0; k < slots; ++k)
    if (temp_used[k].load()) unlink(temp_paths[k]);
  signal(sig, SIG_DFL);
  raise(sig);
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

void install_signal_cleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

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
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".tmp%ld-%u", static_cast<long>(getpid()), temp_counter.fetch_add(1));
    tmp_ = std::string(name.substr(0, name.size() - base_part(name).size())) + tail;
    slot_ = claim_slot(tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    release_slot(slot_);
    slot_ = -1;
    if (errno != EEXIST) break;
  }
  tmp_.clear();
  return false;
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
  if (written_ - started_ >= piece) {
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

bool OutFile::close() {
  if (fd_ < 0) return false;
  flush(0);
  bool ok = !bad_;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && std::rename(tmp_.c_str(), name_.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp_.c_str());
  release_slot(slot_);
  slot_ = -1;
  tmp_.clear();
  return ok;
}

void OutFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    unlink(tmp_.c_str());
  }
  release_slot(slot_);
  slot_ = -1;
  tmp_.clear();
}

}  // namespace gridio
