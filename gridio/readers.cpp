#include "readers.hpp"

#include <cmath>

#include "fmtline.hpp"
#include "progress.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace gridio {

namespace {

Line arrow_at(const std::string& name, int line) { return arrow(name).i(line); }
Line rows_columns(int32_t nrow, int32_t ncol) { return Line("Rows, Columns").i(nrow).i(ncol); }

const char* const sizing_stop = "- Error in ssizgrd()";

// How a reader ends when its file cannot be read as a grid: the lines of its read
// error, and the stop message after the wait for RETURN. The grid readers name
// the file and the line in one line; the direction reader the line, then the
// file.
struct ReadEnding {
  const std::string& name;
  const Report& rep;
  const char* stop;
  bool direction = false;

  [[noreturn]] void read_error(int line, bool header_ended = false) const {
    if (direction) {
      if (header_ended) {
        report_lines(rep, {Line("Error reading direction grid file, line: ").i(line), arrow(name),
                           "File ends within the six header lines"});
      } else {
        report_lines(rep, {Line("Error reading direction grid file, line: ").i(line), arrow(name)});
      }
    } else if (header_ended) {
      report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line), "File ends within the six header lines"});
    } else {
      report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line)});
    }
    end_run(true, stop);
  }

  // A file that can be read but is no sound grid: its own lines, the same end.
  [[noreturn]] void refuse(std::initializer_list<Line> lines) const {
    report_lines(rep, lines);
    end_run(true, stop);
  }
};

// Reads the six header lines and judges them, then interprets them into g.
// Refused, with the reader's read-error ending: a header line that cannot be
// read; a keyword that is a number (a header of fewer than six lines); GDAL's dx
// and dy; a no-data value that is not a finite number, which would make every
// cell a data cell.
HeaderValues read_grid_header(Scanner& in, GridInfo& g, const ReadEnding& end) {
  int line = 0;
  switch (read_header(in, g.header, line)) {
    case HeaderRead::ok: break;
    case HeaderRead::bad: end.read_error(line);
    case HeaderRead::ended: end.read_error(line, true);
    case HeaderRead::number_keyword:
      end.refuse({Line("Error in grid header: no keyword on line").i(line), arrow(end.name),
                  "A grid header has six lines, each a keyword and its value"});
  }
  for (const std::string& key : g.header.key) {
    const LineKind k = line_kind(key);
    if (k == LineKind::dx || k == LineKind::dy) {
      end.refuse({"Error in grid header: dx and dy instead of cellsize", arrow(end.name),
                  "Cells nearly square: write the grid with gdal_translate -co FORCE_CELLSIZE=YES",
                  "Cells not square: write it with the header north:, south:, east:, west:, rows:, cols:"});
    }
  }
  const HeaderValues hv = interpret_header(g, end.rep);
  if (!std::isfinite(g.nodat)) {
    end.refuse({"Error in grid header: no-data value that is not a finite number", arrow(end.name),
                "Write the grid with a numeric no-data value (terra: NAflag=-9999)"});
  }
  return hv;
}

// A file that ends before its last row is an interrupted copy, not a smaller grid.
[[noreturn]] void ends_early(const ReadEnding& end, int32_t nrow, int64_t rows_read) {
  end.refuse({"Grid file ends before its last row", arrow(end.name),
              Line("Rows in the header, rows read").i(nrow).i(static_cast<int32_t>(rows_read))});
}

// Opens the grid or ends the run: a folder, a device or a pipe with "Not a
// regular file", a file that cannot be opened with the reader's own lines.
void open_or_end(Scanner& in, const std::string& name, const Report& rep, std::initializer_list<Line> cannot,
                 const char* stop) {
  switch (in.open_file(name)) {
    case Scanner::Opened::ok: return;
    case Scanner::Opened::not_regular: report_lines(rep, {"Not a regular file", arrow(name)}); break;
    case Scanner::Opened::failed: report_lines(rep, cannot); break;
  }
  end_run(true, stop);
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
  open_or_end(in, name, rep, {say.open, arrow(name), "Check file name and location"}, say.open_stop);
  ProgressStage shown(rep.progress, "Reading " + name, static_cast<int64_t>(in.size()));
  const ReadEnding end{name, rep, say.read_stop};
  read_grid_header(in, g, end);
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
  int32_t ctr = 0;
  for (int64_t r = 1; r <= nrow; ++r) {
    const int64_t base = (r - 1) * ncol;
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
    auto res = in.row<float>(ncol, put, nodf);
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed()))
      end.read_error(static_cast<int>(r + 6));
    if (res == Scanner::Row::ended) ends_early(end, nrow, r - 1);
    shown.set(static_cast<int64_t>(in.position()));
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
  g.imax = ctr;
}

}  // namespace

