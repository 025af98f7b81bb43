#include "accumulate.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "chunkwrite.hpp"

namespace indexing {

namespace {

// Cells taken a block at a time: the links of the next block are computed on
// worker threads (each cell's weights are its own) while the calling thread
// passes the runoff of the current one, which must go strictly in order.
constexpr int64_t block = int64_t(1) << 14;

// Workers that run one job together and then wait for the next.
class Crew {
 public:
  Crew(unsigned n, std::function<void(unsigned, int64_t)> work) : work_(std::move(work)) {
    for (unsigned w = 0; w < n; ++w) threads_.emplace_back([this, w, n] { run(w, n); });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void start(int64_t job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      job_ = job;
      ++generation_;
      busy_ = threads_.size();
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void run(unsigned w, unsigned) {
    uint64_t seen = 0;
    for (;;) {
      int64_t job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      work_(w, job);
      std::lock_guard<std::mutex> lock(mu_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::function<void(unsigned, int64_t)> work_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable cv_, done_;
  uint64_t generation_ = 0;
  std::size_t busy_ = 0;
  int64_t job_ = 0;
  bool stop_ = false;
};

}  // namespace

void top_down_positions(const SlofacGrid& g, std::span<int32_t> rndx, std::span<int32_t> where) {
  const int64_t cells = int64_t(g.nrow) * g.ncol;
  for (int64_t at = 0; at < cells; ++at)
    if (const int32_t c = g.cel[at]) where[c - 1] = static_cast<int32_t>(at);
  for (int32_t& r : rndx) r = where[r - 1];
}

AccumulationTotals accumulate(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> pos,
                              std::span<uint8_t> passed, std::span<double> acc) {
  const int64_t imax = static_cast<int64_t>(pos.size());
  AccumulationTotals t;
  if (imax == 0) return t;
  std::fill(passed.begin(), passed.begin() + imax, uint8_t(0));
  std::fill(acc.begin(), acc.begin() + imax, 1.0);

  // Two blocks of links: one being computed, one being passed on.
  const int64_t nblocks = (imax + block - 1) / block;
  std::vector<int64_t> at[2] = {std::vector<int64_t>(block), std::vector<int64_t>(block)};
  std::vector<CellLinks> links[2] = {std::vector<CellLinks>(block), std::vector<CellLinks>(block)};
  const unsigned workers = std::max(1u, gridio::worker_count());
  Crew crew(workers, [&](unsigned w, int64_t b) {
    const int64_t i0 = b * block, i1 = std::min(imax, i0 + block);
    const int64_t per = (i1 - i0 + workers - 1) / workers;
    const int64_t lo = i0 + per * w, hi = std::min(i1, lo + per);
    if (lo >= hi) return;
    std::vector<int64_t>& a = at[b & 1];
    for (int64_t i = lo; i < hi; ++i) a[i - i0] = pos[i];
    cell_links(g, rule, std::span<const int64_t>(a).subspan(lo - i0, hi - lo),
               std::span<CellLinks>(links[b & 1]).subspan(lo - i0, hi - lo));
  });

  crew.start(0);
  for (int64_t b = 0; b < nblocks; ++b) {
    crew.wait();
    if (b + 1 < nblocks) crew.start(b + 1);
    const std::vector<CellLinks>& l = links[b & 1];
    const int64_t i0 = b * block, i1 = std::min(imax, i0 + block);
    for (int64_t i = i0; i < i1; ++i) {
      const int32_t c = g.cel[pos[i]];
      const double held = acc[c - 1];
      const CellLinks& cl = l[i - i0];
      int32_t total = 0;
      for (int k = 0; k < cl.n; ++k) {
        const int32_t d = cl.cell[k];
        total += cl.thousandths[k];
        const double share = held * (static_cast<double>(cl.thousandths[k]) / 1000.0);
        if (d == c) {
          t.outlets += share;  // an outlet keeps it
          continue;
        }
        acc[d - 1] += share;
        if (passed[d - 1]) t.sent_back += share;  // added, but never passed on
      }
      passed[c - 1] = 1;
      t.uneven += total != 1000;
    }
  }
  return t;
}

}  // namespace indexing
