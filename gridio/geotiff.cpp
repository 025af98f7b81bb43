#include "geotiff.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "gdalapi.hpp"
#include "numread.hpp"
#include "progress.hpp"
#include "raster.hpp"

namespace gridio {

namespace {

// How many cells of the mask are data cells, to be sure there are as many
// values before anything is written.
std::size_t data_cells(const MaskGrid& mask) {
  const int64_t cells = int64_t(mask.nrow) * mask.ncol;
  std::size_t n = 0;
  for (int64_t g = 0; g < cells; ++g) n += mask.z2[g] != mask.nodata;
  return n;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The geotransform an ASCII grid's header gives: its lower-left corner (or the
// centre of that cell) and its cell size, or its bounds (whose cells may not
// be square). False when it gives none.
bool header_geotransform(const GridInfo& g, double gt[6]) {
  const Header& h = g.header;
  double x = 0, y = 0, cs = 0, east = 0, west = 0, north = 0, south = 0;
  int have = 0;  // bits: 1 x, 2 y, 4 cell size, 8 to 64 the bounds
  for (int i = 0; i < 6; ++i) {
    const double v = h.param[i];
    const std::string k = lower(h.key[i]);
    switch (line_kind(h.key[i])) {
      case LineKind::celsiz: cs = v, have |= 4; break;
      case LineKind::east: east = v, have |= 8; break;
      case LineKind::west: west = v, have |= 16; break;
      case LineKind::north: north = v, have |= 32; break;
      case LineKind::south: south = v, have |= 64; break;
      default:
        if (k == "xllcorner") x = v, have |= 1;
        if (k == "yllcorner") y = v, have |= 2;
        if (k == "xllcenter") x = v - 0.5 * g.celsiz, have |= 1;
        if (k == "yllcenter") y = v - 0.5 * g.celsiz, have |= 2;
        break;
    }
  }
  if ((have & 7) == 7 && cs > 0) {
    const double t[6] = {x, cs, 0, y + g.nrow * cs, 0, -cs};
    std::copy(t, t + 6, gt);
    return true;
  }
  if ((have & 120) == 120 && g.nrow > 0 && g.ncol > 0) {
    const double t[6] = {west, (east - west) / g.ncol, 0, north, 0, -(north - south) / g.nrow};
    std::copy(t, t + 6, gt);
    return true;
  }
  return false;
}

}  // namespace

Fault write_geotiff(const std::string& name, CellType type, int32_t nrow, int32_t ncol, double nodata,
                    const GridSource& source, const std::function<void(int64_t, int64_t, void*)>& fill,
                    const Report& rep) {
  std::string why;
  const GdalApi* api = started_gdal(&why);
  if (!api) {
    report_lines(rep, {"Error loading GDAL to write a GeoTIFF", arrow(name), Line(why)});
    end_run(true);
  }
  OutFile f(1 << 12);
  if (!f.open(name)) return Fault::open;
  // The place and the spatial reference: a raster's own, or an ASCII grid's
  // header and the .prj beside it.
  double header_gt[6];
  const double* gt = source.grid.raster                            ? source.grid.raster->gt
                     : header_geotransform(source.grid, header_gt) ? header_gt
                                                                   : nullptr;
  const std::string wkt = source.grid.raster ? source.grid.raster->wkt : std::string();
  const std::string prj =
      !source.grid.raster && has_projection(source.name) ? projection_name(source.name) : std::string();
  void* tiff = api->create(f.temporary_name().c_str(), ncol, nrow, type == CellType::int32 ? gdal_int32 : gdal_float32,
                           nodata, gt, wkt.c_str(), prj.empty() ? nullptr : prj.c_str());
  if (!tiff) {
    f.abandon();
    return Fault::open;
  }
  // Whole rows of tiles at a time, so that each tile is compressed once.
  const int64_t row_bytes = int64_t(ncol) * 4;
  const int32_t rows = static_cast<int32_t>(std::clamp<int64_t>((int64_t(16) << 20) / row_bytes / 256 * 256, 1, 256));
  std::vector<int32_t> buf(std::size_t(std::min(rows, nrow)) * ncol);
  ProgressStage shown(rep.progress, "Writing " + name, nrow);
  bool ok = true;
  for (int64_t r0 = 0; r0 < nrow && ok; r0 += rows) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, nrow - r0));
    fill(r0 * ncol, int64_t(n) * ncol, buf.data());
    ok = api->write_rows(tiff, static_cast<int32_t>(r0), n, buf.data()) == 0;
    shown.set(r0 + n);
  }
  ok = api->finish(tiff) == 0 && ok;
  if (!ok) {
    f.abandon();
    return Fault::write;
  }
  return f.finish() ? Fault::none : Fault::write;
}

namespace {

// The cells of a grid of data-cell values under a mask, as a GeoTIFF of
// `type`: a nodata cell holds `masked`, every other the next value; a failure
// ends the run through `failed`.
template <class T, class In>
void masked_geotiff(std::span<const In> z3, const MaskGrid& mask, T masked, CellType type, const GridSource& source,
                    const Report& rep, const std::string& outfil,
                    void (*failed)(const Report&, const std::string&, Fault)) {
  if (data_cells(mask) > z3.size()) too_few_values(rep, outfil);
  std::size_t i = 0;
  const Fault fault = write_geotiff(
      outfil, type, mask.nrow, mask.ncol, static_cast<double>(masked), source,
      [&](int64_t g0, int64_t n, void* out) {
        T* o = static_cast<T*>(out);
        for (int64_t k = 0; k < n; ++k) o[k] = mask.z2[g0 + k] == mask.nodata ? masked : static_cast<T>(z3[i++]);
      },
      rep);
  if (fault != Fault::none) failed(rep, outfil, fault);
}

}  // namespace

void isvgrd_geotiff(std::span<const int32_t> z3, const MaskGrid& mask, const GridSource& source, const Report& rep,
                    const std::string& outfil) {
  masked_geotiff(z3, mask, trunc_to_int(mask.nodata), CellType::int32, source, rep, outfil, isvgrd_failed);
}

void isvgrd_geotiff(std::span<const uint8_t> z3, const MaskGrid& mask, const GridSource& source, const Report& rep,
                    const std::string& outfil) {
  masked_geotiff(z3, mask, trunc_to_int(mask.nodata), CellType::int32, source, rep, outfil, isvgrd_failed);
}

void ssvgrd_geotiff(std::span<const float> z3, const MaskGrid& mask, float nodata_out, const GridSource& source,
                    const Report& rep, const std::string& outfil) {
  masked_geotiff(z3, mask, nodata_out, CellType::float32, source, rep, outfil, ssvgrd_failed);
}

}  // namespace gridio
