#include "correct.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fmtline.hpp"
#include "progress.hpp"
#include "task.hpp"

namespace indexing {

using gridio::Line;

namespace {

// The sweep lines as logs have always shown them; the second one's texts carry
// blanks of their own beside the line's, so that the words stand two apart.
void log_sweep_start(const gridio::Report& rep, int32_t sweep) { rep.logline(Line("iteration").i(sweep)); }

void log_sweep_end(const gridio::Report& rep, int32_t sweep, int32_t ncorr) {
  rep.logline(Line("iteration ").i(sweep).text(" corrections ").i(ncorr));
  rep.flush();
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

// The converged order turned top-down: position i of rndx holds the cell at
// position imax + 1 - i of indx, and ordr[c-1] = imax + 1 - lkup[c-1] is that
// cell's index number. rndx and ordr may be indx and lkup themselves.
void number_top_down(int32_t imax, const CorrectionArrays& a) {
  if (imax == 1) {  // lkup is zero for a single cell
    a.rndx[0] = a.indx[0];
    a.ordr[0] = 1;
    return;
  }
  const auto n = static_cast<std::size_t>(imax);
  if (a.rndx.data() == a.indx.data()) {
    std::reverse(a.indx.begin(), a.indx.begin() + n);
  } else {
    std::reverse_copy(a.indx.begin(), a.indx.begin() + n, a.rndx.begin());
  }
  for (std::size_t c = 0; c < n; ++c) a.ordr[c] = imax + 1 - a.lkup[c];
}

// One sweep as it has always been made: the look at each position, up the
// order. Returns the swaps.
int32_t plain_sweep(int32_t imax, const CorrectionArrays& a) {
  int32_t ncorr = 0;
  for (int32_t i = 1; i <= imax; ++i) ncorr += examine(i, a) > 0;
  return ncorr;
}

// One mark for each of the numbers 0 to n - 1, packed.
class Marks {
 public:
  void reset(int32_t n) { w_.assign((static_cast<std::size_t>(n) >> 6) + 1, 0); }
  bool test(int32_t x) const { return (w_[word(x)] >> (x & 63)) & 1; }
  void add(int32_t x) { w_[word(x)] |= bit(x); }
  void add_if(int32_t x, bool on) { w_[word(x)] |= uint64_t(on) << (x & 63); }
  void set(int32_t x, bool on) { w_[word(x)] = (w_[word(x)] & ~bit(x)) | (uint64_t(on) << (x & 63)); }
  // Unmarks and returns the lowest marked number from `from` to `last`, or
  // last + 1 when there is none.
  int32_t take(int32_t from, int32_t last) {
    if (from > last) return last + 1;
    std::size_t k = word(from);
    const std::size_t end = word(last);
    uint64_t bits = w_[k] & (~uint64_t(0) << (from & 63));
    while (!bits) {
      if (++k > end) return last + 1;
      bits = w_[k];
    }
    const int32_t x = static_cast<int32_t>((k << 6) | static_cast<std::size_t>(__builtin_ctzll(bits)));
    if (x > last) return last + 1;
    w_[k] &= ~bit(x);
    return x;
  }
  // The marks 64 at a time, word k holding the marks of 64 k to 64 k + 63.
  std::size_t words() const { return w_.size(); }
  uint64_t& word_at(std::size_t k) { return w_[k]; }

 private:
  static std::size_t word(int32_t x) { return static_cast<std::size_t>(x) >> 6; }
  static uint64_t bit(int32_t x) { return uint64_t(1) << (x & 63); }
  std::vector<uint64_t> w_;
};

// The swaps of each sweep, the blocks' counts added up.
class SweepCounts {
 public:
  void add(int32_t sweep, int32_t ncorr) {
    if (n_.size() < static_cast<std::size_t>(sweep)) n_.resize(static_cast<std::size_t>(sweep), 0);
    n_[static_cast<std::size_t>(sweep) - 1] += ncorr;
  }
  void add(const SweepCounts& other) {
    for (int32_t sweep = 1; sweep <= other.sweeps(); ++sweep) add(sweep, other.of(sweep));
  }
  int32_t sweeps() const { return static_cast<int32_t>(n_.size()); }
  int32_t of(int32_t sweep) const { return n_[static_cast<std::size_t>(sweep) - 1]; }

 private:
  std::vector<int32_t> n_;
};

}  // namespace

bool correct_plain(int32_t imax, int32_t maxiter, const CorrectionArrays& a, const gridio::Report& rep) {
  int32_t ncorr = 0;
  for (int32_t sweep = 1; sweep <= maxiter; ++sweep) {
    log_sweep_start(rep, sweep);
    ncorr = plain_sweep(imax, a);
    log_sweep_end(rep, sweep, ncorr);
    if (ncorr == 0) break;
  }
  if (ncorr > 0) {
    log_no_convergence(rep, maxiter);
    return false;
  }
  if (imax > 0) number_top_down(imax, a);
  return true;
}

namespace {

// ---- Blocks swept in place ---------------------------------------------------
//
// The sweeps of block lo..hi on the run's own arrays, each sweep looking only
// at the marked positions (mark x stands for position lo + x), until a sweep
// makes no swap or `most` sweeps are made. The cells draining into a cell c
// are listed in up[c-1] (the first) and then[u-1] (the next one after u), one
// entry per data cell each. Returns whether the block came to a sweep without a
// swap.
//
// Why the marks suffice: the cell at p needs a swap exactly when its downslope
// cell stands above it. A swap at p of c with its downslope cell d (at q)
// moves only c and d, so only the cells at p and q and the cells draining into
// c or d can change their need. The cell now at q is c, whose downslope cell d
// stands below it at p. The cells draining into d only gain from d moving down.
// The cell d now at p is looked at again in the next sweep if it needs it (no
// cell behind the sweep moves up before then). The cells draining into c, which
// moved up from p to q, need a swap if they lie between p and q, and are looked
// at later in this sweep. So every position that needs a swap is marked when
// the sweep reaches it, and skipping the others changes nothing.
bool sweep_in_place(const CorrectionArrays& a, int32_t lo, int32_t hi, int32_t most, int32_t* up, int32_t* then,
                    Marks& marks, SweepCounts& counts) {
  auto pos = [&](int32_t x) { return a.lkup[x - 1]; };
  auto down = [&](int32_t x) { return a.cels[x - 1]; };
  marks.reset(hi - lo + 1);
  for (int32_t p = lo; p <= hi; ++p) up[a.indx[p - 1] - 1] = 0;
  for (int32_t p = lo; p <= hi; ++p) {
    const int32_t u = a.indx[p - 1];
    const int32_t d = down(u);
    const int32_t q = pos(d);
    if (q > p) marks.add(p - lo);
    if (d != u && q >= lo && q <= hi) {
      then[u - 1] = up[d - 1];
      up[d - 1] = u;
    }
  }
  for (int32_t sweep = 1; sweep <= most; ++sweep) {
    int32_t ncorr = 0;
    for (int32_t x = marks.take(0, hi - lo); x <= hi - lo; x = marks.take(x + 1, hi - lo)) {
      const int32_t p = lo + x;
      const int32_t c = a.indx[p - 1];
      const int32_t d = down(c);
      const int32_t q = examine(p, a);
      if (q == 0) continue;
      ++ncorr;
      if (pos(down(d)) > p) marks.add(x);
      for (int32_t u = up[c - 1]; u; u = then[u - 1])
        if (pos(u) > p && pos(u) < q) marks.add(pos(u) - lo);
    }
    counts.add(sweep, ncorr);
    if (ncorr == 0) return true;
  }
  return false;
}

// ---- Blocks swept as a drainage tree -------------------------------------------
//
// Within a block the cells and their downslope cells form trees whose roots
// drain out of the block. A sweep can be told from the tree rather than from
// the positions, one step per swap, looking only at the cells near each swap
// in the tree. Number the block's cells depth first from the roots, so that a
// cell's subtree follows it and its first upslope cell, its downslope cell and
// the one below that mostly have numbers next to its own: the work of a sweep
// then stays within a few lines of memory around each swap.
//
// What a sweep does, in the tree's terms (c is "below" d when its position is
// lower):
// - Positions behind the sweep no longer change. A swap is made only by a cell
//   that the sweep finds where it stood when the sweep began (a cell moved up
//   into a place finds its downslope cell below it, and one moved down is
//   behind the sweep). Call a cell displaced when an upslope cell of it that
//   stands below it, and is itself not displaced, swaps with it before the
//   sweep reaches it: a cell is displaced exactly when it has such an upslope
//   cell, and the lowest one of them takes its place.
// - A cell that takes the place of its downslope cell keeps it until the
//   lowest of its own upslope cells that stand between its old place and the
//   new one, and are not displaced, takes it in turn; that cell's old place
//   becomes its final one. So the place of a displaced cell passes up the tree
//   through a chain of cells, each swap one link, and the last one keeps it.
//   Every other cell stays where it is.
// - Chains never share a cell, and a cell is displaced by its own upslope
//   cells alone, so the chains can be worked out one after another from the
//   displaced cells, which the upslope cells mark from the bottom of the tree
//   up (their numbers from the highest down).
// The cells that stand below their downslope cell (the marks `low`) are the
// only ones that can start a chain; they are kept up to date after each chain.
struct Tree {
  struct Node {
    int32_t where;  // the cell's position
    int32_t end;    // the number after its subtree: its upslope cells are x + 1 and each next one after the end
                    // of the one before, up to end
  };
  int32_t lo, m;   // positions lo to lo + m - 1
  Node* node;      // m + 1 of them; node[m] (position 0) stands for any cell outside the block
  int32_t* to;     // the downslope cell, m when it lies outside the block or is the cell itself
  int32_t* cells;  // m entries of work space
  Marks low, displaced;