void ssizgrd(GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep) {
  infil = left_aligned(infil);
  Scanner in;
  open_or_end(in, infil, rep, {say.size_open, arrow(infil), "Check file name and location"}, sizing_stop);
  ProgressStage shown(rep.progress, "Sizing " + infil, static_cast<int64_t>(in.size()));
  const ReadEnding end{infil, rep, sizing_stop};
  const HeaderValues hv = read_grid_header(in, g, end);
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
    auto res = in.row<float>(g.ncol, [&](int64_t, float v) { n += v != nodf; }, nodf);
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed()))
      end.read_error(static_cast<int>(r + 6));
    if (res == Scanner::Row::ended) ends_early(end, g.nrow, r - 1);
    shown.set(static_cast<int64_t>(in.position()));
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

void read_whole_grid(GridInfo& g, const std::string& infil, const ReaderWording& say, const Report& rep,
                     const std::function<std::span<float>(const GridInfo&)>& allocate) {
  Scanner in;
  open_or_end(in, infil, rep, {say.open, arrow(infil), "Check file name and location"}, say.open_stop);
  ProgressStage shown(rep.progress, "Reading " + infil, static_cast<int64_t>(in.size()));
  const ReadEnding end{infil, rep, say.read_stop};
  const HeaderValues hv = read_grid_header(in, g, end);
  const int32_t nrow = g.nrow, ncol = g.ncol;
  check_counts(nrow, ncol, infil, rep, say.stop);
  if (hv.count_too_large || int64_t(nrow) * ncol > 2147483647) {
    report_lines(rep, {"Error in grid header: more than 2147483647 cells", arrow(infil), rows_columns(nrow, ncol)});
    end_run(true, say.stop);
  }
  const std::span<float> pf1 = allocate(g);

  // A cell whose value is exactly the no-data value, taken as a 4-byte real, is a
  // nodata cell; every other value is data.
  const float nodf = static_cast<float>(g.nodat);
  int32_t ctr = 0;
  for (int64_t r = 1; r <= nrow; ++r) {
    float* row = pf1.data() + (r - 1) * ncol;
    int32_t data = 0;
    int64_t not_finite = -1;
    auto res = in.row<float>(
        ncol,
        [&](int64_t k, float v) {
          row[k] = v;
          if (v != nodf) {
            ++data;
            if (say.finite_only && not_finite < 0 && !std::isfinite(v)) not_finite = k;
          }
        },
        nodf);
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed()))
      end.read_error(static_cast<int>(r + 6));
    if (res == Scanner::Row::ended) ends_early(end, nrow, r - 1);
    shown.set(static_cast<int64_t>(in.position()));
    if (not_finite >= 0) {
      report_lines(rep, {"Elevation grid holds a value that is not a finite number", arrow(infil),
                         Line("Row, Column").i(static_cast<int32_t>(r)).i(static_cast<int32_t>(not_finite + 1))});
      end_run(true, say.stop);
    }
    ctr += data;
  }
  g.imax = ctr;
}

void rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, std::string& direc, const Report& rep) {
  direc = left_aligned(direc);
  Scanner in;
  open_or_end(in, direc, rep, {Line("Error opening file < ").text(direc).text(" >"), "Check file name and location"},
              "");
  ProgressStage shown(rep.progress, "Reading " + direc, static_cast<int64_t>(in.size()));
  const ReadEnding end{direc, rep, "", true};
  read_grid_header(in, g, end);
  const int32_t nrow = g.nrow, ncol = g.ncol;
  check_counts(nrow, ncol, direc, rep, "");
  if (int64_t(ncol) * nrow > grd) {
    report_lines(rep, {"Grid file exceeds array size", arrow(direc), "Check intialization file row and column values."});
    end_run(true);
  }
  // A null cell `*`, and the no-data value however it is written, hold the
  // no-data code.
  const int32_t null = trunc_to_int(g.nodat);
  for (int64_t r = 1; r <= nrow; ++r) {
    int32_t* row = dir.data() + (r - 1) * ncol;
    auto res = in.row<int32_t>(ncol, [row](int64_t k, int32_t v) { row[k] = v; }, null, g.nodat);
    if (res != Scanner::Row::done) end.read_error(static_cast<int>(r + 6));
    shown.set(static_cast<int64_t>(in.position()));
  }
}

}  // namespace gridio
