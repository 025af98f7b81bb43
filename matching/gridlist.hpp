// Nullprobe's initialization file and the failures of its run.
//
// The file: a title line, the number n of grid names that follow (the first
// value of line 2 alone), a title line, then one grid file name per line, the
// reference grid first. Each line is listed in the log as it is read.
#pragma once

#include <string>
#include <vector>

#include "runend.hpp"

namespace matching {

// Reads and lists the grid list; ends the run with handler 1 when the file
// cannot be opened and handler 2 when a line cannot be read.
std::vector<std::string> read_grid_list(const std::string& name, const gridio::Report& rep);

// The run's three failure handlers: three lines on console and log, a wait for
// RETURN. 1: the initialization file cannot be opened; 2: a line of it cannot be
// read; 3: an output file cannot be opened (the log, the grid-size file).
[[noreturn]] void handler(const gridio::Report& rep, const char* first, const std::string& name, const char* last);
[[noreturn]] void init_open_handler(const gridio::Report& rep, const std::string& name);
[[noreturn]] void init_read_handler(const gridio::Report& rep, const std::string& name);
[[noreturn]] void output_handler(const gridio::Report& rep, const std::string& name);

}  // namespace matching
