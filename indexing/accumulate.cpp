#include "accumulate.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace indexing {

namespace {

// Every sum is at least the cell's own unit, so its sign is free to say
// whether the cell has been passed: negative once it has. The sums of passed
// cells grow by subtraction, which rounds as the addition would.
inline void add_share(double& sum, double share, double& sent_back) {
  if (sum < 0) {
    sum -= share;  // added, but never passed on
    sent_back += share;
  } else {
    sum += share;
  }
}

// Many threads find the pages of new memory faster than one.
void fill_ones(std::span<double> acc, unsigned threads) {
  const int64_t n = static_cast<int64_t>(acc.size());
  const int64_t per = (n + threads - 1) / threads;
  std::vector<std::jthread> fillers;
  for (int64_t lo = 0; lo < n; lo += per)
    fillers.emplace_back([acc, lo, hi = std::min(n, lo + per)] { std::fill(&acc[lo], &acc[0] + hi, 1.0); });
}

// Where each cell lies in the grid, from its number, in about a tenth of a
// byte per grid position. Cells are numbered along the rows: the count of data
// cells before each group of 64 positions tells the group of a cell, found from
// the group of every 64th cell; in the group the cell is found by its number
// (directly where the group is all data).
class CellLocator {
 public:
  explicit CellLocator(std::span<const int32_t> cel) : cel_(cel) {
    const std::size_t groups = (cel.size() + group - 1) / group;
    before_.resize(groups + 1);
    int32_t count = 0;
    for (std::size_t k = 0; k < groups; ++k) {
      before_[k] = count;
      const std::size_t end = std::min(cel.size(), (k + 1) * group);
      for (std::size_t at = k * group; at < end; ++at) count += cel[at] != 0;
    }
    before_[groups] = count;
    first_.resize(static_cast<std::size_t>(count) / group + 1);
    std::size_t k = 0;
    for (std::size_t j = 0; j < first_.size(); ++j) {
      while (k < groups && before_[k + 1] <= static_cast<int64_t>(j * group)) ++k;
      first_[j] = static_cast<int32_t>(k);
    }
  }
  int64_t at(int32_t c) const {
    std::size_t k = static_cast<std::size_t>(first_[static_cast<std::size_t>(c - 1) / group]);
    while (before_[k + 1] < c) ++k;  // past groups without data cells
    const int64_t start = static_cast<int64_t>(k * group);
    if (before_[k + 1] - before_[k] == static_cast<int32_t>(group)) return start + (c - 1 - before_[k]);
    int64_t p = start;
    while (cel_[p] != c) ++p;
    return p;
  }

 private:
  static constexpr std::size_t group = 64;
  std::span<const int32_t> cel_;
  std::vector<int32_t> before_;  // data cells before each group
  std::vector<int32_t> first_;   // the group of cell 64j + 1
};

// Cells taken a block at a time: the links of the next block are computed on
// worker threads (each cell's weights are its own) while the calling thread
// passes the runoff of the current one, which must go strictly in order.
constexpr int64_t block = int64_t(1) << 14;

// Workers that run one job together and then wait for the next.
class Crew {
 public:
  Crew(unsigned n, std::function<void(unsigned, int64_t)> work) : work_(std::move(work)) {
    for (unsigned w = 0; w < n; ++w) threads_.emplace_back([this, w] { run(w); });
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

 private:
  void run(unsigned w) {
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

AccumulationTotals pass_in_order(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> order,
                                 std::span<double> acc, unsigned workers) {
  const int64_t imax = static_cast<int64_t>(order.size());
  const CellLocator where(g.cel);
  AccumulationTotals t;
  const int64_t nblocks = (imax + block - 1) / block;
  std::vector<int64_t> at[2] = {std::vector<int64_t>(block), std::vector<int64_t>(block)};
  std::vector<int32_t> cells[2] = {std::vector<int32_t>(block), std::vector<int32_t>(block)};
  std::vector<CellLinks> links[2] = {std::vector<CellLinks>(block), std::vector<CellLinks>(block)};
  Crew crew(workers, [&](unsigned w, int64_t b) {
    const int64_t i0 = b * block, i1 = std::min(imax, i0 + block);
    const int64_t per = (i1 - i0 + workers - 1) / workers;
    const int64_t lo = i0 + per * w, hi = std::min(i1, lo + per);
    if (lo >= hi) return;
    for (int64_t i = lo; i < hi; ++i) {
      cells[b & 1][i - i0] = order[i];
      at[b & 1][i - i0] = where.at(order[i]);
    }
    cell_links(g, rule, std::span<const int64_t>(at[b & 1]).subspan(lo - i0, hi - lo),
               std::span<CellLinks>(links[b & 1]).subspan(lo - i0, hi - lo));
  });
  crew.start(0);
  for (int64_t b = 0; b < nblocks; ++b) {
    crew.wait();
    if (b + 1 < nblocks) crew.start(b + 1);
    const CellLinks* l = links[b & 1].data();
    const int32_t* self = cells[b & 1].data();
    const int64_t count = std::min(imax, (b + 1) * block) - b * block;
    for (int64_t i = 0; i < count; ++i) {
      const int32_t c = self[i];
      const double held = acc[c - 1];
      int32_t total = 0;
      for (int k = 0; k < l[i].n; ++k) {
        const int32_t d = l[i].cell[k];
        total += l[i].thousandths[k];
        const double share = held * (static_cast<double>(l[i].thousandths[k]) / 1000.0);
        if (d == c)
          t.outlets += share;  // an outlet keeps it
        else
          add_share(acc[d - 1], share, t.sent_back);
      }
      acc[c - 1] = -acc[c - 1];
      t.uneven += total != 1000;
    }
  }
  return t;
}

}  // namespace

AccumulationTotals accumulate(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> order,
                              std::span<double> acc) {
  const int64_t imax = static_cast<int64_t>(order.size());
  if (imax == 0) return {};
  // All processors but the passing one compute links.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 17u);
  fill_ones(acc.first(static_cast<std::size_t>(imax)), threads);
  const AccumulationTotals t = pass_in_order(g, rule, order, acc, threads - 1);
  for (double& s : acc.first(static_cast<std::size_t>(imax))) s = -s;
  return t;
}

}  // namespace indexing
