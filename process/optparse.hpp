// A command line of options that may take values, as GDAL's and GRASS's tools
// take them:
//
//   PROGRAM [OPTIONS] FILE...      --scheme 2, --scheme=2, -q, -- (ends the options)
//
// An option's value is the next argument, whatever it holds (`--exponent -1`),
// or the text after "=" in the same argument. A lone "-" is a file argument.
// The caller's handlers judge each option and file as it comes, left to right,
// and may end the reading with an exit status (after --help, or a usage error).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace process {

struct OptionSpec {
  const char* name;   // "--scheme"
  const char* alias;  // "-q", or null
  bool takes_value = false;
};

// What a handler says: nothing to go on, or the exit status to end with at once.
using Verdict = std::optional<int>;

struct OptionHandlers {
  // The option of table entry `which`, its value ("" for an option without one).
  std::function<Verdict(std::size_t which, const std::string& value)> option;
  std::function<Verdict(const std::string& file)> file;
  // A usage error found by the reader itself: "unknown option X", "option X
  // needs a value". Returns the exit status.
  std::function<int(const std::string& reason)> usage_error;
};

// Reads argv[1..argc-1]; returns the status of the first handler that ends the
// reading, or nothing when every argument was taken.
Verdict read_options(int argc, char** argv, std::span<const OptionSpec> table, const OptionHandlers& h);

// The usage error of a program: "PROGRAM: " and the reason, an empty line and
// the usage text on standard error. Returns 2, the status of a wrong command line.
int usage_error(const char* program, const std::string& reason, const char* usage);

// The answer to --version: "PROGRAM VERSION" and the compiler line on standard
// output, as every program of the toolkit gives it. Returns 0.
int show_version(const char* program, const char* version);

}  // namespace process
