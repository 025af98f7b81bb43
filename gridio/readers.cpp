#include "readers.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "fmtline.hpp"
#include "openinput.hpp"
#include "progress.hpp"
#include "raster.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace gridio {

void too_many_data_cells(const std::string& name, const ReaderWording& say, const Report& rep) {
  const std::string sized = "Number of data cells exceeds array size";
  if (say.overflow_head) rep.console(Line(say.overflow_head));
  console_lines(rep, {sized, arrow(name), say.overflow_check_console});
  if (say.overflow_head) rep.logline(Line(say.overflow_head));
  rep.logline(Line(sized));
  rep.logline(arrow(name));
  rep.logline(Line(say.overflow_check_log));
  end_run(true, say.stop);
}

namespace {

Line arrow_at(const std::string& name, int line) { return arrow(name).i(line); }
Line rows_columns(int32_t nrow, int32_t ncol) { return Line("Rows, Columns").i(nrow).i(ncol); }

// A cell refused for not being a number: GDAL writes nan or -nan for the
// no-data cells of a float raster given no no-data value of its own.
const char* const nan_hint =
    "Cells that are not a number: give them a no-data value first (gdalwarp -dstnodata -9999), or name the raster "
    "itself";

// A NaN's spelling: an optional sign, then "nan" in any case, then anything.
bool nan_spelling(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  return t.size() >= 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'n';
}

// A failure's lines, all to the console, then the same to the log.
void report_all(const Report& rep, const std::vector<Line>& lines) {
  for (const Line& l : lines) rep.console(l);
  for (const Line& l : lines) rep.logline(l);
}

// How a reader ends when its file cannot be read as a grid: the lines of its read
// error, and the stop message after the wait for RETURN. The grid readers name
// the file and the line in one line; the direction reader the line, then the
// file.
struct ReadEnding {
  const std::string& name;
  const Report& rep;
  const char* stop;
  bool direction = false;

  std::vector<Line> read_error_lines(int line) const {
    if (direction) return {Line("Error reading direction grid file, line: ").i(line), arrow(name)};
    return {Line("Error reading grid file, line "), arrow_at(name, line)};
  }

  [[noreturn]] void read_error(int line, bool header_ended = false) const {
    std::vector<Line> lines = read_error_lines(line);
    if (header_ended) lines.emplace_back("File ends within the six header lines");
    report_all(rep, lines);
    end_run(true, stop);
  }

  // A file that can be read but is no sound grid: its own lines, the same end.
  [[noreturn]] void refuse(std::initializer_list<Line> lines) const {
    report_lines(rep, lines);
    end_run(true, stop);
  }

