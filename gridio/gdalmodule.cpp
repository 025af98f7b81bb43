// The calls into GDAL, built as a module of their own and loaded by the
// programs only when a run meets a raster or writes a GeoTIFF (gdalapi.hpp).
//
// Nothing leaves the machine. GDAL keeps only the drivers of local raster
// formats, and a VRT's sources are opened by the same drivers, so no network
// driver (WMS, HTTP, ...) can be reached from inside one. Every virtual file
// system of GDAL but those on local files and memory (/vsicurl/, /vsis3/,
// /vsigs/, /vsiaz/, ..., and /vsistdin/) is replaced by one that opens
// nothing. No driver is handed a name holding "://" (a VRT may name URLs, and
// netCDF's own client, not GDAL's, would fetch them). PROJ stays off the
// network and a VRT runs no Python.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi_virtual.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "gdalapi.hpp"

namespace {

using gridio::GdalRasterInfo;

const char* const local_drivers[] = {"GTiff", "HFA", "ENVI", "EHdr", "SAGA", "netCDF", "VRT", nullptr};

const char* const local_file_systems[] = {"/vsimem/",     "/vsizip/",    "/vsitar/", "/vsigzip/",
                                          "/vsisubfile/", "/vsisparse/", "/vsi7z/",  "/vsirar/"};

class NoFileSystem : public VSIFilesystemHandler {
 public:
  VSIVirtualHandle* Open(const char*, const char*, bool, CSLConstList) override {
    errno = EACCES;
    return nullptr;
  }
  int Stat(const char*, VSIStatBufL*, int) override {
    errno = EACCES;
    return -1;
  }
};

// Each kept driver's open, behind a guard that refuses a URL.
using DriverOpen = GDALDataset* (*)(GDALOpenInfo*);
DriverOpen driver_open[8];
template <int K>
GDALDataset* guarded_open(GDALOpenInfo* info) {
  if (info->pszFilename && std::strstr(info->pszFilename, "://")) return nullptr;
  return driver_open[K](info);
}
const DriverOpen guards[8] = {guarded_open<0>, guarded_open<1>, guarded_open<2>, guarded_open<3>,
                              guarded_open<4>, guarded_open<5>, guarded_open<6>, guarded_open<7>};

std::atomic<int64_t> failures{0};
void CPL_STDCALL count_error(CPLErr level, CPLErrorNum, const char*) {
  if (level >= CE_Failure) failures.fetch_add(1, std::memory_order_relaxed);
}

int threads_for_tiles = 1;

void keep_local_drivers() {
  std::vector<GDALDriverH> others;
  for (int k = 0; k < GDALGetDriverCount(); ++k) {
    GDALDriverH d = GDALGetDriver(k);
    bool local = false;
    for (const char* const* n = local_drivers; *n; ++n) local |= std::strcmp(GDALGetDriverShortName(d), *n) == 0;
    if (!local) others.push_back(d);
  }
  for (GDALDriverH d : others) {
    GDALDeregisterDriver(d);
    GDALDestroyDriver(d);
  }
  static_assert(std::size(local_drivers) - 1 <= std::size(guards), "a guard for every kept driver");
  for (int k = 0; k < GDALGetDriverCount(); ++k) {
    auto* d = static_cast<GDALDriver*>(GDALGetDriver(k));
    if (!d->pfnOpen) continue;
    driver_open[k] = d->pfnOpen;
    d->pfnOpen = guards[k];
  }
}

void close_network_file_systems() {
  // The handlers replaced stay reachable to the end, as GDAL keeps its own.
  static auto* replaced = new std::vector<VSIFilesystemHandler*>;
  char** prefixes = VSIGetFileSystemsPrefixes();
  for (char** p = prefixes; p && *p; ++p) {
    const std::string prefix = *p;
    if (prefix.rfind("/vsi", 0) != 0) continue;
    bool local = false;
    for (const char* l : local_file_systems) local |= prefix == l;
    if (local) continue;
    replaced->push_back(VSIFileManager::GetHandler(prefix.c_str()));
    VSIFileManager::InstallHandler(prefix, new NoFileSystem);
  }
  CSLDestroy(prefixes);
}

void start(int threads, int64_t cache_bytes) {
  static std::once_flag once;
  std::call_once(once, [&] {
    CPLSetErrorHandler(count_error);
    CPLSetConfigOption("CPL_DEBUG", "OFF");
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    threads_for_tiles = threads < 1 ? 1 : threads;
    CPLSetConfigOption("GDAL_NUM_THREADS", std::to_string(threads_for_tiles).c_str());
    GDALAllRegister();
    keep_local_drivers();
    close_network_file_systems();
    OSRSetPROJEnableNetwork(FALSE);
    GDALSetCacheMax64(cache_bytes);
  });
}

std::string export_wkt(OGRSpatialReferenceH srs) {
  char* w = nullptr;
  const char* const opts[] = {"FORMAT=WKT2_2019", nullptr};
  std::string s;
  if (OSRExportToWktEx(srs, &w, opts) == OGRERR_NONE && w) s = w;
  CPLFree(w);
  return s;
}

// As GDAL's ASCII writer writes its .prj: the reference morphed to ESRI's
// form, exported as WKT 1.
std::string esri_text(OGRSpatialReferenceH srs) {
  OGRSpatialReferenceH c = OSRClone(srs);
  std::string s;
  if (c && OSRMorphToESRI(c) == OGRERR_NONE) {
    char* w = nullptr;
    if (OSRExportToWkt(c, &w) == OGRERR_NONE && w) s = w;
    CPLFree(w);
  }
  if (c) OSRDestroySpatialReference(c);
  return s;
}

struct Raster {
  GDALDatasetH ds = nullptr;
  GDALRasterBandH band = nullptr, mask = nullptr;
  std::string wkt, esri;
  // An uncompressed GeoTIFF whose band 1 is stored in strips of whole rows,
  // in this machine's byte order: its rows are read straight from the file
  // into the caller's array, past GDAL's block cache.
  int fd = -1;
  GDALDataType type = GDT_Unknown;
  std::vector<int64_t> strip_at;  // each strip's place in the file
  int32_t strip_rows = 0;
  int64_t row_bytes = 0;
};

// Whether band 1 of an open GeoTIFF is stored as plain rows: uncompressed
// strips of whole rows of band 1 alone (a single band, or bands stored apart),
// in little-endian order; their places in r.
bool plain_rows(GDALDatasetH ds, GDALRasterBandH b, const char* path, Raster& r) {
  if (std::strcmp(GDALGetDriverShortName(GDALGetDatasetDriver(ds)), "GTiff") != 0) return false;
  const char* comp = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
  if (comp && std::strcmp(comp, "NONE") != 0) return false;
  const char* interleave = GDALGetMetadataItem(ds, "INTERLEAVE", "IMAGE_STRUCTURE");
  if (GDALGetRasterCount(ds) > 1 && !(interleave && std::strcmp(interleave, "BAND") == 0)) return false;
  const int ncol = GDALGetRasterXSize(ds), nrow = GDALGetRasterYSize(ds);
  int bx = 0, by = 0;
  GDALGetBlockSize(b, &bx, &by);
  if (bx != ncol || by < 1) return false;
  std::ifstream head(path, std::ios::binary);
  char order[2] = {0, 0};
  if (!head.read(order, 2) || order[0] != 'I' || order[1] != 'I') return false;
  r.row_bytes = int64_t(ncol) * GDALGetDataTypeSizeBytes(GDALGetRasterDataType(b));
  r.strip_rows = by;
  const int strips = (nrow + by - 1) / by;
  r.strip_at.resize(static_cast<std::size_t>(strips));
  for (int k = 0; k < strips; ++k) {
    const std::string key = std::to_string(k);
    const char* off = GDALGetMetadataItem(b, ("BLOCK_OFFSET_0_" + key).c_str(), "TIFF");
    const char* size = GDALGetMetadataItem(b, ("BLOCK_SIZE_0_" + key).c_str(), "TIFF");
    if (!off || !size) return false;
    const int64_t o = std::strtoll(off, nullptr, 10), n = std::strtoll(size, nullptr, 10);
    const int64_t rows = std::min(by, nrow - k * by);
    if (n != rows * r.row_bytes || o <= 0) return false;
    r.strip_at[k] = o;
  }
  return true;
}

void* open(const char* path, GdalRasterInfo* info) {
  struct stat before;
  const bool stated = ::stat(path, &before) == 0;
  GDALDatasetH ds = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, local_drivers, nullptr, nullptr);
  if (!ds) return nullptr;
  auto* r = new Raster;
  r->ds = ds;
  *info = GdalRasterInfo{};
  info->nrow = GDALGetRasterYSize(ds);
  info->ncol = GDALGetRasterXSize(ds);
  info->bands = GDALGetRasterCount(ds);
  info->has_geotransform = GDALGetGeoTransform(ds, info->gt) == CE_None;
  if (OGRSpatialReferenceH srs = GDALGetSpatialRef(ds)) {
    r->wkt = export_wkt(srs);
    r->esri = esri_text(srs);
  }
  info->wkt = r->wkt.c_str();
  info->esri_wkt = r->esri.c_str();
  if (info->bands < 1) return r;
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  r->band = b;
  const GDALDataType type = GDALGetRasterDataType(b);
  info->real = GDALDataTypeIsFloating(type) || GDALDataTypeIsComplex(type);
  int has = 0;
  if (type == GDT_Int64) {
    info->nodata = static_cast<double>(GDALGetRasterNoDataValueAsInt64(b, &has));
  } else if (type == GDT_UInt64) {
    info->nodata = static_cast<double>(GDALGetRasterNoDataValueAsUInt64(b, &has));
  } else {
    info->nodata = GDALGetRasterNoDataValue(b, &has);
  }
  info->has_nodata = has;
  info->scale = GDALGetRasterScale(b, &info->has_scale);
  info->offset = GDALGetRasterOffset(b, &info->has_offset);
  if (!(GDALGetMaskFlags(b) & (GMF_ALL_VALID | GMF_NODATA))) r->mask = GDALGetMaskBand(b);
  info->has_mask = r->mask != nullptr;
  int bx = 1, by = 1;
  GDALGetBlockSize(b, &bx, &by);
  info->block_rows = by;
  r->type = type;
  if (stated && plain_rows(ds, b, path, *r)) {
    // The same file GDAL opened, not one put in its place since.
    struct stat now;
    r->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (r->fd >= 0 && (::fstat(r->fd, &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev)) {
      ::close(r->fd);
      r->fd = -1;
    }
  }
  // Straight from the file, rows read are independent of one another.
  info->concurrent = r->fd >= 0;
  return r;
}

bool pread_all(int fd, char* p, int64_t want, int64_t at) {
  while (want > 0) {
    const ssize_t got = ::pread(fd, p, static_cast<std::size_t>(want), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    at += got;
    want -= got;
  }
  return true;
}

// Rows [r0, r0 + n) straight from the file, as `type` (converted as GDAL
// converts); strips that follow one another in the file are read at once.
// False when the file ends early or cannot be read.
bool read_plain(const Raster& r, int32_t r0, int32_t n, GDALDataType type, void* out) {
  const bool as_stored = type == r.type;
  std::vector<char> rows(as_stored ? 0 : std::size_t(n * r.row_bytes));  // before conversion
  char* p = as_stored ? static_cast<char*>(out) : rows.data();
  int64_t row = r0;
  const int64_t end = int64_t(r0) + n;
  while (row < end) {
    // A run of rows lying one after another in the file.
    int64_t k = row / r.strip_rows;
    const int64_t at = r.strip_at[k] + (row - k * r.strip_rows) * r.row_bytes;
    int64_t last = std::min(end, (k + 1) * r.strip_rows);
    while (last < end && r.strip_at[k + 1] == r.strip_at[k] + r.strip_rows * r.row_bytes) {
      ++k;
      last = std::min(end, (k + 1) * r.strip_rows);
    }
    const int64_t bytes = (last - row) * r.row_bytes;
    if (!pread_all(r.fd, p, bytes, at)) return false;
    p += bytes;
    row = last;
  }
  if (!as_stored) {
    const int64_t cells = n * r.row_bytes / GDALGetDataTypeSizeBytes(r.type);
    GDALCopyWords64(rows.data(), r.type, GDALGetDataTypeSizeBytes(r.type), out, type, GDALGetDataTypeSizeBytes(type),
                    cells);
  }
  return true;
}

int read_rows(void* raster, int32_t r0, int32_t n, int type, void* out, unsigned char* mask) {
  auto* r = static_cast<Raster*>(raster);
  const int64_t before = failures.load();
  const int ncol = GDALGetRasterXSize(r->ds);
  const GDALDataType t = type == gridio::gdal_float64 ? GDT_Float64
                         : type == gridio::gdal_int32 ? GDT_Int32
                                                      : GDT_Float32;
  bool ok = r->fd >= 0 ? read_plain(*r, r0, n, t, out)
                       : GDALRasterIO(r->band, GF_Read, 0, r0, ncol, n, out, ncol, n, t, 0, 0) == CE_None;
  if (ok && mask && r->mask)
    ok = GDALRasterIO(r->mask, GF_Read, 0, r0, ncol, n, mask, ncol, n, GDT_Byte, 0, 0) == CE_None;
  return ok && failures.load() == before ? 0 : 1;
}

void close(void* raster) {
  auto* r = static_cast<Raster*>(raster);
  if (!r) return;
  if (r->fd >= 0) ::close(r->fd);
  GDALClose(r->ds);
  delete r;
}

bool import_wkt(OGRSpatialReferenceH h, const char* wkt) {
  char* p = const_cast<char*>(wkt);
  return OSRImportFromWkt(h, &p) == OGRERR_NONE;
}

int same_reference(const char* a, const char* b) {
  OGRSpatialReferenceH x = OSRNewSpatialReference(nullptr), y = OSRNewSpatialReference(nullptr);
  const bool same = import_wkt(x, a) && import_wkt(y, b) && OSRIsSame(x, y);
  OSRDestroySpatialReference(x);
  OSRDestroySpatialReference(y);
  return same;
}

struct Tiff {
  GDALDatasetH ds = nullptr;
  GDALDataType type;
  int64_t before = 0;
  bool ok = true;
};

// A spatial reference from a .prj (ESRI's form, or any GDAL reads there).
OGRSpatialReferenceH prj_reference(const char* prj_path) {
  std::ifstream in(prj_path);
  CPLStringList lines;
  std::string line;
  while (std::getline(in, line)) lines.AddString(line.c_str());
  OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
  if (lines.size() > 0 && OSRImportFromESRI(h, lines.List()) == OGRERR_NONE) return h;
  OSRDestroySpatialReference(h);
  return nullptr;
}

void* create(const char* path, int32_t ncol, int32_t nrow, int type, double nodata, const double* gt, const char* wkt,
             const char* prj_path) {
  auto* t = new Tiff;
  t->type = type == gridio::gdal_int32 ? GDT_Int32 : GDT_Float32;
  const std::string threads = "NUM_THREADS=" + std::to_string(threads_for_tiles);
  const char* const options[] = {"TILED=YES",
                                 "BLOCKXSIZE=256",
                                 "BLOCKYSIZE=256",
                                 "COMPRESS=DEFLATE",
                                 t->type == GDT_Int32 ? "PREDICTOR=2" : "PREDICTOR=1",
                                 "BIGTIFF=IF_SAFER",
                                 threads.c_str(),
                                 nullptr};
  // Everything goes into the file itself: no side file beside it.
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
  t->before = failures.load();
  t->ds = GDALCreate(GDALGetDriverByName("GTiff"), path, ncol, nrow, 1, t->type, const_cast<char**>(options));
  if (!t->ds) {
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    delete t;
    return nullptr;
  }
  if (gt) t->ok &= GDALSetGeoTransform(t->ds, const_cast<double*>(gt)) == CE_None;
  OGRSpatialReferenceH srs = nullptr;
  if (wkt && *wkt) {
    srs = OSRNewSpatialReference(nullptr);
    if (!import_wkt(srs, wkt)) {
      OSRDestroySpatialReference(srs);
      srs = nullptr;
    }
  } else if (prj_path) {
    srs = prj_reference(prj_path);
  }
  if (srs) {
    t->ok &= GDALSetSpatialRef(t->ds, srs) == CE_None;
    OSRDestroySpatialReference(srs);
  }
  t->ok &= GDALSetRasterNoDataValue(GDALGetRasterBand(t->ds, 1), nodata) == CE_None;
  return t;
}

int write_rows(void* tiff, int32_t r0, int32_t n, const void* cells) {
  auto* t = static_cast<Tiff*>(tiff);
  const int ncol = GDALGetRasterXSize(t->ds);
  t->ok &= GDALRasterIO(GDALGetRasterBand(t->ds, 1), GF_Write, 0, r0, ncol, n, const_cast<void*>(cells), ncol, n,
                        t->type, 0, 0) == CE_None;
  return t->ok ? 0 : 1;
}

int finish(void* tiff) {
  auto* t = static_cast<Tiff*>(tiff);
  GDALClose(t->ds);
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
  const bool ok = t->ok && failures.load() == t->before;
  delete t;
  return ok ? 0 : 1;
}

const gridio::GdalApi api{gridio::gdal_api_version, start,  open,       read_rows, close,
                          same_reference,           create, write_rows, finish};

}  // namespace

extern "C" __attribute__((visibility("default"))) const gridio::GdalApi* terrain_gdal_api() { return &api; }
