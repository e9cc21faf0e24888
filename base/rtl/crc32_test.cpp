/*
 * Checks Crc32 and its separate code paths against known values and a bit-at-a-time reference. The
 * tests vary length, start alignment and split point, because these decide how much data goes
 * through folding and how much through the tables. Buffers come from a small fixed generator, so
 * every run sees the same bytes.
 */
#include "base/rtl/crc32.h"

#include <gtest/gtest.h>

#include "base/rtl/crc32_internal.h"

#include <string>
#include <vector>

namespace {

// Handles one bit per step without any table, so it shares no data with the code under test. Empty
// input gives ~0xFFFFFFFF = 0.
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
  // Continuing over no bytes must hand back the previous CRC unchanged.
  EXPECT_EQ(Crc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, ContinuesAcrossEverySplitAndMatchesBitwise) {
  std::vector<uint8_t> data(300);
  uint32_t x = 1;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  // 63 is just under the 64 bytes from which Crc32 may use folding. At 300, a split at 20 can send
  // the first part through the tables and the other 280 bytes through folding.
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 300u}) {
    std::vector<uint8_t> part(data.begin(), data.begin() + n);
    uint32_t whole = Crc32(0, part.data(), n);
    EXPECT_EQ(whole, BitwiseCrc(part)) << n;
    for (size_t split = 0; split <= n; ++split)
      ASSERT_EQ(Crc32(Crc32(0, part.data(), split), part.data() + split, n - split), whole);
  }
}

// Every code path: Crc32 itself, the portable tables, and carry-less
// multiplication when this processor has it.
struct Path {
  const char* name;
  Crc32Proc proc;
};
std::vector<Path> Paths() {
  std::vector<Path> paths = {{"Crc32", Crc32}, {"portable", Crc32Portable}};
  if (Crc32Proc clmul = Crc32ClmulProc()) paths.push_back({"clmul", clmul});
  return paths;
}

TEST(Crc32, EveryPathMatchesBitwiseAtEveryLengthAndAlignment) {
  // The furthest read ends at 15 + 300 = 315, inside the buffer.
  std::vector<uint8_t> buffer(300 + 16);
  uint32_t x = 7;
  for (uint8_t& b : buffer) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  for (size_t align = 0; align < 16; ++align) {
    for (size_t n = 0; n <= 300; ++n) {
      std::vector<uint8_t> part(buffer.begin() + align, buffer.begin() + align + n);
      uint32_t expected = BitwiseCrc(part);
      for (const Path& path : Paths())
        ASSERT_EQ(path.proc(0, buffer.data() + align, n), expected)
            << path.name << " length " << n << " alignment " << align;
    }
  }
}

TEST(Crc32, EveryPathContinuesAcrossEverySplit) {
  std::vector<uint8_t> data(300);
  uint32_t x = 3;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  uint32_t whole = BitwiseCrc(data);
  for (const Path& path : Paths()) {
    for (size_t split = 0; split <= data.size(); ++split) {
      uint32_t first = path.proc(0, data.data(), split);
      ASSERT_EQ(path.proc(first, data.data() + split, data.size() - split), whole)
          << path.name << " split " << split;
    }
  }
}

// Long enough for many rounds of the 64-byte folding loop plus every tail size.
TEST(Crc32, PathsAgreeOnLongBuffers) {
  std::vector<uint8_t> data(5000);
  uint32_t x = 11;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  for (size_t n : {1023u, 1024u, 1025u, 4096u + 15u, 4999u}) {
    // Starts from a nonzero CRC and an odd offset; the longest length, 4999, then ends exactly at
    // the buffer's end.
    uint32_t expected = Crc32Portable(0x9E3779B9, data.data() + 1, n);
    for (const Path& path : Paths())
      EXPECT_EQ(path.proc(0x9E3779B9, data.data() + 1, n), expected) << path.name << " " << n;
  }
}

}  // namespace
