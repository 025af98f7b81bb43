#include "nxtcel.hpp"

#include "fmtline.hpp"
#include "listfmt.hpp"
#include "neighbourhood.hpp"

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
      const int32_t d = dir[g];
      if (d == inodir) {
        ++mismatches;
        rep.logline(Line().i(mismatches).i(r).i(k).i(d));
        continue;
      }
      int32_t down = c;
      if (has_direction(d) && d != 5) {
        const int32_t rr = r + m[d];
        const int32_t kk = k + n[d];
        if (rr >= 1 && rr <= nrow && kk >= 1 && kk <= ncol) {
          const int32_t t = cel[g + static_cast<int64_t>(m[d]) * ncol + n[d]];
          if (t != 0) down = t;
        }
      }
      cels[c - 1] = down;
      if (list) {
        char* p = list->reserve(3 * list_int_len);
        p = put_list_int(p, inodir);
        p = put_list_int(p, c);
        p = put_list_int(p, down);
        list->commit(p);
      }
    }
  }

  if (mismatches == 0) {
    rep.logline(Line().i(0).text(",  --,   --,  --"));
    rep.both(Line("No grid mismatch found!"));
    rep.logline(Line("Subroutine nxtcel completed normally"));
    return;
  }
  gridio::report_lines(rep, {Line().i(mismatches).text(" mismatched cells"),
                             Line("Reconcile elevation grid and direction grid"),
                             Line("before attempting to use Drainsort")});
  gridio::end_run(true);
}

}  // namespace indexing
