#include "slofac.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "listfmt.hpp"
#include "neighbourhood.hpp"
#include "outfile.hpp"
#include "textfield.hpp"

namespace indexing {

namespace {

// Rounds a non-negative x (below 2^51) to the nearest integer, ties to even, with
// the current (round-to-nearest) mode: adding and taking away 2^52 leaves no
// bits below the point.
inline double round_even(double x) {
  constexpr double two52 = 4503599627370496.0;
  const double t = x + two52;
  return t - two52;
}

}  // namespace

int64_t thousandths(double w) {
  // w * 1000 rounded to an integer from its exact value. The product p is w*1000
  // rounded; the exact product differs from it by less than half a unit in its
  // last place, so it can round differently only when p itself lies exactly
  // halfway between two integers, where the sign of the product's error decides.
  const bool neg = w < 0;
  const double a = neg ? -w : w;
  const double p = a * 1000.0;
  const double fl = static_cast<double>(static_cast<int64_t>(p));
  int64_t k;
  if (p - fl == 0.5) {
    const double err = std::fma(a, 1000.0, -p);
    const int64_t f = static_cast<int64_t>(fl);
    k = err > 0 ? f + 1 : err < 0 ? f : (f % 2 == 0 ? f : f + 1);
  } else {
    k = static_cast<int64_t>(round_even(p));
  }
  return neg ? -k : k;
}

namespace {

constexpr double nodata_slope = 10.0;  // slope toward a nodata neighbour inside the grid
constexpr double d8_limit = 20.0;      // an exponent above it selects D8
constexpr double weight_floor = static_cast<double>(0.001f);
constexpr float pi = 3.1415927f;
constexpr float quarter = pi * 45.0f / 180.0f;  // the largest facet angle, 45 degrees
constexpr float facet_c = 0.70710677f;           // the square root of one half
constexpr double root2 = 1.4142135623730951;


enum class Method { d8, uniform, proportional, power, dinf };

Method method_of(float p) {
  if (p > d8_limit) return Method::d8;
  if (p == 0) return Method::uniform;
  if (p == 1) return Method::proportional;
  if (p > 0) return Method::power;
  return Method::dinf;
}

struct Context {
  const SlofacGrid& g;
  std::span<const int32_t> cels;
  std::span<uint8_t> ridge;
  double pw, ridge_at, diag;
  char marker[list_int_len];  // the record's first line, the same for every cell
};

// The records of the data cells at grid positions [g0, g1); returns the links.
template <Method M>
int64_t records(const Context& x, int64_t g0, int64_t g1, gridio::TextBuf& dsc, gridio::TextBuf& wf) {
  const SlofacGrid& g = x.g;
  const int32_t nrow = g.nrow, ncol = g.ncol;
  const float* z1 = g.z1.data();
  const int32_t* cel = g.cel.data();
  int64_t offset[10];
  for (int code = 1; code <= 9; ++code) offset[code] = static_cast<int64_t>(m[code]) * ncol + n[code];
  int64_t links_total = 0;

  for (int64_t at = g0; at < g1; ++at) {
    const int32_t c = cel[at];
    if (c == 0) continue;
    const int32_t down = x.cels[c - 1];
    char* pd = dsc.reserve(11 * list_int_len);
    char* pw = wf.reserve(2 * list_int_len + 9 * 24);
    std::memcpy(pd, x.marker, list_int_len);
    pd = put_list_int(pd + list_int_len, c);
    std::memcpy(pw, x.marker, list_int_len);
    pw = put_list_int(pw + list_int_len, c);

    int32_t links = 0;
    if constexpr (M != Method::d8) {
      // Slopes to the nine positions; negative is downhill. The elevation
      // difference is taken in 4-byte arithmetic, as the elevations are held.
      const int32_t r = static_cast<int32_t>(at / ncol) + 1;
      const int32_t k = static_cast<int32_t>(at % ncol) + 1;
      const bool inner = r > 1 && r < nrow && k > 1 && k < ncol;
      double slope[10] = {};
      int32_t num[10] = {};
      const float zc = z1[at];
      for (int code = 1; code <= 9; ++code) {
        if (!inner) {
          const int32_t rr = r + m[code];
          const int32_t kk = k + n[code];
          if (rr < 1 || rr > nrow || kk < 1 || kk > ncol) continue;
        }
        const int64_t t = at + offset[code];
        const int32_t ct = cel[t];
        if (ct == 0) {
          slope[code] = nodata_slope;
          continue;
        }
        num[code] = ct;
        const double dz = static_cast<double>(z1[t] - zc);
        slope[code] = dz / (is_diagonal(code) ? x.diag : g.celsiz);
      }

      double w[10] = {};
      double sum = 0;
      bool single = false;
      if constexpr (M == Method::dinf) {
        const int32_t d = g.dir[at];
        if (!has_direction(d) || d == 5 || !(static_cast<float>(slope[d]) < 0)) {
          single = true;
        } else {
          const double sl = slope[lh[d]];
          const double sr = slope[rh[d]];
          if (sl == sr || !(sl < 0 && sr < 0)) {
            single = true;
          } else {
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
            } else {
              w[d] = static_cast<double>(quarter - angle);
              w[side] = static_cast<double>(angle);
              if (w[side] > w[d]) std::swap(w[side], w[d]);  // the direction cell keeps the larger share
              sum = static_cast<double>(quarter);
            }
          }
        }
      } else {
        for (int code = 1; code <= 9; ++code) {
          const double s = slope[code];
          if (s < 0) {
            if constexpr (M == Method::uniform) w[code] = 1.0;
            if constexpr (M == Method::proportional) w[code] = s;
            if constexpr (M == Method::power) w[code] = std::pow(std::fabs(s), x.pw);
          }
          sum += w[code];
        }
      }

      if (!single) {
        if (sum >= x.ridge_at) x.ridge[c - 1] = 1;
        // Normalise, drop shares below the floor, cut to three decimals.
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
              pw = put_list_weight(pw, thousandths(w[code]));
              ++links;
            }
          }
        }
      }
    }
    if (links == 0) {  // the single-link record: all runoff to the downslope cell
      pd = put_list_int(pd, down);
      pw = put_list_weight(pw, 1000);
      links = 1;
    }
    links_total += links;
    dsc.commit(pd);
    wf.commit(pw);
  }
  return links_total;
}

}  // namespace

