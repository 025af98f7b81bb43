#include "folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace gridio {

namespace {

struct Folder {
  std::string name;
  dev_t dev;
  ino_t ino;
  int fd;
  bool locked;
};

std::mutex folders_mutex;
std::vector<Folder> folders;  // the run's folders; their descriptors live as long as the process

std::string as_opened(const std::string& folder) { return folder.empty() ? "." : folder; }

Folder* find(const std::string& folder) {
  for (auto& f : folders)
    if (f.name == folder) return &f;
  int fd = ::open(as_opened(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  for (auto& f : folders) {
    if (f.dev == st.st_dev && f.ino == st.st_ino) {
      ::close(fd);
      return &f;
    }
  }
  folders.push_back({folder, st.st_dev, st.st_ino, fd, false});
  return &folders.back();
}

}  // namespace

int folder_fd(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  Folder* f = find(folder);
  return f ? f->fd : -1;
}

bool lock_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  Folder* f = find(folder);
  if (!f || f->locked) return true;
  while (flock(f->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;  // a file system without locks keeps nobody out
  }
  f->locked = true;
  return true;
}

bool same_folder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(as_opened(a).c_str(), &sa) == 0 && stat(as_opened(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_temporary_name(const std::string& base) {
  if (base.rfind(".tmp", 0) != 0) return false;
  std::size_t k = 4, digits = 0;
  while (k < base.size() && base[k] >= '0' && base[k] <= '9') ++k, ++digits;
  if (digits == 0 || k >= base.size() || base[k] != '-') return false;
  ++k;
  digits = 0;
  while (k < base.size() && base[k] >= '0' && base[k] <= '9') ++k, ++digits;
  return digits > 0 && k == base.size();
}

std::vector<std::string> remove_stale_temporaries(const std::string& folder) {
  std::vector<std::string> removed;
  const int fd = folder_fd(folder);
  if (fd < 0) return removed;
  const int scan = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return removed;
  DIR* d = fdopendir(scan);
  if (!d) {
    ::close(scan);
    return removed;
  }
  while (struct dirent* e = readdir(d)) {
    const std::string base = e->d_name;
    if (!is_temporary_name(base)) continue;
    if (unlinkat(fd, base.c_str(), 0) == 0) removed.push_back(base);
  }
  closedir(d);
  return removed;
}

}  // namespace gridio
