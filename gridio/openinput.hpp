// Opening an input file (a grid, an initialization file) for reading, the one
// way every reader does it: a folder, a device or a pipe is refused before it is
// opened (a pipe would block, /dev/zero never ends), and a file that cannot be
// opened is reported in the words of the reader that wanted it.
#pragma once

#include <functional>
#include <string>

#include "runend.hpp"
#include "scanner.hpp"

namespace gridio {

// Ends the run with "Not a regular file" and the name, on the console and, when
// `logged`, in the log; `stop` is the stop message (empty for none).
[[noreturn]] void not_regular_file(const Report& rep, const std::string& name, bool logged, const char* stop = "");

// Opens `name` in `in`, or ends the run: not_regular_file for what is no regular
// file, `cannot` (which reports the failure its way and ends the run) for a file
// that cannot be opened.
void open_input(Scanner& in, const std::string& name, const Report& rep, bool logged, const char* stop,
                const std::function<void()>& cannot);

}  // namespace gridio
