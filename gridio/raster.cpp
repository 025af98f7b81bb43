#include "raster.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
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
constexpr int64_t chunk_cells = int64_t(2) << 20;   // the rows read at once, about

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
    if (is_regular_file(name) && has_raster_signature(name))
      refuse(rep, stop, {"This build reads ASCII grids only", arrow(name)});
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
    refuse(rep, stop,
           {"Error in raster: no band of values", arrow(n),
            "Write the grid's band to a file of its own first (gdalinfo lists subdatasets; gdal_translate)"});
  if (!info.has_geotransform)
    refuse(rep, stop,
           {"Error in raster: no geotransform", arrow(n),
            "Give it its place first (gdal_translate -a_ullr ulx uly lrx lry in.tif placed.tif)"});
  const double* gt = r->gt;
  if (gt[2] != 0 || gt[4] != 0 || !(gt[1] > 0) || !(gt[5] < 0))
    refuse(rep, stop,
           {"Error in raster: not a north-up grid (rotated, sheared or south-up)", arrow(n),
            "Warp it to a north-up grid first (gdalwarp in.tif north_up.tif)"});
  // GDAL's ASCII writer takes cells for square when their width and height
  // differ by less than 1e-7.
  if (!(std::fabs(gt[1] + gt[5]) < 0.0000001))
    refuse(rep, stop,
           {"Error in raster: cells that are not square", arrow(n), Line("Cell width, height").r8(gt[1]).r8(-gt[5]),
            "Resample it to square cells first (gdalwarp -tr size size in.tif square.tif)"});
  if (int64_t(r->nrow) * r->ncol > 2147483647)
    refuse(rep, stop,
           {"Error in raster: more than 2147483647 cells", arrow(n), Line("Rows, Columns").i(r->nrow).i(r->ncol)});

  r->own_nodata = info.has_nodata && std::isfinite(info.nodata);
  r->band_nodata = r->own_nodata ? info.nodata : 0;
  r->scale = info.has_scale ? info.scale : 1.0;
  r->offset = info.has_offset ? info.offset : 0.0;
  r->scaled = r->scale != 1.0 || r->offset != 0.0;
  r->masked = info.has_mask;
  r->real = info.real;
  r->concurrent = info.concurrent && !info.has_mask;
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

// Rows read at once, about `cells` cells: whole blocks of rows where GDAL
// decodes blocks (so that each is decoded once), unless a block of rows is far
// larger than that; any rows where they come straight from the file.
int32_t rows_for(const RasterSource& r, int64_t cells) {
  int64_t rows = std::max<int64_t>(1, cells / std::max<int64_t>(r.ncol, 1));
  if (!r.concurrent && int64_t(r.block_rows) * r.ncol <= 4 * chunk_cells)
    rows = std::max<int64_t>(1, rows / r.block_rows) * r.block_rows;
  return static_cast<int32_t>(std::min<int64_t>(rows, r.nrow));
}

// A row that cannot be read (a file cut short or damaged, a VRT's source
// missing) ends the run.
[[noreturn]] void read_failed(const Report& rep, const RasterSource& r, int64_t row, const char* stop) {
  refuse(rep, stop,
         {Line("Error reading raster file, row").i(static_cast<int32_t>(row + 1)), arrow(r.name),
          "Check that the file is whole and that every file it names is here"});
}

// Runs f(part, begin, end) over [0, cells) cut into parts, each on a thread of
// its own, the first on the calling thread. f may not end the run: it notes
// what it finds, and the caller acts on it once all parts are done.
template <class F>
void in_parts(int64_t cells, int parts, F&& f) {
  const int64_t step = (cells + parts - 1) / std::max(parts, 1);
  std::vector<std::thread> threads;
  for (int p = 1; p < parts; ++p)
    threads.emplace_back([&f, p, step, cells] { f(p, std::min(cells, p * step), std::min(cells, (p + 1) * step)); });
  f(0, 0, std::min(cells, step));
  for (std::thread& t : threads) t.join();
}

// Threads for `cells` cells: one for every 64 Ki cells, at most the workers.
int parts_for(int64_t cells) { return static_cast<int>(std::clamp<int64_t>(cells >> 16, 1, worker_count())); }

