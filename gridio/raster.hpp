// Rasters as modellers have them, read with GDAL by the same readers that read
// ASCII grids: GeoTIFF (COG and BigTIFF too), ERDAS Imagine .img, ENVI and EHdr
// .bil, SAGA .sdat, netCDF, and a VRT of local files.
//
// Each reader of readers.hpp offers its file here first. A file taken for a
// raster (rastersniff.hpp) is opened with GDAL, read only, once: the sizing
// scan and the reader of the same grid share the open dataset, as they share
// an ASCII grid's descriptor. A file GDAL cannot open goes to the ASCII
// reader, which reports it as it always has; GDAL itself prints nothing.
//
// A raster reads as the grid that `gdal_translate -of AAIGrid` would export:
// the header ncols, nrows, xllcorner = GT[0], yllcorner = GT[3] + nrows x GT[5],
// cellsize = GT[1] (GT the geotransform) and NODATA_value, in that order; band
// 1 of a raster of several; values as 4-byte reals, a band's scale and offset
// applied. No-data cells are those equal to the band's no-data value, the NaN
// cells and the cells its mask (an internal mask, an alpha band) marks invalid;
// without a finite no-data value the grid's is -9999 and a data cell of -9999
// is refused.
//
// Nothing leaves the machine: GDAL is handed only local regular files, under
// no name of its virtual file systems (/vsi...) and, for a relative name, with
// "./" before it, so that no driver reads it as a form of its own (NETCDF:x:z,
// vrt://x). What such a file names in turn (a VRT's sources) meets the guards
// of gdalmodule.cpp: local drivers only, no network file system, no URL.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gdalapi.hpp"
#include "header.hpp"
#include "readers.hpp"
#include "runend.hpp"

namespace gridio {

// What a raster tells besides its cells, and the open raster until its cells
// are read.
class RasterSource {
 public:
  RasterSource() = default;
  RasterSource(const RasterSource&) = delete;
  RasterSource& operator=(const RasterSource&) = delete;
  ~RasterSource();

  std::string name;  // the file as the run names it
  int32_t nrow = 0, ncol = 0;
  int bands = 0;
  double gt[6] = {};     // GDAL's geotransform: west edge, cell width, 0, north edge, 0, -cell height
  std::string wkt;       // the spatial reference (WKT 2); empty: none
  std::string esri_wkt;  // the same as GDAL's ASCII writer puts it in a .prj; empty: none

  // The open raster (gdalapi.hpp; null once the cells are read) and how its
  // band 1 reads.
  void* handle = nullptr;
  bool own_nodata = false;  // the band has a finite no-data value
  double band_nodata = 0;   // that value
  bool scaled = false;      // a scale or an offset to apply
  double scale = 1, offset = 0;
  bool masked = false;      // a mask besides the no-data value
  bool real = false;        // a band of reals (or complex numbers)
  bool concurrent = false;  // its rows may be read by several threads at once
  int block_rows = 1;

  // The cells as the sizing scan read them, settled (every no-data cell the
  // grid's no-data value), in memory of their own that the grid reader moves
  // into its work array: the raster is decoded once. Null when there are none.
  float* sized = nullptr;
  std::size_t sized_bytes = 0;  // the size of that memory

  void close();
};

// The readers' raster side, called by the readers of readers.cpp. A file
// taken for a raster that GDAL opens is held open in GridFile::raster in the
// stead of the ASCII reader's descriptor, and its facts in GridInfo::raster.
//
// Sizing: false when `name` is not read as a raster (not taken for one, or
// GDAL cannot open it) and the ASCII scan goes on; otherwise the counts, cell
// size, no-data value and data cells as the ASCII scan reports them, the
// raster staying open in f for the grid reader. A raster refused ends the run
// with the sizing scan's stop message.
bool raster_ssizgrd(GridFile& f, GridInfo& g, const std::string& name, const ReaderWording& say, const Report& rep);
// Opening for the grid reader: the same without the scan (refusals end with
// `stop`).
bool raster_open(GridFile& f, const std::string& name, const char* stop, const Report& rep);
// The header of the raster open in f, as its ASCII export would have it.
void raster_header(const GridFile& f, GridInfo& g);
// The grid reader on the raster open in f: every value into a.pf1, read by
// blocks straight into it, the data cells numbered as the ASCII reader numbers
// them; then the raster is closed.
void raster_srdgrd(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say,
                   const Report& rep);
// The direction reader, called first: false when the file is not read as a
// raster. The codes into dir: an integer band gives them as they are; a real
// band must hold whole numbers; no-data cells take the no-data value as their
// code. A raster of another size than g's counts on entry is not read: its
// counts are given back for the caller to refuse.
bool raster_rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, const std::string& name, const Report& rep);

// Grids that belong together, both read from rasters, lie on one another: the
// same counts, every corner within a tenth of a cell, and the same spatial
// reference where both have one. Grids not both from rasters always do.
enum class Together { yes, size, placement, reference };
Together lie_together(const GridInfo& a, const GridInfo& b);

// Drainsort: ends the run, naming both files, when the elevation and direction
// rasters do not lie on one another.
void require_together(const std::string& dem, const GridInfo& g, const std::string& dir, const GridInfo& dg,
                      const Report& rep);

// Nullprobe: whether a tested grid lies on the reference grid; when it does
// not (in placement or spatial reference: the caller reports the counts), the
// log says why.
bool lies_on_reference(const GridInfo& reference, const GridInfo& tested, const Report& rep);

// The .prj text of a grid read from a raster with a spatial reference, as
// GDAL's ASCII writer gives it; empty for any other grid.
std::string raster_prj_text(const GridInfo& g);

// GDAL's calls (gdalapi.hpp), started once with the guards above, the
// formatting threads for its tiles and a small block cache; null when they
// cannot be had (`why` says why).
const GdalApi* started_gdal(std::string* why = nullptr);

// The memory GDAL and the raster readers and writers may hold at once: the
// block cache and the buffers of a block of rows. 0 in a build without GDAL.
uint64_t raster_memory();

}  // namespace gridio
