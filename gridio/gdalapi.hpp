// GDAL, loaded only when a run meets a raster or writes a GeoTIFF.
//
// The programs link the standard library alone. The calls into GDAL live in a
// small module of their own (gdalmodule.cpp, built with GDAL), loaded with
// dlopen from beside the program (<bin>/TERRAIN_GDAL_MODULE): a run on ASCII
// grids never loads GDAL's hundred libraries, so it starts and sizes itself as
// it always has. The module knows nothing of the runs; the readers and writers
// (raster.cpp, geotiff.cpp) say everything in their own words. Plain C types
// cross between the two, nothing else.
#pragma once

#include <cstdint>
#include <string>

namespace gridio {

extern "C" {

// What GDAL tells of an open raster (band 1). The texts stay valid until the
// raster is closed; empty when there is none.
struct GdalRasterInfo {
  int32_t nrow, ncol, bands;
  int has_geotransform;
  double gt[6];
  int real;  // a band of reals or complex numbers
  int has_nodata;
  double nodata;
  int has_scale, has_offset;
  double scale, offset;
  int has_mask;  // a mask besides the no-data value: internal, alpha band, .msk
  int block_rows;
  int concurrent;        // rows of band 1 (not its mask) may be read by several threads at once
  const char* wkt;       // the spatial reference, WKT 2
  const char* esri_wkt;  // the same as GDAL's ASCII writer writes it into a .prj
};

enum GdalCellType { gdal_float32 = 0, gdal_float64 = 1, gdal_int32 = 2 };

struct GdalApi {
  int version;
  // Sets GDAL up once: only local drivers, no network file system, no name
  // holding "://" opened by any driver, PROJ off the network, no Python in a
  // VRT, errors counted and never printed, `threads` for decoding and
  // compressing, a block cache of `cache_bytes`.
  void (*start)(int threads, int64_t cache_bytes);
  // Opens a local file read only as a raster; null when GDAL cannot.
  void* (*open)(const char* path, GdalRasterInfo* info);
  // Reads rows [r0, r0 + n) of band 1 as `type` into out, and of its mask
  // into `mask` when not null; 0 when read without an error.
  int (*read_rows)(void* raster, int32_t r0, int32_t n, int type, void* out, unsigned char* mask);
  void (*close)(void* raster);
  // Whether two spatial references (WKT) are the same.
  int (*same_reference)(const char* wkt_a, const char* wkt_b);
  // A tiled, DEFLATE-compressed GeoTIFF of one band of `type` (int32 or
  // float32) at `path`, with its no-data value, its geotransform (gt, or null)
  // and its spatial reference (WKT, or else the .prj file prj_path, or none);
  // null when it cannot be created.
  void* (*create)(const char* path, int32_t ncol, int32_t nrow, int type, double nodata, const double* gt,
                  const char* wkt, const char* prj_path);
  int (*write_rows)(void* tiff, int32_t r0, int32_t n, const void* cells);
  // Closes the GeoTIFF; 0 when it was written whole.
  int (*finish)(void* tiff);
};

}  // extern "C"

inline constexpr int gdal_api_version = 1;

// GDAL's calls, loaded on the first call; null when this build has no GDAL or
// the module cannot be loaded (`why` then says why).
const GdalApi* gdal_api(std::string* why = nullptr);

}  // namespace gridio
