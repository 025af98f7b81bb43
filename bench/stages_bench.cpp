// The stages of a drainsort run on their own, on a generated case (1000 x 1000
// unless BENCH_CASE names a folder with one), with Google Benchmark:
// reading a grid, the elevation ordering, the correction, the downslope cells,
// the weights with their lists, and a result grid.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "case_loader.hpp"
#include "correct.hpp"
#include "gen_case.hpp"
#include "gridwrite.hpp"
#include "nxtcel.hpp"
#include "outfile.hpp"
#include "readers.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "drainsort.hpp"
#include "valtext.hpp"

namespace fs = std::filesystem;

namespace {

// One loaded case shared by every benchmark here, so that loading it is paid for once and stays
// out of the timings. indx0 and lkup0 keep the index and lookup arrays as load left them, the
// starting point that Correction copies back before each iteration.
struct Fixture {
  std::string dir;
  bench::Loaded c;
  std::vector<int32_t> indx0, lkup0;
};

// Built on the first call and kept for the life of the process. A generated case stays in the
// temporary folder, and a later run that finds dem.asc there loads it without generating it again.
Fixture& fixture() {
  static std::unique_ptr<Fixture> f = [] {
    auto x = std::make_unique<Fixture>();
    if (const char* d = std::getenv("BENCH_CASE")) {
      x->dir = d;
    } else {
      x->dir = (fs::temp_directory_path() / "terrain-stages-bench").string();
      fs::create_directories(x->dir);
      if (!fs::exists(x->dir + "/dem.asc")) bench::generate_case(1000, x->dir);
    }
    bench::load(x->dir, x->c);
    auto& c = x->c;
    x->indx0.assign(c.w.indx().data(), c.w.indx().data() + c.g.imax);
    x->lkup0.assign(c.w.lkup().data(), c.w.lkup().data() + c.g.imax);
    return x;
  }();
  return *f;
}

// Times the grid reader without the sizing scan: the cell count comes from the fixture. It reads
// into the fixture's own work arrays, which DownslopeCells, WeightsAndLists and ResultGrid use
// too.
void ReadElevationGrid(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = gridio::quiet_report();
  for (auto _ : st) {
    std::string name = f.dir + "/dem.asc";
    gridio::GridInfo g;
    gridio::srdgrd1(c.grd, g, {c.w.z(), c.w.z1.span(), c.w.cel.span()}, name, indexing::reader_wording, rep);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(fs::file_size(f.dir + "/dem.asc")));
}

void Sindex(benchmark::State& st) {
  auto& c = fixture().c;
  const std::vector<float>& z = c.z;
  std::vector<int32_t> ndx(c.g.imax);
  // Allocated before the loop, so that the ordering is timed without the cost of its memory.
  std::vector<std::byte> scratch(indexing::sindex_scratch_bytes(c.g.imax) + 8);
  for (auto _ : st) indexing::sindex(c.g.imax, z, ndx, scratch);
  st.SetItemsProcessed(st.iterations() * c.g.imax);
}

// Orders the same elevations as Sindex but passes no scratch memory; both report cells a second,
// so the two rates compare directly.
void SindexPlain(benchmark::State& st) {
  auto& c = fixture().c;
  const std::vector<float>& z = c.z;
  std::vector<int32_t> ndx(c.g.imax);
  for (auto _ : st) indexing::sindex_plain(c.g.imax, z, ndx);
  st.SetItemsProcessed(st.iterations() * c.g.imax);
}

void Correction(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = gridio::quiet_report();
  std::vector<int32_t> indx, lkup, rndx(c.g.imax), ordr(c.g.imax);
  for (auto _ : st) {
    // The correction gets the index and lookup arrays as writable spans. Without fresh copies a
    // second iteration would start from the first one's outcome; the pause keeps the copying out
    // of the figure.
    st.PauseTiming();
    indx = f.indx0;
    lkup = f.lkup0;
    st.ResumeTiming();
    indexing::CorrectionArrays a{indx, lkup, std::span<const int32_t>(c.cels), rndx, ordr};
    indexing::correct(c.g.imax, 100000, a, rep);
  }
}

void DownslopeCells(benchmark::State& st) {
  auto& c = fixture().c;
  gridio::Report rep = gridio::quiet_report();
  for (auto _ : st)
    indexing::nxtcel(c.g.nrow, c.g.ncol, nullptr, c.g.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), c.cels, rep);
}

void WeightsAndLists(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = gridio::quiet_report();
  std::vector<uint8_t> ridge(c.g.imax);
  const indexing::SlofacGrid g{
      c.g.nrow, c.g.ncol, c.w.z1.span(), c.w.cel.span(), c.codes, std::span<const int32_t>(c.cels), c.g.celsiz};
  // Benchmark arguments are whole numbers, so the exponent is passed in tenths: 10 gives 1.0, -10
  // gives -1.0 and 210 gives 21.0.
  const float exponent = static_cast<float>(st.range(0)) / 10.0f;
  for (auto _ : st) {
    indexing::WeightLists lists;
    indexing::slofac(g, {exponent, 5, c.inodir}, f.dir + "/bench_dscel.txt", f.dir + "/bench_wf.txt", ridge, lists);
    indexing::check_lists(lists, rep);
    gridio::keep_results();
  }
}

void ResultGrid(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = gridio::quiet_report();
  for (auto _ : st) {
    std::string name = f.dir + "/bench_grid.txt";
    gridio::isvgrd(std::span<const int32_t>(c.cels), {c.w.z1.span(), c.g.nrow, c.g.ncol, static_cast<float>(c.g.nodat)},
                   c.g.header, rep, name, gridio::whole_tolerance);
    gridio::keep_results();
  }
}

}  // namespace

BENCHMARK(ReadElevationGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(Sindex)->Unit(benchmark::kMillisecond);
BENCHMARK(SindexPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(Correction)->Unit(benchmark::kMillisecond);
BENCHMARK(DownslopeCells)->Unit(benchmark::kMillisecond);
// One run for each family of exponents: 1.0 for slope-proportional weights, a negative one for
// D-infinity and one above 20 for D8.
BENCHMARK(WeightsAndLists)->Arg(10)->Arg(-10)->Arg(210)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
