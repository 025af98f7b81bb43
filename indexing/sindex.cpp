#include "sindex.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "task.hpp"

namespace indexing {

// Heapsort (Williams 1964, Algorithm 232, CACM 7:347; the heap built by sifting
// down from the middle, as in Floyd 1964), applied to an index of the cells:
// the elevations never move, only the cell numbers do.
void sindex_plain(int32_t n, std::span<const float> ra_, std::span<int32_t> ndx_) {
  // 1-based views, so that the steps read with the 1-based indexes of the heap.
  auto ra = [&](int64_t i) { return ra_[i - 1]; };
  auto ndx = [&](int64_t i) -> int32_t& { return ndx_[i - 1]; };
  for (int32_t j = 1; j <= n; ++j) ndx(j) = j;
  int64_t l = n / 2 + 1;
  int64_t ir = n;
  for (;;) {
    int32_t t;
    float q;
    if (l > 1) {  // building the heap
      --l;
      t = ndx(l);
      q = ra(t);
    } else {  // the largest element goes to the end
      t = ndx(ir);
      q = ra(t);
      ndx(ir) = ndx(1);
      if (--ir == 1) {
        ndx(1) = t;
        return;
      }
    }
    int64_t i = l;
    int64_t j = l + l;
    while (j <= ir) {
      if (j < ir && ra(ndx(j)) < ra(ndx(j + 1))) ++j;  // the right child only when strictly larger
      if (q < ra(ndx(j))) {
        ndx(i) = ndx(j);
        i = j;
        j += j;
      } else {
        break;
      }
    }
    ndx(i) = t;
  }
}

namespace {

struct Entry {
  float key;
  int32_t idx;
};

inline void prefetch(const Entry* h, int64_t k, int64_t ir) {
  if (k <= ir) __builtin_prefetch(h + k);
}

// Sift-down of `t` from node l in the heap h[1..ir]. Along the path of larger
// children the keys never increase, so the nodes whose key exceeds t's form a
// prefix of that path: descending to the leaf first and then climbing back to
// the last such node puts t exactly where the plain sift puts it, with one
// comparison per level on the way down instead of two (the bottom-up sift of
// Wegener 1993).
inline void sift(Entry* h, int64_t l, int64_t ir, Entry t) {
  int64_t j = l + l;
  if (j > ir) {
    h[l] = t;
    return;
  }
  int64_t leaf = l;
  while (j <= ir) {
    // The descendants three and four levels down, so that they have arrived
    // by the time the path reaches them.
    prefetch(h, j * 8, ir);
    prefetch(h, j * 16, ir);
    prefetch(h, j * 16 + 8, ir);
    j += (j < ir && h[j].key < h[j + 1].key);
    leaf = j;
    j += j;
  }
  // Climb back to the deepest node on the path whose key is strictly above t's.
  int64_t depth = 0;
  for (int64_t x = leaf; x > l; x >>= 1) ++depth;
  int64_t at = leaf;
  int64_t d = depth;
  while (d > 0 && !(t.key < h[at].key)) {
    at >>= 1;
    --d;
  }
  // Nodes of the path from l's child down to `at` move up one level.
  int64_t i = l;
  for (int64_t k = d - 1; k >= 0; --k) {
    int64_t c = at >> k;
    h[i] = h[c];
    i = c;
  }
  h[i] = t;
}

// The extractions of the heapsort, many at once. Each extraction takes the
// root off and sifts the last leaf down from the root; a sift is a walk from
// the root towards a leaf, a level a step, and on a heap larger than the
// caches nearly every deep step waits for memory. Several walks overlap here,
// each a level or more below the one that started after it, and each advances
// a level in turn, the deepest first, so that the memory of the deep ones is
// fetched while the others work. Every sift reads what it would read if the
// extractions ran one after another, so the steps, and with them the order of
// equal keys, are the plain heapsort's:
// - a sift reads the children of its hole; every older sift, being deeper,
//   has already moved on from that level in the same round, and the younger
//   ones write only above it;
// - a sift starts only once the youngest in flight has left the root;
// - the last leaf, which the new sift takes and whose place receives the root,
//   may still be read or written by a sift whose hole lies above it, so the
//   new sift waits until none does.
// Stops starting at `until` and returns the size of the heap left, which the
// caller finishes one sift at a time; with a stop request, returns early.
struct Flight {
  int64_t i;   // the hole: where the sifted entry would stop now
  int64_t ir;  // the size of the heap it sifts in
  Entry t;     // the entry being sifted
};

inline int level_of(int64_t i) { return 63 - __builtin_clzll(static_cast<uint64_t>(i)); }

int64_t extract_overlapped(Entry* h, int64_t ir, int64_t until, std::stop_token stop, std::atomic<int64_t>* done,
                           int32_t n) {
  Flight fl[64];  // in flight, oldest and deepest first; at most one a level
  int nf = 0;
  int64_t starts = 0;
  while (ir > until || nf > 0) {
    int w = 0;
    for (int a = 0; a < nf; ++a) {
      Flight f = fl[a];
      int64_t j = f.i + f.i;
      if (j <= f.ir) {
        j += (j < f.ir && h[j].key < h[j + 1].key);  // the right child only when strictly larger
        if (f.t.key < h[j].key) {
          h[f.i] = h[j];
          f.i = j;
          // The children of the nodes three levels down share one cache line,
          // those of the nodes four levels down two: they have arrived by the
          // time this sift reaches them.
          if (8 * j <= f.ir) __builtin_prefetch(h + 8 * j);
          if (16 * j <= f.ir) {
            __builtin_prefetch(h + 16 * j);
            __builtin_prefetch(h + 16 * j + 8);
          }
          fl[w++] = f;
          continue;
        }
      }
      h[f.i] = f.t;
    }
    nf = w;
    // A new sift could follow the youngest as soon as that one has left the
    // root; two levels behind, the rounds are shorter and as many sifts
    // overlap as the memory can serve.
    if (ir <= until || (nf > 0 && fl[nf - 1].i < 4)) continue;
    const int lp = level_of(ir);
    bool above = false;
    for (int a = 0; a < nf; ++a) {
      const int la = level_of(fl[a].i);
      above |= la <= lp && (ir >> (lp - la)) == fl[a].i;
    }
    if (above) continue;
    if ((++starts & 0xffff) == 0) {
      if (stop.stop_requested()) return ir;
      if (done) done->store(n - ir, std::memory_order_relaxed);
    }
    const Entry t = h[ir];
    h[ir] = h[1];
    --ir;
    fl[nf++] = {1, ir, t};
  }
  return ir;
}

// The heap is built by sifting down every node with children, from the last
// one up to the root. A sift touches only the subtree under its node, so the
// sifts under two nodes of which neither lies below the other can be made in
// either order: the subtrees under the nodes of one level are built on several
// threads, each with its own nodes in the plain order (from the highest number
// down), and the nodes above that level after them, and the heap is the one the
// plain steps build.
constexpr int subtree_level = 6;  // 64 subtrees

void build_subtrees(Entry* h, int32_t n, std::stop_token stop) {
  const int64_t last = n / 2;  // the last node with children
  const int deepest = level_of(last);
  const int64_t first = int64_t(1) << subtree_level, end = first << 1;
  std::atomic<int64_t> next{first};
  auto work = [&] {
    for (int64_t m; (m = next.fetch_add(1)) < end;) {
      if (stop.stop_requested()) return;
      for (int lv = deepest; lv >= subtree_level; --lv) {
        const int shift = lv - subtree_level;
        const int64_t lo = m << shift, hi = std::min(((m + 1) << shift) - 1, last);
        for (int64_t k = hi; k >= lo; --k) sift(h, k, n, h[k]);
      }
    }
  };
  process::on_threads(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), [&](unsigned) { work(); });
}

}  // namespace

