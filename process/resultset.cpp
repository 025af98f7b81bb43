/*
 * Answers which files a run may write and writes the projection file that belongs to a result
 * grid. The name checks and save_projection both go through projection_file, so they agree on the
 * name and on when there is one.
 */
#include "resultset.hpp"

#include "gridwrite.hpp"
#include "outfile.hpp"
#include "raster.hpp"
#include "rastersniff.hpp"

namespace process {

std::string ResultFile::projection_file() const {
  if (!grid || form != Form::text || projection.empty()) return {};
  // Only the source's name and the files beside it are consulted, because this is asked before the
  // source has been read.
  if (!gridio::has_projection(projection) && !gridio::taken_for_raster(projection)) return {};
  return gridio::projection_name(name);
}

const ResultFile* ResultSet::find(int id) const {
  for (const ResultFile& r : files_)
    if (r.id == id) return &r;
  return nullptr;
}

const ResultFile& ResultSet::at(int id) const {
  if (const ResultFile* r = find(id)) return *r;
  gridio::end_run(false, "Internal error: a result that was not described");
}

std::vector<std::string> ResultSet::names() const {
  std::vector<std::string> n;
  for (const ResultFile& r : files_) {
    n.push_back(r.name);
    if (std::string p = r.projection_file(); !p.empty()) n.push_back(p);
  }
  return n;
}

bool save_projection(const ResultFile& r, const gridio::GridInfo& source, const gridio::Report& rep,
                     void (*open_failed)(const gridio::Report&, const std::string&)) {
  const std::string prj = r.projection_file();
  if (prj.empty()) return false;
  if (source.raster) {
    const std::string text = gridio::raster_prj_text(source);
    // The raster turned out to hold no spatial reference. names() may thus list a projection file
    // that is never written.
    if (text.empty()) return false;
    gridio::result_failed(rep, prj, gridio::write_small_file(prj, text), open_failed);
    return true;
  }
  if (!gridio::has_projection(r.projection)) return false;
  gridio::result_failed(rep, prj, gridio::copy_file(gridio::projection_name(r.projection), prj), open_failed);
  return true;
}

}  // namespace process
