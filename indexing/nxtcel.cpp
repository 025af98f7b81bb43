/*
 * Works out the cell each data cell drains into, and ends the run when the two grids disagree. One
 * pass in row order fills cels and logs mismatches as it meets them, so a single run shows them
 * all. The optional list is then written from cel and the finished cels, only when no mismatch was
 * found; that is also the only case in which the function returns.
 */
#include "nxtcel.hpp"

#include <algorithm>
#include <cstring>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "listfmt.hpp"
#include "neighbourhood.hpp"
#include "progress.hpp"

namespace indexing {

using gridio::Line;

void nxtcel(int32_t nrow, int32_t ncol, gridio::OutFile* list, double nodat, int32_t inodir,
            std::span<const int32_t> dir, std::span<const int32_t> cel, std::span<int32_t> cels,
            const gridio::Report& rep) {
  rep.console(Line("nxtcel() nodata (integer,floating)= ").i(inodir).r4(static_cast<float>(nodat)));
  rep.console(Line("Identifying downslope cells and grid mismatches"));
  rep.logline(Line());
  rep.logline(Line("         Listing of grid mismatches"));
  rep.logline(Line("Mismatch counter, Row, Column, Direction code"));

  int32_t mismatches = 0;
  int64_t g = 0;
  for (int32_t r = 1; r <= nrow; ++r) {
    for (int32_t k = 1; k <= ncol; ++k, ++g) {
      const int32_t c = cel[g];
      if (c == 0) continue;
      // Read before cels[c - 1] is written, since both may share memory; the target is looked up
      // in cel, so codes already overwritten are not needed.
      const int32_t d = dir[g];
      if (d == inodir) {
        ++mismatches;
        rep.logline(Line().i(mismatches).i(r).i(k).i(d));
        continue;
      }
      // The cell starts as its own target, so a case that finds no data cell leaves an outlet.
      int32_t down = c;
      if (has_direction(d) && d != 5) {
        const int32_t rr = r + m[d];
        const int32_t kk = k + n[d];
        // Tested by row and column, not by flat index: code 6 in the last column would otherwise
        // reach the first cell of the next row.
        if (rr >= 1 && rr <= nrow && kk >= 1 && kk <= ncol) {
          const int32_t t = cel[g + static_cast<int64_t>(m[d]) * ncol + n[d]];
          if (t != 0) down = t;
        }
      }
      cels[c - 1] = down;
    }
  }

  // The list: per data cell the marker, the cell number and its downslope cell.
  // (With mismatches the run ends here and the list is not kept.)
  if (list && mismatches == 0) {
    // The marker is the same for each cell, so it is formatted once and copied.
    char marker[list_int_len];
    put_list_int(marker, inodir);
    gridio::ProgressStage shown(rep.progress, "Writing " + list->name(), int64_t(nrow) * ncol);
    gridio::write_in_chunks(*list, int64_t(nrow) * ncol, 1 << 16, shown.counter(),
                            [&](int64_t g0, int64_t g1, gridio::TextBuf& b) {
                              for (int64_t at = g0; at < g1; ++at) {
                                const int32_t c = cel[at];
                                if (c == 0) continue;
                                char* p = b.reserve(3 * list_int_len);
                                std::memcpy(p, marker, list_int_len);
                                p = put_list_int(p + list_int_len, c);
                                p = put_list_int(p, cels[c - 1]);
                                b.commit(p);
                              }
                            });
  }

  if (mismatches == 0) {
    rep.logline(Line().i(0).text(",  --,   --,  --"));  // the empty listing's closing line, as logs show it
    rep.both(Line("No grid mismatch found!"));
    rep.logline(Line("Subroutine nxtcel completed normally"));
    return;
  }
  gridio::report_lines(
      rep, {Line().i(mismatches).text(" mismatched cells"), Line("Reconcile elevation grid and direction grid"),
            Line("before attempting to use Drainsort")});
  gridio::end_run(true);
}

}  // namespace indexing
