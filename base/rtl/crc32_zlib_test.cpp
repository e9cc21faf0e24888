// Crc32 against zlib's crc32 on random buffers, continued across split points.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/rtl/crc32.h"
#include "base/rtl/crc32_internal.h"

TEST(Crc32Oracle, MatchesZlibOnRandomBuffersAndSplits) {
  // A fixed seed keeps the buffers and splits identical from run to run.
  std::mt19937 random(20261213);
  for (int round = 0; round < 200; ++round) {
    size_t bytes = random() % 3000;
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) b = uint8_t(random());
    // For an empty vector data() may be null; zlib then returns its initial value 0, which is also
    // what Crc32 gives.
    uLong expected = crc32(0, data.data(), uInt(bytes));
    EXPECT_EQ(Crc32(0, data.data(), bytes), uint32_t(expected)) << bytes;
    // Any split point, from an unaligned start.
    size_t split = bytes ? random() % (bytes + 1) : 0;
    uint32_t first = Crc32(0, data.data(), split);
    // Checking the first part alone shows which half is wrong when the continued result differs.
    EXPECT_EQ(first, uint32_t(crc32(0, data.data(), uInt(split))));
    EXPECT_EQ(Crc32(first, data.data() + split, bytes - split), uint32_t(expected)) << split;
  }
}

// Both code paths against zlib at every length 0..300 and start alignment 0..15,
// and on large buffers continued from a random split.
TEST(Crc32Oracle, EveryPathMatchesZlib) {
  // The position here is the path number printed on failure: 0 for Crc32, 1 for the tables, 2 for
  // carry-less multiplication if present.
  std::vector<Crc32Proc> procs = {Crc32, Crc32Portable};
  if (Crc32Proc clmul = Crc32ClmulProc()) procs.push_back(clmul);
  std::mt19937 random(77);
  std::vector<uint8_t> data(70000);
  for (uint8_t& b : data) b = uint8_t(random());
  for (size_t align = 0; align < 16; ++align) {
    for (size_t n = 0; n <= 300; ++n) {
      uint32_t expected = uint32_t(crc32(0, data.data() + align, uInt(n)));
      for (size_t i = 0; i < procs.size(); ++i)
        ASSERT_EQ(procs[i](0, data.data() + align, n), expected)
            << "path " << i << " length " << n << " alignment " << align;
    }
  }
  for (int round = 0; round < 20; ++round) {
    // start + n stays below the buffer size, and split may be 0 or n, so either part can be empty.
    size_t start = random() % 64;
    size_t n = random() % (data.size() - start);
    size_t split = random() % (n + 1);
    uint32_t expected = uint32_t(crc32(0, data.data() + start, uInt(n)));
    for (size_t i = 0; i < procs.size(); ++i) {
      // Each path continues from its own first result, so an error in either part shows up in the
      // final comparison.
      uint32_t first = procs[i](0, data.data() + start, split);
      EXPECT_EQ(procs[i](first, data.data() + start + split, n - split), expected)
          << "path " << i << " length " << n << " split " << split;
    }
  }
}
