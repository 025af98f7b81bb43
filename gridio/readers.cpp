#include "readers.hpp"

#include <cmath>

#include "fmtline.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace gridio {

namespace {

Line arrow_at(const std::string& name, int line) { return arrow(name).i(line); }
Line rows_columns(int32_t nrow, int32_t ncol) { return Line("Rows, Columns").i(nrow).i(ncol); }

const char* const sizing_stop = "- Error in ssizgrd()";

// The read error of the sizing scan and the grid readers: the line that cannot
// be read, by its number.
[[noreturn]] void grid_read_error(const Report& rep, const std::string& name, int line, bool in_header_end,
                                  const char* stop) {
  if (in_header_end) {
    report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line), "File ends within the six header lines"});
  } else {
    report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line)});
  }
  end_run(true, stop);
}

// The direction reader's read error, which names the line only.
[[noreturn]] void direction_read_error(const Report& rep, const std::string& name, int line, bool in_header_end) {
  if (in_header_end) {
    report_lines(rep, {Line("Error reading direction grid file, line: ").i(line), arrow(name),
                       "File ends within the six header lines"});
  } else {
    report_lines(rep, {Line("Error reading direction grid file, line: ").i(line)});
  }
  end_run(true);
}

// Reads the six header lines; a line that cannot be read goes to `failed`
// (its number, and whether the file ended there), which ends the run.
template <class Failed>
void read_header_or(Scanner& in, Header& h, Failed&& failed) {
  int line = 0;
  const HeaderRead r = read_header(in, h, line);
  if (r != HeaderRead::ok) failed(line, r == HeaderRead::ended);
}

// The row and column counts must size arrays: at least one of each.
void check_counts(int32_t nrow, int32_t ncol, const std::string& name, const Report& rep, const std::string& stop) {
  if (nrow < 1 || ncol < 1) {
    report_lines(rep, {"Error in grid header: row or column count below 1", arrow(name), rows_columns(nrow, ncol)});
    end_run(true, stop);
  }
}

// The grid reader family: srdgrd1 with cell numbers, srdgrd without.
void read_grid(int64_t grd, GridInfo& g, const GridArrays& a, const std::string& name, const ReaderWording& say,
               const Report& rep) {
  Scanner in;
  if (!in.open(name)) {
    report_lines(rep, {say.open, arrow(name), "Check file name and location"});
    end_run(true, say.open_stop);
  }
  read_header_or(in, g.header, [&](int line, bool ended) { grid_read_error(rep, name, line, ended, say.read_stop); });
  interpret_header(g, KeySet::extended, rep);
  const int32_t nrow = g.nrow, ncol = g.ncol;
  check_counts(nrow, ncol, name, rep, say.stop);
  if (int64_t(ncol) * nrow > grd) {
    // "intialization" as users' scripts have always matched it.
    report_lines(rep, {say.oversize, arrow(name), "Check intialization file row and column values."});
    end_run(true);
  }

  // A cell whose value is exactly the no-data value, taken as a 4-byte real, is a
  // nodata cell; every other value, one that is not a number included, is data.
  const float nodf = static_cast<float>(g.nodat);
  const bool numbered = !a.cel.empty();
  const bool keep = !a.pf.empty();
  const int64_t capacity = keep ? static_cast<int64_t>(a.pf.size()) : grd;
  const int64_t cells = int64_t(ncol) * nrow;
  int32_t ctr = 0;
  int64_t r = 1;
  for (; r <= nrow; ++r) {
    const int64_t base = (r - 1) * ncol;
    const int32_t ctr0 = ctr;
    bool overflow = false;
    int64_t not_finite = -1;
    auto put = [&](int64_t k, float v) {
      const int64_t at = base + k;
      a.pf1[at] = v;
      if (v != nodf) {
        if (ctr >= capacity) {
          overflow = true;
          return;
        }
        ++ctr;
        if (keep) a.pf[ctr - 1] = v;
        if (numbered) a.cel[at] = ctr;
        if (say.finite_only && not_finite < 0 && !std::isfinite(v)) not_finite = k;
      } else if (numbered) {
        a.cel[at] = 0;
      }
    };
    auto res = in.row<float>(ncol, put);
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed()))
      grid_read_error(rep, name, static_cast<int>(r + 6), false, say.read_stop);
    if (res == Scanner::Row::ended) {  // the file ends here: this row is dropped
      ctr = ctr0;
      break;
    }
    if (overflow) {
      const std::string sized = "Number of data cells exceeds array size";
      if (say.overflow_head) rep.console(Line(say.overflow_head));
      console_lines(rep, {sized, arrow(name), say.overflow_check_console});
      if (say.overflow_head) rep.logline(Line(say.overflow_head));
      rep.logline(Line(sized));
      rep.logline(arrow(name));
      rep.logline(Line(say.overflow_check_log));
      end_run(true, say.stop);
    }
    if (not_finite >= 0) {
      report_lines(rep, {"Elevation grid holds a value that is not a finite number", arrow(name),
                         Line("Row, Column").i(static_cast<int32_t>(r)).i(static_cast<int32_t>(not_finite + 1))});
      end_run(true, say.stop);
    }
  }
  // Rows the file does not hold are nodata cells, not zeros that would count as data.
  for (int64_t at = (r - 1) * ncol; at < cells; ++at) {
    a.pf1[at] = nodf;
    if (numbered) a.cel[at] = 0;
  }
  g.imax = ctr;
}

}  // namespace

