/*
 * Brings a case folder to the state in which single stages can be timed. The sizing scan comes
 * first, since its rows and columns set the array sizes; elevations, the optional ordering,
 * directions and downslope cells follow, all sharing the work arrays in the caller's Loaded.
 */
#include "case_loader.hpp"

#include <cstdio>

#include "mpfldr.hpp"
#include "nxtcel.hpp"
#include "numread.hpp"
#include "readers.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "drainsort.hpp"

namespace bench {

void load(const std::string& folder, Loaded& c, bool order) {
  gridio::Report rep = gridio::quiet_report();
  std::string dem = folder + "/dem.asc";
  std::string dir = folder + "/dir.asc";
  gridio::ssizgrd(c.g, dem, indexing::reader_wording, rep);
  indexing::allocate(c.w, c.g.nrow, c.g.ncol, {}, rep);
  c.grd = int64_t(c.g.nrow) * c.g.ncol;
  gridio::srdgrd1(c.grd, c.g, {c.w.z(), c.w.z1.span(), c.w.cel.span()}, dem, indexing::reader_wording, rep);
  // Copied before the ordering, whose heap takes over the memory of the packed elevations.
  c.z.assign(c.w.z().begin(), c.w.z().begin() + c.g.imax);
  if (order) indexing::order_cells(c.g.imax, c.w.z(), c.w.indx(), c.w.lkup(), c.w.heap());
  gridio::GridInfo dg = c.g;
  gridio::rdflodir(c.grd, dg, c.w.dir.span(), dir, rep);
  c.dir_nodata = dg.nodat;
  c.inodir = gridio::trunc_to_int(c.dir_nodata);
  indexing::mpfldr(c.w.dir.span(), c.inodir);
  c.codes.resize(static_cast<std::size_t>(c.grd));
  indexing::direction_bytes(c.w.dir.span(), c.codes);
  c.cels.assign(static_cast<std::size_t>(c.g.imax), 0);
  indexing::nxtcel(c.g.nrow, c.g.ncol, nullptr, c.g.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), c.cels, rep);
}

}  // namespace bench
