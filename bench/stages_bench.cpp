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
#include "readers.hpp"
#include "sindex.hpp"
#include "slofac.hpp"
#include "valtext.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  std::string dir;
  bench::Loaded c;
  std::vector<int32_t> indx0, lkup0;
};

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
    x->indx0.assign(c.w.indx.data(), c.w.indx.data() + c.imax);
    x->lkup0.assign(c.w.lkup().data(), c.w.lkup().data() + c.imax);
    return x;
  }();
  return *f;
}

void ReadElevationGrid(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = bench::quiet();
  for (auto _ : st) {
    std::string name = f.dir + "/dem.asc";
    int32_t ctr = 0, imax = static_cast<int32_t>(c.grd);
    gridio::srdgrd1(c.grd, c.ncol, c.nrow, c.celsiz, c.nodat, c.w.z(), c.w.z1.span(), ctr, imax, name, c.header,
                    c.w.cel.span(), rep);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(fs::file_size(f.dir + "/dem.asc")));
}

void Sindex(benchmark::State& st) {
  auto& c = fixture().c;
  std::vector<float> z(c.w.z().begin(), c.w.z().begin() + c.imax);
  std::vector<int32_t> ndx(c.imax);
  std::vector<std::byte> scratch(indexing::sindex_scratch_bytes(c.imax) + 8);
  for (auto _ : st) indexing::sindex(c.imax, z, ndx, scratch);
  st.SetItemsProcessed(st.iterations() * c.imax);
}

void SindexPlain(benchmark::State& st) {
  auto& c = fixture().c;
  std::vector<float> z(c.w.z().begin(), c.w.z().begin() + c.imax);
  std::vector<int32_t> ndx(c.imax);
  for (auto _ : st) indexing::sindex_plain(c.imax, z, ndx);
  st.SetItemsProcessed(st.iterations() * c.imax);
}

void Correction(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = bench::quiet();
  std::vector<int32_t> indx, lkup, rndx(c.imax), ordr(c.imax);
  for (auto _ : st) {
    st.PauseTiming();
    indx = f.indx0;
    lkup = f.lkup0;
    st.ResumeTiming();
    indexing::CorrectionArrays a{indx, lkup, c.w.cels.span().first(c.imax), rndx, ordr};
    indexing::correct(c.imax, c.imax, 100000, a, c.nrow, c.ncol, c.w.cel.span(), rep);
  }
}

void DownslopeCells(benchmark::State& st) {
  auto& c = fixture().c;
  gridio::Report rep = bench::quiet();
  for (auto _ : st)
    indexing::nxtcel(c.nrow, c.ncol, nullptr, c.nodat, c.inodir, c.w.dir.span(), c.w.cel.span(), c.w.cels.span(),
                     rep);
}

void WeightsAndLists(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = bench::quiet();
  std::vector<uint8_t> ridge(c.imax);
  indexing::SlofacGrid g{c.nrow, c.ncol, c.w.z1.span(), c.w.cel.span(), c.w.dir.span(), c.celsiz};
  const float exponent = static_cast<float>(st.range(0)) / 10.0f;
  for (auto _ : st) {
    std::string a = f.dir + "/bench_dscel.txt", b = f.dir + "/bench_wf.txt";
    indexing::slofac(g, c.inodir, a, exponent, c.w.cels.span().first(c.imax), b, ridge, 5, rep);
  }
}

void ResultGrid(benchmark::State& st) {
  auto& f = fixture();
  auto& c = f.c;
  gridio::Report rep = bench::quiet();
  for (auto _ : st) {
    std::string name = f.dir + "/bench_grid.txt";
    gridio::isvgrd(c.w.cels.span().first(c.imax), c.w.z1.span(), c.nrow, c.ncol, c.nodat, c.header, rep, name,
                   gridio::whole_tolerance);
  }
}

}  // namespace

BENCHMARK(ReadElevationGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(Sindex)->Unit(benchmark::kMillisecond);
BENCHMARK(SindexPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(Correction)->Unit(benchmark::kMillisecond);
BENCHMARK(DownslopeCells)->Unit(benchmark::kMillisecond);
BENCHMARK(WeightsAndLists)->Arg(10)->Arg(-10)->Arg(210)->Unit(benchmark::kMillisecond);
BENCHMARK(ResultGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
