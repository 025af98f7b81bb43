// The benchmark case generators.
//
// The ordinary case is shaped like a filled LiDAR DEM: relief with noise,
// rounded to centimetres, a nodata border and a nodata hole, wide flats where
// depressions were filled (as lakes and noise pits become when a DEM is
// filled). The lake case is a plane falling south with a valley down its
// middle, in millimetres, whose middle block is set flat at the level of its
// spill point, as depression filling or hydro-flattening leaves a reservoir;
// its twin is the same terrain without the lake. All have D8 directions in
// power-of-two codes: steepest descent where a lower neighbour exists, and
// across a flat, breadth-first paths to the nearest cell that has one. The raw
// DEM is the ordinary case's relief before its depressions were filled (the
// hollows and the noise pits kept), for drainprep.
#include "gen_case.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <vector>

namespace {

constexpr float nodata = -9999.0f;

// Deterministic noise in [-1, 1].
float hash_noise(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<float>((x >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0);
}

struct Writer {
  std::FILE* f;
  std::vector<char> buf = std::vector<char>(1 << 22);
  std::size_t n = 0;
  explicit Writer(const std::string& name) : f(std::fopen(name.c_str(), "w")) {
    if (!f) {
      std::perror(name.c_str());
      std::exit(1);
    }
  }
  ~Writer() {
    flush();
    std::fclose(f);
  }
  void flush() {
    std::fwrite(buf.data(), 1, n, f);
    n = 0;
  }
  void put(const char* s, std::size_t k) {
    if (n + k > buf.size()) flush();
    for (std::size_t i = 0; i < k; ++i) buf[n++] = s[i];
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
};

void header(Writer& w, int n, double nd) {
  char b[256];
  std::snprintf(
      b, sizeof b,
      "ncols        %d\nnrows        %d\nxllcorner    500000.000000000000\nyllcorner    4100000.000000000000\n"
      "cellsize     2.000000000000\nNODATA_value %g\n",
      n, n, nd);
  w.put(b, std::strlen(b));
}

const int dr[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
const int dc[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
const int pow2[8] = {32, 64, 128, 16, 1, 8, 4, 2};  // NW N NE W E SW S SE

// D8 directions of an n x n DEM (-1 for nodata): steepest descent where a lower
// neighbour exists; a data cell at the edge of the data without one drains off
// the data; flat cells are given paths to the flat's outlets by a breadth-first
// search from them.
std::vector<int16_t> d8_directions(const std::vector<float>& z, int n) {
  const int64_t cells = int64_t(n) * n;
  std::vector<int16_t> dir(cells, 0);
  std::vector<int64_t> frontier;
  for (int64_t g = 0; g < cells; ++g) {
    if (z[g] == nodata) {
      dir[g] = -1;
      continue;
    }
    int r = static_cast<int>(g / n), c = static_cast<int>(g % n);
    double best = 0;
    int bestk = -1, offk = -1;
    for (int k = 0; k < 8; ++k) {
      int rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || cc < 0 || rr >= n || cc >= n || z[int64_t(rr) * n + cc] == nodata) {
        if (offk < 0) offk = k;
        continue;
      }
      double drop = (z[g] - z[int64_t(rr) * n + cc]) / ((dr[k] && dc[k]) ? 1.4142135623730951 : 1.0);
      if (drop > best) {
        best = drop;
        bestk = k;
      }
    }
    if (bestk >= 0)
      dir[g] = static_cast<int16_t>(pow2[bestk]);
    else if (offk >= 0)
      dir[g] = static_cast<int16_t>(pow2[offk]);
    if (dir[g]) frontier.push_back(g);
  }
  // Breadth first over equal elevations: cardinal steps before diagonal ones, so
  // that the paths across a flat run straight and side by side.
  const int order[8] = {1, 3, 4, 6, 0, 2, 5, 7};
  std::size_t head = 0;
  while (head < frontier.size()) {
    int64_t g = frontier[head++];
    int r = static_cast<int>(g / n), c = static_cast<int>(g % n);
    for (int k : order) {
      int rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
      int64_t t = int64_t(rr) * n + cc;
      if (dir[t] != 0 || z[t] != z[g]) continue;
      dir[t] = static_cast<int16_t>(pow2[7 - k]);  // back toward g
      frontier.push_back(t);
    }
  }
  return dir;
}

void write_dem(const std::string& name, const std::vector<float>& z, int n, int decimals) {
  Writer w(name);
  header(w, n, -9999);
  char b[32];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      float v = z[int64_t(r) * n + c];
      char* e = v == nodata ? std::to_chars(b, b + 32, -9999).ptr
                            : std::to_chars(b, b + 32, v, std::chars_format::fixed, decimals).ptr;
      *e++ = c + 1 < n ? ' ' : '\n';
      w.put(b, static_cast<std::size_t>(e - b));
    }
  }
}

void write_directions(const std::string& name, const std::vector<int16_t>& dir, int n) {
  Writer w(name);
  header(w, n, -9999);
  char b[32];
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      int v = dir[int64_t(r) * n + c];
      char* e = std::to_chars(b, b + 32, v < 0 ? -9999 : v).ptr;
      *e++ = c + 1 < n ? ' ' : '\n';
      w.put(b, static_cast<std::size_t>(e - b));
    }
}

// The initialization file of a benchmark run: slope-proportional weights, every
// output on, sweeps enough for any flat.
void write_init(const std::string& name, const char* title) {
  Writer w(name);
  w.put(std::string("Benchmark case\n") + title +
        "\nDirection-code scheme\n1\n"
        "Exponent and maxiter\n1.0 100000\nElevation grid\ndem.asc\nFlow-direction grid\ndir.asc\n"
        "Downslope-neighbour list\nT\nDownslope-cell grid\nT\nCell-index grid\nT\nCell-index list\nT\n"
        "Converted flow-direction grid\nT\nRidge-crest grid, threshold 6\nT F\nSuffix\nbench\n");
}

// The relief before filling: its depressions (the hollows and the noise pits)
// kept, with the nodata border and hole.
std::vector<float> relief(int n) {
  const int64_t cells = int64_t(n) * n;
  std::vector<float> z(cells);
  const int border = 3;
  const double scale = 4000.0 / n;  // the same landscape at every size
  // Elongated hollows along the slope that fill into long, narrow flats, as
  // filled valley floors and ponded channels become: centre row, centre column,
  // half-length and half-width (in cells of the 4000 grid), depth (m).
  const double hollows[][5] = {{700, 1200, 260, 6, 9},  {1500, 2600, 300, 5, 10}, {2300, 900, 240, 7, 8},
                               {3100, 2100, 280, 5, 9}, {3500, 3300, 220, 6, 7},  {1100, 3400, 200, 4, 6}};
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int64_t g = int64_t(r) * n + c;
      const double y = r * scale, x = c * scale;
      double h = 400.0 - 0.03 * x - 0.01 * y + 3.0 * std::sin(x / 310.0) * std::cos(y / 270.0) +
                 1.5 * std::sin((x + 2 * y) / 197.0);
      for (auto& b : hollows) {
        double dx = (x - b[1]) / b[2], dy = (y - b[0]) / b[3];
        h -= b[4] * std::exp(-2.0 * (dx * dx + dy * dy));
      }
      h += 0.05 * hash_noise(static_cast<uint64_t>(g));
      z[g] = static_cast<float>(std::round(h * 100.0) / 100.0);
    }
  }
  // The nodata border and a nodata hole.
  const double hr = n / 2.0 + n * 0.05, hc = n / 3.0, hrad = n * 0.04;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      bool out = r < border || c < border || r >= n - border || c >= n - border;
      bool hole = (r - hr) * (r - hr) + (c - hc) * (c - hc) < hrad * hrad;
      if (out || hole) z[int64_t(r) * n + c] = nodata;
    }

  return z;
}

}  // namespace