Line row_column(int64_t k, int32_t ncol) {
  return Line("Row, column").i(static_cast<int32_t>(k / ncol + 1)).i(static_cast<int32_t>(k % ncol + 1));
}

// Why a cell ends the run.
enum class Bad { none, holds_nodata, not_finite, not_whole };

// The cell k of the raster that ends the run: its lines, and the end of the
// run with the reader's stop message.
[[noreturn]] void end_on_bad(Bad bad, int64_t k, const RasterSource& r, const char* stop, const Report& rep) {
  switch (bad) {
    case Bad::holds_nodata:
      refuse(rep, stop,
             {"Raster data cell equal to the grid's no-data value", arrow(r.name), row_column(k, r.ncol),
              "Give the raster a no-data value no data cell holds (gdal_translate -a_nodata)"});
    case Bad::not_finite:
      // As the ASCII reader words it.
      refuse(rep, stop,
             {"Elevation grid holds a value that is not a finite number", arrow(r.name),
              Line("Row, Column").i(static_cast<int32_t>(k / r.ncol + 1)).i(static_cast<int32_t>(k % r.ncol + 1))});
    default:
      refuse(rep, stop,
             {"Direction raster holds a code that is not a whole number", arrow(r.name), row_column(k, r.ncol)});
  }
}

// How the cells of a grid's raster are told apart. A cell is a no-data cell
// when it is NaN, equals the band's own no-data value (as read, in 4-byte
// reals; before scaling, in 8-byte reals) or its mask marks it invalid; any
// other cell is a data cell, which may not then equal the grid's no-data value
// (a raster without one of its own, or a scaled band) nor, where `finite`
// asks, be infinite.
struct CellRules {
  float nodf;  // the grid's no-data value
  int own;     // the band has a no-data value of its own
  double band_nodata, scale, offset;
  int finite;
};

struct Counts {
  int64_t data = 0, bad = 0, nan = 0;
};

// Cell k as the grid holds it: its value (a scaled band's value x scale +
// offset) and whether it is a no-data cell (NaN, the band's own no-data value,
// or invalid by the mask). Branch-free, so that the loops below run on vectors.
struct Cell {
  float v;
  int nodata, nan;
};
template <bool Raw, bool Masked>
inline Cell cell_at(const float* z, const double* raw, const uint8_t* m, int64_t k, const CellRules& c) {
  Cell x;
  if constexpr (Raw) {
    const double d = raw[k];
    x.nan = d != d;
    x.nodata = x.nan | (c.own & (d == c.band_nodata));
    x.v = static_cast<float>(d * c.scale + c.offset);
  } else {
    x.v = z[k];
    x.nan = x.v != x.v;
    x.nodata = x.nan | (c.own & (x.v == c.nodf));
  }
  if constexpr (Masked) x.nodata |= m[k] == 0;
  return x;
}

// Counts the data cells, the bad ones and the NaN ones of [b, e), touching
// nothing.
template <bool Raw, bool Masked>
Counts count_cells(const float* z, const double* raw, const uint8_t* m, int64_t b, int64_t e, const CellRules& c) {
  int32_t data = 0, bad = 0, nan = 0;  // parts are far smaller than 2^31 cells
  for (int64_t k = b; k < e; ++k) {
    const Cell x = cell_at<Raw, Masked>(z, raw, m, k, c);
    nan += x.nan;
    data += 1 - x.nodata;
    bad += (1 - x.nodata) & ((x.v == c.nodf) | (c.finite & !(std::fabs(x.v) <= FLT_MAX)));
  }
  return {data, bad, nan};
}

// Puts the grid's no-data value into every no-data cell of [b, e) of z, and
// the scaled value into every data cell of a scaled band.
template <bool Raw, bool Masked>
void settle_cells(float* z, const double* raw, const uint8_t* m, int64_t b, int64_t e, const CellRules& c) {
  for (int64_t k = b; k < e; ++k) {
    const Cell x = cell_at<Raw, Masked>(z, raw, m, k, c);
    z[k] = x.nodata ? c.nodf : x.v;
  }
}