void ssizgrd(GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep) {
  infil = left_aligned(infil);
  Scanner in;
  if (!in.open(infil)) {
    report_lines(rep, {say.size_open, arrow(infil), "Check file name and location"});
    end_run(true, sizing_stop);
  }
  read_header_or(in, g.header, [&](int line, bool ended) { grid_read_error(rep, infil, line, ended, sizing_stop); });
  const HeaderValues hv = interpret_header(g, KeySet::basic, rep);
  if (!hv.have_nrow || !hv.have_ncol) {
    report_lines(rep, {"Error in grid header: row or column count missing", arrow(infil),
                       "Check header keywords ncols and nrows (or rows: and cols:)"});
    end_run(true, sizing_stop);
  }
  check_counts(g.nrow, g.ncol, infil, rep, sizing_stop);
  if (hv.count_too_large || int64_t(g.nrow) * g.ncol > 2147483647) {
    report_lines(rep, {"Error in grid header: more than 2147483647 cells", arrow(infil), rows_columns(g.nrow, g.ncol)});
    end_run(true, sizing_stop);
  }

  const float nodf = static_cast<float>(g.nodat);
  int32_t data = 0;
  int32_t total = 0;
  for (int64_t r = 1; r <= g.nrow; ++r) {
    int32_t n = 0;
    auto res = in.row<float>(g.ncol, [&](int64_t, float v) { n += v != nodf; });
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed()))
      grid_read_error(rep, infil, static_cast<int>(r + 6), false, sizing_stop);
    if (res == Scanner::Row::ended) break;
    data += n;
    total += g.ncol;
  }
  g.imax = data;
  in.close();
  rep.console(Line().i(g.imax).text(" = number of data cells"));
  rep.console(Line().i(total).text(" = total number of cells"));
}

void srdgrd1(int64_t grd, GridInfo& g, const GridArrays& a, std::string& infil, const ReaderWording& say,
             const Report& rep) {
  infil = left_aligned(infil);
  read_grid(grd, g, a, infil, say, rep);
}

void srdgrd(int64_t grd, GridInfo& g, const GridArrays& a, const std::string& infil, const ReaderWording& say,
            const Report& rep) {
  read_grid(grd, g, a, std::string(rtrim(infil)), say, rep);
}

void rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, std::string& direc, const Report& rep) {
  direc = left_aligned(direc);
  Scanner in;
  if (!in.open(direc)) {
    report_lines(rep, {Line("Error opening file < ").text(direc).text(" >"), "Check file name and location"});
    end_run(true);
  }
  read_header_or(in, g.header, [&](int line, bool ended) { direction_read_error(rep, direc, line, ended); });
  interpret_header(g, KeySet::basic, rep);
  const int32_t nrow = g.nrow, ncol = g.ncol;
  check_counts(nrow, ncol, direc, rep, "");
  if (int64_t(ncol) * nrow > grd) {
    report_lines(rep, {"Grid file exceeds array size", arrow(direc), "Check intialization file row and column values."});
    end_run(true);
  }
  for (int64_t r = 1; r <= nrow; ++r) {
    int32_t* row = dir.data() + (r - 1) * ncol;
    auto res = in.row<int32_t>(ncol, [row](int64_t k, int32_t v) { row[k] = v; });
    if (res != Scanner::Row::done) direction_read_error(rep, direc, static_cast<int>(r + 6), false);
  }
}

}  // namespace gridio
