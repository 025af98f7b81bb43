// The elevation ordering alone, as a run makes it (one thread, the heap in the
// memory of the packed elevations): the floor of a whole drainsort run after
// its reading. Prints the seconds of the ordering.
//
//   order_timing CASE_FOLDER
#include <chrono>
#include <cstdio>
#include <string>

#include "case_loader.hpp"
#include "readers.hpp"
#include "sindex.hpp"
#include "drainsort.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "order_timing CASE_FOLDER\n");
    return 2;
  }
  gridio::Report rep = gridio::quiet_report();
  bench::Loaded c;
  std::string dem = std::string(argv[1]) + "/dem.asc";
  gridio::ssizgrd(c.g, dem, indexing::reader_wording, rep);
  indexing::allocate(c.w, c.g.nrow, c.g.ncol, {}, rep);
  c.grd = int64_t(c.g.nrow) * c.g.ncol;
  gridio::srdgrd1(c.grd, c.g, {c.w.z(), c.w.z1.span(), c.w.cel.span()}, dem, indexing::reader_wording, rep);
  const auto t0 = std::chrono::steady_clock::now();
  indexing::order_cells(c.g.imax, c.w.z(), c.w.indx(), c.w.lkup(), c.w.heap());
  std::printf("%.3f\n", bench::seconds_since(t0));
  return 0;
}