  int32_t where(int32_t x) const { return node[x].where; }
  template <class F>
  void upslope(int32_t x, F&& f) const {
    for (int32_t u = x + 1, e = node[x].end; u < e; u = node[u].end) f(u);
  }
  // The lowest upslope cell of x, not displaced, that stands between `above`
  // and `under` (both excluded); -1 when there is none.
  int32_t lowest_between(int32_t x, int32_t above, int32_t under) const {
    int32_t best = -1, at = under;
    upslope(x, [&](int32_t u) {
      if (!displaced.test(u) && where(u) > above && where(u) < at) {
        best = u;
        at = where(u);
      }
    });
    return best;
  }
  int32_t sweep() {
    // The displaced cells: each upslope cell below its downslope cell that is
    // not displaced itself marks it, from the highest number down, so that a
    // cell's own upslope cells have had their say before it speaks.
    for (std::size_t k = low.words(); k-- > 0;) {
      for (uint64_t bits = low.word_at(k); bits;) {
        const int bit = 63 - __builtin_clzll(bits);
        bits &= ~(uint64_t(1) << bit);
        const int32_t f = static_cast<int32_t>(k << 6) + bit;
        displaced.add_if(to[f], !displaced.test(f));
      }
    }
    // The chains, from the lowest numbered displaced cell up, its mark taken
    // off as it goes (a chain looks only at marks of higher numbers).
    int32_t ncorr = 0;
    for (std::size_t k = 0; k < displaced.words(); ++k) {
      for (uint64_t bits; (bits = displaced.word_at(k)) != 0;) {
        displaced.word_at(k) = bits & (bits - 1);
        const int32_t y = static_cast<int32_t>(k << 6) + __builtin_ctzll(bits);
        const int32_t place = where(y);  // the place that passes up the chain
        // The first link: the lowest upslope cell below y that is not
        // displaced. Most cells have one upslope cell, numbered right after
        // them, and then it is that one.
        const bool one = node[y + 1].end == node[y].end;
        int32_t x = one ? y + 1 : lowest_between(y, 0, place);
        node[y].where = where(x);
        low.set(y, where(y) < where(to[y]));
        if (!one) upslope(y, [&](int32_t u) { low.set(u, where(u) < where(y)); });
        low.set(x, false);
        // Each link then takes the place of the one before, and stands above
        // its downslope cell, as the next link stood above it: the marks of
        // the links need no other change, nor do those of their upslope cells
        // (the ones a link leaves below it stood below it before; those it
        // passes are displaced and are marked when their own chain is made).
        for (++ncorr;; ++ncorr) {
          const int32_t e = node[x].end, at = node[x].where;
          int32_t next = -1;
          if (e != x + 1 && node[x + 1].end == e) {
            const int32_t u = x + 1, pu = node[u].where;
            next = ((pu > at) & (pu < place) & !displaced.test(u)) ? u : -1;
          } else if (e != x + 1) {
            next = lowest_between(x, at, place);
          }
          node[x].where = next < 0 ? place : where(next);
          if (next < 0) break;
          x = next;
        }
      }
    }
    return ncorr;
  }
};

// Numbers block lo..hi (m cells) as a tree in `nodes` (2 m + 2 entries) and
// `work` (2 m), and keeps the block's cells in indx by their numbers until they
// go back. On entry work[k] holds the position of the downslope cell of the
// cell at lo + k. False, leaving indx and lkup as they were, when some cell does
// not drain out of the block: it lies on a closed loop inside it, or drains
// into one.
bool number_tree(const CorrectionArrays& a, int32_t lo, int32_t hi, int32_t* nodes, int32_t* work, Tree& t) {
  const int32_t m = hi - lo + 1;
  const int32_t* down = work;
  // The block cell (by position in the block) that the cell at position lo + k
  // drains into, or -1 when it drains out of the block or into itself.
  auto parent = [&](int32_t k) { return down[k] >= lo && down[k] != lo + k ? down[k] - lo : -1; };
  int32_t* first = nodes;
  int32_t* next = first + m;
  int32_t* num = work + m;
  // The cells draining into each, by position in the block: a list that starts
  // in `first` and goes on through `next`, -1 ending it.
  std::fill(first, first + m, -1);
  for (int32_t k = m - 1; k >= 0; --k) {
    const int32_t d = parent(k);
    if (d >= 0) {
      next[k] = first[d];
      first[d] = k;
    }
  }
  // Depth first from each cell that drains out of the block, without a stack:
  // up the first upslope cell, else across to the next one, else back down.
  int32_t n = 0;
  for (int32_t r = 0; r < m; ++r) {
    if (parent(r) >= 0) continue;
    for (int32_t x = r;;) {
      num[x] = n++;
      if (first[x] >= 0) {
        x = first[x];
        continue;
      }
      while (x != r && next[x] < 0) x = parent(x);
      if (x == r) break;
      x = next[x];
    }
  }
  if (n < m) return false;
  t.lo = lo;
  t.m = m;
  t.node = reinterpret_cast<Tree::Node*>(nodes);
  t.to = work + m;
  t.cells = work;
  // The downslope cells pass through the nodes' ends on the way to `to`, over
  // the numbers, which the positions replace.
  for (int32_t k = 0; k < m; ++k) {
    const int32_t d = parent(k);
    t.node[num[k]] = {lo + k, d >= 0 ? num[d] : m};
  }
  t.node[m] = {0, m};
  for (int32_t x = 0; x < m; ++x) {
    t.to[x] = t.node[x].end;
    t.node[x].end = x + 1;
  }
  // A subtree ends where the last one of its upslope cells' subtrees ends.
  for (int32_t x = m - 1; x >= 0; --x)
    if (t.to[x] < m) t.node[t.to[x]].end = std::max(t.node[t.to[x]].end, t.node[x].end);
  int32_t* cells = t.cells;
  for (int32_t x = 0; x < m; ++x) cells[x] = a.indx[t.where(x) - 1];
  std::copy(cells, cells + m, a.indx.begin() + (lo - 1));
  t.low.reset(m);
  t.displaced.reset(m);
  for (int32_t x = 0; x < m; ++x)
    if (t.where(x) < t.where(t.to[x])) t.low.add(x);
  return true;
}

// Puts a tree's order back into indx and lkup.
void unnumber_tree(const CorrectionArrays& a, const Tree& t) {
  int32_t* cells = t.cells;  // by position in the block
  for (int32_t x = 0; x < t.m; ++x) cells[t.where(x) - t.lo] = a.indx[t.lo + x - 1];
  for (int32_t k = 0; k < t.m; ++k) {
    a.indx[t.lo + k - 1] = cells[k];
    // Other blocks, swept at the same time, may read this entry (see below).
    std::atomic_ref<int32_t>(a.lkup[cells[k] - 1]).store(t.lo + k, std::memory_order_relaxed);
  }
}

bool sweep_tree(Tree& t, int32_t most, SweepCounts& counts) {
  for (int32_t sweep = 1; sweep <= most; ++sweep) {
    const int32_t ncorr = t.sweep();
    counts.add(sweep, ncorr);
    if (ncorr == 0) return true;
  }
  return false;
}

// Where the downslope cell of the cell at position p stands. While other
// blocks are swept on other threads, the entry may belong to a cell of one of
// them, below this block, moving within it: either value lies below this
// block, which is all that is asked of it then.
inline int32_t down_at(const CorrectionArrays& a, int32_t p) {
  return std::atomic_ref<int32_t>(a.lkup[a.cels[a.indx[p - 1] - 1] - 1]).load(std::memory_order_relaxed);
}

// One thread's work space for the blocks swept as drainage trees, and the
// swaps it counted.
struct TreeSweeper {
  Tree tree;
  std::vector<int32_t> nodes, work;
  SweepCounts counts;
  bool settled = true;

