#include "readers.hpp"

#include <cmath>

#include "fmtline.hpp"
#include "scanner.hpp"
#include "textfield.hpp"

namespace gridio {

namespace {

Line arrow(const std::string& name) { return Line("--> ").text(name); }
Line arrow_at(const std::string& name, int line) { return Line("--> ").text(name).i(line); }
Line rows_columns(int32_t nrow, int32_t ncol) { return Line("Rows, Columns").i(nrow).i(ncol); }

const char* const ends_in_header = "File ends within the six header lines";

// The row and column counts must size arrays: at least one of each.
void check_counts(int32_t nrow, int32_t ncol, const std::string& name, const Report& rep, const std::string& stop) {
  if (nrow < 1 || ncol < 1) {
    report_lines(rep, {"Error in grid header: row or column count below 1", arrow(name), rows_columns(nrow, ncol)});
    end_run(true, stop);
  }
}

// Messages of the grid reader family, which differ between the two programs.
struct ReaderWords {
  const char* open_line;
  const char* open_stop;
  const char* read_stop;
  const char* oversize_line;
  const char* other_stop;
};

const ReaderWords srdgrd1_words{"*** Error opening input file ***", "Error in subroutine srdgrd1",
                                "-130 in subroutine srdgrd1", "Grid file exceeds array size",
                                "Error in subroutine srdgrd1"};
const ReaderWords srdgrd_words{"***Error opening input file in subroutine srdgrd***", "-23 in srdgrd()",
                               "-130 in subroutine srdgrd", "Grid file exceeds array size in subroutine srdgrd",
                               "Error in subroutine srdgrd"};

// The grid reader family. `cel` empty: no cell numbers (Nullprobe). `finite`:
// refuse data cells that are not finite numbers (elevations).
void read_grid(const ReaderWords& w, bool drainsort, int64_t grd, int32_t& ncol, int32_t& nrow, double& celsiz,
               double& nodat, std::span<float> pf, std::span<float> pf1, int32_t& ctr, int32_t imax,
               const std::string& name, Header& header, std::span<int32_t> cel, const Report& rep) {
  Scanner in;
  if (!in.open(name)) {
    report_lines(rep, {w.open_line, arrow(name), "Check file name and location"});
    end_run(true, w.open_stop);
  }
  int line = 0;
  switch (read_header(in, header, line)) {
    case HeaderRead::ok: break;
    case HeaderRead::bad:
      report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line)});
      end_run(true, w.read_stop);
    case HeaderRead::ended:
      report_lines(rep, {"Error reading grid file, line ", arrow_at(name, line), ends_in_header});
      end_run(true, w.read_stop);
  }
  interpret_header(header, KeySet::extended, nrow, ncol, celsiz, nodat, rep);
  check_counts(nrow, ncol, name, rep, w.other_stop);
  if (int64_t(ncol) * nrow > grd) {
    report_lines(rep, {w.oversize_line, arrow(name), "Check intialization file row and column values."});
    end_run(true);
  }

  // A cell whose value is exactly the no-data value, taken as a 4-byte real, is a
  // nodata cell; every other value, one that is not a number included, is data.
  const float nodf = static_cast<float>(nodat);
  const bool numbered = !cel.empty();
  const bool keep = !pf.empty();
  const int64_t cells = int64_t(ncol) * nrow;
  ctr = 0;
  int64_t r = 1;
  for (; r <= nrow; ++r) {
    const int64_t base = (r - 1) * ncol;
    const int32_t ctr0 = ctr;
    bool overflow = false;
    int64_t not_finite = -1;
    auto put = [&](int64_t k, float v) {
      const int64_t g = base + k;
      pf1[g] = v;
      if (v != nodf) {
        if (ctr >= imax) {
          overflow = true;
          return;
        }
        ++ctr;
        if (keep) pf[ctr - 1] = v;
        if (numbered) cel[g] = ctr;
        if (drainsort && not_finite < 0 && !std::isfinite(v)) not_finite = k;
      } else if (numbered) {
        cel[g] = 0;
      }
    };
    auto res = in.row<float>(ncol, put);
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed())) {
      report_lines(rep, {"Error reading grid file, line ", arrow_at(name, static_cast<int>(r + 6))});
      end_run(true, w.read_stop);
    }
    if (res == Scanner::Row::ended) {  // the file ends here: this row is dropped
      ctr = ctr0;
      break;
    }
    if (overflow) {
      if (drainsort) {
        report_lines(rep, {"Number of data cells exceeds array size", arrow(name),
                           "Check imax value in intialization file."});
      } else {
        console_lines(rep, {"Subroutine srdgrd reports", "Number of data cells exceeds array size", arrow(name),
                            "Check imax value in grid_size.txt file           no-data values in input grid."});
        rep.logline(Line("Subroutine srdgrd reports"));
        rep.logline(Line("Number of data cells exceeds array size"));
        rep.logline(arrow(name));
        rep.logline(Line("Check imax value in grid_size.txt file          no-data values in input grid."));
      }
      end_run(true, w.other_stop);
    }
    if (not_finite >= 0) {
      report_lines(rep, {"Elevation grid holds a value that is not a finite number", arrow(name),
                         Line("Row, Column").i(static_cast<int32_t>(r)).i(static_cast<int32_t>(not_finite + 1))});
      end_run(true, w.other_stop);
    }
  }
  // Rows the file does not hold are nodata cells, not zeros that would count as data.
  for (int64_t g = (r - 1) * ncol; g < cells; ++g) {
    pf1[g] = nodf;
    if (numbered) cel[g] = 0;
  }
}

}  // namespace

