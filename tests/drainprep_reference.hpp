// Drainprep's rules done the plain way, for the tests: a plain Priority-Flood
// (one priority queue for every cell), D8 by the rules, and the flat resolution
// step by step as the rules state it (flat labels, the higher-edge distance H
// of each label added to the increments). The program's routines must give the
// same cells, directions and counts. And a checker of the guarantees that holds
// whatever computed the directions: every path leaves the grid or reaches
// no-data, no loop, no step up, no step into no-data but at an outlet.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr int dr8[8] = {0, 1, 1, 1, 0, -1, -1, -1};  // E SE S SW W NW N NE
inline constexpr int dc8[8] = {1, 1, 0, -1, -1, -1, 0, 1};

struct DemGrid {
  int nrow = 0, ncol = 0;
  std::vector<float> z;  // by grid index
  float nodata = -9999.0f;
  double cellsize = 1.0;
  bool data(int64_t g) const { return z[g] != nodata; }
  bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < nrow && c < ncol; }
};

struct Drainage {
  std::vector<float> filled;
  std::vector<int> k;  // direction 0..7 by grid index; -1 at no-data cells
  int64_t raised = 0;
  float largest = 0;
  int64_t outlets = 0, flat_cells = 0, flats = 0, longest = 0;
};

// The filled surface by a plain Priority-Flood: every cell through the priority
// queue, each raised to the level it is reached from when lower.
inline std::vector<float> plain_fill(const DemGrid& d) {
  std::vector<float> f = d.z;
  const int64_t n = int64_t(d.nrow) * d.ncol;
  std::vector<char> closed(n, 0);
  using Item = std::pair<float, int64_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  for (int r = 0; r < d.nrow; ++r)
    for (int c = 0; c < d.ncol; ++c) {
      const int64_t g = int64_t(r) * d.ncol + c;
      if (!d.data(g)) continue;
      bool seed = r == 0 || c == 0 || r == d.nrow - 1 || c == d.ncol - 1;
      for (int k = 0; k < 8 && !seed; ++k) seed = !d.data(g + int64_t(dr8[k]) * d.ncol + dc8[k]);
      if (seed) {
        closed[g] = 1;
        open.push({f[g], g});
      }
    }
  while (!open.empty()) {
    const int64_t g = open.top().second;
    open.pop();
    const int r = int(g / d.ncol), c = int(g % d.ncol);
    for (int k = 0; k < 8; ++k) {
      if (!d.inside(r + dr8[k], c + dc8[k])) continue;
      const int64_t m = g + int64_t(dr8[k]) * d.ncol + dc8[k];
      if (!d.data(m) || closed[m]) continue;
      closed[m] = 1;
      if (f[m] < f[g]) f[m] = f[g] + 0.0f;  // raised to zero: +0
      open.push({f[m], m});
    }
  }
  return f;
}

