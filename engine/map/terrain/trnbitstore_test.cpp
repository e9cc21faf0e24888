// The MSB-first bit reader and writer and the canonical Huffman code.
#include "engine/map/terrain/trnbitstore.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/os/exe/mem.h"

#include "engine/map/terrain/testlib/trntestlib.h"
#include "testing/testdir.h"

namespace {

TEST(TrnBitReader, ReadsMostSignificantBitFirst) {
  const uint8_t byte = 0xA8;
  TrnBitReader r;
  BitReaderInit(&r, &byte, 1);
  EXPECT_EQ(r.valid, 8u);
  EXPECT_EQ(BitReaderRead(&r, 5), 21u);  // 10101
  EXPECT_EQ(r.valid, 3u);
  // Peeking may ask for more than the 3 valid bits, and it raises no overrun because only a skip
  // does.
  EXPECT_EQ(BitReaderPeek(&r, 31), 0u);  // 000, then zero bits
  EXPECT_EQ(BitReaderBytesConsumed(&r), 1u);
  EXPECT_FALSE(r.overrun);

  const uint8_t bytes[9] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  BitReaderInit(&r, bytes, sizeof(bytes));
  EXPECT_EQ(BitReaderRead(&r, 4), 0x1u);
  EXPECT_EQ(BitReaderRead(&r, 16), 0x2345u);
  // This read needs 24 bits while the look-ahead holds 12 and one byte is left, so it takes the
  // short-tail path: 20 bits arrive and valid becomes 28.
  EXPECT_EQ(BitReaderRead(&r, 24), 0x6789ABu);
  EXPECT_EQ(BitReaderBytesConsumed(&r), 6u);  // 44 bits
  BitReaderAlign(&r);
  // The align drops the 4 bits left in the sixth byte, which the rounded-up count already
  // included.
  EXPECT_EQ(BitReaderBytesConsumed(&r), 6u);
  EXPECT_EQ(BitReaderRead(&r, 8), 0xDEu);
  EXPECT_EQ(BitReaderRead(&r, 16), 0xF011u);
  // All 72 bits are used exactly, which empties the window without being an overrun.
  EXPECT_FALSE(BitReaderHasBits(&r));
  EXPECT_FALSE(r.overrun);
}

TEST(TrnBitReader, ASkipPastTheEndCountsOnlyRealBits) {
  const std::vector<uint8_t> ones(6, 0xFF);
  TrnBitReader r;
  BitReaderInit(&r, ones.data(), ones.size());
  // Two bytes are left for a skip of 20, so 16 bits arrive and valid is 32 - 20 + 16 = 28.
  BitReaderSkip(&r, 20);
  EXPECT_EQ(r.valid, 28u);
  EXPECT_EQ(r.look, 0u);
  EXPECT_EQ(BitReaderPeek(&r, 31), 0x7FFFFFF8u);  // 28 ones, then zeros
  BitReaderSkip(&r, 20);
  EXPECT_EQ(r.valid, 8u);
  EXPECT_EQ(BitReaderPeek(&r, 16), 0xFF00u);
  EXPECT_FALSE(r.overrun);
  // Only 8 real bits remain, so this is the first skip to go past the end.
  BitReaderSkip(&r, 20);
  EXPECT_EQ(r.valid, 0u);
  EXPECT_EQ(BitReaderPeek(&r, 31), 0u);
  EXPECT_TRUE(r.overrun);
  EXPECT_EQ(BitReaderBytesConsumed(&r), 6u);
  // Skipping on an exhausted reader must leave valid at 0 and the consumed count at the stream's
  // length.
  BitReaderSkip(&r, 31);
  EXPECT_EQ(r.valid, 0u);
  EXPECT_EQ(BitReaderBytesConsumed(&r), 6u);
}

// With fewer bytes left than a skip needs, the missing bits read as zeros and
// never count as valid: the consumed count stays within the range.
TEST(TrnBitReader, ATailShorterThanTheSkipDoesNotWrap) {
  const std::vector<uint8_t> ones(5, 0xFF);
  TrnBitReader r;
  BitReaderInit(&r, ones.data(), ones.size());
  // One byte arrives for a skip of 10: valid is 32 - 10 + 8 = 30, and 10 bits used round up to 2
  // bytes.
  BitReaderSkip(&r, 10);
  EXPECT_EQ(r.valid, 30u);
  EXPECT_EQ(r.look, 0u);
  EXPECT_EQ(BitReaderBytesConsumed(&r), 2u);
  EXPECT_EQ(BitReaderPeek(&r, 31), 0x7FFFFFFEu);  // 30 ones, then a zero
  EXPECT_EQ(BitReaderRead(&r, 15), 0x7FFFu);
  EXPECT_TRUE(BitReaderHasBits(&r));
  EXPECT_EQ(BitReaderRead(&r, 15), 0x7FFFu);
  EXPECT_FALSE(BitReaderHasBits(&r));
  EXPECT_EQ(BitReaderBytesConsumed(&r), 5u);
  EXPECT_FALSE(r.overrun);
  // The two reads of 15 ended exactly on the last bit, so a single further bit is enough to set
  // overrun.
  EXPECT_EQ(BitReaderRead(&r, 1), 0u);
  EXPECT_TRUE(r.overrun);
  EXPECT_EQ(BitReaderBytesConsumed(&r), 5u);
}

TEST(TrnBitReader, ByteReaderTake) {
  const uint8_t bytes[2] = {7, 9};
  const uint8_t* cursor = bytes;
  EXPECT_EQ(*ByteReaderTake(&cursor, bytes + 2), 7);
  EXPECT_EQ(*ByteReaderTake(&cursor, bytes + 2), 9);
  // At the end the call returns null and leaves the cursor where it is, so it can be repeated.
  EXPECT_EQ(ByteReaderTake(&cursor, bytes + 2), nullptr);
  EXPECT_EQ(cursor, bytes + 2);
}

TEST(TrnBitWriter, PacksMostSignificantBitFirstAndDropsPastTheLimit) {
  uint8_t out[8] = {};
  TrnBitWriter w;
  BitWriterInit(&w, out, 8);
  BitWriterPut(&w, 3, 5);
  // 101 followed by 1001000110100 gives the bytes 0xB2 and 0x34 and leaves 16 bits free.
  BitWriterPut(&w, 13, 0x1234);
  // The put of 31 bits straddles two words: 16 ones complete the first, which is written out, and
  // 15 wait for the flush. The zero bit after them makes the last byte 0xFE.
  BitWriterPut(&w, 31, 0x7FFFFFFF);
  BitWriterPut(&w, 1, 0);
  BitWriterFlush(&w);
  const uint8_t expected[6] = {0xB2, 0x34, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(expected, expected + 6));
  EXPECT_EQ(w.cursor, out + 6);

  // 40 bits into a 4-byte limit: the fifth byte is dropped, and later puts
  // change nothing.
  uint8_t small[6] = {0, 0, 0, 0, 0xAA, 0xAA};
  BitWriterInit(&w, small, 4);
  for (unsigned i = 0; i < 5; ++i) BitWriterPut(&w, 8, 0x11 * (i + 1));
  // The fourth put only fills the word. The fifth forces it out, reaches the limit and loses its
  // own bits, leaving an empty accumulator.
  EXPECT_EQ(w.free, 32u);
  BitWriterPut(&w, 31, 0x7FFFFFFF);
  BitWriterPut(&w, 2, 3);
  BitWriterFlush(&w);
  const uint8_t four[6] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xAA};
  EXPECT_EQ(std::vector<uint8_t>(small, small + 6), std::vector<uint8_t>(four, four + 6));
  EXPECT_EQ(w.cursor, small + 4);