// The first bad cell of [0, cells), and why, before z is settled.
std::pair<int64_t, Bad> first_bad(const float* z, const double* raw, const uint8_t* m, int64_t cells,
                                  const CellRules& c) {
  for (int64_t k = 0; k < cells; ++k) {
    const double d = raw ? raw[k] : z[k];
    const bool nodata =
        std::isnan(d) || (c.own && (raw ? d == c.band_nodata : static_cast<float>(d) == c.nodf)) || (m && m[k] == 0);
    if (nodata) continue;
    const float v = raw ? static_cast<float>(d * c.scale + c.offset) : static_cast<float>(d);
    if (v == c.nodf) return {k, Bad::holds_nodata};
    if (c.finite && !std::isfinite(v)) return {k, Bad::not_finite};
  }
  return {-1, Bad::none};
}

constexpr std::size_t huge_page = std::size_t(2) << 20;

// Memory for the sized cells: whole huge pages from the system, on a huge-page
// boundary, as the work arrays are; null when it cannot be had.
float* map_cells(std::size_t bytes, std::size_t& mapped) {
  mapped = (bytes + huge_page - 1) / huge_page * huge_page;
  void* raw =
      mmap(nullptr, mapped + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t a = reinterpret_cast<uintptr_t>(raw), start = (a + huge_page - 1) / huge_page * huge_page;
  if (start > a) munmap(raw, start - a);
  if (a + huge_page > start) munmap(reinterpret_cast<void*>(start + mapped), a + huge_page - start);
  madvise(reinterpret_cast<void*>(start), mapped, MADV_HUGEPAGE);
  return reinterpret_cast<float*>(start);
}

// Moves the sized cells into the work array `to` (bytes long) without copying
// them: their pages take the place of the array's own, still untouched. Only
// an array on a huge-page boundary, as the work arrays are; the bytes past its
// last whole page, if any, are copied. False when they cannot be moved; the
// sized memory is given back either way.
bool move_cells(RasterSource& r, float* to, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t whole = bytes / page * page;
  bool moved = false;
  if (reinterpret_cast<uintptr_t>(to) % huge_page == 0 && whole > 0 && bytes <= r.sized_bytes) {
    char* from = reinterpret_cast<char*>(r.sized);
    if (mremap(from, whole, whole, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED) {
      std::memcpy(reinterpret_cast<char*>(to) + whole, from + whole, bytes - whole);
      if (r.sized_bytes > whole) munmap(from + whole, r.sized_bytes - whole);
      moved = true;
    }
  }
  if (!moved) munmap(r.sized, r.sized_bytes);
  r.sized = nullptr;
  r.sized_bytes = 0;
  return moved;
}

// The first data cell (grid order) that is no finite number ends the run, as
// the ASCII reader ends it. No-data cells hold the grid's no-data value, which
// is finite.
void check_finite(const float* z, int64_t cells, const RasterSource& r, const char* stop, const Report& rep) {
  const int parts = parts_for(cells);
  std::vector<int64_t> infinite(static_cast<std::size_t>(parts));
  in_parts(cells, parts, [&](int p, int64_t b, int64_t e) {
    int32_t n = 0;
    for (int64_t k = b; k < e; ++k) n += !(std::fabs(z[k]) <= FLT_MAX);
    infinite[p] = n;
  });
  for (int p = 0; p < parts; ++p) {
    if (!infinite[p]) continue;
    int64_t k = 0;
    while (std::fabs(z[k]) <= FLT_MAX) ++k;
    end_on_bad(Bad::not_finite, k, r, stop, rep);
  }
}

// What a part of a raster's rows met: its data cells, and the first thing
// that ends the run, a row that cannot be read or a bad cell.
struct PartRead {
  int64_t data = 0;
  int64_t failed_row = -1;  // 0-based
  int64_t bad_at = -1;      // grid index, 0-based
  Bad why = Bad::none;
};

// The first of them in grid order ends the run.
void end_on_first(const std::vector<PartRead>& parts, const RasterSource& r, const char* stop, const Report& rep) {
  for (const PartRead& p : parts) {
    if (p.failed_row >= 0) read_failed(rep, r, p.failed_row, stop);
    if (p.why != Bad::none) end_on_bad(p.why, p.bad_at, r, stop, rep);
  }
}

// Tells apart the `cells` cells of z from grid index g0 on: with `raw` (a
// band with a scale or offset) the band's values come from it and are scaled
// into z, otherwise z holds them as read. Every no-data cell then holds the
// grid's no-data value in z, and no data cell does; the first bad cell is
// noted in `part`.
void sort_range(const CellRules& c, float* z, const double* raw, const uint8_t* m, int64_t cells, int64_t g0,
                PartRead& part, int parts = 1) {
  std::vector<Counts> n(static_cast<std::size_t>(parts));
  in_parts(cells, parts, [&](int p, int64_t b, int64_t e) {
    n[p] = raw ? (m ? count_cells<true, true>(z, raw, m, b, e, c) : count_cells<true, false>(z, raw, m, b, e, c))
               : (m ? count_cells<false, true>(z, raw, m, b, e, c) : count_cells<false, false>(z, raw, m, b, e, c));
  });
  Counts all;
  for (const Counts& k : n) all.data += k.data, all.bad += k.bad, all.nan += k.nan;
  if (all.bad) {
    const auto [k, why] = first_bad(z, raw, m, cells, c);
    part.bad_at = g0 + k;
    part.why = why;
    return;
  }
  if (raw || m || all.nan) {
    in_parts(cells, parts, [&](int, int64_t b, int64_t e) {
      if (raw) {
        m ? settle_cells<true, true>(z, raw, m, b, e, c) : settle_cells<true, false>(z, raw, m, b, e, c);
      } else {
        m ? settle_cells<false, true>(z, raw, m, b, e, c) : settle_cells<false, false>(z, raw, m, b, e, c);
      }
    });
  }
  part.data += all.data;
}

// Reads a grid's raster, a block of rows at a time, and tells its cells apart:
// in parts of rows on several threads where the rows come straight from the
// file (the file's pages and the work array's then come in side by side), on
// one thread otherwise. The values go to `into` (the work array, by grid
// index), or with `into` null to a buffer of each part's own (the sizing
// scan). Returns the data cells; the first row that cannot be read, or the
// first bad cell, ends the run.
int64_t read_and_sort(const RasterSource& r, const GridInfo& g, float* into, bool finite, const char* stop,
                      ProgressStage& shown, const Report& rep) {
  const CellRules c{static_cast<float>(g.nodat), r.own_nodata, r.band_nodata, r.scale, r.offset, finite};
  const int parts = r.concurrent ? parts_for(int64_t(r.nrow) * r.ncol) : 1;
  const int type = r.scaled ? gdal_float64 : gdal_float32;
  const GdalApi* api = gdal_api();
  std::vector<PartRead> got(static_cast<std::size_t>(parts));
  in_parts(r.nrow, parts, [&](int p, int64_t b, int64_t e) {
    PartRead& part = got[p];
    const int32_t rows = rows_for(r, chunk_cells / parts);
    const std::size_t most = std::size_t(rows) * r.ncol;
    std::vector<float> buf(into ? 0 : most);
    std::vector<double> raw(r.scaled ? most : 0);
    std::vector<uint8_t> mask(r.masked ? most : 0);
    for (int64_t r0 = b; r0 < e; r0 += rows) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, e - r0));
      float* z = into ? into + r0 * r.ncol : buf.data();
      void* out = r.scaled ? static_cast<void*>(raw.data()) : z;
      if (api->read_rows(r.handle, static_cast<int32_t>(r0), n, type, out, r.masked ? mask.data() : nullptr) != 0) {
        part.failed_row = r0;
        return;
      }
      // Read on one thread, the cells are told apart on several.
      sort_range(c, z, r.scaled ? raw.data() : nullptr, r.masked ? mask.data() : nullptr, int64_t(n) * r.ncol,
                 r0 * r.ncol, part, parts == 1 ? parts_for(int64_t(n) * r.ncol) : 1);
      if (part.why != Bad::none) return;
      shown.add(n);
    }
  });
  end_on_first(got, r, stop, rep);
  int64_t data = 0;
  for (const PartRead& p : got) data += p.data;
  return data;
}

}  // namespace

