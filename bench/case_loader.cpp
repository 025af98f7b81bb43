#include "case_loader.hpp"

#include <cstdio>

#include "mpfldr.hpp"
#include "nxtcel.hpp"
#include "numread.hpp"
#include "readers.hpp"
#include "sindex.hpp"
#include "drainsort.hpp"

namespace bench {

void load(const std::string& folder, Loaded& c, bool order) {
  gridio::Report rep = gridio::quiet_report();
  std::string dem = folder + "/dem.asc";
  std::string dir = folder + "/dir.asc";
  gridio::ssizgrd(c.g, dem, indexing::reader_wording, rep);
  indexing::allocate(c.w, c.g.nrow, c.g.ncol, rep);
  c.grd = int64_t(c.g.nrow) * c.g.ncol;
  gridio::srdgrd1(c.grd, c.g, {c.w.z(), c.w.z1.span(), c.w.cel.span()}, dem, indexing::reader_wording, rep);
  if (order) indexing::order_cells(c.g.imax, c.w.z(), c.w.indx.span(), c.w.lkup(), c.w.scratch());
  gridio::GridInfo dg = c.g;
  gridio::rdflodir(c.grd, dg, c.w.dir.span(), dir, rep);
  c.dir_nodata = dg.nodat;
  c.inodir = gridio::trunc_to_int(c.dir_nodata);
  indexing::mpfldr(c.w.dir.span(), c.inodir);
  indexing::nxtcel(c.g.nrow, c.g.ncol, nullptr, c.g.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), c.w.cels.span(), rep);
}

}  // namespace bench
