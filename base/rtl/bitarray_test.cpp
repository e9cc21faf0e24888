/*
 * Checks the bit array through its public methods, with most expectations on the word count,
 * because trimming is what keeps equal sets comparable. Bits are written, read back by two routes
 * and cleared again. The last test expects a failed assertion to end the process with code 1.
 */
#include "base/rtl/bitarray.h"

#include <gtest/gtest.h>

namespace {

TEST(BitArray, SetBytesTrims) {
  // On a little-endian machine the 0x80 in byte 3 becomes bit 31, giving word 0 the value
  // 0x80000001; the zero second word is trimmed.
  const uint8_t someBits[8] = {1, 0, 0, 0x80, 0, 0, 0, 0};
  const uint8_t zeros[8] = {};
  CBitArray bits;
  bits.SetBytes(someBits, 8);
  EXPECT_EQ(bits.Words(), 1u);
  EXPECT_EQ(bits.Word(0), 0x80000001u);
  CBitArray none;
  none.SetBytes(zeros, 8);
  EXPECT_EQ(none.Words(), 0u);
}

TEST(BitArray, ClearBitTrims) {
  CBitArray bits;
  bits.SetBit(3);
  bits.SetBit(70);
  EXPECT_EQ(bits.Words(), 3u);
  bits.ClearBit(200);  // beyond the words: nothing
  EXPECT_EQ(bits.Words(), 3u);
  bits.ClearBit(70);  // the only bit of the last word
  EXPECT_EQ(bits.Words(), 1u);
  bits.ClearBit(3);
  EXPECT_EQ(bits.Words(), 0u);
}

TEST(BitArray, SetBitsAcrossWords) {
  struct Case {
    unsigned position, count;
    uint32_t value;
  };
  // Covers a whole word, the last bit of a word, an aligned second word and fields that cross a
  // word boundary, such as 60 + 7, which spans words 1 and 2.
  const Case cases[] = {
      {0, 32, 0xFFFFFFFF}, {28, 8, 0xA5},        {31, 1, 1},
      {5, 32, 0xDEADBEEF}, {32, 32, 0x12345678}, {60, 7, 0x55},
  };
  for (const Case& c : cases) {
    CBitArray bits;
    bits.SetBits(c.position, c.count, c.value);
    EXPECT_EQ(bits.GetBits(c.position, c.count), c.value) << c.position;
    for (unsigned i = 0; i < c.count; ++i)
      EXPECT_EQ(bits.TestBit(c.position + i), bool((c.value >> i) & 1)) << c.position << '+' << i;
    EXPECT_FALSE(bits.TestBit(c.position + c.count));
    if (c.position) {
      EXPECT_FALSE(bits.TestBit(c.position - 1));
    }
    // Writing zeros over it leaves an empty, trimmed array.
    bits.SetBits(c.position, c.count, 0);
    EXPECT_EQ(bits.Words(), 0u) << c.position;
  }
}

TEST(BitArray, OrAndFind) {
  CBitArray a, b;
  a.SetBit(1);
  b.SetBit(40);
  b.SetBit(100);
  a.Or(b);
  EXPECT_EQ(a.Words(), 4u);
  EXPECT_EQ(a.FindSet(0, ~0u), 1);
  EXPECT_EQ(a.FindSet(0, ~0u << 2), 40);
  EXPECT_EQ(a.FindSet(2, ~0u), 100);
  // Bit 100 is bit 4 of word 3, just under the mask that starts at bit 5.
  EXPECT_EQ(a.FindSet(3, ~0u << 5), -1);
  EXPECT_EQ(a.FindClear(0, ~0u), 0);
  CBitArray full;
  full.SetBits(0, 32, 0xFFFFFFFF);
  EXPECT_EQ(full.FindClear(0, ~0u), -1);
  full.SetBits(32, 32, 0xFFFFFFF7);
  EXPECT_EQ(full.FindClear(0, ~0u), 35);
}

TEST(BitArrayDeath, ValueWiderThanCount) {
  CBitArray bits;
  EXPECT_EXIT(bits.SetBits(0, 4, 0x10), testing::ExitedWithCode(1), "");
}

}  // namespace