RasterSource::~RasterSource() {
  close();
  if (sized) munmap(sized, sized_bytes);
}

void RasterSource::close() {
  if (!handle) return;
  gdal_api()->close(handle);
  handle = nullptr;
  // The blocks of GDAL's cache, freed now, go back to the system rather than
  // stay in the heap beside the work arrays for the rest of the run.
  malloc_trim(0);
}

const GdalApi* started_gdal(std::string* why) {
  const GdalApi* api = gdal_api(why);
  if (api) api->start(static_cast<int>(worker_count()), cache_bytes);
  return api;
}

// The block cache, and per chunk of rows its 4-byte values (sizing), its
// 8-byte values (a scaled band), its mask and GDAL's copy of rows of another
// type.
uint64_t raster_memory() { return rasters_supported() ? uint64_t(cache_bytes) + 21 * uint64_t(chunk_cells) : 0; }

bool raster_ssizgrd(GridFile& f, GridInfo& g, const std::string& name, const ReaderWording& say, const Report& rep) {
  std::shared_ptr<RasterSource> opened = open_raster(name, say.size_stop, rep);
  if (!opened) return false;
  RasterSource& r = *opened;
  f.raster = opened;
  f.name = name;
  g.raster = opened;
  describe(r, g);
  ProgressStage shown(rep.progress, "Sizing " + name, r.nrow);
  // The cells kept, when the memory can be had, for the grid reader to take
  // over; otherwise read a block of rows at a time, and again by the reader.
  const std::size_t bytes = std::size_t(r.nrow) * r.ncol * sizeof(float);
  r.sized = bytes >= (std::size_t(1) << 20) ? map_cells(bytes, r.sized_bytes) : nullptr;
  g.imax = static_cast<int32_t>(read_and_sort(r, g, r.sized, false, say.size_stop, shown, rep));
  rep.console(Line().i(g.imax).text(" = number of data cells"));
  rep.console(Line().i(static_cast<int32_t>(int64_t(r.nrow) * r.ncol)).text(" = total number of cells"));
  return true;
}

