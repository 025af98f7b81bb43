/*
 * Walks the arguments once, sorts each into file or option, and passes it to the caller's
 * handlers. The table decides whether an option consumes a value, and the first status that comes
 * back ends the walk.
 */
#include "optparse.hpp"

#include <cstdio>

#include "cmdline.hpp"

namespace process {

Verdict read_options(int argc, char** argv, std::span<const OptionSpec> table, const OptionHandlers& h) {
  bool files_only = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (files_only || a.size() < 2 || a[0] != '-') {
      if (Verdict v = h.file(a)) return v;
      continue;
    }
    if (a == "--") {
      files_only = true;
      continue;
    }
    // "--name=value" names its option before the "=".
    const std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    // Without an "=", eq is npos and the whole argument is the name. "--scheme=2" is cut into
    // "--scheme" and, further down, "2".
    const std::string name = a.substr(0, eq);
    std::size_t which = table.size();
    for (std::size_t t = 0; t < table.size(); ++t)
      if (name == table[t].name || (table[t].alias && name == table[t].alias)) which = t;
    // A value attached to an option that takes none, as in "--quiet=1", is refused with the same
    // words as an unknown name.
    if (which == table.size() || (eq != std::string::npos && !table[which].takes_value))
      return h.usage_error("unknown option " + a);
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (table[which].takes_value) {
      if (k + 1 >= argc) return h.usage_error("option " + a + " needs a value");
      // Advancing k keeps the loop from reading the value again as an argument.
      value = argv[++k];
    }
    if (Verdict v = h.option(which, value)) return v;
  }
  return std::nullopt;
}

int usage_error(const char* program, const std::string& reason, const char* usage) {
  std::fprintf(stderr, "%s: %s\n\n%s", program, reason.c_str(), usage);
  return 2;
}

int show_version(const char* program, const char* version) {
  std::printf("%s %s\nbuilt with %s\n", program, version, compiler());
  return 0;
}

}  // namespace process