  // Data row r did not come whole (Scanner::row gave `res`).
  [[noreturn]] void row_failed(Scanner::Row res, int64_t r, int32_t nrow, int32_t ncol, Scanner& in) const {
    const int line = static_cast<int>(r + 6);
    if (in.failed()) read_error(line);
    switch (res) {
      case Scanner::Row::bad: {
        // A value that cannot be read: where it stands, and what it is.
        std::vector<Line> lines = read_error_lines(line);
        lines.push_back(Line("Row, column").i(static_cast<int32_t>(r)).i(static_cast<int32_t>(in.bad_column())));
        lines.push_back(Line("Text read: ").text(in.bad_text()));
        if (nan_spelling(in.bad_text())) lines.emplace_back(nan_hint);
        report_all(rep, lines);
        end_run(true, stop);
      }
      case Scanner::Row::extra: {
        // SAGA's -DECSEP=1 writes 10,0000: the comma splits every value in two,
        // so each line holds twice the values of a row.
        std::vector<Line> lines{"Grid file holds more values than its header says", arrow(name),
                                Line("Row, columns in the header").i(static_cast<int32_t>(r)).i(ncol)};
        if (in.decimal_comma_on_line(in.extra_at()))
          lines.emplace_back("Values with a decimal comma? Write the grid with a decimal point");
        report_all(rep, lines);
        end_run(true, stop);
      }
      case Scanner::Row::ended:
      case Scanner::Row::done: break;
    }
    if (direction) read_error(line);
    // A file that ends before its last row is an interrupted copy, not a smaller grid.
    refuse({"Grid file ends before its last row", arrow(name),
            Line("Rows in the header, rows read").i(nrow).i(static_cast<int32_t>(r - 1))});
  }
};

// Reads the six header lines and judges them, then interprets them into g.
// Refused, with the reader's read-error ending: a header line that cannot be
// read; a keyword that is a number (a header of fewer than six lines); GDAL's dx
// and dy without a cell size; a no-data value that is not a finite number,
// which would make every cell a data cell.
HeaderValues judge_header(Scanner& in, GridInfo& g, const ReadEnding& end) {
  int line = 0;
  switch (read_header(in, g.header, line)) {
    case HeaderRead::ok: break;
    case HeaderRead::bad: end.read_error(line);
    case HeaderRead::ended: end.read_error(line, true);
    case HeaderRead::number_keyword:
      if (line == 6) {  // GDAL leaves out the no-data line of a raster that has no no-data value
        end.refuse({Line("Error in grid header: no keyword on line").i(line), arrow(end.name),
                    "A grid header has six lines, each a keyword and its value",
                    "GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999), or name the raster "
                    "itself"});
      }
      end.refuse({Line("Error in grid header: no keyword on line").i(line), arrow(end.name),
                  "A grid header has six lines, each a keyword and its value"});
  }
  // With a cellsize line, GDAL's dx or dy beside it is ignored.
  bool cellsize = false, spacings = false;
  for (const std::string& key : g.header.key) {
    const LineKind k = line_kind(key);
    cellsize |= k == LineKind::celsiz;
    spacings |= k == LineKind::dx || k == LineKind::dy;
  }
  if (spacings && !cellsize) {
    end.refuse({"Error in grid header: dx and dy instead of cellsize", arrow(end.name),
                "Cells nearly square: write the grid with gdal_translate -co FORCE_CELLSIZE=YES",
                "Cells not square: write it with the header north:, south:, east:, west:, rows:, cols:"});
  }
  const HeaderValues hv = interpret_header(g, end.rep);
  if (!std::isfinite(g.nodat)) {
    end.refuse({"Error in grid header: no-data value that is not a finite number", arrow(end.name),
                "Write the grid with a numeric no-data value (terra: NAflag=-9999)"});
  }
  return hv;
}

// The row and column counts must size arrays: at least one of each.
void check_counts(int32_t nrow, int32_t ncol, const std::string& name, const Report& rep, const std::string& stop) {
  if (nrow < 1 || ncol < 1) {
    report_lines(rep, {"Error in grid header: row or column count below 1", arrow(name), rows_columns(nrow, ncol)});
    end_run(true, stop);
  }
}

// The header judged for sizing: the counts named, at least 1 each, and a grid
// that 32-bit cell numbers can count.
void size_header(GridFile& f, GridInfo& g, const Report& rep, const char* stop, const char* count_stop = nullptr) {
  const ReadEnding end{f.name, rep, stop};
  if (count_stop) stop = count_stop;  // the counts refused as the grid reader refuses them
  const HeaderValues hv = judge_header(f.in, g, end);
  if (!hv.have_nrow || !hv.have_ncol) {
    report_lines(rep, {"Error in grid header: row or column count missing", arrow(f.name),
                       "Check header keywords ncols and nrows (or rows: and cols:)"});
    end_run(true, stop);
  }
  check_counts(g.nrow, g.ncol, f.name, rep, stop);
  if (hv.count_too_large || int64_t(g.nrow) * g.ncol > 2147483647) {
    report_lines(rep,
                 {"Error in grid header: more than 2147483647 cells", arrow(f.name), rows_columns(g.nrow, g.ncol)});
    end_run(true, stop);
  }
}

// Opens the grid or ends the run: a folder, a device or a pipe with "Not a
// regular file", a file that cannot be opened with the reader's own lines.
void open_or_end(GridFile& f, const std::string& name, const Report& rep, std::initializer_list<Line> cannot,
                 const char* stop) {
  open_input(f.in, name, rep, true, stop, [&] {
    report_lines(rep, cannot);
    end_run(true, stop);
  });
  f.name = name;
}

// The rows of the grid reader family, after the header: srdgrd1 with cell
// numbers, srdgrd without. Closes the file.
void read_rows(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say, const Report& rep,
               ProgressStage& shown) {
  Scanner& in = f.in;
  const std::string& name = f.name;
  const ReadEnding end{name, rep, say.read_stop};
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
    if (res != Scanner::Row::done) end.row_failed(res, r, nrow, ncol, in);
    shown.set(static_cast<int64_t>(in.position()));
    if (overflow) {
      too_many_data_cells(name, say, rep);
    }
    if (not_finite >= 0) {
      report_lines(rep,
                   {"Elevation grid holds a value that is not a finite number", arrow(name),
                    Line("Row, Column").i(static_cast<int32_t>(r)).i(static_cast<int32_t>(not_finite + 1)), nan_hint});
      end_run(true, say.stop);
    }
  }
  g.imax = ctr;
  in.close();
}

// The grid reader family on a grid open in f, from its start.
void read_grid(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say,
               const Report& rep) {
  if (f.raster) return raster_srdgrd(f, grd, g, a, say, rep);
  f.in.rewind();
  ProgressStage shown(rep.progress, "Reading " + f.name, static_cast<int64_t>(f.in.size()));
  judge_header(f.in, g, ReadEnding{f.name, rep, say.read_stop});
  read_rows(f, grd, g, a, say, rep, shown);
}

}  // namespace

