// Work on a thread of its own whose failure reaches the thread that waits for it:
// an exception the work throws (above all, memory that cannot be had) is thrown
// again by wait(), so that the run ends with its message instead of a crash.
// A task that is not waited for is asked to stop (its stop_token) and joined.
#pragma once

#include <exception>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace process {

class Task {
 public:
  Task() = default;
  // work(std::stop_token)
  template <class Work>
  explicit Task(Work&& work) : error_(std::make_shared<std::exception_ptr>()) {
    thread_ = std::jthread([error = error_, w = std::forward<Work>(work)](std::stop_token stop) mutable {
      try {
        w(stop);
      } catch (...) {
        *error = std::current_exception();
      }
    });
  }

  void wait() {
    if (thread_.joinable()) thread_.join();
    if (error_ && *error_) std::rethrow_exception(std::exchange(*error_, nullptr));
  }

 private:
  std::shared_ptr<std::exception_ptr> error_;
  std::jthread thread_;
};

// work(w) on n threads at once, the calling thread being worker 0; the workers
// take their items from a counter they share, so a thread that cannot be
// started leaves its items to the others. The first exception a worker throws
// is thrown again here once every worker has ended.
template <class Work>
void on_threads(unsigned n, Work&& work) {
  std::vector<std::exception_ptr> failed(n);
  auto run = [&](unsigned w) {
    try {
      work(w);
    } catch (...) {
      failed[w] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> crew;
    try {
      for (unsigned w = 1; w < n; ++w) crew.emplace_back(run, w);
    } catch (...) {  // no more threads to be had
    }
    run(0);
  }
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace process
