// The queues of the flooding and the flat searches: cells by grid index (a grid
// holds fewer than 2^31 cells, so 4 bytes a cell), each queue as large as its
// longest front, never a cell's worth per grid cell.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace drainprep {

// First in, first out: a ring that doubles when full.
class CellQueue {
 public:
  bool empty() const { return head_ == tail_; }
  std::size_t size() const { return tail_ - head_; }
  void push(uint32_t g) {
    if (tail_ - head_ == buf_.size()) grow();
    buf_[tail_++ & (buf_.size() - 1)] = g;
  }
  uint32_t pop() { return buf_[head_++ & (buf_.size() - 1)]; }
  // Drops the newest cells, keeping the `keep` oldest.
  void truncate(std::size_t keep) {
    if (keep < size()) tail_ = head_ + keep;
  }

 private:
  void grow() {
    std::vector<uint32_t> b(buf_.empty() ? 1024 : 2 * buf_.size());
    const std::size_t n = tail_ - head_;
    for (std::size_t i = 0; i < n; ++i) b[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    buf_.swap(b);
    head_ = 0;
    tail_ = n;
  }
  std::vector<uint32_t> buf_;
  std::size_t head_ = 0, tail_ = 0;
};

// A 4-byte real as an unsigned key of the same order (-0 just below +0), so
// that an elevation and a cell pack into one 8-byte key.
inline uint32_t order_key(float z) {
  const uint32_t u = std::bit_cast<uint32_t>(z);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The lowest key first, for keys taken out in rising order (the flooding takes
// its cells by rising level). A radix heap (Ahuja, Mehlhorn, Orlin and Tarjan
// 1990): key bits above the highest bit where a key differs from the last key
// taken out decide its bucket, so a push is a step and a pop moves each key
// down at most once per bit of its elevation.
class RisingQueue {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // `key` may not be below the last key taken out.
  void push(uint32_t key, uint32_t g) {
    buckets_[bucket(key)].push_back(Item{key, g});
    ++size_;
  }
  // Takes out a cell of the lowest key.
  uint32_t pop() {
    if (buckets_[0].empty()) refill();
    --size_;
    const uint32_t g = buckets_[0].back().g;
    buckets_[0].pop_back();
    return g;
  }

 private:
  struct Item {
    uint32_t key, g;
  };
  int bucket(uint32_t key) const { return key == last_ ? 0 : 32 - std::countl_zero(key ^ last_); }
  void refill() {
    int b = 1;
    while (buckets_[b].empty()) ++b;
    uint32_t low = buckets_[b][0].key;
    for (const Item& it : buckets_[b])
      if (it.key < low) low = it.key;
    last_ = low;
    for (const Item& it : buckets_[b]) buckets_[bucket(it.key)].push_back(it);
    buckets_[b].clear();
  }
  std::vector<Item> buckets_[33];
  std::size_t size_ = 0;
  uint32_t last_ = 0;
};

}  // namespace drainprep
