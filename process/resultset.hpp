// A run's result files, described once: every file the run may write, whether
// it is a grid, the form it is written in, and the grid whose projection it
// takes. The checks made before any work (a name too long for its field, a
// result that would replace an input) and the stages that write the files take
// the names from the same description, so that no result can be written under a
// name that was not checked.
#pragma once

#include <string>
#include <vector>

#include "header.hpp"
#include "runend.hpp"

namespace process {

// How a result is written: as text, or (a grid, with --grids-as-geotiff) as
// GeoTIFF, which holds its projection inside.
enum class Form { text, geotiff };

struct ResultFile {
  int id = 0;         // the program's own key of the result
  std::string name;   // the whole name, folder included
  bool grid = false;  // a grid: it gets a projection file when its source has one
  Form form = Form::text;
  std::string projection;  // the grid whose projection it takes; empty: none

  // The projection file written beside a text grid whose source has a .prj
  // beside it or is a raster (which may hold a spatial reference); empty when
  // none is.
  std::string projection_file() const;
};

class ResultSet {
 public:
  void add(ResultFile r) { files_.push_back(std::move(r)); }

  // Whether the run writes result `id` (its condition held when the set was made).
  bool wanted(int id) const { return find(id) != nullptr; }
  // The result `id`; the run ends with an internal error when it is not wanted.
  const ResultFile& at(int id) const;
  const std::string& name(int id) const { return at(id).name; }

  // Every name the run may write: each result and its projection file.
  std::vector<std::string> names() const;
  const std::vector<ResultFile>& files() const { return files_; }

 private:
  const ResultFile* find(int id) const;
  std::vector<ResultFile> files_;
};

// Writes the projection file of a result grid, and ends the run through
// `open_failed` when it cannot be created, with the writing lines when it
// cannot be written. `source` is the grid read from r.projection: a raster
// gives its spatial reference in ESRI's form (as GDAL's ASCII writer writes
// it), an ASCII grid a copy of its .prj. Returns whether a file was written
// (a raster without a spatial reference gives none).
bool save_projection(const ResultFile& r, const gridio::GridInfo& source, const gridio::Report& rep,
                     void (*open_failed)(const gridio::Report&, const std::string&));

}  // namespace process