void ssizgrd(GridFile& f, GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep) {
  infil = left_aligned(infil);
  if (raster_ssizgrd(f, g, infil, say, rep)) return;
  open_or_end(f, infil, rep, {say.size_open, arrow(infil), "Check file name and location"}, say.size_stop);
  Scanner& in = f.in;
  ProgressStage shown(rep.progress, "Sizing " + infil, static_cast<int64_t>(in.size()));
  size_header(f, g, rep, say.size_stop);

  const ReadEnding end{f.name, rep, say.size_stop};
  const float nodf = static_cast<float>(g.nodat);
  int32_t data = 0;
  int32_t total = 0;
  for (int64_t r = 1; r <= g.nrow; ++r) {
    int32_t n = 0;
    auto res = in.row<float>(
        g.ncol, [&](int64_t, float v) { n += v != nodf; }, nodf);
    if (res != Scanner::Row::done) end.row_failed(res, r, g.nrow, g.ncol, in);
    shown.set(static_cast<int64_t>(in.position()));
    data += n;
    total += g.ncol;
  }
  g.imax = data;
  rep.console(Line().i(g.imax).text(" = number of data cells"));
  rep.console(Line().i(total).text(" = total number of cells"));
}

void ssizgrd(GridInfo& g, std::string& infil, const ReaderWording& say, const Report& rep) {
  GridFile f;
  ssizgrd(f, g, infil, say, rep);
}

void srdgrd1(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say, const Report& rep) {
  read_grid(f, grd, g, a, say, rep);
}

void srdgrd1(int64_t grd, GridInfo& g, const GridArrays& a, std::string& infil, const ReaderWording& say,
             const Report& rep) {
  infil = left_aligned(infil);
  GridFile f;
  open_grid(f, infil, say, rep);
  read_grid(f, grd, g, a, say, rep);
}

void srdgrd(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say, const Report& rep) {
  read_grid(f, grd, g, a, say, rep);
}

void srdgrd(int64_t grd, GridInfo& g, const GridArrays& a, const std::string& infil, const ReaderWording& say,
            const Report& rep) {
  GridFile f;
  open_grid(f, std::string(rtrim(infil)), say, rep);
  read_grid(f, grd, g, a, say, rep);
}

void open_grid(GridFile& f, const std::string& name, const ReaderWording& say, const Report& rep) {
  if (raster_open(f, name, say.read_stop, rep)) return;
  open_or_end(f, name, rep, {say.open, arrow(name), "Check file name and location"}, say.open_stop);
}

void read_grid_header(GridFile& f, GridInfo& g, const ReaderWording& say, const Report& rep) {
  if (f.raster) return raster_header(f, g);
  size_header(f, g, rep, say.read_stop, say.stop);
}

void read_grid_rows(GridFile& f, int64_t grd, GridInfo& g, const GridArrays& a, const ReaderWording& say,
                    const Report& rep) {
  if (f.raster) return raster_srdgrd(f, grd, g, a, say, rep);
  ProgressStage shown(rep.progress, "Reading " + f.name, static_cast<int64_t>(f.in.size()));
  read_rows(f, grd, g, a, say, rep, shown);
}

void read_whole_grid(GridInfo& g, const std::string& infil, const ReaderWording& say, const Report& rep,
                     const std::function<std::span<float>(const GridInfo&)>& allocate) {
  GridFile f;
  open_grid(f, infil, say, rep);
  read_grid_header(f, g, say, rep);
  const std::span<float> pf1 = allocate(g);
  read_grid_rows(f, int64_t(g.nrow) * g.ncol, g, {{}, pf1, {}}, say, rep);
}

void rdflodir(int64_t grd, GridInfo& g, std::span<int32_t> dir, std::string& direc, const Report& rep) {
  direc = left_aligned(direc);
  if (raster_rdflodir(grd, g, dir, direc, rep)) return;
  GridFile f;
  open_or_end(f, direc, rep, {Line("Error opening file < ").text(direc).text(" >"), "Check file name and location"},
              "");
  Scanner& in = f.in;
  ProgressStage shown(rep.progress, "Reading " + direc, static_cast<int64_t>(in.size()));
  const ReadEnding end{direc, rep, "", true};
  judge_header(in, g, end);
  const int32_t nrow = g.nrow, ncol = g.ncol;
  check_counts(nrow, ncol, direc, rep, "");
  if (int64_t(ncol) * nrow > grd) {
    report_lines(rep,
                 {"Grid file exceeds array size", arrow(direc), "Check intialization file row and column values."});
    end_run(true);
  }
  // A null cell `*`, and the no-data value however it is written, hold the
  // no-data code.
  const int32_t null = trunc_to_int(g.nodat);
  for (int64_t r = 1; r <= nrow; ++r) {
    int32_t* row = dir.data() + (r - 1) * ncol;
    auto res = in.row<int32_t>(
        ncol, [row](int64_t k, int32_t v) { row[k] = v; }, null, g.nodat);
    if (res != Scanner::Row::done) end.row_failed(res, r, nrow, ncol, in);
    shown.set(static_cast<int64_t>(in.position()));
  }
}

}  // namespace gridio