bool raster_open(GridFile& f, const std::string& name, const char* stop, const Report& rep) {
  std::shared_ptr<RasterSource> opened = open_raster(name, stop, rep);
  if (!opened) return false;
  f.raster = opened;
  f.name = name;
  return true;
}

void raster_header(const GridFile& f, GridInfo& g) {
  g.raster = f.raster;
  describe(*f.raster, g);
}

void raster_srdgrd(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say,
                   const Report& rep) {
  RasterSource& r = *f.raster;
  const std::string& name = r.name;
  if (g.raster != f.raster) raster_header(f, g);
  const int64_t cells = int64_t(r.ncol) * r.nrow;
  if (cells > grd) {
    // "intialization" as users' scripts have always matched it.
    report_lines(rep, {say.oversize, arrow(name), "Check intialization file row and column values."});
    end_run(true);
  }
  {
    ProgressStage shown(rep.progress, "Reading " + name, r.nrow);
    // The cells the sizing scan kept move into the work array; otherwise they
    // are read straight into it.
    const bool moved = r.sized && move_cells(r, a.pf1.data(), std::size_t(cells) * sizeof(float));
    if (!moved) read_and_sort(r, g, a.pf1.data(), false, say.read_stop, shown, rep);
    // Elevations must be finite numbers.
    if (say.finite_only) check_finite(a.pf1.data(), cells, r, say.stop, rep);
  }
  r.close();
  f.raster.reset();

  // The data cells numbered in grid order, in parts, each from the count of
  // the parts before it.
  const float nodf = static_cast<float>(g.nodat);
  const float* z = a.pf1.data();
  const int parts = parts_for(cells);
  std::vector<int64_t> first(static_cast<std::size_t>(parts) + 1, 0);
  in_parts(cells, parts, [&](int p, int64_t b, int64_t e) {
    int64_t n = 0;
    for (int64_t k = b; k < e; ++k) n += z[k] != nodf;
    first[p + 1] = n;
  });
  for (int p = 0; p < parts; ++p) first[p + 1] += first[p];
  const int64_t capacity = a.pf.empty() ? grd : static_cast<int64_t>(a.pf.size());
  if (first[parts] > capacity) {
    too_many_data_cells(name, say, rep);
  }
  float* pf = a.pf.empty() ? nullptr : a.pf.data();
  int32_t* cel = a.cel.empty() ? nullptr : a.cel.data();
  if (pf || cel) {
    in_parts(cells, parts, [&](int p, int64_t b, int64_t e) {
      int64_t c = first[p];
      for (int64_t k = b; k < e; ++k) {
        const bool data = z[k] != nodf;
        if (data && pf) pf[c] = z[k];
        c += data;
        if (cel) cel[k] = data ? static_cast<int32_t>(c) : 0;
      }
    });
  }
  g.imax = static_cast<int32_t>(first[parts]);
}

