#include "base/rtl/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t BitwiseCrc(const std::vector<uint8_t>& data) {
  uint32_t c = 0xFFFFFFFF;
  for (uint8_t b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownAnswers) {
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  EXPECT_EQ(Crc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, ContinuesAcrossEverySplitAndMatchesBitwise) {
  std::vector<uint8_t> data(300);
  uint32_t x = 1;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 300u}) {
    std::vector<uint8_t> part(data.begin(), data.begin() + n);
    uint32_t whole = Crc32(0, part.data(), n);
    EXPECT_EQ(whole, BitwiseCrc(part)) << n;
    for (size_t split = 0; split <= n; ++split)
      ASSERT_EQ(Crc32(Crc32(0, part.data(), split), part.data() + split, n - split), whole);
  }
}

}  // namespace
