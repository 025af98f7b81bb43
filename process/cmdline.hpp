// The command line of both programs, as GIS users know it from GDAL's and
// GRASS's tools:
//
//   drainsort [OPTIONS] [INIT_FILE]      nullprobe [OPTIONS] [INIT_FILE]
//
// --help and --version answer on standard output and exit 0; an unknown option
// or a second file gives the usage on standard error and exit 2. Without
// arguments a run is what it always was: the default initialization file or a
// typed name, and a wait for RETURN after a failure. With INIT_FILE a run reads
// that file and never prompts or waits (batch use).
#pragma once

#include <optional>
#include <string>

namespace process {

struct Options {
  std::string init_file;          // empty: the default file, or a typed name
  bool quiet = false;             // no progress display
  bool no_wait = false;           // never wait for RETURN
  bool mismatch_grids = false;    // nullprobe: a grid of the mismatched cells per tested grid
  bool accumulation = false;      // drainsort: the runoff accumulation grid
  bool grids_as_geotiff = false;  // result grids as GeoTIFF instead of text

  bool waits() const { return !no_wait && init_file.empty(); }
};

// What a program tells about itself.
struct ProgramInfo {
  const char* name;      // "drainsort"
  const char* version;   // as the banner shows it
  const char* usage;     // the whole --help text
  const char* log_name;  // the log, in the current folder
  bool mismatch_grids;   // takes --mismatch-grids
  bool accumulation;     // takes --accumulation
};

// The compiler the program was built with, for the --version line.
const char* compiler();

// Reads the arguments; for --help, --version and usage errors it answers and
// returns the exit status to end with.
std::optional<int> parse_command_line(int argc, char** argv, const ProgramInfo& info, Options& opt);

}  // namespace process
