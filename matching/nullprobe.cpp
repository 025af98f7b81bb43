#include "nullprobe.hpp"

#include <string>

#include "clock.hpp"
#include "fmtline.hpp"
#include "gridlist.hpp"
#include "gridwrite.hpp"
#include "readers.hpp"
#include "session.hpp"
#include "sysmem.hpp"
#include "textfield.hpp"

namespace matching {

using gridio::Line;
using gridio::Report;

namespace {

const char* const version_text = "1.0.06";
const char* const version_date = "03 Jan 2017";
const char* const default_init = "np_in.txt";
const std::string hyphens44(44, '-');

}  // namespace

const gridio::ReaderWording reader_wording{
    "*** Error opening input file in subroutine ssizgrd ***",
    "***Error opening input file in subroutine srdgrd***",
    "-23 in srdgrd()",
    "-130 in subroutine srdgrd",
    "Grid file exceeds array size in subroutine srdgrd",
    "Error in subroutine srdgrd",
    "Subroutine srdgrd reports",
    // The console and the log have always differed by a blank here, and users'
    // scripts match both as they stand.
    "Check imax value in grid_size.txt file           no-data values in input grid.",
    "Check imax value in grid_size.txt file          no-data values in input grid.",
    false,
};

namespace {

void log_clock(const Report& rep, const process::Stamp& now) {
  rep.logline(Line("Date ").text(process::date_text(now)));
  rep.logline(Line("Time ").text(process::time_text(now)));
}

}  // namespace

void start_up(Report& rep) {
  const process::Stamp now = process::local_now();
  // The banner's blanks, the two in "no-data  cells" among them, are as it has always stood.
  process::start_up(rep, log_name,
                    {Line(), Line("Starting Nullprobe"), Line("Version ").text(version_text).text(" ").text(version_date),
                     Line("Date ").text(process::date_text(now)), Line("Time ").text(process::time_text(now))},
                    {Line(), Line("   Nullprobe: A simple utility for"), Line("    checking ASCII grid data and"),
                     Line("      comparing the locations of"), Line("             no-data  cells"),
                     Line("       Version ").text(version_text).text(" ").text(version_date),
                     Line(std::string(41, '-')), Line()},
                    [](const Report& r) { output_handler(r, log_name); });
}

GridList initialization(const Report& rep) {
  // A typed name is used as typed, without its trailing blanks only.
  const std::string name(gridio::rtrim(process::init_file_name(default_init, rep)));
  GridList list{read_grid_list(name, rep), {}};
  list.folder = gridio::folder_part(list.grids[0]);
  rep.logline(Line("Path to elevation grid and output files"));
  rep.logline(Line(list.folder));
  rep.logline(Line("-- END INITIALIZATION DATA --"));
  rep.logline(Line());
  return list;
}

void size_reference(const GridList& list, Reference& ref, const Report& rep) {
  ref.name = list.grids[0];
  gridio::ssizgrd(ref.info, ref.name, reader_wording, rep);
  ref.grd = int64_t(ref.info.nrow) * ref.info.ncol;
  const uint64_t need = uint64_t(ref.grd) * 12 + (uint64_t(64) << 20);
  process::require_memory(need, ref.info.nrow, ref.info.ncol, rep);
  const std::size_t n = static_cast<std::size_t>(ref.grd);
  if (!ref.pf1.reset(n) || !ref.pf2.reset(n) || !ref.x1.reset(n))
    process::out_of_memory(need, process::available_memory(), ref.info.nrow, ref.info.ncol, rep);
}

void read_reference(Reference& ref, const Report& rep) {
  gridio::GridInfo& g = ref.info;
  gridio::srdgrd(ref.grd, g, {{}, ref.pf1.span(), {}}, ref.name, reader_wording, rep);
  rep.logline(Line("Reference grid,"));
  rep.logline(Line(ref.name));
  rep.logline(Line("contains ").i(g.imax).text(" data cells"));
  rep.logline(Line("contains ").i(g.ncol).text(" columns"));
  rep.logline(Line("contains ").i(g.nrow).text(" rows"));
  rep.logline(Line(hyphens44));
}

void compare_grid(const std::string& name, Reference& ref, Findings& found, const Report& rep) {
  const gridio::GridInfo& r = ref.info;
  // A tested grid whose header names no counts is taken at the reference grid's.
  gridio::GridInfo t;
  t.nrow = r.nrow;
  t.ncol = r.ncol;
  gridio::srdgrd(ref.grd, t, {{}, ref.pf2.span(), {}}, name, reader_wording, rep);
  rep.console(Line("Testing ").text(name));
  rep.logline(Line());
  rep.logline(Line("Results for grid,"));
  rep.logline(Line(name));
  const char* differs = "**** Does not match test grid! ****";
  rep.logline(Line("contains ").i(t.imax).text(" data cells"));
  if (t.imax != r.imax) rep.logline(Line(differs));
  rep.logline(Line("contains ").i(t.ncol).text(" columns"));
  if (t.ncol != r.ncol) rep.logline(Line(differs));
  rep.logline(Line("contains ").i(t.nrow).text(" rows"));
  if (t.nrow != r.nrow) rep.logline(Line(differs));
  if (t.ncol != r.ncol || t.nrow != r.nrow) {
    rep.both(Line("Grid shape or size mismatch, skipping comparison of nodata cells"));
    found.all_agree = false;
    return;
  }

  // Nodata cells are those equal to each grid's own no-data value as a 4-byte real.
  const float refnod = static_cast<float>(r.nodat);
  const float tnod = static_cast<float>(t.nodat);
  const float* pf1 = ref.pf1.data();
  const float* pf2 = ref.pf2.data();
  int32_t extra = 0, missing = 0;
  for (int64_t j = 0; j < ref.grd; ++j) {
    const bool ref_data = pf1[j] != refnod;
    const bool test_data = pf2[j] != tnod;
    if (ref_data == test_data) continue;
    const int32_t row = static_cast<int32_t>(j / r.ncol) + 1;
    const int32_t col = static_cast<int32_t>(j % r.ncol) + 1;
    rep.logline(Line("Cell mismatch found! Cell").i(static_cast<int32_t>(j + 1)));
    rep.logline(Line("at row, ").i(row).text("column, ").i(col));
    if (test_data) {
      rep.logline(Line("is a nodata cell in the reference grid"));
      rep.logline(Line("and a data cell in grid ").text(name));
      ++extra;
    } else {
      rep.logline(Line("is a data cell in the reference grid"));
      rep.logline(Line("and a nodata cell in grid ").text(name));
      ++missing;
    }
  }
  const int32_t total = extra + missing;
  rep.both(Line("Number of mismatches found: ").i(extra).text(" + ").i(missing).text(" = ").i(total));
  rep.logline(Line(hyphens44));

  if (extra > 0 && missing == 0) {
    // The corrected grid takes the reference grid's nodata cells and keeps the
    // tested grid's own values everywhere else.
    rep.console(Line("Saving corrected grid with matching no-data cells"));
    std::size_t k = 0;
    for (int64_t j = 0; j < ref.grd; ++j)
      if (pf1[j] != refnod) ref.x1[k++] = pf2[j];
    std::string cname = gridio::output_name(gridio::folder_part(name), "NP", gridio::base_part(name));
    rep.console(Line("Saving ").text(cname));
    gridio::ssvgrd(ref.x1.first(k), {ref.pf1.span(), r.nrow, r.ncol, refnod}, tnod, t.header, rep, cname,
                   gridio::whole_tolerance);
  }
  rep.console(Line(std::string(44, '-')));
  if (total > 0) found.all_agree = false;
}

void write_grid_size_if_agreed(const GridList& list, const Reference& ref, const Findings& found,
                               const Report& rep) {
  // The grid-size file vouches for grids that agree, so one grid skipped or
  // mismatched withholds it.
  if (found.all_agree) {
    const std::string sizename = gridio::output_name(list.folder, "NPgrid_size", ".txt");
    if (!gridio::write_grid_size(sizename, ref.info.imax, ref.info.nrow, ref.info.ncol, 1))
      output_handler(rep, sizename);
  }
}

int finish(const Report& rep) {
  rep.logline(Line("Nullprobe finished normally"));
  log_clock(rep, process::local_now());
  return gridio::status_ok;
}

}  // namespace matching
