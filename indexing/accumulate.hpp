// Runoff accumulation from the run's own weights: how much runoff passes
// through each cell when every data cell starts with one unit and the cells are
// taken once each in the final top-down order, as the routing model takes them,
// each passing what it holds to its downslope cells in the shares of the
// weighting-factor list as the file holds them (the three-decimal factors the
// model reads).
//
// A cell that drains to itself (an outlet) keeps what reaches it. A share sent
// to a cell already taken (possible where a weight goes against the order) is
// added to it but not passed on. The sums are 8-byte reals, each share added in
// the order of the cells that send it.
#pragma once

#include <cstdint>
#include <span>

#include "slofac.hpp"

namespace indexing {

struct AccumulationTotals {
  double outlets = 0;    // runoff units that reached outlets
  double sent_back = 0;  // runoff units sent to cells already passed
  int32_t uneven = 0;    // records whose factors do not add up to 1.000
};

// acc[c-1]: the runoff through cell c (out). `order`: the cell numbers
// top-down (rndx), only read. The weights are those of slofac with the same
// grid and rule.
AccumulationTotals accumulate(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> order,
                              std::span<double> acc);

}  // namespace indexing
