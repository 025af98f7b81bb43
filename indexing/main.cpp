// Drainsort: topographic indexing and flow distribution factors for routing
// runoff through a digital elevation model.
//
// The cells of the elevation grid are put in top-down order, every cell before
// the cell it drains into, and the runoff of each cell is shared among its
// lower neighbours by weighting factors. Each stage is a call below; the stages
// are in drainsort.cpp.

#include "results.hpp"
#include "session.hpp"
#include "drainsort.hpp"

namespace {

int run(gridio::Report& rep, const process::Options& opt) {
  using namespace indexing;
  start_up(rep);
  const Settings s = initialization(opt, rep);
  gridio::GridFile dem;
  gridio::GridInfo g = size_elevation_grid(s, dem, rep);
  WorkArrays w;
  allocate(w, g.nrow, g.ncol, {.dinf = s.exponent < 0, .accumulation = s.accumulation}, rep);
  read_elevations(dem, g, w, rep);
  Ordering ordering = order_by_elevation(g.imax, w, rep);
  if (!has_directions(s, rep)) return end_without_directions(s, g, rep);
  const Directions d = read_directions(s, g, w, rep);
  const Loops loops = find_downslope_cells(s, g, d, w, rep);
  EarlyGrids early;
  const int32_t nwf = correct_and_weigh(s, g, d, loops, w, ordering, early, rep);
  save_results(s, g, d, w, early, rep);
  return finish(s, g, nwf, rep);
}

}  // namespace

int main(int argc, char** argv) {
  return process::main_run(argc, argv, indexing::program_info, run, indexing::output_error_exit);
}
