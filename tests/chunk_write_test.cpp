// Text formatted in chunks on several threads and written into its files at
// its places: the files hold, byte for byte, what one thread writing in order
// gives, with the text written before and after the chunks around them.
#include <gtest/gtest.h>

#include <string>

#include "chunkwrite.hpp"
#include "outfile.hpp"
#include "run_program.hpp"

namespace {

using namespace gridio;
namespace fs = std::filesystem;

// Item i's text in each file: lengths that vary, and a second file that gets
// nothing from whole stretches of items (empty pieces of chunks).
std::string first_text(int64_t i) { return std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : " "); }
std::string second_text(int64_t i) { return (i / 5000) % 3 == 1 ? "" : std::to_string(i) + "\n"; }

TEST(ChunkWrite, ManyChunksIntoTwoFilesAsInOrder) {
  testing_support::TempFolder tmp;
  for (int64_t count : {int64_t(1), int64_t(999), int64_t(250001)}) {
    for (int64_t chunk : {int64_t(1000), int64_t(65536)}) {
      const fs::path a = tmp.path() / "a.txt", b = tmp.path() / "b.txt";
      OutFile fa, fb;
      ASSERT_TRUE(fa.open(a.string()));
      ASSERT_TRUE(fb.open(b.string()));
      std::string want_a = "header of a\n", want_b;
      fa.write(want_a);
      for (int64_t i = 0; i < count; ++i) {
        want_a += first_text(i);
        want_b += second_text(i);
      }
      OutFile* const files[2] = {&fa, &fb};
      std::atomic<int64_t> done{0};
      write_in_chunks(files, count, chunk, &done, [](int64_t lo, int64_t hi, TextBuf* bufs) {
        for (int64_t i = lo; i < hi; ++i) {
          const std::string t = first_text(i), u = second_text(i);
          bufs[0].commit(std::copy(t.begin(), t.end(), bufs[0].reserve(t.size())));
          bufs[1].commit(std::copy(u.begin(), u.end(), bufs[1].reserve(u.size())));
        }
      });
      fa.line("trailer of a");
      want_a += "trailer of a\n";
      EXPECT_EQ(done.load(), count);
      ASSERT_TRUE(fa.finish());
      ASSERT_TRUE(fb.finish());
      ASSERT_TRUE(keep_results());
      ASSERT_EQ(testing_support::read_file(a), want_a) << count << " items, chunks of " << chunk;
      ASSERT_EQ(testing_support::read_file(b), want_b) << count << " items, chunks of " << chunk;
    }
  }
}

}  // namespace
