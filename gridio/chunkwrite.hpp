// Formatting a large text file on several threads: the file is cut into chunks
// (ranges of grid positions or of cells), each chunk is formatted on a worker
// thread into buffers of its own, and the files are byte for byte what one
// thread would write in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "outfile.hpp"

namespace gridio {

// A growable text buffer, kept between chunks.
class TextBuf {
 public:
  char* reserve(std::size_t n) {
    if (b_.size() - used_ < n) b_.resize(std::max(b_.size() * 2, used_ + n));
    return b_.data() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - b_.data()); }
  void clear() { used_ = 0; }
  const char* data() const { return b_.data(); }
  std::size_t size() const { return used_; }

 private:
  std::vector<char> b_;
  std::size_t used_ = 0;
};

// Threads for formatting: the machine's cores, at most 8.
unsigned worker_count();

// Calls format(k, bufs) for every chunk k in [0, nchunks) on worker threads
// (bufs: `nbuf` buffers, cleared), and emit(b, buffer) for each buffer b of each
// chunk in the order of k: buffer 0 on the calling thread, each other buffer on
// a thread of its own, so that several files are written side by side. Neither
// function may throw.
void format_in_order(int64_t nchunks, int nbuf, const std::function<void(int64_t, TextBuf*)>& format,
                     const std::function<void(int, const TextBuf&)>& emit);

// The text of items [0, count) (grid positions, cells, lines) goes to the files
// `out`, `chunk` items at a time, after what they hold already. With more than
// one chunk and one processor, each worker writes its chunk's text itself, at
// the chunk's place in each file (known once the chunks before it are
// formatted), without waiting for the text before it to be written; otherwise
// format_in_order writes the chunks in order.
// format(lo, hi, bufs) formats items lo..hi-1, bufs[b] taking the text of out[b].
// `done`, when given, counts the items formatted (for a progress display).
void write_in_chunks(std::span<OutFile* const> out, int64_t count, int64_t chunk, std::atomic<int64_t>* done,
                     const std::function<void(int64_t lo, int64_t hi, TextBuf* bufs)>& format);

// The same for one file.
inline void write_in_chunks(OutFile& out, int64_t count, int64_t chunk, std::atomic<int64_t>* done,
                            const std::function<void(int64_t lo, int64_t hi, TextBuf& buf)>& format) {
  OutFile* const files[1] = {&out};
  write_in_chunks(files, count, chunk, done, [&](int64_t lo, int64_t hi, TextBuf* bufs) { format(lo, hi, bufs[0]); });
}

}  // namespace gridio
