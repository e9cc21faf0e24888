/*
 * Checks the character summary codec against byte records built by hand, so that reading is tested
 * apart from the writer. One helper lays out a record for a given version and another passes it to
 * the reader; the tests then look at single words of the unpacked form. They cover the field
 * layout, the defaults that older versions receive, and the lengths, versions and item counts that
 * are refused. The last test goes the other way, packing words and reading them back.
 */
#include "krz/mission/msnsummary/charsummary.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t value, unsigned width) {
  // Low byte first, as the codec reads: 0x1234 in two bytes becomes 34 12.
  for (unsigned n = 0; n < width; ++n) b.push_back(uint8_t(value >> (8 * n)));
}

// A record written by hand: version, A, B, appearance, (version 3: the dropped
// word), W1..W4, (versions 4-6: the bit field), n, (4-6: reserved), items.
Bytes Record(unsigned version, uint32_t appearance, uint32_t bits, unsigned n) {
  Bytes b;
  Put(b, version, 2);
  Put(b, 0x1234, 2);
  Put(b, 0xdeadbeef, 4);
  Put(b, appearance, 4);
  if (version == 3) Put(b, 0x99, 4);
  for (uint32_t w = 1; w <= 4; ++w) Put(b, w * 0x01010101u, 4);
  if (version != 3) Put(b, bits, 4);
  Put(b, n, 1);
  if (version != 3) Put(b, 0x77, 4);
  // Each item field has its own base (100, 200, 30), so a swapped field or a wrong item index
  // shows up in the values.
  for (unsigned i = 0; i < n; ++i) {
    Put(b, 100 + i, 2);
    Put(b, 200 + i, 2);
    if (version == 6) Put(b, 30 + i, 1);
  }
  return b;
}

bool Read(const Bytes& b, CharSummary* s, uint32_t* upgraded = nullptr) {
  return CharSummaryRead(unsigned(b.size()), b.data(), s, upgraded);
}

TEST(CharSummaryTest, Version6FiveItemsNeeds62Bytes) {
  // The bit field holds C in bits 0-3, D in 4-8, E in 9, F in 10-13 and G in 14. Each value
  // differs from zero, so a wrong shift is noticed.
  Bytes b = Record(6, 0x42, 3 | 5 << 4 | 1 << 9 | 9 << 10 | 1 << 14, 5);
  // 37 fixed bytes plus 5 items of 5 bytes.
  ASSERT_EQ(b.size(), 62u);
  CharSummary s;
  // Starts at a value the reader does not produce, to prove that it writes 0 for a current record.
  uint32_t upgraded = 7;
  ASSERT_TRUE(Read(b, &s, &upgraded));
  EXPECT_EQ(upgraded, 0u);
  const uint32_t* w = s.words;
  EXPECT_EQ(w[CHAR_SUMMARY_APPEARANCE], 0x42u);
  EXPECT_EQ(w[CHAR_SUMMARY_C], 3u);
  EXPECT_EQ(w[CHAR_SUMMARY_D], 5u);
  EXPECT_EQ(w[CHAR_SUMMARY_E], 1u);
  EXPECT_EQ(w[CHAR_SUMMARY_F], 9u);
  EXPECT_EQ(w[CHAR_SUMMARY_G], 1u);
  EXPECT_EQ(w[CHAR_SUMMARY_A], 0x1234u);
  EXPECT_EQ(w[CHAR_SUMMARY_B], 0xdeadbeefu);
  EXPECT_EQ(w[CHAR_SUMMARY_W1 + 3], 0x04040404u);
  EXPECT_EQ(w[CHAR_SUMMARY_COUNT], 5u);
  EXPECT_EQ(w[CHAR_SUMMARY_COMPOSITE + 4], 104u);
  EXPECT_EQ(w[CHAR_SUMMARY_COLOR + 4], 204u);
  EXPECT_EQ(w[CHAR_SUMMARY_ITEM_VALUE + 4], 34u);
  // One byte short of what the item count calls for, so the length check refuses it.
  b.pop_back();
  EXPECT_FALSE(Read(b, &s));
}

