/*
 * Turns elevations and downslope cells into two parallel text lists that say how each data cell's
 * runoff is shared. One routine computes a cell's links: it takes the slopes to the nine
 * positions, weighs them by the chosen method, normalises them and falls back to a single link
 * when no weight is left. The list writer runs it over ranges of grid positions and joins the
 * formatted text in order, while the direct query runs it for chosen cells, so both give the same
 * factors. A file failure is only recorded in the lists object; check_lists must be called
 * afterwards to end the run on it.
 */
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

// Shared by the formatting of all chunks. Only the bytes behind `ridge` are written through it,
// and each cell touches its own byte alone. An empty `ridge` means that no marks are kept.
struct Context {
  const SlofacGrid& g;
  std::span<uint8_t> ridge;
  double power, ridge_at, diag;  // the slope-power exponent, the ridge-crest threshold, the diagonal distance
  char marker[list_int_len];     // the record's first line, the same for every cell
};

// The slopes from the cell at grid position `at` (row r, column k) to its nine
// positions. The elevation difference is taken in 4-byte arithmetic, as the
// elevations are held.
inline void neighbour_slopes(const Context& x, const int64_t* offset, int64_t at, Neighbourhood& nb) {
  const SlofacGrid& g = x.g;
  const int32_t nrow = g.nrow, ncol = g.ncol;
  const float* z1 = g.z1.data();
  const int32_t* cel = g.cel.data();
  // Rows and columns count from 1: with 5 columns, position 7 is row 2, column 3.
  const int32_t r = static_cast<int32_t>(at / ncol) + 1;
  const int32_t k = static_cast<int32_t>(at % ncol) + 1;
  // A cell away from the border has its nine positions inside the grid, so the range test is
  // needed for border cells alone.
  const bool inner = r > 1 && r < nrow && k > 1 && k < ncol;
  const float zc = z1[at];
  for (int code = 1; code <= 9; ++code) {
    if (!inner) {
      const int32_t rr = r + m[code];
      const int32_t kk = k + n[code];
      // The column test matters as much as the row test: one step right of the last column, the
      // flat offset lands on the first cell of the next row. Skipping leaves slope 0 and cell
      // number 0, which relies on a freshly initialised neighbourhood.
      if (rr < 1 || rr > nrow || kk < 1 || kk > ncol) continue;
    }
    const int64_t t = at + offset[code];
    const int32_t ct = cel[t];
    // Decided by the cell number, before the elevation is used: a no-data elevation such as -9999
    // would otherwise look like a very steep descent.
    if (ct == 0) {
      nb.slope[code] = nodata_slope;
      continue;
    }
    nb.num[code] = ct;
    const double dz = static_cast<double>(z1[t] - zc);
    // With a cell size of 10, a drop of 2 gives -0.2 to the side and about -0.141 on the diagonal.
    nb.slope[code] = dz / (is_diagonal(code) ? x.diag : g.celsiz);
  }
}

// The links of the data cell c at grid position `at`, as its records hold them;
// sets its ridge mark when the context keeps marks.
template <Method M>
inline void links_of(const Context& x, const int64_t* offset, int64_t at, int32_t c, CellLinks& out) {
  const SlofacGrid& g = x.g;
  const int32_t down = g.cels[c - 1];
  out.n = 0;
  if constexpr (M != Method::d8) {
    Neighbourhood nb;
    neighbour_slopes(x, offset, at, nb);
    double weight[10] = {};  // unnormalised, by neighbourhood code
    double sum = 0;
    // Only D-infinity can refuse to weigh a cell; for the other methods a cell without lower
    // neighbours shows as a sum of 0.
    bool weighed = true;
    if constexpr (M == Method::uniform) sum = uniform_weights(nb, weight);
    if constexpr (M == Method::proportional) sum = proportional_weights(nb, weight);
    if constexpr (M == Method::power) sum = power_weights(nb, x.power, weight);
    if constexpr (M == Method::dinf) weighed = dinf_weights(nb, g.codes[at], weight, sum);
    if (weighed) {
      // Tested on the sum before normalising, since afterwards it would be 1 for any cell. With
      // uniform weights and a threshold of 5, five lower neighbours make a crest. Marks are set
      // and never cleared, so the array has to start at zero.
      if (sum >= x.ridge_at && !x.ridge.empty()) x.ridge[c - 1] = 1;
      // Three equal weights become 0.333 each; the missing 0.001 goes to the downslope cell, which
      // ends at 0.334.
      if (normalise_and_cut(nb, down, sum, weight) > 0) {
        for (int code = 1; code <= 9; ++code) {
          if (weight[code] > 0) {
            out.cell[out.n] = nb.num[code];
            out.thousandths[out.n] = static_cast<int32_t>(thousandths(weight[code]));
            ++out.n;
          }
        }
      }
    }
  }
  // Reached by D8 always, and by the other methods when the cell was not weighed or no share
  // survived the cut.
  if (out.n == 0) {  // the single-link record: all runoff to the downslope cell
    out.cell[0] = down;
    out.thousandths[0] = 1000;
    out.n = 1;
  }
}

}  // namespace

// The test comes before the narrowing: 257 cut to a byte would be 1 and pass for a direction.
// `codes` must be at least as long as `dir`.
void direction_bytes(std::span<const int32_t> dir, std::span<uint8_t> codes) {
  for (std::size_t g = 0; g < dir.size(); ++g) codes[g] = has_direction(dir[g]) ? static_cast<uint8_t>(dir[g]) : 0;
}

