/*
 * Loads the GDAL module on the first call and keeps the outcome, table or reason, so later calls
 * neither reload it nor retry a failure.
 */
#include "gdalapi.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace gridio {

#if TERRAIN_WITH_GDAL

namespace {

// The module beside the program: its folder, then the module's path from
// there (the same in the build tree and once installed).
std::string module_path() {
  char exe[PATH_MAX];
  // readlink adds no terminating null, so n alone gives the length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return TERRAIN_GDAL_MODULE;
  std::string p(exe, static_cast<std::size_t>(n));
  // "/opt/bin/run" gives "/opt/bin/"; with no slash, npos + 1 wraps to 0 and the folder is empty.
  return p.substr(0, p.rfind('/') + 1) + TERRAIN_GDAL_MODULE;
}

struct Loaded {
  const GdalApi* api = nullptr;
  std::string why;
};

}  // namespace

const GdalApi* gdal_api(std::string* why) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] {
    const std::string path = module_path();
    // RTLD_NOW makes unresolved functions fail here, not in the middle of a run.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = dlerror();
      loaded.why = e ? e : path;
      return;
    }
    using Entry = const GdalApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(h, "terrain_gdal_api"));
    const GdalApi* api = entry ? entry() : nullptr;
    // The version is compared before any function pointer is used, as another table layout would
    // misdirect the calls.
    if (!api || api->version != gdal_api_version) {
      loaded.why = path + ": not this build's GDAL module";
      return;
    }
    loaded.api = api;
  });
  if (!loaded.api && why) *why = loaded.why;
  return loaded.api;
}

#else

const GdalApi* gdal_api(std::string* why) {
  if (why) *why = "this build reads ASCII grids only";
  return nullptr;
}

#endif

}  // namespace gridio
