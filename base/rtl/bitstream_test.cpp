/*
 * Checks the bit order of the streams, their behaviour at the end of the data and the agreement
 * between writer and reader. Single bytes with known contents fix the layout first, then a run of
 * mixed widths goes through both classes. The death test covers the writer's assertions.
 */
#include "base/rtl/bitstream.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BitStream, MaskCreate) {
  EXPECT_EQ(MathBitMaskCreate(0), 0u);
  EXPECT_EQ(MathBitMaskCreate(1), 1u);
  EXPECT_EQ(MathBitMaskCreate(31), 0x7FFFFFFFu);
  EXPECT_EQ(MathBitMaskCreate(32), 0xFFFFFFFFu);
}

TEST(BitStream, WriterPacksLowBitsFirst) {
  TArray<uint8_t> out;
  CBitWriter w;
  w.InitTarget(&out);
  w.Write(3, 0b101);
  // The second field lands above the first: 3 << 3 is 0x18, and with the 5 already there the byte
  // is 0x1D.
  w.Write(5, 0b00011);
  ASSERT_EQ(out.Count(), 1u);
  w.Flush();  // empty rack: nothing more
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(out[0], 0x1D);

  w.Write(4, 0xA);
  w.Flush();
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(out[1], 0x0A);
}

TEST(BitStream, ReaderCases) {
  uint8_t a5 = 0xA5;
  CBitReader r;
  r.InitData(&a5, 1);
  EXPECT_EQ(r.Read(4), 5u);
  EXPECT_EQ(r.Read(4), 10u);
  EXPECT_TRUE(r.IsEnd());
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(r.Read(0), 0u);
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(r.Read(1), 0u);
  EXPECT_TRUE(r.HasError());

  uint8_t ff = 0xFF;
  r.InitData(&ff, 1);
  // Only 8 of the 12 bits exist; the upper four read as zero and the error flag is set.
  EXPECT_EQ(r.Read(12), 0x0FFu);
  EXPECT_TRUE(r.HasError());
  EXPECT_EQ(r.GetBytesRead(), 1u);
}

TEST(BitStream, RoundTripOfMixedWidthsIncluding32) {
  struct Field {
    unsigned bits;
    uint32_t value;
  };
  // The widths add up to 194 bits, so 25 bytes are expected with 6 padding bits. The first 32-bit
  // field starts at bit 1 and therefore spans five bytes.
  const Field fields[] = {{1, 1},          {32, 0xDEADBEEF}, {7, 0x55},  {32, 0xFFFFFFFF},
                          {0, 0},          {13, 0x1ABC},     {32, 0},    {3, 6},
                          {32, 0x80000001}, {31, 0x7FFFFFFF}, {9, 0x100}, {2, 3}};
  TArray<uint8_t> bytes;
  CBitWriter w;
  w.InitTarget(&bytes);
  unsigned total = 0;
  for (const Field& f : fields) {
    w.Write(f.bits, f.value);
    total += f.bits;
  }
  w.Flush();
  EXPECT_EQ(bytes.Count(), (total + 7) / 8);

  CBitReader r;
  r.InitArray(bytes);
  for (const Field& f : fields) EXPECT_EQ(r.Read(f.bits), f.value) << f.bits;
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(r.GetBytesRead(), bytes.Count());
}

TEST(BitStreamDeathTest, WriterChecksValueAndTarget) {
  TArray<uint8_t> out;
  CBitWriter w;
  w.InitTarget(&out);
  EXPECT_EXIT(w.Write(3, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(w.Write(33, 0), testing::ExitedWithCode(1), "");
  CBitWriter none;
  none.Init();
  EXPECT_EXIT(none.Write(1, 1), testing::ExitedWithCode(1), "");
}
