// Telling a raster file from an ASCII grid by its first bytes, before either
// reader opens it.
//
// An ASCII grid begins with a header keyword (after blanks, line ends or a
// UTF-8 byte-order mark): ncols, NROWS, north:, xllcorner, ... in any case. A
// file that begins otherwise is offered to GDAL first (raster.hpp); what GDAL
// cannot open goes to the ASCII reader as before. Needs no GDAL: a build
// without it still tells a raster's signature, to say that it reads ASCII
// grids only.
#pragma once

#include <string>

namespace gridio {

// Whether this build reads rasters and writes GeoTIFF (built with GDAL).
bool rasters_supported();

// Whether the file's first text is a header keyword the ASCII readers know.
bool starts_as_ascii_grid(const std::string& name);

// Whether the file begins with the signature of a raster format: TIFF or
// BigTIFF (either byte order), ERDAS Imagine, netCDF (classic, 64-bit offsets,
// CDF-5) or HDF5 (netCDF-4).
bool has_raster_signature(const std::string& name);

// Whether the readers take the file for a raster: a regular file, not named
// under GDAL's virtual file systems (/vsi...), whose first text is no ASCII
// header keyword. Names of the results beside it follow from this, before the
// file is opened.
bool taken_for_raster(const std::string& name);

// The base name of a result grid written beside `grid`: its own base name, but
// with its extension replaced (or one added) by ".tif" for a GeoTIFF result and
// by ".asc" for a text result beside a raster, since text under a raster's
// name would mislead.
std::string result_base(const std::string& grid, bool geotiff);

}  // namespace gridio
