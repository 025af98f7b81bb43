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

#include <atomic>
#include <cerrno>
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

const char* const local_file_systems[] = {"/vsimem/", "/vsizip/", "/vsitar/", "/vsigzip/",
                                          "/vsisubfile/", "/vsisparse/", "/vsi7z/", "/vsirar/"};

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
  static std::vector<VSIFilesystemHandler*> replaced;  // kept reachable, as GDAL kept them
  char** prefixes = VSIGetFileSystemsPrefixes();
  for (char** p = prefixes; p && *p; ++p) {
    const std::string prefix = *p;
    if (prefix.rfind("/vsi", 0) != 0) continue;
    bool local = false;
    for (const char* l : local_file_systems) local |= prefix == l;
    if (local) continue;
    replaced.push_back(VSIFileManager::GetHandler(prefix.c_str()));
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
};

void* open(const char* path, GdalRasterInfo* info) {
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
  return r;
}

int read_rows(void* raster, int32_t r0, int32_t n, int type, void* out, unsigned char* mask) {
  auto* r = static_cast<Raster*>(raster);
  const int64_t before = failures.load();
  const int ncol = GDALGetRasterXSize(r->ds);
  const GDALDataType t = type == gridio::gdal_float64 ? GDT_Float64 : type == gridio::gdal_int32 ? GDT_Int32 : GDT_Float32;
  bool ok = GDALRasterIO(r->band, GF_Read, 0, r0, ncol, n, out, ncol, n, t, 0, 0) == CE_None;
  if (ok && mask && r->mask) ok = GDALRasterIO(r->mask, GF_Read, 0, r0, ncol, n, mask, ncol, n, GDT_Byte, 0, 0) == CE_None;
  return ok && failures.load() == before ? 0 : 1;
}

void close(void* raster) {
  auto* r = static_cast<Raster*>(raster);
  if (!r) return;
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
  const char* const options[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE",
                                 t->type == GDT_Int32 ? "PREDICTOR=2" : "PREDICTOR=1", "BIGTIFF=IF_SAFER",
                                 threads.c_str(), nullptr};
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

const gridio::GdalApi api{gridio::gdal_api_version, start, open, read_rows, close, same_reference,
                          create, write_rows, finish};

}  // namespace

extern "C" __attribute__((visibility("default"))) const gridio::GdalApi* terrain_gdal_api() { return &api; }