  // Fewer than four bytes of room while the accumulator spills.
  uint8_t three[4] = {0, 0, 0, 0xAA};
  BitWriterInit(&w, three, 3);
  BitWriterPut(&w, 20, 0xFFFFF);
  // The second put completes the first word, of which only three bytes fit. The guard byte 0xAA
  // behind them must survive.
  BitWriterPut(&w, 20, 0xFFFFF);
  BitWriterPut(&w, 20, 0xFFFFF);
  BitWriterFlush(&w);
  const uint8_t full[4] = {0xFF, 0xFF, 0xFF, 0xAA};
  EXPECT_EQ(std::vector<uint8_t>(three, three + 4), std::vector<uint8_t>(full, full + 4));
}

TEST(TrnBitWriterDeath, MisuseIsFatal) {
  uint8_t out[4];
  TrnBitWriter w;
  BitWriterInit(&w, out, 4);
  // The value 8 needs four bits, so it does not fit in three.
  EXPECT_ASSERTS(BitWriterPut(&w, 3, 8), "!(value & ~((1 << bitCount) - 1))");
  EXPECT_ASSERTS(BitWriterPut(&w, 32, 0), "bitCount < 8 * sizeof(dword)");
  TrnBitReader r;
  BitReaderInit(&r, out, 4);
  // A count of 32 fails the inline range test and so reaches the assertion in BitReaderSkipRefill.
  EXPECT_ASSERTS(BitReaderSkip(&r, 32), "bitCount < 8 * sizeof(dword)");
  // The read asserts before it peeks, since a peek of 0 bits would shift by 32.
  EXPECT_ASSERTS(BitReaderRead(&r, 0), "bitCount");
}

