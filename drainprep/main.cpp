// Drainprep: from a raw digital elevation model to drainsort's two inputs. The
// depressions are filled, the flats resolved, and every data cell gets a D8
// flow direction whose path never loops and always leaves the grid. Each stage
// is a call below; the stages are in drainprep.cpp.

#include "drainprep.hpp"
#include "session.hpp"

namespace {

int run(gridio::Report& rep, const drainprep::Request& req) {
  using namespace drainprep;
  const Names names = start_up(req, rep);
  Work w;
  read_elevations(req, w, rep);
  Counts n;
  fill(w, n, rep);
  FilledGrids filled;
  write_filled_grids(req, names, w, filled, rep);
  find_flow_directions(req, w, n, rep);
  save_results(req, names, w, n, filled, rep);
  return finish(rep);
}

}  // namespace

int main(int argc, char** argv) {
  drainprep::Request req;
  return process::main_run(
      argc, argv, drainprep::program_info,
      [&](int ac, char** av, process::Options& opt) { return drainprep::read_command_line(ac, av, req, opt); },
      [&](gridio::Report& rep, const process::Options&) { return run(rep, req); }, drainprep::output_failed);
}
