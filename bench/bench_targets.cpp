// Times the stages of a drainsort run on a generated case, each against the
// yardstick its target names, and prints every figure beside its target:
//   1 reading passes against a bare std::from_chars loop over the same bytes
//   2 list and grid writers against a bare std::to_chars + fwrite loop
//   3 the elevation ordering against the plain heapsort steps
//   4 the whole correction against one plain sweep
//
//   bench_targets CASE_FOLDER
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "case_loader.hpp"
#include "correct.hpp"
#include "mpfldr.hpp"
#include "numread.hpp"
#include "gridwrite.hpp"
#include "nxtcel.hpp"
#include "outfile.hpp"
#include "readers.hpp"
#include "results.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "drainsort.hpp"

using bench::seconds_since;
using clk = std::chrono::steady_clock;

namespace {

// Binary mode keeps the bytes as they stand on disk, which the "same bytes" comparisons in main
// rest on.
std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The yardstick of reading: every number of the file parsed with std::from_chars
// from memory, nothing else (the header lines are skipped first).
template <class T>
double bare_parse(const std::string& text, double& checksum) {
  const char* p = text.data();
  const char* e = p + text.size();
  // Steps past six header lines before the clock starts: memchr finds each newline and the + 1
  // moves behind it. The text must therefore hold at least six newlines.
  for (int k = 0; k < 6; ++k) p = static_cast<const char*>(std::memchr(p, '\n', e - p)) + 1;
  auto t0 = clk::now();
  double sum = 0;
  while (p < e) {
    while (p < e && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
    if (p == e) break;
    T v{};
    // What follows the header must be numbers of type T parted by blanks or line ends, because p
    // moves on only by what from_chars consumed.
    auto r = std::from_chars(p, e, v);
    sum += static_cast<double>(v);
    p = r.ptr;
  }
  checksum = sum;
  return seconds_since(t0);
}

// The yardstick of writing: the same bytes from std::to_chars into a buffer that
// is written with fwrite. `fields` lists each line's numbers and widths.
struct Bare {
  std::vector<char> buf = std::vector<char>(1 << 22);
  // Count of bytes waiting in buf. They reach the file when room() needs space or when the
  // destructor runs.
  std::size_t n = 0;
  std::FILE* f;
  explicit Bare(const char* name) : f(std::fopen(name, "w")) {}
  // Writes what is still buffered before closing. In the timed lambdas the object dies at the end
  // of the call, so this last write counts in the measured time.
  ~Bare() {
    std::fwrite(buf.data(), 1, n, f);
    std::fclose(f);
  }
  // Makes sure that k more bytes fit, writing out the buffer if they don't. num() and ch() do no
  // check of their own, so call this first with an upper bound for the whole line; k must not
  // exceed the 4194304 bytes of buf.
  void room(std::size_t k) {
    if (n + k > buf.size()) {
      std::fwrite(buf.data(), 1, n, f);
      n = 0;
    }
  }
  void num(int64_t v, int width) {  // right-aligned in width, or bare when width is 0
    char t[24];
    auto r = std::to_chars(t, t + sizeof t, v);
    int len = static_cast<int>(r.ptr - t);
    // Pads on the left up to the width: -9999 in width 11 gets 6 spaces before its 5 characters. A
    // number longer than the width is written in full, and width 0 adds no padding.
    for (int k = len; k < width; ++k) buf[n++] = ' ';
    std::memcpy(buf.data() + n, t, len);
    n += len;
  }
  void ch(char c) { buf[n++] = c; }
};

// Best time of `runs` calls of f. The files named in `outputs` are removed
// first and written data flushed, so that neither the removal of an earlier
// copy nor the flushing of earlier writes is charged to the one measured.
double best_of(int runs, const std::function<void()>& f, std::initializer_list<std::string> outputs = {}) {
  double best = 1e30;
  for (int k = 0; k < runs; ++k) {
    for (const auto& o : outputs) std::remove(o.c_str());
    sync();
    auto t0 = clk::now();
    f();
    // The shortest run is kept rather than a mean, since other work on the machine can only
    // lengthen a run.
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// The caller decides ok, and value is only printed. A missed target shows as a word in the output
// and leaves the exit status at 0.
void figure(const char* what, double value, const char* target, bool ok) {
  std::printf("  %-58s %8.2f   target %-10s %s\n", what, value, target, ok ? "holds" : "MISSED");
}

}  // namespace

// The stages run in the order of their data: sizes, elevations, directions, ordering, downslope
// cells, correction, then the writers. Each block uses arrays filled by those before it, so the
// blocks can't be freely reordered. The bare loops of block 2 also need the results of the real
// writers, to know what to write or to compare with.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "bench_targets CASE_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string dem = dir + "/dem.asc", dirgrid = dir + "/dir.asc";
  gridio::Report rep = gridio::quiet_report();
  bench::Loaded c;
  std::printf("stage times (s), best of 2:\n");

  // Reading passes.
  std::string demtext = slurp(dem), dirtext = slurp(dirgrid);
  double sum = 0;
  const double bare_dem = std::min(bare_parse<float>(demtext, sum), bare_parse<float>(demtext, sum));
  const double bare_dir = std::min(bare_parse<int32_t>(dirtext, sum), bare_parse<int32_t>(dirtext, sum));
  // Sizes in millions of bytes, taken now because the texts are cleared next.
  const double mb_dem = demtext.size() / 1e6, mb_dir = dirtext.size() / 1e6;
  demtext.clear();
  dirtext.clear();
  // The scan leaves the number of rows and columns in c.g, from which the work arrays are
  // allocated just below.
  double t_size = best_of(2, [&] {
    std::string name = dem;
    gridio::ssizgrd(c.g, name, indexing::reader_wording, rep);
  });
  indexing::allocate(c.w, c.g.nrow, c.g.ncol, {}, rep);
  // Widened before multiplying, because a large grid has more cells than 32 bits hold: 50000 x
  // 50000 is 2500000000, above 2147483647.
  c.grd = int64_t(c.g.nrow) * c.g.ncol;
  double t_read = best_of(2, [&] {
    std::string name = dem;
    gridio::srdgrd1(c.grd, c.g, {c.w.z(), c.w.z1.span(), c.w.cel.span()}, name, indexing::reader_wording, rep);
  });
  double t_dir = best_of(2, [&] {
    std::string name = dirgrid;
    // A fresh copy for each run, so that the direction grid's nodata value arrives in dg while
    // c.g.nodat stays that of the elevation grid.
    gridio::GridInfo dg = c.g;
    gridio::rdflodir(c.grd, dg, c.w.dir.span(), name, rep);
    c.dir_nodata = dg.nodat;
  });
  std::printf("  sizing scan %.2f, elevation grid %.2f, direction grid %.2f (bare loops %.2f, %.2f)\n", t_size, t_read,
              t_dir, bare_dem, bare_dir);

  // Ordering.
  const int32_t imax = c.g.imax;
  auto z = c.w.z().first(imax);
  auto indx = c.w.indx().first(imax);
  std::vector<float> zcopy(z.begin(), z.end());  // the heap takes the keys' memory, as in a run
  // Timed once only: the heap takes over the memory of the keys, so a second run would not find
  // them.
  double t_sort = best_of(1, [&] { indexing::sindex(imax, z, indx, c.w.heap()); });
  std::vector<int32_t> plain(imax);
  double t_plain_sort = best_of(1, [&] { indexing::sindex_plain(imax, zcopy, plain); });
  zcopy = {};
  const bool same_sort = std::equal(plain.begin(), plain.end(), indx.begin());
  plain = {};
  auto lkup = c.w.lkup();
  // Builds the inverse of the order, with cells and ranks both counted from 1. An indx of {3, 1,
  // 2} gives an lkup of {2, 3, 1}: cell 3 has rank 1, so lkup[2] is 1.
  for (int32_t i = 1; i <= imax; ++i) lkup[indx[i - 1] - 1] = i;
  std::printf("  ordering %.2f, plain heapsort %.2f, same permutation: %s\n", t_sort, t_plain_sort,
              same_sort ? "yes" : "NO");

  // Directions and downslope cells, with and without the list.
  c.inodir = gridio::trunc_to_int(c.dir_nodata);
  indexing::mpfldr(c.w.dir.span(), c.inodir);
  std::vector<uint8_t> codes(static_cast<std::size_t>(c.grd));
  indexing::direction_bytes(c.w.dir.span(), codes);
  std::vector<int32_t> cels_v(static_cast<std::size_t>(imax));  // apart from the codes, which are timed again
  // The same work as the next measurement but with no list file, so that the difference of the two
  // times is the cost of the list alone.
  double t_nxt = best_of(2, [&] {
    indexing::nxtcel(c.g.nrow, c.g.ncol, nullptr, c.g.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), cels_v, rep);
  });
  const std::string nei = dir + "/bench_dsnei.txt";
  double t_nxt_list = best_of(2,
                              [&] {
                                gridio::OutFile f;
                                f.open(nei);
                                indexing::nxtcel(c.g.nrow, c.g.ncol, &f, c.g.nodat, c.inodir, c.w.dir.span(),
                                                 c.w.cel.span(), cels_v, rep);
                                f.finish();
                                gridio::keep_results();
                              },
                              {nei});
  std::span<const int32_t> cels(cels_v);
  // Three lines per data cell: the nodata code, the cell's number and its downslope cell. Each
  // line is a space, 11 columns and a newline, so 39 bytes in all, within the 64 asked of room().
  // A 0 in cel marks a cell without data, and the other numbers count from 1, hence cels[cc - 1].
  double t_nei_bare = best_of(2,
                              [&] {
                                Bare b((nei + ".bare").c_str());
                                for (int64_t g = 0; g < c.grd; ++g) {
                                  int32_t cc = c.w.cel[g];
                                  if (!cc) continue;
                                  b.room(64);
                                  b.ch(' '), b.num(c.inodir, 11), b.ch('\n');
                                  b.ch(' '), b.num(cc, 11), b.ch('\n');
                                  b.ch(' '), b.num(cels[cc - 1], 11), b.ch('\n');
                                }
                              },
                              {nei + ".bare"});
  const bool same_nei = slurp(nei) == slurp(nei + ".bare");
  std::printf("  downslope cells %.2f, with the list %.2f (bare list loop %.2f, same bytes: %s)\n", t_nxt, t_nxt_list,
              t_nei_bare, same_nei ? "yes" : "NO");

  // Correction: the whole of it against one plain sweep.
  std::vector<int32_t> indx0(indx.begin(), indx.end()), lkup0(lkup.begin(), lkup.begin() + imax);
  // As in a run, the top-down order and the index numbers in the memory of
  // the order and its inverse.
  indexing::CorrectionArrays ca{indx, lkup.first(imax), cels, indx, lkup.first(imax)};
  double t_sweep = best_of(2, [&] {
    // Each run starts from the saved order, since the sweep before it has overwritten both arrays.
    std::copy(indx0.begin(), indx0.end(), indx.begin());
    std::copy(lkup0.begin(), lkup0.end(), lkup.begin());
    indexing::correct_plain(imax, 1, ca, rep);
  });
  // Restored once more, this time before the clock starts, because the last sweep left its own
  // results here.
  std::copy(indx0.begin(), indx0.end(), indx.begin());
  std::copy(lkup0.begin(), lkup0.end(), lkup.begin());
  auto t0 = clk::now();
  // The limit of 100000 is the one the generated dsr_in.txt gives beside its exponent.
  indexing::correct(imax, 100000, ca, rep);
  double t_corr = seconds_since(t0);
  indx0 = {};
  lkup0 = {};
  std::printf("  correction %.2f, one plain sweep %.2f\n", t_corr, t_sweep);

  // Writers: the weight lists, a result grid, the cell-index list.
  std::vector<uint8_t> ridge(imax, 0);
  const indexing::SlofacGrid sg{c.g.nrow, c.g.ncol, c.w.z1.span(), c.w.cel.span(), codes, cels, c.g.celsiz};
  std::string dsc = dir + "/bench_dscel.txt", wf = dir + "/bench_wf.txt";
  int32_t nwf = 0;
  // Weighs with the given exponent and writes both list files anew. nwf and the files then belong
  // to the latest call.
  auto weigh = [&](float exponent) {
    indexing::WeightLists lists;
    nwf = indexing::slofac(sg, {exponent, 5, c.inodir}, dsc, wf, ridge, lists);
    indexing::check_lists(lists, rep);
    gridio::keep_results();
  };
  double t_slofac = best_of(2, [&] { weigh(1.0f); }, {dsc, wf});
  double t_slofac_dinf = best_of(1, [&] { weigh(-1.0f); }, {dsc, wf});
  // The run before left the lists of exponent -1 in the files. This untimed call brings back those
  // of exponent 1, so that the bare loop, the byte comparison and the printed link count match
  // t_slofac.
  weigh(1.0f);
  // The bare loop writes the same two lists from their numbers, read back first.
  std::vector<int32_t> dnum;
  std::vector<int64_t> wnum;  // integer lines as they are, weights as thousandths plus 2^40
  // Lies far above the 32-bit range of the integer lines, so one comparison with half of it tells
  // the two kinds apart. A weight read as 0.250 is stored as the tag plus 250; this needs exactly
  // three decimals and no negative weight.
  constexpr int64_t weight_tag = int64_t(1) << 40;
  {
    std::istringstream a(slurp(dsc)), b(slurp(wf));
    int64_t v;
    while (a >> v) dnum.push_back(static_cast<int32_t>(v));
    std::string s;
    while (b >> s) {
      auto dot = s.find('.');
      if (dot == std::string::npos)
        wnum.push_back(std::stoll(s));
      else
        wnum.push_back(weight_tag + std::stoll(s.substr(0, dot)) * 1000 + std::stoll(s.substr(dot + 1)));
    }
  }
  double t_lists_bare = best_of(2,
                                [&] {
                                  Bare a((dsc + ".bare").c_str());
                                  for (int32_t v : dnum) {
                                    a.room(16);
                                    a.ch(' '), a.num(v, 11), a.ch('\n');
                                  }
                                  Bare b((wf + ".bare").c_str());
                                  for (int64_t v : wnum) {
                                    b.room(32);
                                    if (v < weight_tag / 2) {
                                      b.ch(' '), b.num(v, 11), b.ch('\n');
                                    } else {
                                      int64_t k = v - weight_tag;
                                      // Takes the thousandths apart again: for 250, 250 / 1000 is
                                      // 0, written in width 2 as a space and a 0.
                                      b.num(k / 1000, 2);
                                      b.ch('.');
                                      char t[8];
                                      // Adding 1000 keeps the leading zeros: 50 becomes 1050, and
                                      // dropping the first digit leaves 050. The sum always has
                                      // four digits, so three bytes are copied.
                                      auto r = std::to_chars(t, t + 8, 1000 + k % 1000);
                                      std::memcpy(b.buf.data() + b.n, t + 1, (r.ptr - t) - 1);
                                      b.n += 3;
                                      b.ch('\n');
                                    }
                                  }
                                },
                                {dsc + ".bare", wf + ".bare"});
  std::printf("  weights and lists %.2f (D-infinity %.2f), bare loop over the same bytes %.2f\n", t_slofac,
              t_slofac_dinf, t_lists_bare);

  std::string grid = dir + "/bench_grid.txt";
  double t_grid = best_of(2,
                          [&] {
                            std::string name = grid;
                            // The downslope cell numbers serve as the result to be written, one
                            // value per data cell; z1 tells where the nodata cells lie.
                            gridio::isvgrd(cels, {c.w.z1.span(), c.g.nrow, c.g.ncol, static_cast<float>(c.g.nodat)},
                                           c.g.header, rep, name, gridio::whole_tolerance);
                            gridio::keep_results();
                          },
                          {grid});
  // Narrowed to float like the values in z1, as a nodata value that float can't hold exactly would
  // never compare equal as a double.
  const float nodf = static_cast<float>(c.g.nodat);
  double t_grid_bare = best_of(2,
                               [&] {
                                 Bare b((grid + ".bare").c_str());
                                 // The header lines are taken from the grid written by the
                                 // measurement above, so that one must run first and its file must
                                 // still exist.
                                 std::ifstream in(grid);
                                 std::string line;
                                 for (int k = 0; k < 6 && std::getline(in, line); ++k) {
                                   b.room(line.size() + 1);
                                   std::memcpy(b.buf.data() + b.n, line.data(), line.size());
                                   b.n += line.size();
                                   b.ch('\n');
                                 }
                                 int64_t i = 0;
                                 for (int64_t g = 0; g < c.grd; ++g) {
                                   b.room(16);
                                   // cels is packed, so i moves on only at data cells while g
                                   // passes over the whole grid. With 4 columns, g = 3 ends the
                                   // first row and gets a newline instead of a space.
                                   b.num(c.w.z1[g] == nodf ? -9999 : cels[i++], 0);
                                   b.ch((g + 1) % c.g.ncol == 0 ? '\n' : ' ');
                                 }
                               },
                               {grid + ".bare"});
  std::string cil = dir + "/bench_cil.txt";
  auto rndx = c.w.rndx().first(imax);
  double t_cil = best_of(3,
                         [&] {
                           indexing::write_cell_index_list(cil, rndx, rep);
                           gridio::keep_results();
                         },
                         {cil});
  double t_cil_bare = best_of(3,
                              [&] {
                                Bare b((cil + ".bare").c_str());
                                for (int32_t i = 1; i <= imax; ++i) {
                                  b.room(32);
                                  // 25 bytes a line: two numbers of 11 columns, two spaces and a
                                  // newline, within the 32 asked for.
                                  b.ch(' '), b.num(i, 11), b.ch(' '), b.num(rndx[i - 1], 11), b.ch('\n');
                                }
                              },
                              {cil + ".bare"});
  // The last run of each measurement leaves its files in place, so they can be compared here,
  // before the removal below. These answers are only printed; of the sameness checks, same_sort
  // alone affects a target.
  const bool same_lists = slurp(dsc) == slurp(dsc + ".bare") && slurp(wf) == slurp(wf + ".bare");
  const bool same_grid = slurp(grid) == slurp(grid + ".bare");
  const bool same_cil = slurp(cil) == slurp(cil + ".bare");
  std::printf("  result grid %.2f (bare %.2f), cell-index list %.2f (bare %.2f); same bytes: %s %s %s\n", t_grid,
              t_grid_bare, t_cil, t_cil_bare, same_lists ? "yes" : "NO", same_grid ? "yes" : "NO",
              same_cil ? "yes" : "NO");
  for (const std::string& f : {nei, dsc, wf, grid, cil}) {
    std::remove(f.c_str());
    std::remove((f + ".bare").c_str());
  }

  std::printf("\ntargets (ratios measured above, side by side):\n");
  // Yardstick time over stage time, so larger is better: a bare loop of 0.9 s against a stage of
  // 1.0 s gives 0.90, which holds.
  figure("1 sizing scan, speed / bare from_chars loop", bare_dem / t_size, ">= 0.8", bare_dem / t_size >= 0.8);
  figure("1 elevation grid, speed / bare from_chars loop", bare_dem / t_read, ">= 0.8", bare_dem / t_read >= 0.8);
  figure("1 direction grid, speed / bare from_chars loop", bare_dir / t_dir, ">= 0.8", bare_dir / t_dir >= 0.8);
  std::printf("    (%.0f MB and %.0f MB: %.0f, %.0f and %.0f MB/s)\n", mb_dem, mb_dir, mb_dem / t_size, mb_dem / t_read,
              mb_dir / t_dir);
  // With 1.5 s with the list, 1.0 s without and 0.4 s for the bare loop, the ratio is 0.4 / 0.5 =
  // 0.8. The floor of 1e-9 keeps the divisor positive when timing noise makes the difference zero
  // or negative.
  const double w_nei = t_nei_bare / std::max(1e-9, t_nxt_list - t_nxt);
  figure("2 downslope-neighbour list, speed / bare to_chars+fwrite", w_nei, ">= 0.7", w_nei >= 0.7);
  figure("2 weight lists (weights included), speed / bare", t_lists_bare / t_slofac, ">= 0.7",
         t_lists_bare / t_slofac >= 0.7);
  figure("2 result grid, speed / bare", t_grid_bare / t_grid, ">= 0.7", t_grid_bare / t_grid >= 0.7);
  figure("2 cell-index list, speed / bare", t_cil_bare / t_cil, ">= 0.7", t_cil_bare / t_cil >= 0.7);
  // A fast ordering counts only if it gives the same permutation as the plain heapsort.
  figure("3 ordering, plain heapsort time / ordering time", t_plain_sort / t_sort, ">= 2.5",
         t_plain_sort / t_sort >= 2.5 && same_sort);
  // Here the stage's time is on top, so smaller is better, unlike the ratios above.
  figure("4 correction time / one plain sweep", t_corr / t_sweep, "<= 3", t_corr / t_sweep <= 3);
  std::printf("    (%d data cells, %d links)\n", imax, nwf);
  return 0;
}
