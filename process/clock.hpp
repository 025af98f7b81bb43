// The local date and time for the first and last lines of the logs.
#pragma once

#include <string>

namespace process {

struct Stamp {
  int year, month, day, hour, minute, second;
};

Stamp local_now();
std::string date_text(const Stamp& s);  // MM/DD/YYYY
std::string time_text(const Stamp& s);  // HH:MM:SS

}  // namespace process
