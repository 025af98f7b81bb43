/*
 * Builds the option table of one program and hands the arguments to read_options, with handlers
 * that fill an Options or end the reading with an exit status. The reader reports an option by its
 * table index, and the vector beside the table turns that index into a case of the switch. An
 * option the program does not take never enters its table, so the reader refuses it as unknown.
 */
#include "cmdline.hpp"

#include <cstdio>
#include <cstring>

#include <vector>

#include "optparse.hpp"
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
  enum Which { help, version, quiet, no_wait, mismatch_grids, accumulation, geotiff };
  // The options every program takes, then those of one program alone.
  std::vector<OptionSpec> table{{"--help", "-h"}, {"--version", nullptr}, {"--quiet", "-q"}, {"--no-wait", nullptr}};
  std::vector<Which> which{help, version, quiet, no_wait};
  // Appends to both vectors together, since entry k of one must describe entry k of the other.
  auto add = [&](const char* name, Which w) {
    table.push_back({name, nullptr});
    which.push_back(w);
  };
  if (info.mismatch_grids) add("--mismatch-grids", mismatch_grids);
  if (info.accumulation) add("--accumulation", accumulation);
  add("--grids-as-geotiff", geotiff);

  auto refuse = [&](const std::string& why) { return usage_error(info.name, why, info.usage); };
  OptionHandlers h;
  h.usage_error = refuse;
  h.option = [&](std::size_t k, const std::string&) -> Verdict {
    switch (which[k]) {
      // A status ends the reading at once, so arguments after --help are not judged.
      case help: std::fputs(info.usage, stdout); return 0;
      case version: return show_version(info.name, info.version);
      case quiet: opt.quiet = true; break;
      case no_wait: opt.no_wait = true; break;
      case mismatch_grids: opt.mismatch_grids = true; break;
      case accumulation: opt.accumulation = true; break;
      case geotiff:
        if (!gridio::rasters_supported()) return refuse("this build writes ASCII grids only, not --grids-as-geotiff");
        opt.grids_as_geotiff = true;
        break;
    }
    return std::nullopt;
  };
  h.file = [&](const std::string& a) -> Verdict {
    // A name that is not empty marks a file as already given. An empty argument is therefore
    // refused below: stored, it would look as if no file had been named.
    if (!opt.init_file.empty()) return refuse("one initialization file only, not also " + a);
    if (a.empty()) return refuse("an empty initialization file name");
    opt.init_file = a;
    return std::nullopt;
  };
  return read_options(argc, argv, table, h);
}

}  // namespace process
