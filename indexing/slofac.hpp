// Weighting factors and ridge crests.
//
// For every data cell, how the runoff that leaves it is shared among its lower
// neighbours, one weighting factor per downslope link, three decimals, summing
// to 1.000. The exponent p chooses the method:
//   p > 20            D8: all runoff to the downslope cell of the direction grid
//   p = 0             uniform over the lower neighbours
//   p = 1             in proportion to the slope
//   0 < p <= 20       in proportion to the slope to the power p
//   p < 0             D-infinity: between the direction cell and one adjacent
//                     neighbour, by the direction of steepest descent on the
//                     triangular facet between them
// A ridge crest is a cell from which the runoff spreads widely: its summed
// (unnormalised) weights reach the threshold (5, or 6).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "outfile.hpp"
#include "runend.hpp"

namespace indexing {

struct SlofacGrid {
  int32_t nrow, ncol;
  std::span<const float> z1;     // elevation by grid index
  std::span<const int32_t> cel;  // cell number by grid index, 0 at nodata cells
  std::span<const int32_t> dir;  // neighbourhood codes by grid index
  double celsiz;
};

// Writes the downslope-cell list `dscfil` and the weighting-factor list
// `wffil` (one record per data cell: the marker `inodir`, the cell number, then
// one line per link), returns the number of links, and sets ridge[c-1] = 1 for
// every ridge-crest cell. Ends the run when a list cannot be written.
int32_t slofac(const SlofacGrid& g, int32_t inodir, std::string& dscfil, float exponent,
               std::span<const int32_t> cels, std::string& wffil, std::span<uint8_t> ridge, int32_t threshold,
               const gridio::Report& rep);

// The same in three steps, for a run that computes the weights while other
// stages go on and keeps the lists only when the run gets that far.
struct WeightLists {
  gridio::OutFile dsc, wf;
  std::string dscfil, wffil;
  const std::string* failed = nullptr;  // the name of a list that could not be opened or written
};
bool open_lists(WeightLists& w, const std::string& dscfil, const std::string& wffil);
int32_t write_lists(WeightLists& w, const SlofacGrid& g, int32_t inodir, float exponent,
                    std::span<const int32_t> cels, std::span<uint8_t> ridge, int32_t threshold);
bool close_lists(WeightLists& w);  // renames both into place
void drop_lists(WeightLists& w);   // removes what was written
[[noreturn]] void lists_failed(const WeightLists& w, const gridio::Report& rep);

// A weight cut to three decimals, as its text with three decimals denotes it:
// the exact binary value rounded to the nearest thousandth, ties to even. Returns
// the thousandths.
int64_t thousandths(double w);

}  // namespace indexing