// Every step of the rules, the plain way.
inline Drainage plain_drainage(const DemGrid& d) {
  Drainage out;
  const int nrow = d.nrow, ncol = d.ncol;
  const int64_t n = int64_t(nrow) * ncol;
  out.filled = plain_fill(d);
  const std::vector<float>& f = out.filled;
  for (int64_t g = 0; g < n; ++g) {
    if (!d.data(g) || f[g] == d.z[g]) continue;
    ++out.raised;
    const float rise = f[g] - d.z[g];
    if (rise > out.largest) out.largest = rise;
  }
  auto nb = [&](int64_t g, int k, int64_t& m) {
    const int r = int(g / ncol) + dr8[k], c = int(g % ncol) + dc8[k];
    m = int64_t(r) * ncol + c;
    return d.inside(r, c);
  };
  // D8 and the outlets; flat cells wait (-2).
  out.k.assign(n, -1);
  std::vector<char> flat(n, 0);
  for (int64_t g = 0; g < n; ++g) {
    if (!d.data(g)) continue;
    const int r = int(g / ncol), c = int(g % ncol);
    double best = 0;
    int bestk = -1, nodatak = -1;
    for (int k = 0; k < 8; ++k) {
      int64_t m;
      if (!nb(g, k, m)) continue;
      if (!d.data(m)) {
        if (nodatak < 0) nodatak = k;
        continue;
      }
      if (f[m] < f[g]) {
        const double q = static_cast<double>(f[g] - f[m]) / (k % 2 ? d.cellsize * 1.4142135623730951 : d.cellsize);
        if (q > best) best = q, bestk = k;
      }
    }
    if (bestk >= 0) {
      out.k[g] = bestk;
    } else if (r == 0 || c == 0 || r == nrow - 1 || c == ncol - 1) {
      const int rr = r == 0 ? -1 : r == nrow - 1 ? 1 : 0, cc = c == 0 ? -1 : c == ncol - 1 ? 1 : 0;
      for (int k = 0; k < 8; ++k)
        if (dr8[k] == rr && dc8[k] == cc) out.k[g] = k;
      ++out.outlets;
    } else if (nodatak >= 0) {
      out.k[g] = nodatak;
      ++out.outlets;
    } else {
      out.k[g] = -2;
      flat[g] = 1;
      ++out.flat_cells;
    }
  }
  // Low edges, high edges, labels.
  std::vector<char> low(n, 0), high(n, 0);
  for (int64_t g = 0; g < n; ++g) {
    if (!d.data(g)) continue;
    for (int k = 0; k < 8; ++k) {
      int64_t m;
      if (!nb(g, k, m) || !d.data(m)) continue;
      if (!flat[g] && flat[m] && f[m] == f[g]) low[g] = 1;
      if (flat[g] && f[m] > f[g]) high[g] = 1;
    }
  }
  std::vector<int64_t> label(n, 0);
  int64_t labels = 0;
  for (int64_t g = 0; g < n; ++g) {
    if (!low[g] || label[g]) continue;
    label[g] = ++labels;
    std::deque<int64_t> q{g};
    while (!q.empty()) {
      const int64_t c = q.front();
      q.pop_front();
      for (int k = 0; k < 8; ++k) {
        int64_t m;
        if (nb(c, k, m) && d.data(m) && !label[m] && f[m] == f[g]) label[m] = labels, q.push_back(m);
      }
    }
  }
  // Away from higher ground, then towards lower ground.
  std::vector<int64_t> away(n, 0), H(labels + 1, 0), mask(n, 0);
  std::deque<int64_t> q;
  for (int64_t g = 0; g < n; ++g)
    if (high[g] && label[g]) away[g] = 1, q.push_back(g);
  while (!q.empty()) {
    const int64_t c = q.front();
    q.pop_front();
    H[label[c]] = std::max(H[label[c]], away[c]);
    for (int k = 0; k < 8; ++k) {
      int64_t m;
      if (nb(c, k, m) && d.data(m) && flat[m] && label[m] == label[c] && !away[m])
        away[m] = away[c] + 1, q.push_back(m);
    }
  }
  std::vector<int64_t> t(n, 0);
  for (int64_t g = 0; g < n; ++g)
    if (low[g]) t[g] = 1, q.push_back(g);
  while (!q.empty()) {
    const int64_t c = q.front();
    q.pop_front();
    mask[c] = away[c] > 0 ? 2 * t[c] + H[label[c]] - away[c] : 2 * t[c];
    for (int k = 0; k < 8; ++k) {
      int64_t m;
      if (nb(c, k, m) && d.data(m) && flat[m] && label[m] == label[c] && !t[m]) t[m] = t[c] + 1, q.push_back(m);
    }
  }
  for (int64_t g = 0; g < n; ++g) {
    if (!flat[g]) continue;
    int64_t best = mask[g];
    for (int k = 0; k < 8; ++k) {
      int64_t m;
      if (nb(g, k, m) && d.data(m) && label[m] == label[g] && t[m] && mask[m] < best) best = mask[m], out.k[g] = k;
    }
  }
  std::vector<char> has_flat(labels + 1, 0);
  for (int64_t g = 0; g < n; ++g)
    if (flat[g]) has_flat[label[g]] = 1;
  for (int64_t l = 1; l <= labels; ++l) out.flats += has_flat[l];
  for (int64_t g = 0; g < n; ++g) {
    int64_t len = 0;
    for (int64_t c = g; c >= 0 && flat[c]; ++len) {
      int64_t m;
      if (out.k[c] < 0 || !nb(c, out.k[c], m)) break;
      c = m;
      if (len > n) break;  // a loop: the checker reports it
    }
    out.longest = std::max(out.longest, len);
  }
  return out;
}

