#include "folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace gridio {

namespace {

struct Folder {
  std::vector<std::string> names;  // every name it was reached by
  dev_t dev;
  ino_t ino;
  int fd;
  bool locked = false;
  bool swept = false;  // tidied: its interrupted commits finished, its stale temporaries removed
};

std::mutex folders_mutex;
std::vector<Folder> folders;  // the run's folders; their descriptors live as long as the process

// The folder's place among the run's folders, opened at its first name; -1 when
// it cannot be opened.
int find(const std::string& folder) {
  for (std::size_t k = 0; k < folders.size(); ++k)
    for (const auto& n : folders[k].names)
      if (n == folder) return static_cast<int>(k);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (folders[k].dev == st.st_dev && folders[k].ino == st.st_ino) {
      ::close(fd);
      folders[k].names.push_back(folder);
      return static_cast<int>(k);
    }
  }
  folders.push_back({{folder}, st.st_dev, st.st_ino, fd});
  return static_cast<int>(folders.size()) - 1;
}

// False when another run holds the lock.
bool take_lock(Folder& f) {
  if (f.locked) return true;
  while (flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;  // a file system without locks keeps nobody out
  }
  f.locked = true;
  return true;
}

}  // namespace

int folder_fd(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  const int k = find(folder);
  return k < 0 ? -1 : folders[k].fd;
}

std::vector<std::string> lock_folders(const std::vector<std::string>& names, std::optional<std::string>& taken) {
  std::lock_guard<std::mutex> lock(folders_mutex);
  std::vector<std::pair<int, std::string>> distinct;  // a folder and the first name it was given by
  for (const std::string& name : names) {
    const int k = find(name);
    if (k < 0) continue;
    bool seen = false;
    for (const auto& d : distinct) seen |= d.first == k;
    if (!seen) distinct.emplace_back(k, name);
  }
  std::sort(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) {
    const Folder &x = folders[a.first], &y = folders[b.first];
    return x.dev != y.dev ? x.dev < y.dev : x.ino < y.ino;
  });
  std::vector<std::string> order;
  for (const auto& [k, name] : distinct) {
    if (!take_lock(folders[k])) {
      taken = name;
      return order;
    }
    order.push_back(name);
  }
  return order;
}

Tidied tidy_folder(const std::string& folder) {
  Tidied t;
  int fd;
  {
    std::lock_guard<std::mutex> lock(folders_mutex);
    const int k = find(folder);
    if (k < 0 || folders[k].swept) return t;
    folders[k].swept = true;
    fd = folders[k].fd;
  }
  t.commits = finish_interrupted_commits(fd);
  const int scan = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return t;
  DIR* d = fdopendir(scan);
  if (!d) {
    ::close(scan);
    return t;
  }
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d))
    if (is_toolkit_temporary(e->d_name)) stale.push_back(e->d_name);
  closedir(d);
  std::sort(stale.begin(), stale.end());
  for (const std::string& base : stale)
    if (unlinkat(fd, base.c_str(), 0) == 0) t.removed.push_back(base);
  return t;
}

}  // namespace gridio