namespace bench {

void generate_raw_dem(int n, const std::string& folder) { write_dem(folder + "/dem_raw.asc", relief(n), n, 2); }

void generate_case(int n, const std::string& folder) {
  auto at = [&](const char* name) { return (folder + "/" + name); };
  const int64_t cells = int64_t(n) * n;
  std::vector<float> z = relief(n);

  // Fill the depressions: a priority flood from the cells beside nodata raises
  // every pit to its spill level, leaving flats.
  std::vector<uint8_t> done(cells, 0);
  using Item = std::pair<float, int64_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  for (int64_t g = 0; g < cells; ++g) {
    if (z[g] == nodata) {
      done[g] = 1;
      continue;
    }
    int r = static_cast<int>(g / n), c = static_cast<int>(g % n);
    for (int k = 0; k < 8; ++k) {
      int rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || cc < 0 || rr >= n || cc >= n || z[int64_t(rr) * n + cc] == nodata) {
        open.push({z[g], g});
        done[g] = 1;
        break;
      }
    }
  }
  while (!open.empty()) {
    auto [h, g] = open.top();
    open.pop();
    int r = static_cast<int>(g / n), c = static_cast<int>(g % n);
    for (int k = 0; k < 8; ++k) {
      int rr = r + dr[k], cc = c + dc[k];
      if (rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
      int64_t t = int64_t(rr) * n + cc;
      if (done[t]) continue;
      done[t] = 1;
      if (z[t] < h) z[t] = h;
      open.push({z[t], t});
    }
  }

  write_dem(at("dem.asc"), z, n, 2);
  write_directions(at("dir.asc"), d8_directions(z, n), n);
  {
    // A tested grid for nullprobe with extra data cells: slope-like values
    // everywhere but the border.
    Writer w(at("slope.asc"));
    header(w, n, -9999);
    char b[32];
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        int64_t g = int64_t(r) * n + c;
        bool edge = r == 0 || c == 0 || r == n - 1 || c == n - 1;
        char* e = edge ? std::to_chars(b, b + 32, -9999).ptr
                       : std::to_chars(b, b + 32, std::fabs(hash_noise(g)) * 40.0f, std::chars_format::fixed, 3).ptr;
        *e++ = c + 1 < n ? ' ' : '\n';
        w.put(b, static_cast<std::size_t>(e - b));
      }
  }
  write_init(at("dsr_in.txt"), "Generated relief with filled depressions");
  {
    Writer w(at("np_in.txt"));
    w.put("Benchmark case\n3\nGrids\ndem.asc\nslope.asc\ndir.asc\n");
  }
}