void ssizgrd(int32_t& nrow, int32_t& ncol, double& celsiz, double& nodat, int32_t& imax, std::string& infil,
             Header& header, const Report& rep, Program who) {
  const char* stop = "- Error in ssizgrd()";
  infil = left_aligned(infil);
  Scanner in;
  if (!in.open(infil)) {
    report_lines(rep, {who == Program::drainsort ? "*** Error opening input file ***"
                                                 : "*** Error opening input file in subroutine ssizgrd ***",
                       arrow(infil), "Check file name and location"});
    end_run(true, stop);
  }
  int line = 0;
  switch (read_header(in, header, line)) {
    case HeaderRead::ok: break;
    case HeaderRead::bad:
      report_lines(rep, {"Error reading grid file, line ", arrow_at(infil, line)});
      end_run(true, stop);
    case HeaderRead::ended:
      report_lines(rep, {"Error reading grid file, line ", arrow_at(infil, line), ends_in_header});
      end_run(true, stop);
  }
  HeaderValues hv = interpret_header(header, KeySet::basic, nrow, ncol, celsiz, nodat, rep);
  if (!hv.have_nrow || !hv.have_ncol) {
    report_lines(rep, {"Error in grid header: row or column count missing", arrow(infil),
                       "Check header keywords ncols and nrows (or rows: and cols:)"});
    end_run(true, stop);
  }
  check_counts(nrow, ncol, infil, rep, stop);
  if (hv.count_too_large || int64_t(nrow) * ncol > 2147483647) {
    report_lines(rep, {"Error in grid header: more than 2147483647 cells", arrow(infil), rows_columns(nrow, ncol)});
    end_run(true, stop);
  }

  const float nodf = static_cast<float>(nodat);
  int32_t data = 0;
  int32_t total = 0;
  for (int64_t r = 1; r <= nrow; ++r) {
    int32_t n = 0;
    auto res = in.row<float>(ncol, [&](int64_t, float v) { n += v != nodf; });
    if (res == Scanner::Row::bad || (res == Scanner::Row::ended && in.failed())) {
      report_lines(rep, {"Error reading grid file, line ", arrow_at(infil, static_cast<int>(r + 6))});
      end_run(true, stop);
    }
    if (res == Scanner::Row::ended) break;
    data += n;
    total += ncol;
  }
  imax = data;
  in.close();
  rep.console(Line().i(imax).text(" = number of data cells"));
  rep.console(Line().i(total).text(" = total number of cells"));
}

void srdgrd1(int64_t grd, int32_t& ncol, int32_t& nrow, double& celsiz, double& nodat, std::span<float> pf,
             std::span<float> pf1, int32_t& ctr, int32_t& imax, std::string& infil, Header& header,
             std::span<int32_t> cel, const Report& rep) {
  infil = left_aligned(infil);
  read_grid(srdgrd1_words, true, grd, ncol, nrow, celsiz, nodat, pf, pf1, ctr, imax, infil, header, cel, rep);
  imax = ctr;
}

void srdgrd(int64_t grd, int32_t& ncol, int32_t& nrow, double& celsiz, double& nodat, std::span<float> pf,
            std::span<float> pf1, int32_t& ctr, int32_t imax, const std::string& infil, Header& header,
            const Report& rep) {
  std::string name(rtrim(infil));
  read_grid(srdgrd_words, false, grd, ncol, nrow, celsiz, nodat, pf, pf1, ctr, imax, name, header, {}, rep);
}

void rdflodir(int64_t grd, int32_t& nrow, int32_t& ncol, std::span<int32_t> dir, std::string& direc, double& nodata,
              int& nodata_line, const Report& rep) {
  direc = left_aligned(direc);
  Scanner in;
  if (!in.open(direc)) {
    report_lines(rep, {Line("Error opening file < ").text(direc).text(" >"), "Check file name and location"});
    end_run(true);
  }
  Header h;
  int line = 0;
  switch (read_header(in, h, line)) {
    case HeaderRead::ok: break;
    case HeaderRead::bad:
      report_lines(rep, {Line("Error reading direction grid file, line: ").i(line)});
      end_run(true);
    case HeaderRead::ended:
      report_lines(rep, {Line("Error reading direction grid file, line: ").i(line), arrow(direc), ends_in_header});
      end_run(true);
  }
  double celsiz = 0;
  HeaderValues hv = interpret_header(h, KeySet::basic, nrow, ncol, celsiz, nodata, rep);
  if (hv.nodata_line) nodata_line = hv.nodata_line;
  check_counts(nrow, ncol, direc, rep, "");
  if (int64_t(ncol) * nrow > grd) {
    report_lines(rep, {"Grid file exceeds array size", arrow(direc), "Check intialization file row and column values."});
    end_run(true);
  }
  for (int64_t r = 1; r <= nrow; ++r) {
    int32_t* row = dir.data() + (r - 1) * ncol;
    auto res = in.row<int32_t>(ncol, [row](int64_t k, int32_t v) { row[k] = v; });
    if (res != Scanner::Row::done) {
      report_lines(rep, {Line("Error reading direction grid file, line: ").i(static_cast<int32_t>(r + 6))});
      end_run(true);
    }
  }
}

}  // namespace gridio