namespace {

// Fills entries 1 to 9 and leaves entry 0 unset. With 5 columns, one row down and one column left
// is an offset of 4.
void neighbour_offsets(const SlofacGrid& g, int64_t* offset) {
  for (int code = 1; code <= 9; ++code) offset[code] = static_cast<int64_t>(m[code]) * g.ncol + n[code];
}

// The records of the data cells at grid positions [g0, g1); returns the links.
template <Method M>
int64_t records(const Context& x, int64_t g0, int64_t g1, gridio::TextBuf& dsc, gridio::TextBuf& wf) {
  const int32_t* cel = x.g.cel.data();
  int64_t offset[10];
  neighbour_offsets(x.g, offset);
  int64_t links_total = 0;
  CellLinks links;
  for (int64_t at = g0; at < g1; ++at) {
    const int32_t c = cel[at];
    if (c == 0) continue;
    links_of<M>(x, offset, at, c, links);
    // The record's end in each list: the downslope cells, the weighting factors.
    char* cells_at = dsc.reserve(11 * list_int_len);
    // Room for the longest record: marker, cell number and nine links. The put calls are given no
    // end of the buffer, so these sizes must grow with the record.
    char* factors_at = wf.reserve(2 * list_int_len + 9 * 24);
    std::memcpy(cells_at, x.marker, list_int_len);
    cells_at = put_list_int(cells_at + list_int_len, c);
    std::memcpy(factors_at, x.marker, list_int_len);
    factors_at = put_list_int(factors_at + list_int_len, c);
    // One loop feeds both lists, which keeps a link's cell and its factor on the same line number.
    for (int k = 0; k < links.n; ++k) {
      cells_at = put_list_int(cells_at, links.cell[k]);
      factors_at = put_list_weight(factors_at, links.thousandths[k]);
    }
    links_total += links.n;
    dsc.commit(cells_at);
    wf.commit(factors_at);
  }
  return links_total;
}

// Each position must hold a data cell: the number 0 of a no-data cell would index before the start
// of the downslope cells. `out` needs an entry for each position.
template <Method M>
void links_at(const Context& x, std::span<const int64_t> at, std::span<CellLinks> out) {
  int64_t offset[10];
  neighbour_offsets(x.g, offset);
  const int32_t* cel = x.g.cel.data();
  for (std::size_t k = 0; k < at.size(); ++k) links_of<M>(x, offset, at[k], cel[at[k]], out[k]);
}

}  // namespace

int32_t slofac(const SlofacGrid& g, const WeightRule& rule, const std::string& dscfil, const std::string& wffil,
               std::span<uint8_t> ridge, WeightLists& lists) {
  // `failed` points at these copies and not at the arguments, so it stays valid for as long as the
  // lists object lives.
  lists.dscfil = gridio::left_aligned(dscfil);
  lists.wffil = gridio::left_aligned(wffil);
  lists.failed = nullptr;
  lists.fault = gridio::Fault::open;
  if (!lists.dsc.open(lists.dscfil))
    lists.failed = &lists.dscfil;
  else if (!lists.wf.open(lists.wffil))
    lists.failed = &lists.wffil;
  // When the second list cannot be created the first is already open, so it is given up here.
  if (lists.failed) {
    lists.dsc.abandon();
    return 0;
  }

  Context x{g, ridge, static_cast<double>(rule.exponent), static_cast<double>(rule.threshold), g.celsiz * root2, {}};
  put_list_int(x.marker, rule.inodir);
  // The method is chosen once per run, and each instance of `records` then holds the code of its
  // own method, with no choice left to make per cell.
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
  // The chunk count is rounded up: 40000 positions make 3 chunks of at most 16384.
  std::vector<int64_t> links(static_cast<std::size_t>((cells + chunk - 1) / chunk), 0);
  gridio::OutFile* const files[2] = {&lists.dsc, &lists.wf};
  gridio::write_in_chunks(files, cells, chunk, &lists.positions, [&](int64_t lo, int64_t hi, gridio::TextBuf* b) {
    // Each chunk has its own slot for its link count, so formatting needs no shared counter; the
    // slots are summed after the writing.
    links[lo / chunk] = fn(x, lo, hi, b[0], b[1]);
  });
  lists.fault = gridio::Fault::write;
  // Both lists are finished even if the first fails, and the first failure is the one named.
  if (!lists.dsc.finish()) lists.failed = &lists.dscfil;
  if (!lists.wf.finish() && !lists.failed) lists.failed = &lists.wffil;
  int64_t nwf = 0;
  for (int64_t l : links) nwf += l;
  return static_cast<int32_t>(nwf);
}

void check_lists(const WeightLists& lists, const gridio::Report& rep) {
  if (!lists.failed) return;
  if (lists.fault == gridio::Fault::write) {
    gridio::write_failed(rep, *lists.failed);
  } else {
    gridio::report_lines(
        rep, {"*** Error opening output file ***", gridio::arrow(*lists.failed), "Check file path and status"});
  }
  gridio::end_run(true);
}

void cell_links(const SlofacGrid& g, const WeightRule& rule, std::span<const int64_t> at, std::span<CellLinks> out) {
  // The ridge span is empty, so no marks are set, and the marker stays blank because no records
  // are formatted.
  const Context x{g, {}, static_cast<double>(rule.exponent), static_cast<double>(rule.threshold), g.celsiz * root2, {}};
  switch (method_of(rule.exponent)) {
    case Method::d8: links_at<Method::d8>(x, at, out); break;
    case Method::uniform: links_at<Method::uniform>(x, at, out); break;
    case Method::proportional: links_at<Method::proportional>(x, at, out); break;
    case Method::power: links_at<Method::power>(x, at, out); break;
    case Method::dinf: links_at<Method::dinf>(x, at, out); break;
  }
}

}  // namespace indexing
