// Work arrays that start as zeros. Large blocks come straight from the system
// (anonymous memory, zero until written), so an array costs memory only where a
// stage writes to it, and they are backed by huge pages where the system allows:
// the stages that jump about a grid of millions of cells (the ordering, the
// correction) then spend far less time on address translation.
#pragma once

#include <cstddef>
#include <span>

namespace process {

// Zeroed memory of `bytes`, or null; release with release_zeroed.
void* allocate_zeroed(std::size_t bytes);
void release_zeroed(void* p, std::size_t bytes);
// Gives the whole pages within `bytes` from p, inside a block of block_bytes,
// back to the system; they read as zeros again. A no-op on a block smaller
// than a megabyte.
void discard_zeroed(std::size_t block_bytes, void* p, std::size_t bytes);

template <class T>
class ZeroArray {
 public:
  ZeroArray() = default;
  explicit ZeroArray(std::size_t n) { reset(n); }
  ~ZeroArray() { release(); }
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;

  // False when the memory cannot be had.
  bool reset(std::size_t n) {
    release();
    p_ = static_cast<T*>(allocate_zeroed((n ? n : 1) * sizeof(T)));
    n_ = p_ ? n : 0;
    return p_ != nullptr;
  }
  void release() {
    if (p_) release_zeroed(p_, (n_ ? n_ : 1) * sizeof(T));
    p_ = nullptr;
    n_ = 0;
  }

  // Entries [from, to) are no longer needed: their memory goes back to the
  // system (they read as zeros).
  void discard(std::size_t from, std::size_t to) {
    if (p_ && to > from) discard_zeroed(n_ * sizeof(T), p_ + from, (to - from) * sizeof(T));
  }

  T* data() const { return p_; }
  std::size_t size() const { return n_; }
  std::span<T> span() const { return {p_, n_}; }
  std::span<T> first(std::size_t k) const { return {p_, k}; }
  T& operator[](std::size_t i) const { return p_[i]; }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace process
