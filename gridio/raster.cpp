#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "numread.hpp"
#include "progress.hpp"
#include "rastersniff.hpp"
#include "scanner.hpp"

namespace gridio {

namespace {

constexpr int64_t cache_bytes = int64_t(32) << 20;  // GDAL's block cache
constexpr int64_t chunk_bytes = int64_t(4) << 20;   // the rows read at once, about

[[noreturn]] void refuse(const Report& rep, const char* stop, std::initializer_list<Line> lines) {
  report_lines(rep, lines);
  end_run(true, stop);
}

// The name GDAL is given: a relative name with "./" before it, so that no
// driver takes it for a form of its own (NETCDF:x.nc:z, vrt://x); the file is
// then the local file of that name and nothing else.
std::string gdal_name(const std::string& name) { return name.empty() || name[0] == '/' ? name : "./" + name; }

// Opens a file taken for a raster; null when it is none, or GDAL cannot open
// it. Without GDAL a file with a raster's signature is refused in words of its
// own; any other file is left to the ASCII reader.
std::shared_ptr<RasterSource> open_raster(const std::string& name, const char* stop, const Report& rep) {
  if (!rasters_supported()) {
    if (is_regular_file(name) && has_raster_signature(name)) refuse(rep, stop, {"This build reads ASCII grids only", arrow(name)});
    return nullptr;
  }
  if (!taken_for_raster(name)) return nullptr;
  std::string why;
  const GdalApi* api = started_gdal(&why);
  if (!api) {
    if (!has_raster_signature(name)) return nullptr;
    refuse(rep, stop, {"Error loading GDAL to read a raster", arrow(name), Line(why)});
  }
  GdalRasterInfo info;
  void* h = api->open(gdal_name(name).c_str(), &info);
  if (!h) return nullptr;
  auto r = std::make_shared<RasterSource>();
  r->name = name;
  r->handle = h;
  r->nrow = info.nrow;
  r->ncol = info.ncol;
  r->bands = info.bands;
  r->wkt = info.wkt;
  r->esri_wkt = info.esri_wkt;
  std::copy(info.gt, info.gt + 6, r->gt);
  const std::string& n = r->name;

  // A grid is a north-up grid of square cells, placed on the ground.
  if (r->bands < 1)
    refuse(rep, stop, {"Error in raster: no band of values", arrow(n),
                       "Write the grid's band to a file of its own first (gdalinfo lists subdatasets; gdal_translate)"});
  if (!info.has_geotransform)
    refuse(rep, stop, {"Error in raster: no geotransform", arrow(n),
                       "Give it its place first (gdal_translate -a_ullr ulx uly lrx lry in.tif placed.tif)"});
  const double* gt = r->gt;
  if (gt[2] != 0 || gt[4] != 0 || !(gt[1] > 0) || !(gt[5] < 0))
    refuse(rep, stop, {"Error in raster: not a north-up grid (rotated, sheared or south-up)", arrow(n),
                       "Warp it to a north-up grid first (gdalwarp in.tif north_up.tif)"});
  // GDAL's ASCII writer takes cells for square when their width and height
  // differ by less than 1e-7.
  if (!(std::fabs(gt[1] + gt[5]) < 0.0000001))
    refuse(rep, stop, {"Error in raster: cells that are not square", arrow(n),
                       Line("Cell width, height").r8(gt[1]).r8(-gt[5]),
                       "Resample it to square cells first (gdalwarp -tr size size in.tif square.tif)"});
  if (int64_t(r->nrow) * r->ncol > 2147483647)
    refuse(rep, stop, {"Error in raster: more than 2147483647 cells", arrow(n), Line("Rows, Columns").i(r->nrow).i(r->ncol)});

  r->own_nodata = info.has_nodata && std::isfinite(info.nodata);
  r->band_nodata = r->own_nodata ? info.nodata : 0;
  r->scale = info.has_scale ? info.scale : 1.0;
  r->offset = info.has_offset ? info.offset : 0.0;
  r->scaled = r->scale != 1.0 || r->offset != 0.0;
  r->masked = info.has_mask;
  r->real = info.real;
  r->block_rows = std::clamp(info.block_rows, 1, std::max(1, r->nrow));
  if (r->bands > 1) {
    rep.logline(Line("Raster of several bands: band 1 read"));
    rep.logline(arrow(n));
    rep.logline(Line("Bands").i(r->bands));
  }
  if (r->scaled) {
    rep.logline(Line("Raster band with a scale or offset: values read as value x scale + offset"));
    rep.logline(arrow(n));
    rep.logline(Line("Scale, offset").r8(r->scale).r8(r->offset));
  }
  return r;
}

// What the raster gives the grid: the header its ASCII export would have.
void describe(const RasterSource& r, GridInfo& g) {
  const double* gt = r.gt;
  g.nrow = r.nrow;
  g.ncol = r.ncol;
  g.celsiz = gt[1];
  g.nodat = r.own_nodata ? r.band_nodata : -9999.0;
  g.nodata_line = 6;
  g.header.key = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
  g.header.param = {double(r.ncol), double(r.nrow), gt[0], gt[3] + r.nrow * gt[5], gt[1], g.nodat};
}

// The raster of `name` for a reader: the one the sizing scan left open in g,
// or a new one. Null when the file is not read as a raster.
RasterSource* source_for(GridInfo& g, const std::string& name, const char* stop, const Report& rep) {
  if (g.raster && g.raster->handle && g.raster->name == name) return g.raster.get();
  std::shared_ptr<RasterSource> r = open_raster(name, stop, rep);
  if (!r) return nullptr;
  g.raster = r;
  describe(*r, g);
  return r.get();
}

// Rows read at once: whole blocks of rows, about chunk_bytes of 4-byte values.
int32_t chunk_rows(const RasterSource& r) {
  const int64_t row = std::max<int64_t>(int64_t(r.ncol) * 4, 1);
  int64_t rows = chunk_bytes / row / r.block_rows * r.block_rows;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(rows, r.block_rows), r.nrow));
}

