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

// One sweep exactly as it stands, rndx and ordr included. 1-based accessors.
int32_t plain_sweep(int32_t imax, int32_t bound, const CorrectionArrays& a) {
  auto indx = [&](int64_t i) -> int32_t& { return a.indx[i - 1]; };
  auto lkup = [&](int64_t c) -> int32_t& { return a.lkup[c - 1]; };
  auto cels = [&](int64_t c) { return a.cels[c - 1]; };
  int32_t ncorr = 0;
  for (int32_t i = 1; i <= bound; ++i) {
    const int32_t c = indx(i);
    const int32_t p = lkup(c);
    const int32_t q = lkup(cels(c));
    if (q > p) {
      ++ncorr;
      const int32_t x = indx(p);
      const int32_t y = indx(q);
      lkup(cels(c)) = p;
      lkup(c) = q;
      indx(p) = y;
      indx(q) = x;
    }
    const int32_t r = indx(imax + 1 - i);
    a.rndx[i - 1] = r;
    a.ordr[r - 1] = i;
  }
  return ncorr;
}

// Two marks per position, packed.
class Marks {
 public:
  explicit Marks(std::size_t n) : w_((2 * n + 63) / 64, 0) {}
  bool test(std::size_t pos, int b) const { return (w_[(2 * pos + b) >> 6] >> ((2 * pos + b) & 63)) & 1; }
  void set(std::size_t pos, int b) { w_[(2 * pos + b) >> 6] |= uint64_t(1) << ((2 * pos + b) & 63); }
  void clear(std::size_t pos, int b) { w_[(2 * pos + b) >> 6] &= ~(uint64_t(1) << ((2 * pos + b) & 63)); }

 private:
  std::vector<uint64_t> w_;
};

}  // namespace

bool correct_plain(int32_t imax, int32_t bound, int32_t maxiter, const CorrectionArrays& a,
                   const gridio::Report& rep) {
  int32_t ncorr = 0;
  for (int32_t sweep = 1; sweep <= maxiter; ++sweep) {
    log_sweep_start(rep, sweep);
    ncorr = plain_sweep(imax, bound, a);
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
// or d, which are grid neighbours of c or d. Every such position is put on a
// schedule: still in this sweep when it lies ahead of i, else in the next sweep.
// A position that is on no schedule cannot need a swap, so skipping it changes
// nothing; the swaps, their order and their counts are those of the full sweeps.
bool correct(int32_t imax, int32_t bound, int32_t maxiter, const CorrectionArrays& a, int32_t nrow, int32_t ncol,
             std::span<const int32_t> cel, const gridio::Report& rep) {
  // With fewer than two cells lkup is all zero and nothing ever swaps; the
  // sweeps are trivial. A sweep bound other than imax, or a single sweep, gains
  // nothing from the schedule either.
  if (imax < 2 || bound != imax || maxiter < 3) return correct_plain(imax, bound, maxiter, a, rep);

  auto indx = [&](int64_t i) -> int32_t& { return a.indx[i - 1]; };
  auto lkup = [&](int64_t c) -> int32_t& { return a.lkup[c - 1]; };
  auto cels = [&](int64_t c) { return a.cels[c - 1]; };

  // Scratch in the arrays whose life has not begun: where each cell lies in the
  // grid (rndx), and the schedule of the next sweep (ordr).
  std::span<int32_t> where = a.rndx;
  std::span<int32_t> next = a.ordr;
  {
    const int64_t cells = int64_t(nrow) * ncol;
    for (int64_t g = 0; g < cells; ++g)
      if (cel[g] > 0) where[cel[g] - 1] = static_cast<int32_t>(g);
  }
  // Per position two bits: on this sweep's schedule, on the next sweep's.
  Marks mark(static_cast<std::size_t>(imax) + 1);
  std::size_t nnext = 0;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> ahead;

  int32_t at = 0;  // the position being examined
  bool full = true;  // the first sweep looks at every position
  auto schedule = [&](int32_t pos) {
    if (pos > at) {
      if (!full && !mark.test(pos, 0)) {
        mark.set(pos, 0);
        ahead.push(pos);
      }
    } else if (!mark.test(pos, 1)) {
      mark.set(pos, 1);
      next[nnext++] = pos;
    }
  };
  // The positions of the cells that drain into cell y.
  auto schedule_upstream = [&](int32_t y) {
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
        if (u > 0 && cels(u) == y) schedule(lkup(u));
      }
    }
  };
  auto examine = [&](int32_t i) -> bool {
    const int32_t c = indx(i);
    const int32_t d = cels(c);
    const int32_t q = lkup(d);
    if (q <= i) return false;
    lkup(d) = i;
    lkup(c) = q;
    indx(i) = d;
    indx(q) = c;
    schedule(i);
    schedule(q);
    schedule_upstream(c);
    schedule_upstream(d);
    return true;
  };

  std::vector<int32_t> current;
  int32_t ncorr = 0;
  for (int32_t sweep = 1; sweep <= maxiter; ++sweep) {
    log_sweep_start(rep, sweep);
    ncorr = 0;
    if (sweep == maxiter) {
      // The last sweep allowed: its rndx and ordr are kept, so it is made in full.
      ncorr = plain_sweep(imax, bound, a);
      log_sweep_end(rep, sweep, ncorr);
      if (ncorr > 0) {
        log_no_convergence(rep, maxiter);
        return false;
      }
      return true;
    }
    if (full) {
      for (at = 1; at <= bound; ++at) ncorr += examine(at);
      full = false;
    } else {
      // This sweep's schedule: last sweep's list in order, merged with the
      // positions ahead that its own swaps add.
      current.assign(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(nnext));
      std::sort(current.begin(), current.end());
      for (int32_t pos : current) {
        mark.clear(pos, 1);
        mark.set(pos, 0);
      }
      nnext = 0;
      std::size_t k = 0;
      for (;;) {
        int32_t pos;
        if (k < current.size() && (ahead.empty() || current[k] < ahead.top())) {
          pos = current[k++];
        } else if (!ahead.empty()) {
          pos = ahead.top();
          ahead.pop();
        } else {
          break;
        }
        mark.clear(pos, 0);
        at = pos;
        ncorr += examine(pos);
      }
    }
    log_sweep_end(rep, sweep, ncorr);
    if (ncorr == 0) break;
  }
  // Converged: the last sweep made no swap, so its rndx and ordr are indx
  // turned top-down.
  for (int32_t i = 1; i <= imax; ++i) {
    const int32_t r = indx(imax + 1 - i);
    a.rndx[i - 1] = r;
    a.ordr[r - 1] = i;
  }
  return true;
}

}  // namespace indexing
