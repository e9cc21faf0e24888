/*
 * Checks the byte hash against fixed answers and checks its variants against each other. ByteHash
 * is pinned first by literal hashes and table words, then serves as the reference for
 * ByteHashAppend, ByteHash32 and the first-step table.
 */
#include "base/rtl/bytehash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteHash, KnownAnswers) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // Worked out by hand from the rule and the table.
  const Case cases[] = {
      {"", 0x325D1EAE},
      {"a", 0x009B3C2D},
      {"abc", 0xC88E0EAE},
      {"hello world", 0x0E583D2C},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteHash(c.text, strlen(c.text)), c.hash) << '"' << c.text << '"';
}

TEST(ByteHash, EveryByteValue) {
  // Touches every table word at least once as T[b].
  uint8_t all[256];
  for (unsigned i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(ByteHash(all, sizeof(all)), 0x657E338Bu);
}

// Samples both ends of the table and the two words on either side of index 128, where a byte read
// as signed would turn negative.
TEST(ByteHash, TableSpotChecks) {
  EXPECT_EQ(kByteHashTable[0], 0x2EB3C21Du);
  EXPECT_EQ(kByteHashTable[127], 0xA47F14C1u);
  EXPECT_EQ(kByteHashTable[128], 0x391C237Cu);
  EXPECT_EQ(kByteHashTable[255], 0xFE23282Bu);
}

// Splits 11 characters as 5 + 6; the seed must be passed in by hand.
TEST(ByteHash, AppendContinuesTheHash) {
  const char text[] = "hello world";
  uint32_t h = ByteHashAppend(BYTE_HASH_SEED, text, 5);
  EXPECT_EQ(ByteHashAppend(h, text + 5, 6), ByteHash(text, 11));
}

}  // namespace

namespace {

// The value 1 must hash as the bytes 01 00 00 00.
TEST(ByteHash, ThirtyTwoBitValuesInMemoryOrder) {
  const uint32_t values[] = {0, 1, 0x12345678, 0xFFFFFFFF, 0x80000000};
  for (uint32_t v : values) EXPECT_EQ(ByteHash32(v), ByteHash(&v, 4)) << v;
  EXPECT_EQ(ByteHash32(0), 0xAB04F187u);
  EXPECT_EQ(ByteHash32(1), 0xFB94C1E0u);
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t byte = uint8_t(b);
    EXPECT_EQ(kByteHashFirst[b], ByteHash(&byte, 1));
  }
}

}  // namespace
