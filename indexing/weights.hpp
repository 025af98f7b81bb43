// The five ways of sharing a cell's runoff among its neighbours, one function
// each, and the normalise-and-cut step they share. Each works on the cell's 3 x 3
// neighbourhood (neighbourhood.hpp): the slope to every position (negative is
// downhill) and the cell number there.
//
//   exponent p > 20        D8: all runoff to the downslope cell (no weights)
//   p = 0                  uniform: every lower neighbour weighs 1
//   p = 1                  slope-proportional: a lower neighbour weighs its slope
//   0 < p <= 20, p != 1    slope-power: |slope| to the power p
//   p < 0                  D-infinity: the direction cell and one adjacent
//                          neighbour, by the steepest descent on the facet
//                          between them
//
// The arithmetic is that of the weights as stored files have always held them:
// slopes in 8 bytes from 4-byte elevation differences, the facet angle in 4
// bytes. Build flags keep the compiler from fusing or reordering it.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "listfmt.hpp"
#include "neighbourhood.hpp"

namespace indexing {

enum class Method { d8, uniform, proportional, power, dinf };

inline constexpr double d8_limit = 20.0;  // an exponent above it selects D8

inline Method method_of(float p) {
  if (p > d8_limit) return Method::d8;
  if (p == 0) return Method::uniform;
  if (p == 1) return Method::proportional;
  if (p > 0) return Method::power;
  return Method::dinf;
}

// A cell's neighbourhood, by code 1..9 (index 0 unused): the slope to each
// position and the cell number there (0 off the grid or without data). The
// cell itself, position 5, has slope 0; a position off the grid has slope 0
// and a nodata position inside the grid the slope `nodata_slope`, so that
// neither ever counts as lower.
struct Neighbourhood {
  double slope[10] = {};
  int32_t num[10] = {};
};

inline constexpr double nodata_slope = 10.0;

// Unnormalised weights w[1..9] (all zero on entry) and their sum, in code order.
inline double uniform_weights(const Neighbourhood& nb, double* w) {
  double sum = 0;
  for (int code = 1; code <= 9; ++code) {
    if (nb.slope[code] < 0) w[code] = 1.0;
    sum += w[code];
  }
  return sum;
}

// The sum is negative here, so a slope-proportional cell is never a ridge crest.
inline double proportional_weights(const Neighbourhood& nb, double* w) {
  double sum = 0;
  for (int code = 1; code <= 9; ++code) {
    if (nb.slope[code] < 0) w[code] = nb.slope[code];
    sum += w[code];
  }
  return sum;
}

// Multiple flow directions weighted by slope, after Quinn, Beven, Chevallier and
// Planchon (1991), with the slope raised to a power as Freeman (1991) proposed;
// here without Quinn's contour-length factors, and with the run's exponent.
inline double power_weights(const Neighbourhood& nb, double p, double* w) {
  double sum = 0;
  for (int code = 1; code <= 9; ++code) {
    if (nb.slope[code] < 0) w[code] = std::pow(std::fabs(nb.slope[code]), p);
    sum += w[code];
  }
  return sum;
}

// D-infinity (Tarboton 1997): the descent from the cell runs over one of the
// eight triangular facets around it, spanned by the direction cell d and a
// neighbour 45 degrees to its side, and its angle from d shares the runoff
// between the two. Unlike Tarboton's steepest of all eight facets, the facet here
// is the one beside the given D8 direction, on the side of the steeper neighbour.
// False when
// the cell takes the single-link record instead (no direction, d not lower,
// equal or not both lower side neighbours, an angle outside the facet).
inline bool dinf_weights(const Neighbourhood& nb, int32_t d, double* w, double& sum) {
  constexpr float pi = 3.1415927f;
  constexpr float quarter = pi * 45.0f / 180.0f;  // the largest facet angle, 45 degrees
  constexpr float facet_c = 0.70710677f;          // the square root of one half
  if (!has_direction(d) || d == 5 || !(static_cast<float>(nb.slope[d]) < 0)) return false;
  const double sl = nb.slope[lh[d]];
  const double sr = nb.slope[rh[d]];
  if (sl == sr || !(sl < 0 && sr < 0)) return false;
  // The steeper side neighbour spans the facet with the direction cell.
  int side;
  float s2;
  if (sl > sr) {
    side = rh[d];
    s2 = static_cast<float>(sr);
  } else {
    side = lh[d];
    s2 = static_cast<float>(sl);
  }
  const float s1 = static_cast<float>(nb.slope[d]);
  // Components of the descent across (a) and along (b) the direction; the
  // angle is how far the steepest descent turns toward the side.
  const float a = (s2 - facet_c * s1) / facet_c;
  const float b = (s2 - a * facet_c) / facet_c;
  const float angle = std::atan(a / b);
  if (angle < 0 || angle > quarter) return false;
  w[d] = static_cast<double>(quarter - angle);
  w[side] = static_cast<double>(angle);
  if (w[side] > w[d]) std::swap(w[side], w[d]);  // the direction cell keeps the larger share
  sum = static_cast<double>(quarter);
  return true;
}

// Shares that round below a thousandth are dropped.
inline constexpr double weight_floor = static_cast<double>(0.001f);

// Normalises the weights by their sum, drops those below the floor, cuts the
// others to three decimals, and gives what the cut lost or gained to the
// downslope cell `down`. Returns the number of weights that count; none (a sum
// of 0 leaves every share undefined) means the single-link record.
inline int normalise_and_cut(const Neighbourhood& nb, int32_t down, double sum, double* w) {
  double total = 0;
  int counted = 0;
  for (int code = 1; code <= 9; ++code) {
    double v = w[code] / sum;
    if (v < weight_floor) v = 0;
    if (v > 0) {
      ++counted;
      v = static_cast<double>(thousandths(v)) / 1000.0;
    }
    w[code] = v;
    total += v;
  }
  if (counted > 0) {
    for (int code = 1; code <= 9; ++code) {
      if (nb.num[code] == down) {
        w[code] += 1.0 - total;
        break;
      }
    }
  }
  return counted;
}

}  // namespace indexing
