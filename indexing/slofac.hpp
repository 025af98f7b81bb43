// Weighting factors and ridge crests.
//
// For every data cell, how the runoff that leaves it is shared among its lower
// neighbours, one weighting factor per downslope link, three decimals, summing
// to 1.000; the exponent chooses the method (weights.hpp). A ridge crest is a
// cell from which the runoff spreads widely: its summed (unnormalised) weights
// reach the threshold (5, or 6).
//
// The downslope-cell list and the weighting-factor list are parallel: per data
// cell, in cell-number order, the marker (the direction grid's no-data value),
// the cell number, then one line per link, the cell in one file and its weight
// on the same line of the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "outfile.hpp"
#include "runend.hpp"

namespace indexing {

// The grid the weights are computed on.
struct SlofacGrid {
  int32_t nrow, ncol;
  std::span<const float> z1;       // elevation by grid index
  std::span<const int32_t> cel;    // cell number by grid index, 0 at nodata cells
  std::span<const uint8_t> codes;  // neighbourhood codes by grid index, 0 for none (D-infinity only)
  std::span<const int32_t> cels;   // downslope cell by cell number
  double celsiz;
};

// The neighbourhood codes as D-infinity reads them, a byte each: the code, or
// 0 for a value that is no direction (D-infinity gives such a cell no facet).
void direction_bytes(std::span<const int32_t> dir, std::span<uint8_t> codes);

// How they are computed and marked.
struct WeightRule {
  float exponent;     // chooses the method
  int32_t threshold;  // ridge-crest threshold, 5 or 6
  int32_t inodir;     // the record marker
};

// The two lists while they are written. `failed` names a list that could not be
// created or written (`fault` tells which); `positions` counts the grid
// positions done, for a progress display.
struct WeightLists {
  gridio::OutFile dsc, wf;
  std::string dscfil, wffil;
  const std::string* failed = nullptr;
  gridio::Fault fault = gridio::Fault::none;
  std::atomic<int64_t> positions{0};
};

// Opens the lists `dscfil` and `wffil`, writes a record for every data cell,
// finishes both (they join the run's results, gridio/outfile.hpp), sets
// ridge[c-1] = 1 at every ridge-crest cell and returns the number of links. On
// a list that cannot be created, nothing is written and lists.failed names it.
int32_t slofac(const SlofacGrid& g, const WeightRule& rule, const std::string& dscfil, const std::string& wffil,
               std::span<uint8_t> ridge, WeightLists& lists);

// Ends the run when a list could not be created (the lists' own lines, on the
// console) or written (the writing lines).
void check_lists(const WeightLists& lists, const gridio::Report& rep);

// The links of one data cell as its records in the lists hold them: each
// downslope cell and its weighting factor in thousandths, in neighbourhood-code
// order (the single-link record: the downslope cell and 1000).
struct CellLinks {
  int n = 0;
  int32_t cell[9];
  int32_t thousandths[9];
};

// The links of the data cells at grid positions at[k], computed as slofac
// computes them (it sets no ridge marks): for a stage that needs the factors
// the lists hold, in an order other than the lists'.
void cell_links(const SlofacGrid& g, const WeightRule& rule, std::span<const int64_t> at, std::span<CellLinks> out);

}  // namespace indexing
