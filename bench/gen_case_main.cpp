// Writes an N x N benchmark case into the current folder.
//
//   gen_case N
#include <cstdio>
#include <cstdlib>

#include "gen_case.hpp"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 4000;
  if (n < 16) {
    std::fprintf(stderr, "gen_case N: N of at least 16\n");
    return 1;
  }
  bench::generate_case(n, ".");
  return 0;
}
