#include "correct.hpp"

#include <algorithm>
#include <queue>
#include <string>
#include <vector>

#include "fmtline.hpp"
#include "progress.hpp"

namespace indexing {

using gridio::Line;

namespace {

// The sweep lines as logs have always shown them; the second one's texts carry
// blanks of their own beside the line's, so that the words stand two apart.
void log_sweep_start(const gridio::Report& rep, int32_t sweep) { rep.logline(Line("iteration").i(sweep)); }

void log_sweep_end(const gridio::Report& rep, int32_t sweep, int32_t ncorr) {
  rep.logline(Line("iteration ").i(sweep).text(" corrections ").i(ncorr));
  // A long correction shows its sweeps as they go, in the log and on a terminal.
  rep.flush();
  if (rep.progress) {
    rep.progress->text("Correcting cell index numbers: sweep " + std::to_string(sweep) + ", " +
                       std::to_string(ncorr) + " swaps in it");
  }
}

void log_no_convergence(const gridio::Report& rep, int32_t maxiter) {
  rep.both(Line("Corrections did not converge after").i(maxiter).text(" iterations"));
}

// The look at position i (1-based) of a sweep: when the downslope cell d of the
// cell c there stands higher in the ascending order, at q, the two change
// places, d down to i and c up to q. Returns q, or 0 when nothing moved. With
// fewer than two cells lkup is all zero, so q is 0 and nothing ever moves.
inline int32_t examine(int32_t i, const CorrectionArrays& a) {
  const int32_t c = a.indx[i - 1];
  const int32_t d = a.cels[c - 1];
  const int32_t q = a.lkup[d - 1];
  if (q <= i) return 0;
  a.lkup[d - 1] = i;
  a.lkup[c - 1] = q;
  a.indx[i - 1] = d;
  a.indx[q - 1] = c;
  return q;
}

// Position i of the top-down order: the cell at position imax + 1 - i of the
// ascending order as it stands, and that cell's index number.
inline void number_top_down(int32_t imax, int32_t i, const CorrectionArrays& a) {
  const int32_t r = a.indx[imax - i];
  a.rndx[i - 1] = r;
  a.ordr[r - 1] = i;
}

// One sweep as it has always been made: the look at each position, then its
// top-down entry with the order as it stands at that moment. Returns the swaps.
int32_t plain_sweep(int32_t imax, const CorrectionArrays& a) {
  int32_t ncorr = 0;
  for (int32_t i = 1; i <= imax; ++i) {
    ncorr += examine(i, a) > 0;
    number_top_down(imax, i, a);
  }
  return ncorr;
}

// The positions the sweeps have yet to look at. A sweep takes its positions in
// ascending order; a position put on the schedule while it runs is taken in the
// same sweep when it lies ahead of the one being looked at, else in the next.
// The first sweep takes every position. Two marks per position (packed) keep a
// position from being listed twice: one for this sweep, one for the next. The
// next sweep's list lies in `next_store` (room for imax positions).
class Schedule {
 public:
  Schedule(int32_t imax, std::span<int32_t> next_store)
      : imax_(imax), w_((2 * (static_cast<std::size_t>(imax) + 1) + 63) / 64, 0), next_(next_store) {}

  // Starts the next sweep over the positions put on it during the last one.
  void begin_sweep() {
    full_ = first_;
    first_ = false;
    at_ = 0;
    if (full_) return;
    current_.assign(next_.begin(), next_.begin() + static_cast<std::ptrdiff_t>(nnext_));
    std::sort(current_.begin(), current_.end());
    for (int32_t pos : current_) {
      clear(pos, 1);
      set(pos, 0);
    }
    nnext_ = 0;
    k_ = 0;
  }

  // The next position of this sweep, in ascending order; false at its end.
  bool next(int32_t& pos) {
    if (full_) {
      if (at_ >= imax_) return false;
      pos = ++at_;
      return true;
    }
    if (k_ < current_.size() && (ahead_.empty() || current_[k_] < ahead_.top())) {
      pos = current_[k_++];
    } else if (!ahead_.empty()) {
      pos = ahead_.top();
      ahead_.pop();
    } else {
      return false;
    }
    clear(pos, 0);
    at_ = pos;
    return true;
  }

  void add(int32_t pos) {
    if (pos > at_) {
      if (!full_ && !test(pos, 0)) {  // a full sweep reaches it anyway
        set(pos, 0);
        ahead_.push(pos);
      }
    } else if (!test(pos, 1)) {
      set(pos, 1);
      next_[nnext_++] = pos;
    }
  }

 private:
  bool test(std::size_t pos, int b) const { return (w_[(2 * pos + b) >> 6] >> ((2 * pos + b) & 63)) & 1; }
  void set(std::size_t pos, int b) { w_[(2 * pos + b) >> 6] |= uint64_t(1) << ((2 * pos + b) & 63); }
  void clear(std::size_t pos, int b) { w_[(2 * pos + b) >> 6] &= ~(uint64_t(1) << ((2 * pos + b) & 63)); }

