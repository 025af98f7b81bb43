// Result grids as GeoTIFF, for --grids-as-geotiff: the cells the text writers
// would write, as 4-byte integers or reals in a tiled, DEFLATE-compressed
// GeoTIFF that holds its no-data value, its place (geotransform) and its
// spatial reference, so that GIS tools need no file beside it.
//
// A GeoTIFF is a result like the text files: GDAL writes it into a temporary
// of the run's result set (outfile.hpp), kept or removed with the others.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "gridwrite.hpp"
#include "header.hpp"
#include "outfile.hpp"
#include "runend.hpp"

namespace gridio {

// The grid a result is made from, which gives it its place and its spatial
// reference: a raster's geotransform and reference, or an ASCII grid's header
// (lower-left corner or centre and cell size, or the bounds) and the .prj
// beside the file `name`.
struct GridSource {
  const GridInfo& grid;
  const std::string& name;
};

enum class CellType { int32, float32 };

// Writes the GeoTIFF `name`: nrow x ncol cells of `type`, whose no-data value
// is `nodata`; fill(g0, n, out) puts the values of the n cells from grid index
// g0 (0-based, row after row) into out, an array of int32_t or float. Says
// whether it could not be created or not be written whole.
Fault write_geotiff(const std::string& name, CellType type, int32_t nrow, int32_t ncol, double nodata,
                    const GridSource& source, const std::function<void(int64_t, int64_t, void*)>& fill,
                    const Report& rep);

// The grid isvgrd writes, as an Int32 GeoTIFF: nodata cells hold the mask's
// no-data value truncated, the other cells the data-cell values in order.
// Fails as isvgrd does.
void isvgrd_geotiff(std::span<const int32_t> z3, const MaskGrid& mask, const GridSource& source, const Report& rep,
                    const std::string& outfil);
void isvgrd_geotiff(std::span<const uint8_t> z3, const MaskGrid& mask, const GridSource& source, const Report& rep,
                    const std::string& outfil);

// The grid ssvgrd writes, as a Float32 GeoTIFF whose nodata cells hold
// `nodata_out`. Fails as ssvgrd does.
void ssvgrd_geotiff(std::span<const float> z3, const MaskGrid& mask, float nodata_out, const GridSource& source,
                    const Report& rep, const std::string& outfil);

}  // namespace gridio
