#include "slofac.hpp"

#include <cstring>
#include <vector>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "listfmt.hpp"
#include "neighbourhood.hpp"
#include "textfield.hpp"
#include "weights.hpp"

namespace indexing {

namespace {

constexpr double root2 = 1.4142135623730951;

struct Context {
  const SlofacGrid& g;
  std::span<uint8_t> ridge;
  double pw, ridge_at, diag;
  char marker[list_int_len];  // the record's first line, the same for every cell
};

// The slopes from the cell at grid position `at` (row r, column k) to its nine
// positions. The elevation difference is taken in 4-byte arithmetic, as the
// elevations are held.
inline void neighbour_slopes(const Context& x, const int64_t* offset, int64_t at, Neighbourhood& nb) {
  const SlofacGrid& g = x.g;
  const int32_t nrow = g.nrow, ncol = g.ncol;
  const float* z1 = g.z1.data();
  const int32_t* cel = g.cel.data();
  const int32_t r = static_cast<int32_t>(at / ncol) + 1;
  const int32_t k = static_cast<int32_t>(at % ncol) + 1;
  const bool inner = r > 1 && r < nrow && k > 1 && k < ncol;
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
      nb.slope[code] = nodata_slope;
      continue;
    }
    nb.num[code] = ct;
    const double dz = static_cast<double>(z1[t] - zc);
    nb.slope[code] = dz / (is_diagonal(code) ? x.diag : g.celsiz);
  }
}

// The records of the data cells at grid positions [g0, g1); returns the links.
template <Method M>
int64_t records(const Context& x, int64_t g0, int64_t g1, gridio::TextBuf& dsc, gridio::TextBuf& wf) {
  const SlofacGrid& g = x.g;
  const int32_t* cel = g.cel.data();
  int64_t offset[10];
  for (int code = 1; code <= 9; ++code) offset[code] = static_cast<int64_t>(m[code]) * g.ncol + n[code];
  int64_t links_total = 0;

  for (int64_t at = g0; at < g1; ++at) {
    const int32_t c = cel[at];
    if (c == 0) continue;
    const int32_t down = g.cels[c - 1];
    char* pd = dsc.reserve(11 * list_int_len);
    char* pw = wf.reserve(2 * list_int_len + 9 * 24);
    std::memcpy(pd, x.marker, list_int_len);
    pd = put_list_int(pd + list_int_len, c);
    std::memcpy(pw, x.marker, list_int_len);
    pw = put_list_int(pw + list_int_len, c);

    int32_t links = 0;
    if constexpr (M != Method::d8) {
      Neighbourhood nb;
      neighbour_slopes(x, offset, at, nb);
      double w[10] = {};
      double sum = 0;
      bool weighed = true;
      if constexpr (M == Method::uniform) sum = uniform_weights(nb, w);
      if constexpr (M == Method::proportional) sum = proportional_weights(nb, w);
      if constexpr (M == Method::power) sum = power_weights(nb, x.pw, w);
      if constexpr (M == Method::dinf) weighed = dinf_weights(nb, g.dir[at], w, sum);
      if (weighed) {
        if (sum >= x.ridge_at) x.ridge[c - 1] = 1;
        if (normalise_and_cut(nb, down, sum, w) > 0) {
          for (int code = 1; code <= 9; ++code) {
            if (w[code] > 0) {
              pd = put_list_int(pd, nb.num[code]);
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

int32_t slofac(const SlofacGrid& g, const WeightRule& rule, const std::string& dscfil, const std::string& wffil,
               std::span<uint8_t> ridge, WeightLists& w) {
  w.dscfil = gridio::left_aligned(dscfil);
  w.wffil = gridio::left_aligned(wffil);
  w.failed = nullptr;
  w.fault = gridio::Fault::open;
  if (!w.dsc.open(w.dscfil)) w.failed = &w.dscfil;
  else if (!w.wf.open(w.wffil)) w.failed = &w.wffil;
  if (w.failed) {
    w.dsc.abandon();
    return 0;
  }

  Context x{g, ridge, static_cast<double>(rule.exponent), static_cast<double>(rule.threshold), g.celsiz * root2, {}};
  put_list_int(x.marker, rule.inodir);
  int64_t (*fn)(const Context&, int64_t, int64_t, gridio::TextBuf&, gridio::TextBuf&) = nullptr;
  switch (method_of(rule.exponent)) {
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
  std::vector<int64_t> links(static_cast<std::size_t>((cells + chunk - 1) / chunk), 0);
  gridio::OutFile* const files[2] = {&w.dsc, &w.wf};
  gridio::write_in_chunks(files, cells, chunk, &w.positions, [&](int64_t lo, int64_t hi, gridio::TextBuf* b) {
    links[lo / chunk] = fn(x, lo, hi, b[0], b[1]);
  });
  w.fault = gridio::Fault::write;
  if (!w.dsc.finish()) w.failed = &w.dscfil;
  if (!w.wf.finish() && !w.failed) w.failed = &w.wffil;
  int64_t nwf = 0;
  for (int64_t l : links) nwf += l;
  return static_cast<int32_t>(nwf);
}

void check_lists(const WeightLists& w, const gridio::Report& rep) {
  if (!w.failed) return;
  if (w.fault == gridio::Fault::write) {
    gridio::write_failed(rep, *w.failed);
  } else {
    gridio::console_lines(rep,
                          {"*** Error opening output file ***", gridio::arrow(*w.failed), "Check file path and status"});
  }
  gridio::end_run(true);
}

}  // namespace indexing