std::size_t sindex_scratch_bytes(int32_t n) { return (static_cast<std::size_t>(n) + 1) * sizeof(Entry); }

void sindex(int32_t n, std::span<const float> ra, std::span<int32_t> ndx, std::span<std::byte> scratch,
            std::stop_token stop, std::atomic<int64_t>* done) {
  std::unique_ptr<Entry[]> own;
  Entry* h;
  if (scratch.size() >= sindex_scratch_bytes(n) && reinterpret_cast<uintptr_t>(scratch.data()) % alignof(Entry) == 0) {
    h = reinterpret_cast<Entry*>(scratch.data());
  } else {
    own.reset(new Entry[static_cast<std::size_t>(n) + 1]);
    h = own.get();
  }
  // h[1..n] is the heap, 1-based: the two children of a node share a cache line.
  // Filled from the end, so that a heap in the memory of the keys (h[j] lies
  // beyond ra[j - 1]) takes no key before it is read.
  for (int32_t j = n; j >= 1; --j) h[j] = Entry{ra[j - 1], j};
  int64_t l = n / 2 + 1;
  int64_t ir = n;
  if (n >= (1 << 20)) {
    build_subtrees(h, n, stop);
    if (stop.stop_requested()) return;
    l = int64_t(1) << subtree_level;
  }
  // Whether the run has ended meanwhile is asked between blocks of steps, so
  // that the steps themselves stay the tight loops they are.
  constexpr int64_t block = 1 << 16;
  while (l > 1) {
    if (stop.stop_requested()) return;
    for (const int64_t until = std::max<int64_t>(l - block, 1); l > until;) {
      --l;
      sift(h, l, ir, h[l]);
    }
  }
  // Below a few thousand entries the heap is in the caches and one sift at a
  // time is as fast.
  if (ir > 4096) {
    ir = extract_overlapped(h, ir, 4096, stop, done, n);
    if (stop.stop_requested()) return;
  }
  while (ir > 1) {
    if (stop.stop_requested()) return;
    if (done) done->store(n - ir, std::memory_order_relaxed);
    for (const int64_t until = std::max<int64_t>(ir - block, 1); ir > until;) {
      Entry t = h[ir];
      h[ir] = h[1];
      if (--ir == 1) {
        h[1] = t;
        break;
      }
      sift(h, 1, ir, t);
    }
  }
  // From the front, so that ndx may lie where the heap starts (ndx[j - 1] lies
  // before h[j]).
  for (int32_t j = 1; j <= n; ++j) ndx[j - 1] = h[j].idx;
}

void order_cells(int32_t imax, std::span<const float> z, std::span<int32_t> indx, std::span<int32_t> lkup,
                 std::span<std::byte> scratch, std::stop_token stop, std::atomic<int64_t>* done) {
  if (imax == 1) {
    indx[0] = 1;
    lkup[0] = 0;  // the block may have held the elevation; lkup is zero for a single cell
  } else if (imax > 1) {
    sindex(imax, z.first(static_cast<std::size_t>(imax)), indx.first(static_cast<std::size_t>(imax)), scratch, stop,
           done);
    if (stop.stop_requested()) return;
    for (int32_t i = 1; i <= imax; ++i) lkup[indx[i - 1] - 1] = i;
  }
}

}  // namespace indexing
