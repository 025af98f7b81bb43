// Writes a benchmark case into the current folder:
//
//   gen_case N             the N x N relief with filled hollows (default 4000)
//   gen_case N --raw       only dem_raw.asc: that relief before it was filled
//   gen_case lake N [L]    an N x N plane with a valley and a flat L x L lake in
//                          its middle (L default N / 2)
//   gen_case nolake N      the same plane without the lake
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen_case.hpp"

int main(int argc, char** argv) {
  const char* usage =
      "gen_case N [--raw] | gen_case lake N [L] | gen_case nolake N  (N of at least 16, L of at most N - 2)\n";
  if (argc > 1 && (std::strcmp(argv[1], "lake") == 0 || std::strcmp(argv[1], "nolake") == 0)) {
    const bool lake = argv[1][0] == 'l';
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    const int l = !lake ? 0 : argc > 3 ? std::atoi(argv[3]) : n / 2;
    if (n < 16 || l < 0 || l > n - 2 || (lake && l == 0)) {
      std::fputs(usage, stderr);
      return 1;
    }
    bench::generate_lake_case(n, l, ".");
    return 0;
  }
  const int n = argc > 1 ? std::atoi(argv[1]) : 4000;
  const bool raw = argc > 2 && std::strcmp(argv[2], "--raw") == 0;
  if (n < 16 || (argc > 2 && !raw)) {
    std::fputs(usage, stderr);
    return 1;
  }
  if (raw) {
    bench::generate_raw_dem(n, ".");
  } else {
    bench::generate_case(n, ".");
  }
  return 0;
}
