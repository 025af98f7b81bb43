/*
 * Rewrites one status line in place from a ticker thread. Callers set the stage under mu_ and the
 * ticker reads it under the same lock, which draw and erase expect to be held. A stage set before
 * start appears once the ticker runs.
 */
#include "progress.hpp"

#include <chrono>

namespace gridio {

void Progress::start(std::FILE* out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (running_) return;
  out_ = out;
  running_ = true;
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mu_);
    // At most ten updates a second.
    while (running_) {
      // The wait gives up mu_, so callers can change the stage between ticks.
      cv_.wait_for(lock, std::chrono::milliseconds(25));
      if (running_ && active_ && std::chrono::steady_clock::now() - drawn_ >= std::chrono::milliseconds(100)) draw();
    }
  });
}

void Progress::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_) return;
    running_ = false;
    erase();
  }
  cv_.notify_all();
  // Joined with mu_ released, since the ticker must take it again to see running_ false and leave.
  if (ticker_.joinable()) ticker_.join();
}

void Progress::begin(const std::string& label, int64_t total, const std::atomic<int64_t>* counter) {
  std::lock_guard<std::mutex> lock(mu_);
  label_ = label;
  total_ = total;
  counter_ = counter;
  active_ = true;
  // A stage shows at once, unless the line was drawn less than a tenth of a
  // second ago: then the next tick shows it.
  if (running_ && std::chrono::steady_clock::now() - drawn_ >= std::chrono::milliseconds(100)) draw();
}

void Progress::text(const std::string& label) {
  std::lock_guard<std::mutex> lock(mu_);
  label_ = label;
  total_ = 0;
  counter_ = nullptr;
  active_ = true;
}

void Progress::end() {
  std::lock_guard<std::mutex> lock(mu_);
  active_ = false;
  // The counter may die with its stage, so no later tick may load it.
  counter_ = nullptr;
  if (running_) erase();
}

void Progress::hide() {
  std::lock_guard<std::mutex> lock(mu_);
  if (running_) erase();
}

void Progress::draw() {
  std::string line = label_;
  if (total_ > 0 && counter_) {
    const int64_t done = counter_->load(std::memory_order_relaxed);
    // Rounded down: 199 of 200 gives 99, and a count past the total stays at 100.
    const int64_t pct = done <= 0 ? 0 : done >= total_ ? 100 : done * 100 / total_;
    line += ' ';
    line += std::to_string(pct);
    line += '%';
  }
  std::string s(1, '\r');
  s += line;
  // Blanks cover the tail of a longer line: 9 characters after 11 need 2.
  if (shown_ > line.size()) s.append(shown_ - line.size(), ' ');
  shown_ = line.size();
  std::fwrite(s.data(), 1, s.size(), out_);
  std::fflush(out_);
  drawn_ = std::chrono::steady_clock::now();
}

void Progress::erase() {
  if (!out_ || shown_ == 0) return;
  // For 5 characters shown: a return, 5 blanks, a return.
  std::string s(shown_ + 2, ' ');
  s.front() = s.back() = '\r';
  std::fwrite(s.data(), 1, s.size(), out_);
  std::fflush(out_);
  shown_ = 0;
}

}  // namespace gridio
