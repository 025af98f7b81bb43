// Work arrays that start as zeros. Large blocks come straight from the system's
// zero pages, so an array costs memory only where a stage writes to it.
#pragma once

#include <cstdlib>
#include <new>
#include <span>

namespace gridio {

template <class T>
class ZeroArray {
 public:
  ZeroArray() = default;
  explicit ZeroArray(std::size_t n) { reset(n); }
  ~ZeroArray() { std::free(p_); }
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;

  // False when the memory cannot be had.
  bool reset(std::size_t n) {
    std::free(p_);
    p_ = static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
    n_ = p_ ? n : 0;
    return p_ != nullptr;
  }
  void release() {
    std::free(p_);
    p_ = nullptr;
    n_ = 0;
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

}  // namespace gridio