bool raster_rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, const std::string& name, const Report& rep) {
  const int32_t nrow = g.nrow, ncol = g.ncol;
  std::shared_ptr<RasterSource> opened = open_raster(name, "", rep);
  if (!opened) return false;
  RasterSource& r = *opened;
  g.raster = opened;
  describe(r, g);
  if (r.nrow != nrow || r.ncol != ncol || int64_t(r.ncol) * r.nrow > grd) {
    r.close();
    return true;
  }
  ProgressStage shown(rep.progress, "Reading " + name, r.nrow);
  const int32_t code = trunc_to_int(g.nodat);
  const float nodf = static_cast<float>(g.nodat);
  // Integer codes are read as they are; reals (and scaled values) as 8-byte
  // reals, which must be whole numbers. A no-data cell takes the no-data code.
  const bool whole_check = r.real || r.scaled;
  auto settle = [&](int32_t* d, const double* raw, const uint8_t* m, int64_t cells, int64_t g0, PartRead& part) {
    for (int64_t k = 0; k < cells; ++k) {
      bool nodata = m && m[k] == 0;
      double v;
      if (raw) {
        nodata = nodata || std::isnan(raw[k]) || (r.own_nodata && raw[k] == r.band_nodata);
        v = raw[k] * r.scale + r.offset;
      } else {
        v = d[k];
        nodata = nodata || (r.own_nodata && v == r.band_nodata);
      }
      if (nodata) {
        d[k] = code;
        continue;
      }
      const bool holds = !r.own_nodata && static_cast<float>(v) == nodf;
      if (holds || !(v == std::trunc(v)) || !(std::fabs(v) < 2147483648.0)) {
        part.bad_at = g0 + k;
        part.why = holds ? Bad::holds_nodata : Bad::not_whole;
        return;
      }
      d[k] = static_cast<int32_t>(v);
    }
  };
  const int parts = r.concurrent ? parts_for(int64_t(r.nrow) * r.ncol) : 1;
  const GdalApi* api = gdal_api();
  std::vector<PartRead> got(static_cast<std::size_t>(parts));
  in_parts(r.nrow, parts, [&](int p, int64_t b, int64_t e) {
    PartRead& part = got[p];
    const int32_t rows = rows_for(r, chunk_cells / parts);
    std::vector<double> raw(whole_check ? std::size_t(rows) * r.ncol : 0);
    std::vector<uint8_t> mask(r.masked ? std::size_t(rows) * r.ncol : 0);
    for (int64_t r0 = b; r0 < e; r0 += rows) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(rows, e - r0));
      int32_t* d = dir.data() + r0 * r.ncol;
      void* out = whole_check ? static_cast<void*>(raw.data()) : d;
      if (api->read_rows(r.handle, static_cast<int32_t>(r0), n, whole_check ? gdal_float64 : gdal_int32, out,
                         r.masked ? mask.data() : nullptr) != 0) {
        part.failed_row = r0;
        return;
      }
      settle(d, whole_check ? raw.data() : nullptr, r.masked ? mask.data() : nullptr, int64_t(n) * r.ncol, r0 * r.ncol,
             part);
      if (part.why != Bad::none) return;
      shown.add(n);
    }
  });
  end_on_first(got, r, "", rep);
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
      report_lines(rep,
                   {head, arrow(dem), arrow(dir), "Origin or cell size differs by a tenth of a cell or more", hint});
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