void generate_lake_case(int n, int lake, const std::string& folder) {
  const int64_t cells = int64_t(n) * n;
  std::vector<float> z(cells);
  // A plane falling south by 2 cm a cell, a valley down its middle whose sides
  // rise 1 cm a cell, in whole millimetres.
  const double mid = (n - 1) / 2.0;
  auto at = [&](int r, int c) -> float& { return z[int64_t(r) * n + c]; };
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double h = 100.0 + 0.02 * (n - 1 - r) + 0.01 * std::fabs(c - mid);
      at(r, c) = static_cast<float>(std::round(h * 1000.0) / 1000.0);
    }
  if (lake > 0) {
    // The lake fills the middle block up to its spill point, the lowest cell of
    // the ring around it: every cell of the block at that level.
    const int lo = (n - lake) / 2, hi = lo + lake - 1;
    float spill = at(lo - 1, lo - 1);
    for (int k = lo - 1; k <= hi + 1; ++k)
      spill = std::min({spill, at(lo - 1, k), at(hi + 1, k), at(k, lo - 1), at(k, hi + 1)});
    for (int r = lo; r <= hi; ++r)
      for (int c = lo; c <= hi; ++c) at(r, c) = spill;
  }
  write_dem(folder + "/dem.asc", z, n, 3);
  write_directions(folder + "/dir.asc", d8_directions(z, n), n);
  write_init(folder + "/dsr_in.txt", lake > 0 ? "A plane with a valley and a flat lake" : "A plane with a valley");
}

}  // namespace bench