  // Sweeps block lo..hi as a tree; false, with nothing changed, when its tree
  // cannot be made.
  bool sweep(const CorrectionArrays& a, int32_t lo, int32_t hi, int32_t most) {
    const auto m = static_cast<std::size_t>(hi - lo + 1);
    if (work.size() < 2 * m) work.resize(2 * m);
    for (int32_t p = lo; p <= hi; ++p) work[static_cast<std::size_t>(p - lo)] = down_at(a, p);
    if (nodes.size() < 2 * m + 2) nodes.resize(2 * m + 2);
    if (!number_tree(a, lo, hi, nodes.data(), work.data(), tree)) return false;
    settled &= sweep_tree(tree, most, counts);
    unnumber_tree(a, tree);
    return true;
  }
};

}  // namespace

// Why the sweeps can be made block by block: a swap exchanges a cell with its
// downslope cell only when that cell stands above it. Take the stretches of
// positions that such pairs span in the current order, joined where they
// overlap: the blocks. No cell of a block drains into a cell above the block, so
// no swap ever reaches past a block's ends, and each block goes through the
// same swaps, sweep by sweep, whether the sweeps pass over the other blocks or
// not. (Cells of equal elevation lie side by side in the order, and a flat's
// cells drain into one another: a flat and the cells of its elevation make a
// block. Directions that point uphill join the blocks they span.) So each
// block is swept on its own, while its cells are in the processor's cache, and
// the sweeps' swaps are added up block by block.
bool correct(int32_t imax, int32_t maxiter, const CorrectionArrays& a, const gridio::Report& rep) {
  // With fewer than two cells nothing ever swaps, and one or two sweeps gain
  // nothing from the blocks.
  if (imax < 2 || maxiter < 3) return correct_plain(imax, maxiter, a, rep);

  SweepCounts counts;
  Marks marks;
  // The lists of upslope cells by cell number, only for a block whose tree
  // cannot be made.
  std::vector<int32_t> up, then;
  bool settled = true;  // every block came to a sweep without a swap before the last sweep allowed
  gridio::ProgressStage progress(rep.progress, "Correcting cell index numbers", imax);
  // The positions whose cell stands below its downslope cell, found cell by
  // cell: a cell's downslope cell is a neighbour, whose number lies close to
  // its own, so the pass reads the arrays in order.
  Marks low;
  low.reset(imax + 1);
  for (int32_t c = 1; c <= imax; ++c) {
    if ((c & 0xffff) == 0) progress.set(c);
    const int32_t p = a.lkup[c - 1];
    low.add_if(p, a.lkup[a.cels[c - 1] - 1] > p);
  }

  // The blocks are found a batch at a time and the batch's blocks swept on
  // several threads; a block too large for a thread's share of the memory, and
  // one whose tree cannot be made, is swept by this thread alone, after the
  // batch. A block is found from positions no block sweep is moving: those of
  // the batch itself, not yet swept, and of the earlier batches, done.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = std::min(8u, hw > 1 ? hw - 1 : 1u);
  constexpr int32_t shared_most = 1 << 16;  // cells of a block swept beside others
  constexpr std::size_t batch_blocks = 1 << 14;
  std::vector<TreeSweeper> sweepers(threads);
  std::vector<std::pair<int32_t, int32_t>> batch, alone;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> untreed(threads);
  const int32_t most = maxiter - 1;
  auto sweep_batch = [&] {
    std::atomic<std::size_t> next{0};
    auto worker = [&](unsigned w) {
      try {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < batch.size();)
          if (!sweepers[w].sweep(a, batch[k].first, batch[k].second, most)) untreed[w].push_back(batch[k]);
      } catch (...) {  // out of memory: the others stop at once, and it is told as on one thread
        next.store(batch.size());
        throw;
      }
    };
    process::on_threads(static_cast<unsigned>(std::min<std::size_t>(threads, (batch.size() + 63) / 64)), worker);
    for (auto& u : untreed) {
      alone.insert(alone.end(), u.begin(), u.end());
      u.clear();
    }
    batch.clear();
    // The blocks left to this thread, in place when their tree cannot be made.
    for (const auto& [lo, hi] : alone) {
      if (hi - lo + 1 <= shared_most || !sweepers[0].sweep(a, lo, hi, most)) {
        if (up.empty()) {
          up.resize(static_cast<std::size_t>(imax));
          then.resize(static_cast<std::size_t>(imax));
        }
        settled &= sweep_in_place(a, lo, hi, most, up.data(), then.data(), marks, counts);
      }
    }
    alone.clear();
  };
  for (int32_t from = 1;;) {
    const int32_t lo = low.take(from, imax);
    if (lo > imax) break;
    // The block from lo reaches as far as the downslope cells of its low
    // positions reach, each one found on the way pushing the end further.
    int32_t hi = down_at(a, lo);
    for (int32_t p = low.take(lo + 1, hi); p <= hi; p = low.take(p + 1, hi)) hi = std::max(hi, down_at(a, p));
    // Block lo..hi is closed: no cell in it drains past its ends.
    (hi - lo + 1 <= shared_most ? batch : alone).emplace_back(lo, hi);
    if (batch.size() == batch_blocks) sweep_batch();
    from = hi + 1;
  }
  sweep_batch();
  for (const auto& s : sweepers) {
    counts.add(s.counts);
    settled &= s.settled;
  }

  const int32_t sweeps = std::max(counts.sweeps(), 1);
  for (int32_t sweep = 1; sweep <= sweeps; ++sweep) {
    log_sweep_start(rep, sweep);
    log_sweep_end(rep, sweep, sweep <= counts.sweeps() ? counts.of(sweep) : 0);
  }
  if (!settled) {
    // The last sweep allowed, in full: whether it still swaps decides.
    log_sweep_start(rep, maxiter);
    const int32_t ncorr = plain_sweep(imax, a);
    log_sweep_end(rep, maxiter, ncorr);
    if (ncorr > 0) {
      log_no_convergence(rep, maxiter);
      return false;
    }
  }
  number_top_down(imax, a);
  return true;
}

}  // namespace indexing
