#include "rastersniff.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "header.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace gridio {

namespace {

// The first bytes of the file; empty when it cannot be read.
std::string first_bytes(const std::string& name, std::size_t n) {
  std::string b;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return b;
  b.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, b.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  b.resize(got);
  return b;
}

bool keyword_text(std::string_view t) {
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  std::size_t p = 0;
  while (p < t.size() && std::strchr(" \t\r\n\f\v", t[p])) ++p;
  std::size_t q = p;
  while (q < t.size() && !std::strchr(" \t\r\n\f\v,", t[q])) ++q;
  std::string key(t.substr(p, q - p));
  if (key.empty() || key.size() > 14) return false;
  if (line_kind(key) != LineKind::other) return true;
  // The corner lines, which the readers keep as they are.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key == "xllcorner" || key == "yllcorner" || key == "xllcenter" || key == "yllcenter";
}

}  // namespace

bool rasters_supported() { return TERRAIN_WITH_GDAL != 0; }

bool starts_as_ascii_grid(const std::string& name) { return keyword_text(first_bytes(name, 256)); }

bool has_raster_signature(const std::string& name) {
  const std::string b = first_bytes(name, 2048 + 8);
  auto at = [&](std::size_t off, std::string_view sig) {
    return b.size() >= off + sig.size() && std::string_view(b).substr(off, sig.size()) == sig;
  };
  using namespace std::string_view_literals;
  if (at(0, "II*\0"sv) || at(0, "MM\0*"sv) || at(0, "II+\0"sv) || at(0, "MM\0+"sv)) return true;  // TIFF, BigTIFF
  if (at(0, "EHFA_HEADER_TAG"sv)) return true;                                                    // ERDAS Imagine
  if (at(0, "CDF\x01"sv) || at(0, "CDF\x02"sv) || at(0, "CDF\x05"sv)) return true;                // netCDF
  // HDF5 (netCDF-4): at the start, or after a user block of 512, 1024, 2048 bytes.
  for (std::size_t off : {0, 512, 1024, 2048})
    if (at(off, "\x89HDF\r\n\x1a\n"sv)) return true;
  return false;
}

bool taken_for_raster(const std::string& name) {
  // A build without GDAL reads every file as an ASCII grid, as it always has.
  if (!rasters_supported() || name.rfind("/vsi", 0) == 0 || !is_regular_file(name)) return false;
  return !starts_as_ascii_grid(name);
}

std::string result_base(const std::string& grid, bool geotiff) {
  const std::string base = base_part(grid);
  if (!geotiff && !taken_for_raster(grid)) return base;
  const std::size_t dot = base.rfind('.');
  return base.substr(0, dot == std::string::npos || dot == 0 ? base.size() : dot) + (geotiff ? ".tif" : ".asc");
}

}  // namespace gridio
