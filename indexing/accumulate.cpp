#include "accumulate.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "task.hpp"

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
  constexpr int64_t piece = int64_t(1) << 18;  // 2 MB
  std::atomic<int64_t> next{0};
  process::on_threads(threads, [&](unsigned) {
    for (int64_t lo; (lo = next.fetch_add(piece)) < n;)
      std::fill(acc.begin() + lo, acc.begin() + std::min(n, lo + piece), 1.0);
  });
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

// The links of the cells are computed ahead of the pass, in pieces that any
// thread takes from a shared counter (each cell's weights are its own), while
// the passing thread passes the runoff, which must go strictly in order. The
// pieces fill a ring of blocks: a piece is taken only when its block lies less
// than `ahead` blocks past the one being passed. A thread slowed down by the
// writers beside it holds up one piece, not a whole block, and the passing
// thread computes pieces itself while the block it needs is not complete.
constexpr int64_t block = int64_t(1) << 14;
constexpr int64_t piece = 512;
constexpr int64_t ahead = 4;

struct Slot {
  std::vector<int32_t> cells = std::vector<int32_t>(block);
  std::vector<CellLinks> links = std::vector<CellLinks>(block);
  std::vector<int64_t> at = std::vector<int64_t>(block);
  std::atomic<int64_t> done{0};  // cells of the block computed
};

class LinkPipeline {
 public:
  LinkPipeline(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> order)
      : g_(g),
        rule_(rule),
        order_(order),
        where_(g.cel),
        imax_(static_cast<int64_t>(order.size())),
        pieces_((imax_ + piece - 1) / piece),
        slots_(ahead) {}

  int64_t size_of(int64_t b) const { return std::min(imax_, (b + 1) * block) - b * block; }

  // Computes the next piece; false when none is left, or when the next lies
  // too far ahead and `may_wait` is false.
  bool compute_one(bool may_wait) {
    for (;;) {
      int64_t p = next_.load();
      if (p >= pieces_) return false;
      const int64_t b = p * piece / block;
      const int64_t passed = passed_.load();
      if (b >= passed + ahead) {
        if (!may_wait) return false;
        passed_.wait(passed);
        continue;
      }
      if (next_.compare_exchange_weak(p, p + 1)) {
        compute(p, b);
        return true;
      }
    }
  }

  // The links of block b, once all its pieces are computed.
  const Slot& wait_for(int64_t b) {
    Slot& s = slots_[b % ahead];
    const int64_t n = size_of(b);
    for (;;) {
      const int64_t v = s.done.load();
      if (v == n) return s;
      if (!compute_one(false)) s.done.wait(v);
    }
  }

  void passed(int64_t b) {
    slots_[b % ahead].done.store(0);
    passed_.store(b + 1);
    passed_.notify_all();
  }

  // Lets every waiting worker go, at the end.
  void finish() {
    passed_.store(pieces_ + ahead);
    passed_.notify_all();
  }

 private:
  void compute(int64_t p, int64_t b) {
    Slot& s = slots_[b % ahead];
    const int64_t i0 = p * piece, i1 = std::min(imax_, i0 + piece), off = i0 - b * block;
    for (int64_t i = i0; i < i1; ++i) {
      s.cells[i - b * block] = order_[i];
      s.at[i - b * block] = where_.at(order_[i]);
    }
    cell_links(g_, rule_, std::span<const int64_t>(s.at).subspan(off, i1 - i0),
               std::span<CellLinks>(s.links).subspan(off, i1 - i0));
    if (s.done.fetch_add(i1 - i0) + (i1 - i0) == size_of(b)) s.done.notify_all();
  }

  const SlofacGrid& g_;
  const WeightRule& rule_;
  std::span<const int32_t> order_;
  const CellLocator where_;
  const int64_t imax_, pieces_;
  std::vector<Slot> slots_;
  std::atomic<int64_t> next_{0};    // the next piece to compute
  std::atomic<int64_t> passed_{0};  // the blocks passed
};

AccumulationTotals pass_in_order(LinkPipeline& pl, int64_t imax, std::span<double> acc) {
  AccumulationTotals t;
  const int64_t nblocks = (imax + block - 1) / block;
  // The sums a cell a few places on will read and write are fetched while
  // this one is passed: the pass is bound by the wait for memory.
  constexpr int64_t early = 12;
  for (int64_t b = 0; b < nblocks; ++b) {
    const Slot& s = pl.wait_for(b);
    const CellLinks* l = s.links.data();
    const int32_t* self = s.cells.data();
    const int64_t count = pl.size_of(b);
    for (int64_t i = 0; i < count; ++i) {
      if (i + early < count) {
        __builtin_prefetch(&acc[self[i + early] - 1], 1);
        for (int k = 0; k < l[i + early].n; ++k) __builtin_prefetch(&acc[l[i + early].cell[k] - 1], 1);
      }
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
    pl.passed(b);
  }
  return t;
}

}  // namespace

AccumulationTotals accumulate(const SlofacGrid& g, const WeightRule& rule, std::span<const int32_t> order,
                              std::span<double> acc) {
  const int64_t imax = static_cast<int64_t>(order.size());
  if (imax == 0) return {};
  // Worker 0 passes the runoff (and computes links while it waits); every
  // other processor computes links.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 17u);
  fill_ones(acc.first(static_cast<std::size_t>(imax)), threads);
  LinkPipeline pl(g, rule, order);
  AccumulationTotals t;
  process::on_threads(threads, [&](unsigned w) {
    if (w == 0) {
      t = pass_in_order(pl, imax, acc);
      pl.finish();
    } else {
      while (pl.compute_one(true)) {
      }
    }
  });
  for (double& s : acc.first(static_cast<std::size_t>(imax))) s = -s;
  return t;
}

}  // namespace indexing