// The guarantees, checked on any directions: "" when they hold, else the first
// broken one. `k` is the direction of every data cell (0..7, E first,
// clockwise), anything at no-data cells.
inline std::string check_guarantees(const DemGrid& d, const std::vector<float>& filled, const std::vector<int>& k) {
  const int nrow = d.nrow, ncol = d.ncol;
  const int64_t n = int64_t(nrow) * ncol;
  auto where = [&](int64_t g) {
    std::ostringstream s;
    s << " at row " << g / ncol + 1 << ", column " << g % ncol + 1;
    return s.str();
  };
  for (int64_t g = 0; g < n; ++g) {
    if (!d.data(g)) continue;
    if (filled[g] < d.z[g]) return "a cell lowered" + where(g);
    if (k[g] < 0 || k[g] > 7) return "no direction" + where(g);
    const int r = int(g / ncol), c = int(g % ncol);
    bool lower = false, nodata_nb = false;
    for (int j = 0; j < 8; ++j) {
      const int rr = r + dr8[j], cc = c + dc8[j];
      if (!d.inside(rr, cc)) continue;
      const int64_t m = int64_t(rr) * ncol + cc;
      if (!d.data(m))
        nodata_nb = true;
      else if (filled[m] < filled[g])
        lower = true;
    }
    const int rr = r + dr8[k[g]], cc = c + dc8[k[g]];
    const bool edge = r == 0 || c == 0 || r == nrow - 1 || c == ncol - 1;
    if (!d.inside(rr, cc)) {
      if (lower || !edge) return "out of the grid though not an outlet" + where(g);
      continue;
    }
    const int64_t m = int64_t(rr) * ncol + cc;
    if (!d.data(m)) {
      if (lower || !nodata_nb) return "into no-data though not an outlet" + where(g);
      continue;
    }
    if (filled[m] > filled[g]) return "a step up" + where(g);
    if (filled[m] == filled[g] && lower) return "a level step beside a lower neighbour" + where(g);
    if (!lower && (edge || nodata_nb)) return "an outlet that does not leave" + where(g);
  }
  // Every path leaves, without a loop: each cell is followed once.
  std::vector<char> seen(n, 0);  // 1 on the path being followed, 2 known to leave
  std::vector<int64_t> path;
  for (int64_t g = 0; g < n; ++g) {
    if (!d.data(g) || seen[g]) continue;
    int64_t c = g;
    for (;;) {
      if (seen[c] == 2) break;
      if (seen[c] == 1) return "a closed loop" + where(c);
      seen[c] = 1;
      path.push_back(c);
      const int rr = int(c / ncol) + dr8[k[c]], cc = int(c % ncol) + dc8[k[c]];
      if (!d.inside(rr, cc)) break;
      const int64_t m = int64_t(rr) * ncol + cc;
      if (!d.data(m)) break;
      c = m;
    }
    for (int64_t p : path) seen[p] = 2;
    path.clear();
  }
  return "";
}

// An ASCII grid as the tests read one back: the six header lines, then values.
struct TextGrid {
  std::vector<std::string> header;
  std::vector<std::string> values;
  int nrow = 0, ncol = 0;
  double nodata = -9999, cellsize = 0;
};
inline TextGrid parse_grid(const std::string& text) {
  TextGrid t;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    t.header.push_back(line);
    std::istringstream l(line);
    std::string key;
    double v = 0;
    l >> key >> v;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "ncols") t.ncol = int(v);
    if (key == "nrows") t.nrow = int(v);
    if (key == "nodata_value") t.nodata = v;
    if (key == "cellsize") t.cellsize = v;
  }
  for (std::string v; in >> v;) t.values.push_back(v);
  return t;
}
inline DemGrid dem_of(const TextGrid& t) {
  DemGrid d;
  d.nrow = t.nrow;
  d.ncol = t.ncol;
  d.nodata = static_cast<float>(t.nodata);
  d.cellsize = t.cellsize;
  for (const std::string& v : t.values) d.z.push_back(std::strtof(v.c_str(), nullptr));
  return d;
}

}  // namespace testing_support