// Reads rows [r0, r0 + n) of band 1 as `type` into `out`, and the mask's rows
// into `mask` when the band has a mask; a raster that cannot be read there
// (cut short, damaged, a VRT's source missing) ends the run.
void read_rows(const RasterSource& r, int64_t r0, int32_t n, int type, void* out, std::vector<uint8_t>& mask,
               const char* stop, const Report& rep) {
  if (r.masked) mask.resize(std::size_t(n) * r.ncol);
  if (gdal_api()->read_rows(r.handle, static_cast<int32_t>(r0), n, type, out, r.masked ? mask.data() : nullptr) != 0)
    refuse(rep, stop, {Line("Error reading raster file, row").i(static_cast<int32_t>(r0 + 1)), arrow(r.name),
                       "Check that the file is whole and that every file it names is here"});
}

Line row_column(int64_t k, int32_t ncol) {
  return Line("Row, column").i(static_cast<int32_t>(k / ncol + 1)).i(static_cast<int32_t>(k % ncol + 1));
}

[[noreturn]] void nodata_held(const Report& rep, const std::string& name, int64_t k, int32_t ncol, const char* stop) {
  refuse(rep, stop, {"Raster data cell equal to the grid's no-data value", arrow(name), row_column(k, ncol),
                     "Give the raster a no-data value no data cell holds (gdal_translate -a_nodata)"});
}

// Tells the data cells of rows [r0, r0 + n) from the no-data cells. With `raw`
// (a band with a scale or offset) the band's values come from it and are
// scaled into z; otherwise z holds them as read. A no-data cell gets the
// grid's no-data value in z; visit(k, v) is called for each data cell k (grid
// index) in order. A data cell that equals the no-data value, or (`finite`)
// one that is no finite number, ends the run.
template <class Visit>
void sort_cells(const RasterSource& r, const GridInfo& g, int64_t r0, int32_t n, float* z, const double* raw,
                const std::vector<uint8_t>& mask, bool finite, const char* stop, const Report& rep, Visit&& visit) {
  const float nodf = static_cast<float>(g.nodat);
  const int64_t g0 = r0 * r.ncol, cells = int64_t(n) * r.ncol;
  const uint8_t* m = r.masked ? mask.data() : nullptr;
  const bool own = r.own_nodata;
  for (int64_t k = 0; k < cells; ++k) {
    float v;
    bool nodata;
    if (raw) {
      const double d = raw[k];
      nodata = std::isnan(d) || (own && d == r.band_nodata);
      v = static_cast<float>(d * r.scale + r.offset);
    } else {
      v = z[k];
      nodata = std::isnan(v) || (own && v == nodf);
    }
    if (m && m[k] == 0) nodata = true;
    if (nodata) {
      z[k] = nodf;
      continue;
    }
    z[k] = v;
    if (v == nodf) nodata_held(rep, r.name, g0 + k, r.ncol, stop);
    if (finite && !std::isfinite(v)) {
      report_lines(rep, {"Elevation grid holds a value that is not a finite number", arrow(r.name),
                         row_column(g0 + k, r.ncol)});
      end_run(true, stop);
    }
    visit(g0 + k, v);
  }
}

}  // namespace

void RasterSource::close() {
  if (handle) gdal_api()->close(handle);
  handle = nullptr;
}

