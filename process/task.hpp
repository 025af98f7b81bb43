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

}  // namespace process
