// The progress of a long stage, on one line of standard error rewritten in
// place, as GIS tools show it: only on a terminal and when the run is not quiet,
// at most ten times a second, erased when the stage ends. It never reaches the
// console lines or the log, so their bytes are the same with or without it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace gridio {

class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { stop(); }

  // Starts showing on `out` (standard error); until then nothing is shown.
  void start(std::FILE* out);
  // Erases the line and stops showing.
  void stop();

  // A stage counted in `total` units: the line shows `label` and the percent
  // that *counter holds (without a counter, the label alone).
  void begin(const std::string& label, int64_t total, const std::atomic<int64_t>* counter = nullptr);
  // A stage told by its text alone (the correction's sweeps).
  void text(const std::string& label);
  void end();
  // Takes the line off the screen for a console line; the next tick shows it again.
  void hide();

 private:
  void draw();  // with mu_ held
  void erase();

  std::FILE* out_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread ticker_;
  bool running_ = false;
  bool active_ = false;
  std::string label_;
  int64_t total_ = 0;
  const std::atomic<int64_t>* counter_ = nullptr;
  std::size_t shown_ = 0;                          // characters of the line on the screen
  std::chrono::steady_clock::time_point drawn_{};  // when the line was last drawn
};

// A stage's progress for the time of a scope, with a counter of its own.
// Without a Progress (null) it costs nothing but the counter.
class ProgressStage {
 public:
  ProgressStage(Progress* p, const std::string& label, int64_t total) : p_(p) {
    if (p_) p_->begin(label, total, &count_);
  }
  ~ProgressStage() {
    if (p_) p_->end();
  }
  void set(int64_t done) { count_.store(done, std::memory_order_relaxed); }
  void add(int64_t n) { count_.fetch_add(n, std::memory_order_relaxed); }
  std::atomic<int64_t>* counter() { return &count_; }

 private:
  Progress* p_;
  std::atomic<int64_t> count_{0};
};

}  // namespace gridio