const GdalApi* started_gdal(std::string* why) {
  const GdalApi* api = gdal_api(why);
  if (api) api->start(static_cast<int>(worker_count()), cache_bytes);
  return api;
}

uint64_t raster_memory() { return rasters_supported() ? uint64_t(cache_bytes) + 4 * uint64_t(chunk_bytes) : 0; }

bool raster_ssizgrd(GridInfo& g, const std::string& name, const ReaderWording&, const char* stop, const Report& rep) {
  std::shared_ptr<RasterSource> opened = open_raster(name, stop, rep);
  if (!opened) return false;
  RasterSource& r = *opened;
  g.raster = opened;
  describe(r, g);
  ProgressStage shown(rep.progress, "Sizing " + name, r.nrow);
  const int32_t rows = chunk_rows(r);
  std::vector<float> z(std::size_t(rows) * r.ncol);
  std::vector<double> raw(r.scaled ? z.size() : 0);
  std::vector<uint8_t> mask;
  int64_t data = 0;
  for (int64_t r0 = 0; r0 < r.nrow; r0 += rows) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, r.nrow - r0));
    read_rows(r, r0, n, r.scaled ? gdal_float64 : gdal_float32, r.scaled ? static_cast<void*>(raw.data()) : z.data(),
              mask, stop, rep);
    sort_cells(r, g, r0, n, z.data(), r.scaled ? raw.data() : nullptr, mask, false, stop, rep,
               [&](int64_t, float) { ++data; });
    shown.set(r0 + n);
  }
  g.imax = static_cast<int32_t>(data);
  rep.console(Line().i(g.imax).text(" = number of data cells"));
  rep.console(Line().i(static_cast<int32_t>(int64_t(r.nrow) * r.ncol)).text(" = total number of cells"));
  return true;
}

bool raster_srdgrd(int64_t grd, GridInfo& g, const GridArrays& a, const std::string& name, const ReaderWording& say,
                   const Report& rep) {
  RasterSource* src = source_for(g, name, say.read_stop, rep);
  if (!src) return false;
  RasterSource& r = *src;
  if (int64_t(r.ncol) * r.nrow > grd) {
    // "intialization" as users' scripts have always matched it.
    report_lines(rep, {say.oversize, arrow(name), "Check intialization file row and column values."});
    end_run(true);
  }
  ProgressStage shown(rep.progress, "Reading " + name, r.nrow);
  const bool numbered = !a.cel.empty();
  const bool keep = !a.pf.empty();
  const int64_t capacity = keep ? static_cast<int64_t>(a.pf.size()) : grd;
  const int32_t rows = chunk_rows(r);
  std::vector<double> raw(r.scaled ? std::size_t(rows) * r.ncol : 0);
  std::vector<uint8_t> mask;
  int64_t ctr = 0;
  for (int64_t r0 = 0; r0 < r.nrow; r0 += rows) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, r.nrow - r0));
    float* z = a.pf1.data() + r0 * r.ncol;  // the cells go straight into the work array
    read_rows(r, r0, n, r.scaled ? gdal_float64 : gdal_float32, r.scaled ? static_cast<void*>(raw.data()) : z, mask,
              say.read_stop, rep);
    if (numbered) std::fill(a.cel.data() + r0 * r.ncol, a.cel.data() + (r0 + n) * r.ncol, 0);
    sort_cells(r, g, r0, n, z, r.scaled ? raw.data() : nullptr, mask, say.finite_only, say.read_stop, rep,
               [&](int64_t k, float v) {
                 if (ctr >= capacity) {
                   const std::string sized = "Number of data cells exceeds array size";
                   if (say.overflow_head) rep.console(Line(say.overflow_head));
                   console_lines(rep, {sized, arrow(name), say.overflow_check_console});
                   if (say.overflow_head) rep.logline(Line(say.overflow_head));
                   rep.logline(Line(sized));
                   rep.logline(arrow(name));
                   rep.logline(Line(say.overflow_check_log));
                   end_run(true, say.stop);
                 }
                 ++ctr;
                 if (keep) a.pf[ctr - 1] = v;
                 if (numbered) a.cel[k] = static_cast<int32_t>(ctr);
               });
    shown.set(r0 + n);
  }
  g.imax = static_cast<int32_t>(ctr);
  r.close();
  return true;
}

