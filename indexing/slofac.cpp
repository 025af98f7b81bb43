#include "slofac.hpp"

#include <cmath>

#include "fmtline.hpp"
#include "listfmt.hpp"
#include "neighbourhood.hpp"
#include "outfile.hpp"
#include "textfield.hpp"

namespace indexing {

int64_t thousandths(double w) {
  // w * 1000 rounded to an integer from its exact value. The product p is w*1000
  // rounded; the exact product differs from it by less than half a unit in its
  // last place, so it can round differently only when p itself lies exactly
  // halfway between two integers, where the sign of the product's error decides.
  const double p = w * 1000.0;
  const double fl = std::floor(p);
  if (p - fl == 0.5) {
    const double err = std::fma(w, 1000.0, -p);
    if (err > 0) return static_cast<int64_t>(fl) + 1;
    if (err < 0) return static_cast<int64_t>(fl);
    const int64_t f = static_cast<int64_t>(fl);
    return (f % 2 == 0) ? f : f + 1;
  }
  return static_cast<int64_t>(std::nearbyint(p));
}

namespace {

constexpr double nodata_slope = 10.0;        // slope toward a nodata neighbour inside the grid
constexpr double d8_limit = 20.0;            // an exponent above it selects D8
constexpr double weight_floor = static_cast<double>(0.001f);
constexpr float pi = 3.1415927f;
constexpr float quarter = pi * 45.0f / 180.0f;  // the largest facet angle, 45 degrees
constexpr float facet_c = 0.70710677f;           // the square root of one half
constexpr double root2 = 1.4142135623730951;

[[noreturn]] void list_failed(const gridio::Report& rep, const std::string& name) {
  gridio::console_lines(rep, {"*** Error opening output file ***", gridio::Line("--> ").text(name),
                              "Check file path and status"});
  gridio::end_run(true);
}

enum class Method { d8, uniform, proportional, power, dinf };

Method method_of(float p) {
  if (p > d8_limit) return Method::d8;
  if (p == 0) return Method::uniform;
  if (p == 1) return Method::proportional;
  if (p > 0) return Method::power;
  return Method::dinf;
}

}  // namespace

int32_t slofac(const SlofacGrid& g, int32_t inodir, std::string& dscfil, float exponent,
               std::span<const int32_t> cels, std::string& wffil, std::span<int32_t> ridge, int32_t threshold,
               const gridio::Report& rep) {
  dscfil = gridio::left_aligned(dscfil);
  wffil = gridio::left_aligned(wffil);
  gridio::OutFile dsc, wf;
  if (!dsc.open(dscfil)) list_failed(rep, dscfil);
  if (!wf.open(wffil)) list_failed(rep, wffil);

  const Method method = method_of(exponent);
  const double pw = static_cast<double>(exponent);
  const double ridge_at = static_cast<double>(threshold);
  const double diag = g.celsiz * root2;
  const int32_t nrow = g.nrow, ncol = g.ncol;
  int32_t nwf = 0;

  int64_t at = 0;
  for (int32_t r = 1; r <= nrow; ++r) {
    for (int32_t k = 1; k <= ncol; ++k, ++at) {
      const int32_t c = g.cel[at];
      if (c == 0) continue;
      const int32_t down = cels[c - 1];
      char* pd = dsc.reserve(11 * list_int_len);
      char* pw_ = wf.reserve(2 * list_int_len + 9 * 24);
      pd = put_list_int(pd, inodir);
      pd = put_list_int(pd, c);
      pw_ = put_list_int(pw_, inodir);
      pw_ = put_list_int(pw_, c);

      // Slopes to the nine positions; negative is downhill. The elevation
      // difference is taken in 4-byte arithmetic, as the elevations are held.
      double slope[10] = {};
      int32_t num[10] = {};
      const float zc = g.z1[at];
      for (int code = 1; code <= 9; ++code) {
        const int32_t rr = r + m[code];
        const int32_t kk = k + n[code];
        if (rr < 1 || rr > nrow || kk < 1 || kk > ncol) continue;
        const int64_t t = at + static_cast<int64_t>(m[code]) * ncol + n[code];
        const int32_t ct = g.cel[t];
        if (ct == 0) {
          slope[code] = nodata_slope;
          continue;
        }
        num[code] = ct;
        const double dz = static_cast<double>(g.z1[t] - zc);
        slope[code] = dz / (is_diagonal(code) ? diag : g.celsiz);
      }

      double w[10] = {};
      double sum = 0;
      bool single = false;
      switch (method) {
        case Method::d8: single = true; break;
        case Method::uniform:
        case Method::proportional:
        case Method::power:
          for (int code = 1; code <= 9; ++code) {
            const double s = slope[code];
            if (s < 0) {
              w[code] = method == Method::uniform ? 1.0 : method == Method::proportional ? s : std::pow(std::fabs(s), pw);
            }
            sum += w[code];
          }
          break;
        case Method::dinf: {
          const int32_t d = g.dir[at];
          if (!has_direction(d) || d == 5 || !(static_cast<float>(slope[d]) < 0)) {
            single = true;
            break;
          }
          const double sl = slope[lh[d]];
          const double sr = slope[rh[d]];
          if (sl == sr || !(sl < 0 && sr < 0)) {
            single = true;
            break;
          }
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
          const float s1 = static_cast<float>(slope[d]);
          // Components of the descent across (a) and along (b) the direction;
          // the angle is how far the steepest descent turns toward the side.
          const float a = (s2 - facet_c * s1) / facet_c;
          const float b = (s2 - a * facet_c) / facet_c;
          const float angle = std::atan(a / b);
          if (angle < 0 || angle > quarter) {
            single = true;
            break;
          }
          w[d] = static_cast<double>(quarter - angle);
          w[side] = static_cast<double>(angle);
          if (w[side] > w[d]) std::swap(w[side], w[d]);  // the direction cell keeps the larger share
          sum = static_cast<double>(quarter);
          break;
        }
      }

      int32_t links = 0;
      if (!single) {
        if (sum >= ridge_at) ridge[c - 1] = 1;
        // Normalise, drop shares below the floor, cut to three decimals.
        double total = 0;
        int counted = 0;
        for (int code = 1; code <= 9; ++code) {
          double x = w[code] / sum;
          if (x < weight_floor) x = 0;
          if (x > 0) {
            ++counted;
            x = static_cast<double>(thousandths(x)) / 1000.0;
          }
          w[code] = x;
          total += x;
        }
        if (counted > 0) {
          // What the cut lost or gained goes to the downslope cell.
          for (int code = 1; code <= 9; ++code) {
            if (num[code] == down) {
              w[code] += 1.0 - total;
              break;
            }
          }
          for (int code = 1; code <= 9; ++code) {
            if (w[code] > 0) {
              pd = put_list_int(pd, num[code]);
              pw_ = put_list_weight(pw_, thousandths(w[code]));
              ++links;
            }
          }
        }
      }
      if (links == 0) {  // the single-link record: all runoff to the downslope cell
        pd = put_list_int(pd, down);
        pw_ = put_list_weight(pw_, 1000);
        links = 1;
      }
      nwf += links;
      dsc.commit(pd);
      wf.commit(pw_);
    }
  }
  if (!dsc.close()) list_failed(rep, dscfil);
  if (!wf.close()) list_failed(rep, wffil);
  return nwf;
}

}  // namespace indexing
