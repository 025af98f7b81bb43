#include "results.hpp"

#include "fmtline.hpp"
#include "gridwrite.hpp"
#include "listfmt.hpp"
#include "outfile.hpp"
#include "textfield.hpp"
#include "valtext.hpp"

namespace indexing {

using gridio::Line;

std::string result_name(const std::string& outpath, const char* stem, const std::string& suffix) {
  return gridio::output_name(outpath, stem, std::string(gridio::rtrim(suffix)) + ".txt");
}

void output_failed(const gridio::Report& rep, const std::string& name) {
  gridio::console_lines(rep, {"Error opening output file", Line("--> ").text(name), "Check file path and status"});
  gridio::end_run(true);
}

void write_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf,
                     const gridio::Report& rep) {
  gridio::OutFile f(1 << 12);
  if (!f.open(name)) output_failed(rep, name);
  f.line(Line("imax      nrow      ncol      nwf"));
  f.line(Line().i(imax).i(nrow).i(ncol).i(nwf));
  f.line(Line());
  if (!f.close()) output_failed(rep, name);
}

void write_flow_directions(const std::string& name, const gridio::Header& elevation, double dir_nodata,
                           int32_t nrow, int32_t ncol, std::span<const int32_t> dir, const gridio::Report& rep) {
  gridio::OutFile f;
  if (!f.open(name)) output_failed(rep, name);
  // The no-data cells of this grid hold the direction grid's no-data value, so
  // its header declares that value.
  gridio::Header h = elevation;
  for (int j = 5; j >= 0; --j) {
    if (gridio::line_kind(h.key[j], gridio::KeySet::extended) == gridio::LineKind::nodat) {
      h.param[j] = dir_nodata;
      break;
    }
  }
  gridio::put_header(f, h, gridio::whole_tolerance, false);
  int64_t g = 0;
  for (int32_t r = 0; r < nrow; ++r) {
    for (int32_t c = 0; c < ncol; ++c, ++g) {
      char* p = f.reserve(12);
      p = gridio::put_int(p, dir[g]);
      *p++ = c + 1 < ncol ? ' ' : '\n';
      f.commit(p);
    }
  }
  if (!f.close()) output_failed(rep, name);
}

void write_cell_index_list(const std::string& name, std::span<const int32_t> rndx, const gridio::Report& rep) {
  gridio::OutFile f;
  if (!f.open(name)) output_failed(rep, name);
  const int32_t imax = static_cast<int32_t>(rndx.size());
  for (int32_t i = 1; i <= imax; ++i) {
    char* p = f.reserve(25);
    *p++ = ' ';
    p = gridio::put_i11(p, i);
    *p++ = ' ';
    p = gridio::put_i11(p, rndx[i - 1]);
    *p++ = '\n';
    f.commit(p);
  }
  if (!f.close()) output_failed(rep, name);
}

}  // namespace indexing