// A table built in memory: counts per length 1..maxLen and the symbols.
struct Table {
  HuffTable table;
  Table(std::vector<uint32_t> counts, std::vector<uint16_t> symbols, uint32_t maxLen) {
    HuffTableInit(&table, 1024, maxLen);
    // Lengths beyond the given list keep the zero that HuffTableInit stored. The counts should add
    // up to the number of symbols, as the decoder indexes symbols by them.
    for (uint32_t l = 1; l <= maxLen && l <= counts.size(); ++l) table.counts[l] = counts[l - 1];
    table.total = uint32_t(symbols.size());
    table.symbols = static_cast<uint16_t*>(ALLOC(std::max<size_t>(symbols.size(), 1) * 2));
    for (size_t i = 0; i < symbols.size(); ++i) table.symbols[i] = symbols[i];
  }
  // Frees the arrays of the table, so a decoder built from it must not decode after the Table is
  // gone.
  ~Table() { HuffTableFree(&table); }
};

std::vector<uint32_t> DecodeAll(const HuffDecoder& decoder, const TrnTest::BitPacker& bits,
                                unsigned count) {
  // One reader serves all symbols, so a code consumed with the wrong length also upsets the
  // symbols after it.
  TrnBitReader r;
  BitReaderInit(&r, bits.bytes.data(), bits.bytes.size());
  std::vector<uint32_t> symbols;
  for (unsigned i = 0; i < count; ++i) symbols.push_back(HuffDecode(&decoder, &r));
  return symbols;
}

TEST(TrnHuffman, CanonicalCodes) {
  // Symbols 5, 9 and 1 get the 2-bit codes 0 to 2; the next code, 3, doubles to 6, so 7 and 4 get
  // 110 and 111.
  Table t({0, 3, 2}, {5, 9, 1, 7, 4}, 18);
  HuffDecoder decoder;
  ASSERT_TRUE(HuffDecoderBuild(&decoder, &t.table));
  TrnTest::BitPacker bits;
  for (const auto& [code, length] : std::vector<std::pair<uint32_t, unsigned>>{
           {0b00, 2}, {0b01, 2}, {0b10, 2}, {0b110, 3}, {0b111, 3}, {0b10, 2}})
    bits.Put(code, length);
  EXPECT_EQ(DecodeAll(decoder, bits, 6), (std::vector<uint32_t>{5, 9, 1, 7, 4, 1}));
  EXPECT_EQ(decoder.lastCode[1], -1);
  EXPECT_EQ(decoder.lastCode[3], 7);
  HuffDecoderFree(&decoder);
}