TEST(CharSummaryTest, Version3UpgradesThroughEveryConverter) {
  CharSummary s;
  uint32_t upgraded = 0;
  // Bits 20-23 of the appearance select the default for C: 7 and 8 give 2, other values give 1.
  // Here they hold 8, and 3 in the second record below.
  ASSERT_TRUE(Read(Record(3, 8u << 20 | 5, 0, 2), &s, &upgraded));
  EXPECT_EQ(upgraded, 1u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_C], 2u);
  // Version 3 has no bit field; G is set on the way through the step from 4 to 5.
  EXPECT_EQ(s.words[CHAR_SUMMARY_G], 1u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_W1], 0x01010101u);  // the dropped word is not W1
  EXPECT_EQ(s.words[CHAR_SUMMARY_COMPOSITE + 1], 101u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_ITEM_VALUE + 1], 0u);
  ASSERT_TRUE(Read(Record(3, 3u << 20, 0, 1), &s));
  EXPECT_EQ(s.words[CHAR_SUMMARY_C], 1u);
}

TEST(CharSummaryTest, VersionsAndLengthsThatFail) {
  CharSummary s;
  EXPECT_FALSE(Read(Record(2, 0, 0, 0), &s));
  EXPECT_FALSE(Read(Record(7, 0, 0, 0), &s));
  Bytes empty3 = Record(3, 0, 0, 0);
  ASSERT_EQ(empty3.size(), 33u);
  EXPECT_FALSE(Read(empty3, &s));  // the converter needs 37 bytes
  // One item of 4 bytes brings the 33 fixed bytes to exactly 37, the least that a version 3 record
  // may have.
  EXPECT_TRUE(Read(Record(3, 0, 0, 1), &s));
  // A single byte cannot hold the two-byte version.
  EXPECT_FALSE(Read(Bytes{6}, &s));
  Bytes six = Record(6, 0, 0, 6);
  EXPECT_FALSE(Read(six, &s));  // more than 5 items
}

TEST(CharSummaryTest, Versions4And5) {
  CharSummary s;
  ASSERT_TRUE(Read(Record(4, 0, 2, 1), &s));
  // The record's bit field is 2, with bit 14 clear, so G comes from the upgrade. The version 5
  // record below keeps its own clear bit.
  EXPECT_EQ(s.words[CHAR_SUMMARY_G], 1u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_C], 2u);
  ASSERT_TRUE(Read(Record(5, 0, 0, 3), &s));
  EXPECT_EQ(s.words[CHAR_SUMMARY_G], 0u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_COLOR + 2], 202u);
  EXPECT_EQ(s.words[CHAR_SUMMARY_ITEM_VALUE + 2], 0u);
  Bytes short5 = Record(5, 0, 0, 3);
  // 37 + 3 * 4 is 49 bytes; 48 are too few.
  short5.pop_back();
  EXPECT_FALSE(Read(short5, &s));
}

TEST(CharSummaryTest, WriteThenReadKeepsTheWords) {
  for (uint32_t n = 0; n <= 5; ++n) {
    CharSummary in = {};
    // Fills each word with something distinct; the lines below then cut the packed fields to their
    // widths, as wider values would not survive the trip.
    for (unsigned i = 0; i < CHAR_SUMMARY_WORDS; ++i) in.words[i] = 0x100 * i + n;
    in.words[CHAR_SUMMARY_COUNT] = n;
    in.words[CHAR_SUMMARY_C] = 9;
    in.words[CHAR_SUMMARY_D] = 17;
    in.words[CHAR_SUMMARY_E] = 1;
    in.words[CHAR_SUMMARY_F] = 11;
    in.words[CHAR_SUMMARY_G] = 1;
    in.words[CHAR_SUMMARY_A] = 0xbeef;
    for (unsigned i = 0; i < 5; ++i) {
      // Items past the count must be 0 here: the writer leaves them out and the reader zero-fills
      // them, so other values would not compare equal.
      in.words[CHAR_SUMMARY_COMPOSITE + i] = i < n ? 0x8000 + i : 0;
      in.words[CHAR_SUMMARY_COLOR + i] = i < n ? 0x4000 + i : 0;
      in.words[CHAR_SUMMARY_ITEM_VALUE + i] = i < n ? 0xf0 + i : 0;
    }
    TArray<uint8_t> bytes;
    CharSummaryWrite(in, &bytes);
    EXPECT_EQ(bytes.Count(), 37 + 5 * n);
    CharSummary out;
    ASSERT_TRUE(CharSummaryRead(bytes.Count(), bytes.Data(), &out, nullptr)) << n;
    for (unsigned i = 0; i < CHAR_SUMMARY_WORDS; ++i) EXPECT_EQ(out.words[i], in.words[i]) << n << " " << i;
    bytes.Free();
  }
}

}  // namespace
