// Nullprobe: compares the no-data cells of several grids with those of a
// reference grid (the elevation grid), reports every cell that is a nodata cell
// in one and a data cell in the other, writes a corrected copy of each grid whose
// only differences are extra data cells, and writes the grid-size file when the
// grids agree. Each stage is a call below; the stages are in nullprobe.cpp.

#include "gridlist.hpp"
#include "session.hpp"
#include "nullprobe.hpp"

namespace {

int run(gridio::Report& rep, const process::Options& opt) {
  using namespace matching;
  start_up(rep);
  const GridList list = initialization(opt, rep);
  Comparison cmp;
  size_reference(list, cmp, rep);
  read_reference(cmp, rep);
  Findings found;
  for (std::size_t t = 1; t < list.grids.size(); ++t) compare_grid(list, t, cmp, found, rep);
  write_grid_size_if_agreed(list, cmp, found, rep);
  return finish(rep);
}

}  // namespace

int main(int argc, char** argv) {
  return process::main_run(argc, argv, matching::program_info, run, matching::output_handler);
}