bool raster_rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, const std::string& name, const Report& rep) {
  const int32_t nrow = g.nrow, ncol = g.ncol;
  RasterSource* src = source_for(g, name, "", rep);
  if (!src) return false;
  RasterSource& r = *src;
  if (r.nrow != nrow || r.ncol != ncol || int64_t(r.ncol) * r.nrow > grd) {
    r.close();
    return true;
  }
  ProgressStage shown(rep.progress, "Reading " + name, r.nrow);
  const int32_t code = trunc_to_int(g.nodat);
  const float nodf = static_cast<float>(g.nodat);
  // Integer codes are read as they are; reals (and scaled values) as 8-byte
  // reals, which must be whole numbers.
  const bool whole_check = r.real || r.scaled;
  const int32_t rows = chunk_rows(r);
  std::vector<double> raw(whole_check ? std::size_t(rows) * r.ncol : 0);
  std::vector<uint8_t> mask;
  for (int64_t r0 = 0; r0 < r.nrow; r0 += rows) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, r.nrow - r0));
    int32_t* d = dir.data() + r0 * r.ncol;
    read_rows(r, r0, n, whole_check ? gdal_float64 : gdal_int32, whole_check ? static_cast<void*>(raw.data()) : d, mask,
              "", rep);
    const int64_t cells = int64_t(n) * r.ncol, g0 = r0 * r.ncol;
    for (int64_t k = 0; k < cells; ++k) {
      bool nodata = r.masked && mask[k] == 0;
      double v;
      if (whole_check) {
        const double x = raw[k];
        nodata = nodata || std::isnan(x) || (r.own_nodata && x == r.band_nodata);
        v = x * r.scale + r.offset;
      } else {
        v = d[k];
        nodata = nodata || (r.own_nodata && v == r.band_nodata);
      }
      if (nodata) {
        d[k] = code;
        continue;
      }
      if (static_cast<float>(v) == nodf && !r.own_nodata) nodata_held(rep, name, g0 + k, r.ncol, "");
      if (!(v == std::trunc(v)) || !(std::fabs(v) < 2147483648.0))
        refuse(rep, "", {"Direction raster holds a code that is not a whole number", arrow(name), row_column(g0 + k, r.ncol)});
      d[k] = static_cast<int32_t>(v);
    }
    shown.set(r0 + n);
  }
  r.close();
  return true;
}

Together lie_together(const GridInfo& a, const GridInfo& b) {
  if (!a.raster || !b.raster) return Together::yes;
  if (a.nrow != b.nrow || a.ncol != b.ncol) return Together::size;
  const double* p = a.raster->gt;
  const double* q = b.raster->gt;
  const double tx = 0.1 * p[1], ty = 0.1 * -p[5];
  auto near = [](double u, double v, double tol) { return std::fabs(u - v) <= tol; };
  // The upper-left and the lower-right corner, so that the cells lie on one
  // another everywhere.
  if (!near(p[0], q[0], tx) || !near(p[3], q[3], ty) || !near(p[0] + a.ncol * p[1], q[0] + b.ncol * q[1], tx) ||
      !near(p[3] + a.nrow * p[5], q[3] + b.nrow * q[5], ty))
    return Together::placement;
  if (!a.raster->wkt.empty() && !b.raster->wkt.empty() &&
      !gdal_api()->same_reference(a.raster->wkt.c_str(), b.raster->wkt.c_str()))
    return Together::reference;
  return Together::yes;
}

void require_together(const std::string& dem, const GridInfo& g, const std::string& dir, const GridInfo& dg,
                      const Report& rep) {
  const Together t = lie_together(g, dg);
  if (t == Together::yes) return;
  const char* const head = "Elevation grid and direction grid do not lie on one another";
  const char* const hint = "Warp the direction grid onto the elevation grid first (gdalwarp -te, -tr, -t_srs)";
  switch (t) {
    case Together::size:
      report_lines(rep, {head, arrow(dem), arrow(dir), Line("Elevation grid rows, columns").i(g.nrow).i(g.ncol),
                         Line("Direction grid rows, columns").i(dg.nrow).i(dg.ncol), hint});
      break;
    case Together::placement:
      report_lines(rep, {head, arrow(dem), arrow(dir), "Origin or cell size differs by a tenth of a cell or more", hint});
      break;
    default: report_lines(rep, {head, arrow(dem), arrow(dir), "Spatial references differ", hint}); break;
  }
  end_run(true);
}

bool lies_on_reference(const GridInfo& reference, const GridInfo& tested, const Report& rep) {
  switch (lie_together(reference, tested)) {
    case Together::placement:
      rep.logline(Line("Origin or cell size differs from the reference grid's by a tenth of a cell or more"));
      return false;
    case Together::reference: rep.logline(Line("Spatial reference differs from the reference grid's")); return false;
    default: return true;  // counts that differ are the caller's to report
  }
}

std::string raster_prj_text(const GridInfo& g) { return g.raster ? g.raster->esri_wkt : std::string(); }

}  // namespace gridio