TEST(TrnHuffman, LongCodesAndUnmatchedPatterns) {
  // Lengths 1..8 one code each, then two of 9 and two of 18 bits.
  std::vector<uint32_t> counts = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  Table t(counts, {10, 11, 12, 13, 14, 15, 16, 17, 18, 30, 31}, 18);
  HuffDecoder decoder;
  ASSERT_TRUE(HuffDecoderBuild(&decoder, &t.table));
  TrnTest::BitPacker bits;
  bits.Put(0, 1);
  bits.Put(0b11111110, 8);
  bits.Put(0b111111110, 9);
  bits.Put(0x3FE00, 18);  // 111111111 then 000000000
  bits.Put(0x3FE01, 18);
  // An unmatched pattern yields symbol 0 but still uses up maxLen bits, 8 by the skip and 10 one
  // at a time, so the 110 after it decodes as 12.
  bits.Put(0x3FE02, 18);  // beyond every length
  bits.Put(0b110, 3);
  EXPECT_EQ(DecodeAll(decoder, bits, 7), (std::vector<uint32_t>{10, 17, 18, 30, 31, 0, 12}));
  HuffDecoderFree(&decoder);

  // Only "0" has a code: any pattern starting with 1 matches no length.
  Table single({1}, {5}, 18);
  // The decoder can be reused after HuffDecoderFree because the build sets every field again.
  ASSERT_TRUE(HuffDecoderBuild(&decoder, &single.table));
  TrnTest::BitPacker ones;
  ones.Put(0x3FFFF, 18);
  ones.Put(0, 1);
  EXPECT_EQ(DecodeAll(decoder, ones, 2), (std::vector<uint32_t>{0, 5}));
  HuffDecoderFree(&decoder);
}

TEST(TrnHuffman, TableTravelsInTheStream) {
  TrnTest::BitPacker bits;
  // The field holds the width less one, so 2 announces 3-bit counts, and all 18 of them must
  // follow even where they are zero.
  bits.Put(2, 8);  // counts 3 bits wide
  const uint32_t counts[18] = {0, 3, 2};
  for (uint32_t c : counts) bits.Put(c, 3);
  for (uint16_t s : {5, 9, 1, 7, 1023}) bits.Put(s, 10);
  TrnBitReader r;
  BitReaderInit(&r, bits.bytes.data(), bits.bytes.size());
  HuffTable table;
  HuffTableInit(&table, 1024, 18);
  ASSERT_TRUE(HuffTableRead(&table, &r, 8));
  EXPECT_EQ(table.total, 5u);
  EXPECT_EQ(table.counts[2], 3u);
  EXPECT_EQ(table.counts[3], 2u);
  EXPECT_EQ(table.symbols[4], 1023);
  HuffTableFree(&table);
}

TEST(TrnHuffman, RefusedTables) {
  struct Case {
    const char* name;
    uint32_t width;  // W
    std::vector<uint32_t> counts;
    bool readOk;
  } cases[] = {
      {"over-subscribed", 3, {3}, true},
      {"over-subscribed long", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, true},
      {"total above 1024", 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1025}, false},
      {"counts wide and large", 30, {0x7FFFFFFF, 0x7FFFFFFF}, false},
      {"width 31", 31, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrnTest::BitPacker bits;
    bits.Put(c.width, 8);
    // W = 31 means 32-bit counts, which the reader refuses before it reads any, so none are
    // written.
    if (c.width < 31)
      for (unsigned l = 0; l < 18; ++l) bits.Put(l < c.counts.size() ? c.counts[l] : 0, c.width + 1);
    for (unsigned i = 0; i < 8; ++i) bits.Put(0xFF, 8);  // symbols, all 1023
    bits.Put(0, 8);
    TrnBitReader r;
    BitReaderInit(&r, bits.bytes.data(), bits.bytes.size());
    HuffTable table;
    HuffTableInit(&table, 1024, 18);
    const bool read = HuffTableRead(&table, &r, 8);
    EXPECT_EQ(read, c.readOk);
    if (read) {
      HuffDecoder decoder;
      // A failed build has already freed its own arrays, so no HuffDecoderFree follows.
      EXPECT_FALSE(HuffDecoderBuild(&decoder, &table));
    }
    // Needed after a refused read too, because the counts from HuffTableInit are still allocated.
    HuffTableFree(&table);
  }
}

}  // namespace
