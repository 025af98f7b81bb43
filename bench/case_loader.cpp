#include "case_loader.hpp"

#include <cstdio>

#include "mpfldr.hpp"
#include "nxtcel.hpp"
#include "numread.hpp"
#include "readers.hpp"
#include "sindex.hpp"

namespace bench {

gridio::Report quiet() {
  static std::FILE* null = std::fopen("/dev/null", "w");
  return gridio::Report{null, null};
}

void load(const std::string& folder, Loaded& c, bool order) {
  gridio::Report rep = quiet();
  std::string dem = folder + "/dem.asc";
  std::string dir = folder + "/dir.asc";
  gridio::ssizgrd(c.nrow, c.ncol, c.celsiz, c.nodat, c.imax, dem, c.header, rep, gridio::Program::drainsort);
  indexing::allocate(c.w, c.nrow, c.ncol, rep);
  c.grd = int64_t(c.nrow) * c.ncol;
  int32_t ctr = 0;
  c.imax = static_cast<int32_t>(c.grd);
  gridio::srdgrd1(c.grd, c.ncol, c.nrow, c.celsiz, c.nodat, c.w.z(), c.w.z1.span(), ctr, c.imax, dem, c.header,
                  c.w.cel.span(), rep);
  if (order) {
    auto indx = c.w.indx.span();
    indexing::sindex(c.imax, c.w.z().first(c.imax), indx.first(c.imax), c.w.scratch());
    auto lkup = c.w.lkup();
    for (int32_t i = 1; i <= c.imax; ++i) lkup[indx[i - 1] - 1] = i;
  }
  int pos = 0;
  gridio::rdflodir(c.grd, c.nrow, c.ncol, c.w.dir.span(), dir, c.dir_nodata, pos, rep);
  c.inodir = gridio::trunc_to_int(c.dir_nodata);
  indexing::mpfldr(c.w.dir.span(), c.inodir);
  indexing::nxtcel(c.nrow, c.ncol, nullptr, c.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), c.w.cels.span(), rep);
}

}  // namespace bench
