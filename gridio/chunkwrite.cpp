#include "chunkwrite.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace gridio {

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

void format_in_order(int64_t nchunks, int nbuf, const std::function<void(int64_t, TextBuf*)>& format,
                     const std::function<void(int64_t, TextBuf*)>& emit) {
  if (nchunks <= 0) return;
  const unsigned workers = static_cast<unsigned>(std::min<int64_t>(worker_count(), nchunks));
  if (workers <= 1) {
    std::vector<TextBuf> bufs(nbuf);
    for (int64_t k = 0; k < nchunks; ++k) {
      for (auto& b : bufs) b.clear();
      format(k, bufs.data());
      emit(k, bufs.data());
    }
    return;
  }
  // Chunk k is formatted into slot k % slots, once chunk k - slots has been written.
  const int64_t slots = 2 * static_cast<int64_t>(workers);
  std::vector<std::vector<TextBuf>> bufs(slots, std::vector<TextBuf>(nbuf));
  std::vector<int64_t> ready(slots, -1);
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int64_t> next{0};
  int64_t written = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      const int64_t k = next.fetch_add(1);
      if (k >= nchunks) return;
      const int64_t s = k % slots;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || written > k - slots; });
        if (stop) return;
      }
      for (auto& b : bufs[s]) b.clear();
      format(k, bufs[s].data());
      {
        std::lock_guard<std::mutex> lock(m);
        ready[s] = k;
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);

  std::exception_ptr failure;
  try {
    for (int64_t k = 0; k < nchunks; ++k) {
      const int64_t s = k % slots;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready[s] == k; });
      }
      emit(k, bufs[s].data());
      {
        std::lock_guard<std::mutex> lock(m);
        ready[s] = -1;
        written = k + 1;
      }
      cv.notify_all();
    }
  } catch (...) {
    failure = std::current_exception();
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_all();
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace gridio