void lists_failed(const WeightLists& w, const gridio::Report& rep) {
  gridio::console_lines(rep, {"*** Error opening output file ***", gridio::Line("--> ").text(*w.failed),
                              "Check file path and status"});
  gridio::end_run(true);
}

bool open_lists(WeightLists& w, const std::string& dscfil, const std::string& wffil) {
  w.dscfil = gridio::left_aligned(dscfil);
  w.wffil = gridio::left_aligned(wffil);
  w.failed = nullptr;
  if (!w.dsc.open(w.dscfil)) w.failed = &w.dscfil;
  else if (!w.wf.open(w.wffil)) w.failed = &w.wffil;
  if (w.failed) drop_lists(w);
  return !w.failed;
}

int32_t write_lists(WeightLists& w, const SlofacGrid& g, int32_t inodir, float exponent,
                    std::span<const int32_t> cels, std::span<uint8_t> ridge, int32_t threshold) {
  Context x{g, cels, ridge, static_cast<double>(exponent), static_cast<double>(threshold), g.celsiz * root2, {}};
  put_list_int(x.marker, inodir);

  int64_t (*fn)(const Context&, int64_t, int64_t, gridio::TextBuf&, gridio::TextBuf&) = nullptr;
  switch (method_of(exponent)) {
    case Method::d8: fn = records<Method::d8>; break;
    case Method::uniform: fn = records<Method::uniform>; break;
    case Method::proportional: fn = records<Method::proportional>; break;
    case Method::power: fn = records<Method::power>; break;
    case Method::dinf: fn = records<Method::dinf>; break;
  }

  // Cells are independent of each other: the records of a range of grid
  // positions are formatted on their own and written in order.
  const int64_t cells = int64_t(g.nrow) * g.ncol;
  constexpr int64_t chunk = 1 << 14;
  const int64_t nchunks = (cells + chunk - 1) / chunk;
  std::vector<int64_t> links(static_cast<std::size_t>(nchunks), 0);
  gridio::format_in_order(
      nchunks, 2,
      [&](int64_t k, gridio::TextBuf* b) {
        links[k] = fn(x, k * chunk, std::min(cells, (k + 1) * chunk), b[0], b[1]);
      },
      [&](int b, const gridio::TextBuf& t) { (b == 0 ? w.dsc : w.wf).write(t.data(), t.size()); });
  int64_t nwf = 0;
  for (int64_t l : links) nwf += l;
  return static_cast<int32_t>(nwf);
}

bool close_lists(WeightLists& w) {
  if (!w.dsc.close()) w.failed = &w.dscfil;
  if (!w.wf.close() && !w.failed) w.failed = &w.wffil;
  if (w.failed) drop_lists(w);
  return !w.failed;
}

void drop_lists(WeightLists& w) {
  w.dsc.abandon();
  w.wf.abandon();
}

int32_t slofac(const SlofacGrid& g, int32_t inodir, std::string& dscfil, float exponent,
               std::span<const int32_t> cels, std::string& wffil, std::span<uint8_t> ridge, int32_t threshold,
               const gridio::Report& rep) {
  WeightLists w;
  if (!open_lists(w, dscfil, wffil)) lists_failed(w, rep);
  dscfil = w.dscfil;
  wffil = w.wffil;
  const int32_t nwf = write_lists(w, g, inodir, exponent, cels, ridge, threshold);
  if (!close_lists(w)) lists_failed(w, rep);
  return nwf;
}

}  // namespace indexing
