#include "gridwrite.hpp"

#include <cstring>

#include "fmtline.hpp"
#include "numread.hpp"
#include "textfield.hpp"
#include "valtext.hpp"

namespace gridio {

void put_header(OutFile& f, const Header& h, double tol, bool point_nodata) {
  for (int j = 0; j < 6; ++j) {
    std::string s = padded(rtrim(h.key[j]), keyword_len);
    double v = h.param[j];
    switch (line_kind(h.key[j], KeySet::extended)) {
      case LineKind::nrow:
      case LineKind::ncol: s += int_text(trunc_to_int(v)); break;
      case LineKind::nodat: s += point_nodata ? point_text(v) : int_text(trunc_to_int(v)); break;
      default: s += whole_or_real17(v, tol); break;
    }
    f.line(s);
  }
}

namespace {

[[noreturn]] void isvgrd_failed(const Report& rep, const std::string& name) {
  report_lines(rep, {"Error opening output file", Line("--> ").text(name), "Check file name and status",
                     "Subroutine isvgrd()"});
  end_run(false, "20 in isvgrd()");
}

[[noreturn]] void ssvgrd_failed(const Report& rep, const std::string& name) {
  report_lines(rep, {"Error opening output file in subroutine ssvgrd", Line("--> ").text(name),
                     "Check file name and status"});
  end_run(true, "-20 in ssvgrd()");
}

[[noreturn]] void too_few_values(const Report& rep, const std::string& name) {
  report_lines(rep, {"Internal error: fewer data values than data cells", Line("--> ").text(name)});
  end_run(true);
}

// Writes the data lines; text(g, out) writes the text of grid position g at out
// and returns its end.
template <class Text>
void put_rows(OutFile& f, int32_t nrow, int32_t ncol, std::size_t widest, Text&& text) {
  constexpr int64_t chunk = 4096;
  int64_t g = 0;
  for (int64_t r = 0; r < nrow; ++r) {
    for (int64_t c0 = 0; c0 < ncol; c0 += chunk) {
      int64_t c1 = std::min<int64_t>(ncol, c0 + chunk);
      char* p = f.reserve(static_cast<std::size_t>(c1 - c0) * (widest + 1));
      for (int64_t c = c0; c < c1; ++c, ++g) {
        p = text(g, p);
        *p++ = ' ';
      }
      if (c1 == ncol) p[-1] = '\n';  // the blank after the row's last value becomes the line end
      f.commit(p);
    }
  }
}

}  // namespace

void isvgrd(std::span<const int32_t> z3, std::span<const float> z2, int32_t nrow, int32_t ncol, double nodat,
            const Header& header, const Report& rep, std::string& outfil, double tol) {
  outfil = left_aligned(outfil);
  OutFile f;
  if (!f.open(outfil)) isvgrd_failed(rep, outfil);
  put_header(f, header, tol, false);
  const float nodf = static_cast<float>(nodat);
  char masked[12];
  const std::size_t nmasked = static_cast<std::size_t>(put_int(masked, trunc_to_int(nodf)) - masked);
  std::size_t i = 0;
  bool short_of_values = false;
  put_rows(f, nrow, ncol, 11, [&](int64_t g, char* p) {
    if (z2[g] == nodf) {
      std::memcpy(p, masked, nmasked);
      return p + nmasked;
    }
    if (i >= z3.size()) {
      short_of_values = true;
      return p;
    }
    return put_int(p, z3[i++]);
  });
  if (short_of_values) {
    f.abandon();
    too_few_values(rep, outfil);
  }
  if (!f.close()) isvgrd_failed(rep, outfil);
}

void ssvgrd(std::span<const float> z3, std::span<const float> z2, int32_t nrow, int32_t ncol, float mask_nodat,
            float nodata_out, Header& header, const Report& rep, std::string& outfil, double tol) {
  outfil = left_aligned(outfil);
  for (auto& k : header.key) k = left_aligned(k, keyword_len);
  OutFile f;
  if (!f.open(outfil)) ssvgrd_failed(rep, outfil);
  put_header(f, header, tol, true);
  char masked[32];
  const std::size_t nmasked = static_cast<std::size_t>(put_g4(masked, nodata_out) - masked);
  std::size_t i = 0;
  bool short_of_values = false;
  put_rows(f, nrow, ncol, 16, [&](int64_t g, char* p) {
    if (z2[g] == mask_nodat) {
      std::memcpy(p, masked, nmasked);
      return p + nmasked;
    }
    if (i >= z3.size()) {
      short_of_values = true;
      return p;
    }
    float v = z3[i++];
    if (v == 0) {
      p[0] = '0';
      p[1] = '.';
      return p + 2;
    }
    return put_g4(p, v);
  });
  if (short_of_values) {
    f.abandon();
    too_few_values(rep, outfil);
  }
  if (!f.close()) ssvgrd_failed(rep, outfil);
}

}  // namespace gridio
