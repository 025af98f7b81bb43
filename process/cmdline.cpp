#include "cmdline.hpp"

#include <cstdio>
#include <cstring>

#include "rastersniff.hpp"

namespace process {

const char* compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "an unknown compiler";
#endif
}

std::optional<int> parse_command_line(int argc, char** argv, const ProgramInfo& info, Options& opt) {
  auto usage_error = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n\n%s", info.name, why.c_str(), info.usage);
    return 2;
  };
  bool files_only = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (!files_only && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        files_only = true;
      } else if (a == "-h" || a == "--help") {
        std::fputs(info.usage, stdout);
        return 0;
      } else if (a == "--version") {
        std::printf("%s %s\nbuilt with %s\n", info.name, info.version, compiler());
        return 0;
      } else if (a == "-q" || a == "--quiet") {
        opt.quiet = true;
      } else if (a == "--no-wait") {
        opt.no_wait = true;
      } else if (a == "--mismatch-grids" && info.mismatch_grids) {
        opt.mismatch_grids = true;
      } else if (a == "--accumulation" && info.accumulation) {
        opt.accumulation = true;
      } else if (a == "--grids-as-geotiff") {
        if (!gridio::rasters_supported()) return usage_error("this build writes ASCII grids only, not " + a);
        opt.grids_as_geotiff = true;
      } else {
        return usage_error("unknown option " + a);
      }
    } else if (opt.init_file.empty()) {
      opt.init_file = a;
      if (opt.init_file.empty()) return usage_error("an empty initialization file name");
    } else {
      return usage_error("one initialization file only, not also " + a);
    }
  }
  return std::nullopt;
}

}  // namespace process
