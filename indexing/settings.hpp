// The run settings of Drainsort and the reading of its initialization file:
// 24 lines, a title line before every value line, each pair listed in the log
// as soon as it has been read.
#pragma once

#include <cstdint>
#include <string>

#include "resultset.hpp"
#include "runend.hpp"

namespace indexing {

struct Settings {
  std::string title;    // run title
  int32_t scheme = 0;   // 1: power-of-two direction codes, 2: codes 1-9
  float exponent = 0;   // chooses the weighting method
  int32_t maxiter = 0;  // most correction sweeps
  std::string demfil;   // elevation grid
  std::string direc;    // flow-direction grid
  // The optional outputs, lines 12 to 22 of the file.
  bool neighbour_list = false;        // 1: downslope-neighbour list
  bool downslope_grid = false;        // 2: downslope-cell grid
  bool index_grid = false;            // 3: cell-index grid
  bool index_list = false;            // 4: cell-index list
  bool converted_directions = false;  // 5: converted flow-direction grid (scheme 1 only)
  bool ridge_grid = false;            // 6: ridge-crest grid (not under D-infinity)
  bool ridge6 = false;                // ridge-crest threshold 6 instead of 5
  std::string suffix;                 // appended to the optional result files' names
  std::string outpath;                // folder of the elevation grid, where the results go
  bool accumulation = false;          // --accumulation: the runoff accumulation grid
  bool grids_as_geotiff = false;      // the result grids as GeoTIFF (command line)
  process::ResultSet results;         // the result files of the run (results.hpp), set once it is read
};

// Reads and lists the initialization file `name` (already known to exist or
// typed). Ends the run with the initialization-file, read-error or premature-end
// exit when it cannot be read as it must.
Settings read_settings(const std::string& name, const gridio::Report& rep);

}  // namespace indexing