  int32_t imax_;
  std::vector<uint64_t> w_;  // bit 2 pos: on this sweep's schedule; bit 2 pos + 1: on the next one's
  std::span<int32_t> next_;
  std::size_t nnext_ = 0;
  std::vector<int32_t> current_;  // this sweep's positions from the last one, ascending
  std::size_t k_ = 0;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> ahead_;  // added during this sweep
  int32_t at_ = 0;  // the position being looked at
  bool first_ = true, full_ = true;
};

// The cells that drain into a cell are among its eight grid neighbours.
struct Upstream {
  int32_t nrow, ncol;
  std::span<const int32_t> cel;  // cell number by grid index
  std::span<int32_t> where;      // grid index by cell number

  // Calls f with the position of every cell that drains into cell y.
  template <class F>
  void each(int32_t y, const CorrectionArrays& a, F&& f) const {
    const int64_t g = where[y - 1];
    const int32_t r = static_cast<int32_t>(g / ncol);
    const int32_t k = static_cast<int32_t>(g % ncol);
    for (int dr = -1; dr <= 1; ++dr) {
      const int32_t rr = r + dr;
      if (rr < 0 || rr >= nrow) continue;
      for (int dk = -1; dk <= 1; ++dk) {
        const int32_t kk = k + dk;
        if ((dr == 0 && dk == 0) || kk < 0 || kk >= ncol) continue;
        const int32_t u = cel[int64_t(rr) * ncol + kk];
        if (u > 0 && a.cels[u - 1] == y) f(a.lkup[u - 1]);
      }
    }
  }
};

}  // namespace

bool correct_plain(int32_t imax, int32_t maxiter, const CorrectionArrays& a, const gridio::Report& rep) {
  int32_t ncorr = 0;
  for (int32_t sweep = 1; sweep <= maxiter; ++sweep) {
    log_sweep_start(rep, sweep);
    ncorr = plain_sweep(imax, a);
    log_sweep_end(rep, sweep, ncorr);
    if (ncorr == 0) return true;
  }
  if (ncorr > 0) {
    log_no_convergence(rep, maxiter);
    return false;
  }
  return true;
}

// Why looking at few positions gives the same sweeps: whether the cell at
// position i must be swapped depends only on indx(i) and on the position of its
// downslope cell. A swap of c (at i) with its downslope cell d (at q) changes
// indx at i and q and the positions of c and d, so the only positions whose
// answer can change are i, q, and the positions of the cells that drain into c
// or d, which are grid neighbours of c or d. Every such position is put on the
// schedule. A position that is on no schedule cannot need a swap, so skipping
// it changes nothing; the swaps, their order and their counts are those of the
// full sweeps.
bool correct(int32_t imax, int32_t maxiter, const CorrectionArrays& a, int32_t nrow, int32_t ncol,
             std::span<const int32_t> cel, const gridio::Report& rep) {
  // With fewer than two cells nothing ever swaps, and one or two sweeps gain
  // nothing from the schedule.
  if (imax < 2 || maxiter < 3) return correct_plain(imax, maxiter, a, rep);

  // Scratch in the arrays whose life has not begun: where each cell lies in the
  // grid (rndx), and the schedule of the next sweep (ordr).
  const Upstream up{nrow, ncol, cel, a.rndx};
  {
    const int64_t cells = int64_t(nrow) * ncol;
    for (int64_t g = 0; g < cells; ++g)
      if (cel[g] > 0) up.where[cel[g] - 1] = static_cast<int32_t>(g);
  }
  Schedule schedule(imax, a.ordr);
  auto add = [&](int32_t pos) { schedule.add(pos); };

  for (int32_t sweep = 1; sweep <= maxiter; ++sweep) {
    log_sweep_start(rep, sweep);
    if (sweep == maxiter) {
      // The last sweep allowed: its rndx and ordr are kept, so it is made in full.
      const int32_t ncorr = plain_sweep(imax, a);
      log_sweep_end(rep, sweep, ncorr);
      if (ncorr == 0) return true;
      log_no_convergence(rep, maxiter);
      return false;
    }
    int32_t ncorr = 0;
    schedule.begin_sweep();
    for (int32_t i; schedule.next(i);) {
      const int32_t c = a.indx[i - 1];
      const int32_t q = examine(i, a);
      if (q == 0) continue;
      ++ncorr;
      const int32_t d = a.indx[i - 1];
      add(i);
      add(q);
      up.each(c, a, add);
      up.each(d, a, add);
    }
    log_sweep_end(rep, sweep, ncorr);
    if (ncorr == 0) break;
  }
  // Converged: the last sweep made no swap, so its rndx and ordr are the
  // ascending order turned top-down.
  for (int32_t i = 1; i <= imax; ++i) number_top_down(imax, i, a);
  return true;
}

}  // namespace indexing
