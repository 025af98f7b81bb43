// Loads a generated benchmark case into the work arrays, stage by stage, as a
// drainsort run does, for timing the stages on their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "header.hpp"
#include "memory.hpp"
#include "runend.hpp"

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Loaded {
  gridio::GridInfo g;  // the elevation grid
  int64_t grd = 0;
  double dir_nodata = -9999;
  int32_t inodir = -9999;
  indexing::WorkArrays w;
  // The downslope cells and the D-infinity codes in arrays of their own, so
  // that the direction codes stay for timing the stages again.
  std::vector<int32_t> cels;
  std::vector<uint8_t> codes;
  std::vector<float> z;  // the packed elevations, which the ordering's heap takes over
};

// Sizing, reading, ordering, directions and downslope cells of `folder`'s
// dem.asc and dir.asc; the console and log of the stages go nowhere.
void load(const std::string& folder, Loaded& c, bool order = true);

}  // namespace bench
