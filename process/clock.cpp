/*
 * Reads the system clock as local calendar fields and formats them with leading zeros, so 5 March
 * 2024 becomes 03/05/2024.
 */
#include "clock.hpp"

#include <cstdio>
#include <ctime>

namespace process {

Stamp local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string date_text(const Stamp& s) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", s.month, s.day, s.year);
  return b;
}

std::string time_text(const Stamp& s) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", s.hour, s.minute, s.second);
  return b;
}

}  // namespace process
