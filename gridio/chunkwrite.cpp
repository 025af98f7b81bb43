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
                     const std::function<void(int, const TextBuf&)>& emit) {
  if (nchunks <= 0) return;
  const unsigned workers = static_cast<unsigned>(std::min<int64_t>(worker_count(), nchunks));
  if (workers <= 1) {
    std::vector<TextBuf> bufs(nbuf);
    for (int64_t k = 0; k < nchunks; ++k) {
      for (auto& b : bufs) b.clear();
      format(k, bufs.data());
      for (int b = 0; b < nbuf; ++b) emit(b, bufs[b]);
    }
    return;
  }
  // Chunk k is formatted into slot k % slots once chunk k - slots has been
  // written out; each buffer of a slot is written by its own emitter. A thread
  // that fails (memory that cannot be had) stops them all, and the failure is
  // thrown again here once every thread has ended.
  const int64_t slots = static_cast<int64_t>(workers) + 2;
  std::vector<std::vector<TextBuf>> bufs(slots, std::vector<TextBuf>(nbuf));
  std::vector<int64_t> ready(slots, -1);
  std::vector<int> pending(slots, 0);     // buffers of the slot not yet written
  std::vector<int64_t> emitted(nbuf, 0);  // chunks written, per buffer
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int64_t> next{0};
  int64_t freed = 0;  // chunks whose slot is free again
  std::exception_ptr failure;
  bool failed = false;
  auto fail = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
    cv.notify_all();
  };

  auto work = [&] {
    try {
      for (;;) {
        const int64_t k = next.fetch_add(1);
        if (k >= nchunks) return;
        const int64_t s = k % slots;
        {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return failed || freed > k - slots; });
          if (failed) return;
        }
        for (auto& b : bufs[s]) b.clear();
        format(k, bufs[s].data());
        {
          std::lock_guard<std::mutex> lock(m);
          ready[s] = k;
          pending[s] = nbuf;
        }
        cv.notify_all();
      }
    } catch (...) {
      fail();
    }
  };
  auto writer = [&](int b) {
    try {
      for (int64_t k = 0; k < nchunks; ++k) {
        const int64_t s = k % slots;
        {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return failed || (ready[s] == k && emitted[b] == k); });
          if (failed) return;
        }
        emit(b, bufs[s][b]);
        {
          std::lock_guard<std::mutex> lock(m);
          emitted[b] = k + 1;
          if (--pending[s] == 0) {
            ready[s] = -1;
            // Slots free up in chunk order, since every buffer is written in order.
            freed = std::max(freed, k + 1);
          }
        }
        cv.notify_all();
      }
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);
    for (int b = 1; b < nbuf; ++b) pool.emplace_back(writer, b);
  } catch (...) {  // a thread that cannot be started
    fail();
  }
  writer(0);
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

namespace {

// The chunks formatted on worker threads, each worker writing its chunk's text
// into the files itself, at its place: a chunk's place is known as soon as the
// chunks before it are formatted, not written. No thread waits for the text
// before its own to be written, and the text goes out from the buffer it was
// formatted in.
void place_in_order(std::span<OutFile* const> out, int64_t nchunks, unsigned workers,
                    const std::function<void(int64_t, TextBuf*)>& format) {
  const std::size_t nbuf = out.size();
  std::vector<uint64_t> end(nbuf);  // where the next chunk's text goes, per file
  for (std::size_t b = 0; b < nbuf; ++b) end[b] = out[b]->begin_placed();
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int64_t> next{0};
  int64_t placed = 0;  // chunks whose places are given
  std::exception_ptr failure;
  bool failed = false;
  auto work = [&] {
    std::vector<TextBuf> bufs(nbuf);
    std::vector<uint64_t> at(nbuf);
    try {
      for (;;) {
        const int64_t k = next.fetch_add(1);
        if (k >= nchunks) return;
        for (auto& b : bufs) b.clear();
        format(k, bufs.data());
        {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return failed || placed == k; });
          if (failed) return;
          for (std::size_t b = 0; b < nbuf; ++b) {
            at[b] = end[b];
            end[b] += bufs[b].size();
          }
          placed = k + 1;
        }
        cv.notify_all();
        for (std::size_t b = 0; b < nbuf; ++b) out[b]->write_at(at[b], bufs[b].data(), bufs[b].size());
      }
    } catch (...) {  // memory that cannot be had: every thread stops
      {
        std::lock_guard<std::mutex> lock(m);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
      cv.notify_all();
    }
  };
  {
    std::vector<std::jthread> pool;
    try {
      for (unsigned t = 1; t < workers; ++t) pool.emplace_back(work);
    } catch (...) {  // a thread that cannot be started: the others do its share
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  for (std::size_t b = 0; b < nbuf; ++b) out[b]->end_placed(end[b]);
}

}  // namespace

void write_in_chunks(std::span<OutFile* const> out, int64_t count, int64_t chunk, std::atomic<int64_t>* done,
                     const std::function<void(int64_t lo, int64_t hi, TextBuf* bufs)>& format) {
  const int64_t nchunks = (count + chunk - 1) / chunk;
  auto one = [&](int64_t k, TextBuf* bufs) {
    const int64_t lo = k * chunk, hi = std::min(count, (k + 1) * chunk);
    format(lo, hi, bufs);
    if (done) done->fetch_add(hi - lo, std::memory_order_relaxed);
  };
  const unsigned workers = static_cast<unsigned>(std::min<int64_t>(worker_count(), nchunks));
  if (workers > 1) {
    place_in_order(out, nchunks, workers, one);
    return;
  }
  format_in_order(nchunks, static_cast<int>(out.size()), one,
                  [&](int b, const TextBuf& t) { out[b]->write(t.data(), t.size()); });
}

}  // namespace gridio
