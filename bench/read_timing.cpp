// Times the reading stage of a drainsort run, the sizing scan and the grid
// reader, on each of the elevation grids named, taken in turn, and prints the
// median of `runs` times of each: first into work arrays allocated afresh for
// each read, as a run does (so the system's first touch of the arrays is in
// the figure), then into arrays touched before (the readers' own work).
//
//   read_timing RUNS GRID...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drainsort.hpp"
#include "memory.hpp"
#include "readers.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "read_timing RUNS GRID...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  gridio::Report rep = gridio::quiet_report();
  std::vector<std::vector<double>> cold(argc - 2), warm(argc - 2);
  int64_t cells = 0;
  indexing::WorkArrays touched;
  for (int k = 0; k < runs; ++k) {
    for (int f = 2; f < argc; ++f) {  // taken in turn, so that each meets the machine as the others do
      auto t0 = std::chrono::steady_clock::now();
      gridio::GridInfo g;
      std::string name = argv[f];
      gridio::ssizgrd(g, name, indexing::reader_wording, rep);
      const int64_t grd = int64_t(g.nrow) * g.ncol;
      {
        indexing::WorkArrays w;
        indexing::allocate(w, g.nrow, g.ncol, {}, rep);
        gridio::srdgrd1(grd, g, {w.z(), w.z1.span(), w.cel.span()}, name, indexing::reader_wording, rep);
        cold[f - 2].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      cells = g.imax;
      if (touched.z1.size() != static_cast<std::size_t>(grd)) {
        indexing::allocate(touched, g.nrow, g.ncol, {}, rep);
        std::fill(touched.z1.data(), touched.z1.data() + grd, 0.0f);
        std::fill(touched.cel.data(), touched.cel.data() + grd, 0);
        std::fill(touched.order.data(), touched.order.data() + grd, 0);
      }
      t0 = std::chrono::steady_clock::now();
      gridio::GridInfo h;
      name = argv[f];
      gridio::ssizgrd(h, name, indexing::reader_wording, rep);
      gridio::srdgrd1(grd, h, {touched.z(), touched.z1.span(), touched.cel.span()}, name, indexing::reader_wording,
                      rep);
      warm[f - 2].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  auto median = [](std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  };
  for (int f = 2; f < argc; ++f) std::printf("%s %.4f %.4f\n", argv[f], median(cold[f - 2]), median(warm[f - 2]));
  std::fprintf(stderr, "(%lld data cells)\n", static_cast<long long>(cells));
  return 0;
}
