// Crc32 against zlib's crc32 on random buffers, continued across split points.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/rtl/crc32.h"

TEST(Crc32Oracle, MatchesZlibOnRandomBuffersAndSplits) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 200; ++round) {
    size_t bytes = random() % 3000;
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) b = uint8_t(random());
    uLong expected = crc32(0, data.data(), uInt(bytes));
    EXPECT_EQ(Crc32(0, data.data(), bytes), uint32_t(expected)) << bytes;
    // Any split point, from an unaligned start.
    size_t split = bytes ? random() % (bytes + 1) : 0;
    uint32_t first = Crc32(0, data.data(), split);
    EXPECT_EQ(first, uint32_t(crc32(0, data.data(), uInt(split))));
    EXPECT_EQ(Crc32(first, data.data() + split, bytes - split), uint32_t(expected)) << split;
  }
}
