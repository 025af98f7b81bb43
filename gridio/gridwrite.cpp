/*
 * Turns grid values held in memory into ASCII grid files, and writes the small size and projection
 * files that go with them. A grid goes out as its header lines and then its rows, which one shared
 * routine formats in parallel chunks while the callers supply the test for nodata cells and the
 * text of each value. The values come either packed, data cells only and placed by a mask, or
 * whole, one for each cell. Writes are not checked one by one: a failure shows when the file is
 * finished, so finish() must come last and its result decides the outcome. Some writers hand a
 * Fault back to the caller, while isvgrd and ssvgrd report it and end the run.
 */
#include "gridwrite.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "chunkwrite.hpp"
#include "fmtline.hpp"
#include "numread.hpp"
#include "progress.hpp"
#include "scanner.hpp"
#include "textfield.hpp"
#include "valtext.hpp"

namespace gridio {

Fault write_grid_size(const std::string& name, int32_t imax, int32_t nrow, int32_t ncol, int32_t nwf) {
  OutFile f(1 << 12);
  if (!f.open(name)) return Fault::open;
  f.line(Line("imax      nrow      ncol      nwf"));
  f.line(Line().i(imax).i(nrow).i(ncol).i(nwf));
  f.line(Line());
  return f.finish() ? Fault::none : Fault::write;
}

// Only a dot in the last path part starts an extension, so the length kept is the directory's plus
// the base's up to that dot. For "a.b/dem.asc" the base is "dem.asc", its dot is at 3, and 11 - 7
// + 3 = 7 characters give "a.b/dem.prj". A name that begins with its only dot counts as having no
// extension: ".asc" becomes ".asc.prj".
std::string projection_name(const std::string& grid) {
  const std::string base = base_part(grid);
  const std::size_t dot = base.rfind('.');
  const std::size_t keep = grid.size() - base.size() + (dot == std::string::npos || dot == 0 ? base.size() : dot);
  return grid.substr(0, keep) + ".prj";
}

bool has_projection(const std::string& grid) { return is_regular_file(projection_name(grid)); }

// A source without a projection file is no failure: nothing is written and the result is
// Fault::none.
Fault copy_projection(const std::string& source, const std::string& result) {
  if (!has_projection(source)) return Fault::none;
  return copy_file(projection_name(source), projection_name(result));
}

// Binary mode keeps the line ends as they are. The source is read whole into memory before
// write_small_file opens the target.
Fault copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  return write_small_file(to, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

Fault write_small_file(const std::string& to, const std::string& text) {
  OutFile f(1 << 12);
  if (!f.open(to)) return Fault::open;
  f.write(text);
  return f.finish() ? Fault::none : Fault::write;
}

void put_header(OutFile& f, const Header& h, double tol, NodataText nodata) {
  for (int j = 0; j < 6; ++j) {
    std::string s = padded(rtrim(h.key[j]), keyword_len);
    double v = h.param[j];
    switch (line_kind(h.key[j])) {
      case LineKind::nrow:
      // Header numbers are held as 8-byte reals. trunc_to_int drops decimals and clamps to the
      // 32-bit range, so 3e9 would be written as 2147483647.
      case LineKind::ncol: s += int_text(trunc_to_int(v)); break;
      case LineKind::nodat:
        // Narrowing to 4 bytes first gives the same text as a cell holding that value. The 8-byte
        // form of the 4-byte 0.1 would need 0.10000000149011612.
        s += nodata == NodataText::shortest ? shortest_text(static_cast<float>(v)) : int_text(trunc_to_int(v));
        break;
      default: s += whole_or_real17(v, tol); break;
    }
    f.line(s);
  }
}

// Any fault other than a failed write is reported as a failure to open.
[[noreturn]] void isvgrd_failed(const Report& rep, const std::string& name, Fault fault) {
  if (fault == Fault::write) {
    write_failed(rep, name);
  } else {
    report_lines(rep, {"Error opening output file", arrow(name), "Check file name and status", "Subroutine isvgrd()"});
  }
  end_run(false, "20 in isvgrd()");
}

[[noreturn]] void ssvgrd_failed(const Report& rep, const std::string& name, Fault fault) {
  if (fault == Fault::write) {
    write_failed(rep, name);
  } else {
    report_lines(rep, {"Error opening output file in subroutine ssvgrd", arrow(name), "Check file name and status"});
  }
  end_run(true, "-20 in ssvgrd()");
}

void too_few_values(const Report& rep, const std::string& name) {
  report_lines(rep, {"Internal error: fewer data values than data cells", arrow(name)});
  end_run(true);
}

namespace {

// Writes the data lines: one line per grid row, values separated by single
// blanks. masked(g) tells a nodata cell, put_masked(p) writes its text and
// put_value(i, p) the text of data value i. The rows are formatted in chunks on
// several threads; where each chunk's data values begin is counted first.
// Returns false when the mask holds more data cells than there are values.
template <class Masked, class PutMasked, class PutValue>
bool put_rows(OutFile& f, const MaskGrid& mask, std::size_t nvalues, std::size_t widest, const Report& rep,
              Masked&& masked, PutMasked&& put_masked, PutValue&& put_value) {
  const int32_t ncol = mask.ncol;
  // Widened before multiplying: 50000 rows of 50000 columns are 2.5e9 cells, beyond 32 bits.
  const int64_t cells = int64_t(mask.nrow) * ncol;
  constexpr int64_t chunk = 1 << 16;
  const int64_t nchunks = (cells + chunk - 1) / chunk;
  // first[k] is the number of data cells before chunk k, and the extra last entry is their total.
  // With 100000 cells there are two chunks, starting at cells 0 and 65536; if 30000 cells of the
  // first hold data, first[1] is 30000 and the second chunk begins with value 30000.
  std::vector<std::size_t> first(static_cast<std::size_t>(nchunks) + 1, 0);
  for (int64_t k = 0; k < nchunks; ++k) {
    std::size_t data = 0;
    for (int64_t g = k * chunk, e = std::min(cells, (k + 1) * chunk); g < e; ++g) data += !masked(g);
    first[k + 1] = first[k] + data;
  }
  // Checked before any row is formatted, so value indexes stay within nvalues. Surplus values are
  // simply left unused.
  if (first[nchunks] > nvalues) return false;
  ProgressStage shown(rep.progress, "Writing " + f.name(), cells);
  // The chunks share only data that is read, first included, so their order of execution does not
  // matter. The lookup of first[g0 / chunk] needs g0 to be the start of a chunk.
  write_in_chunks(f, cells, chunk, shown.counter(), [&](int64_t g0, int64_t g1, TextBuf& b) {
    // Room for the longest text plus one separator per cell. Nothing checks the bounds later, so
    // `widest` must cover the nodata text as well as the values.
    char* p = b.reserve(static_cast<std::size_t>(g1 - g0) * (widest + 1));
    std::size_t i = first[g0 / chunk];
    for (int64_t g = g0; g < g1; ++g) {
      // The value index advances at data cells only. The line end follows from the global cell
      // index, so a row may run across two chunks: with 3 columns, cells 2 and 5 end their lines.
      p = masked(g) ? put_masked(p) : put_value(i++, p);
      *p++ = (g + 1) % ncol == 0 ? '\n' : ' ';
    }
    b.commit(p);
  });
  return true;
}

}  // namespace

namespace {

// The header and the rows of a grid of data-cell values under a mask: a nodata
// cell written as `masked`, every other as put_value writes the next value
// (`widest` characters at most). False when the mask holds more data cells
// than there are values.
template <class T, class PutValue>
bool put_masked_grid(OutFile& f, std::span<const T> z3, const MaskGrid& mask, const Header& header, NodataText nodata,
                     std::string_view masked, std::size_t widest, const Report& rep, double tol, PutValue&& put_value) {
  // The header goes out before put_rows counts the data cells, so a false result leaves a file
  // that already has its header.
  put_header(f, header, tol, nodata);
  // The mask test is exact equality of 4-byte values, with no tolerance.
  return put_rows(
      f, mask, z3.size(), widest, rep, [z2 = mask.z2.data(), nodf = mask.nodata](int64_t g) { return z2[g] == nodf; },
      [&](char* p) {
        std::memcpy(p, masked.data(), masked.size());
        return p + masked.size();
      },
      [&](std::size_t i, char* p) { return put_value(p, z3[i]); });
}

// The same grid in a file of its own; a failure ends the run through `failed`.
template <class T, class PutValue>
void masked_grid(std::span<const T> z3, const MaskGrid& mask, const Header& header, NodataText nodata,
                 std::string_view masked, std::size_t widest, const Report& rep, const std::string& outfil, double tol,
                 void (*failed)(const Report&, const std::string&, Fault), PutValue&& put_value) {
  OutFile f;
  // `failed` must not return, since the code below goes on as if the file were open. A plain
  // function pointer type cannot state this.
  if (!f.open(outfil)) failed(rep, outfil, Fault::open);
  if (!put_masked_grid(f, z3, mask, header, nodata, masked, widest, rep, tol, put_value)) {
    // Must come before the report, because too_few_values does not return.
    f.abandon();
    too_few_values(rep, outfil);
  }
  if (!f.finish()) failed(rep, outfil, Fault::write);
}

// An integer grid's nodata text: the mask's no-data value truncated.
struct IntNodata {
  // Room for the longest 32-bit text, the 11 characters of -2147483648. There is no terminating
  // zero: the length is in n, and view() points into this object, which must outlive the writing.
  char text[12];
  std::size_t n;
  explicit IntNodata(const MaskGrid& mask)
      : n(static_cast<std::size_t>(put_int(text, trunc_to_int(mask.nodata)) - text)) {}
  std::string_view view() const { return {text, n}; }
};

// The value goes through put_int as a number also when T is one byte, so a mark of 7 is written as
// the digit 7.
template <class T>
void int_grid(std::span<const T> z3, const MaskGrid& mask, const Header& header, const Report& rep, std::string& outfil,
              double tol) {
  outfil = left_aligned(outfil);
  const IntNodata masked(mask);
  masked_grid(z3, mask, header, NodataText::integer, masked.view(), 11, rep, outfil, tol, isvgrd_failed,
              [](char* p, T v) { return put_int(p, v); });
}

}  // namespace

void isvgrd(std::span<const int32_t> z3, const MaskGrid& mask, const Header& header, const Report& rep,
            std::string& outfil, double tol) {
  int_grid(z3, mask, header, rep, outfil, tol);
}

void isvgrd(std::span<const uint8_t> z3, const MaskGrid& mask, const Header& header, const Report& rep,
            std::string& outfil, double tol) {
  int_grid(z3, mask, header, rep, outfil, tol);
}

namespace {

// A real grid's nodata text: its value's shortest text.
struct RealNodata {
  char text[32];
  std::size_t n;
  explicit RealNodata(float v) : n(static_cast<std::size_t>(put_shortest(text, v) - text)) {}
  std::string_view view() const { return {text, n}; }
};

// A lambda, not a function, so that the row writers inline it.
constexpr auto put_real = [](char* p, float v) { return put_shortest(p, v); };

}  // namespace

// nodata_out sets the text of the nodata cells only; the header's no-data line comes from
// header.param. The caller must make the two agree, for which with_nodata serves.
void ssvgrd(std::span<const float> z3, const MaskGrid& mask, float nodata_out, Header& header, const Report& rep,
            std::string& outfil, double tol) {
  outfil = left_aligned(outfil);
  for (auto& k : header.key) k = left_aligned(k, keyword_len);
  const RealNodata masked(nodata_out);
  masked_grid(z3, mask, header, NodataText::shortest, masked.view(), 16, rep, outfil, tol, ssvgrd_failed, put_real);
}

Fault write_real_grid(const std::string& name, std::span<const float> v, int32_t nrow, int32_t ncol,
                      const Header& header, double tol, const Report& rep) {
  OutFile f;
  if (!f.open(name)) return Fault::open;
  put_header(f, header, tol, NodataText::shortest);
  // With a mask test that is false throughout, every cell takes a value and the value index equals
  // the cell index. Only the row and column counts of this mask are used.
  const MaskGrid all{v, nrow, ncol, 0.0f};
  put_rows(
      f, all, v.size(), 16, rep, [](int64_t) { return false; }, [](char* p) { return p; },
      [&](std::size_t i, char* p) { return put_shortest(p, v[i]); });
  return f.finish() ? Fault::none : Fault::write;
}

void put_int_grid(OutFile& f, std::span<const int32_t> z3, const MaskGrid& mask, const Header& header, double tol) {
  const IntNodata masked(mask);
  put_masked_grid(f, z3, mask, header, NodataText::integer, masked.view(), 11, quiet_report(), tol,
                  [](char* p, int32_t v) { return put_int(p, v); });
}

// The header is taken by value, so aligning its keywords leaves the caller's copy untouched,
// unlike in ssvgrd.
void put_real_grid(OutFile& f, std::span<const float> z3, const MaskGrid& mask, float nodata_out, Header header,
                   double tol) {
  for (auto& k : header.key) k = left_aligned(k, keyword_len);
  const RealNodata masked(nodata_out);
  put_masked_grid(f, z3, mask, header, NodataText::shortest, masked.view(), 16, quiet_report(), tol, put_real);
}

Fault write_class_grid(const std::string& name, std::span<const uint8_t> cls, const std::array<int32_t, 256>& value,
                       int32_t nrow, int32_t ncol, const Header& header, double tol, const Report& rep) {
  OutFile f;
  if (!f.open(name)) return Fault::open;
  put_header(f, header, tol, NodataText::integer);
  // Each class's text once, so that a row is a run of copies.
  struct Text {
    // 12 bytes are also what put_rows reserves per cell here (11 + 1), so the fixed-size copy
    // stays within the buffer even at the last cell. For the value -1, n is 2, and the separator
    // and the next cell overwrite the bytes copied beyond it.
    char s[12];
    uint8_t n;
  };
  std::array<Text, 256> text;
  // The table covers all 256 byte values, so a class byte needs no range check as an index.
  for (int k = 0; k < 256; ++k) text[k].n = static_cast<uint8_t>(put_int(text[k].s, value[k]) - text[k].s);
  const MaskGrid all{{}, nrow, ncol, 0.0f};
  put_rows(
      f, all, cls.size(), 11, rep, [](int64_t) { return false; }, [](char* p) { return p; },
      [&](std::size_t i, char* p) {
        const Text& t = text[cls[i]];
        std::memcpy(p, t.s, 12);  // a fixed-size copy; only n characters count
        return p + t.n;
      });
  return f.finish() ? Fault::none : Fault::write;
}

}  // namespace gridio
