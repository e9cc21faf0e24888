// The height codec, through the test library's Stripped stream builder and
// its reference of the transform.
#include "engine/map/terrain/trnheightcodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/endian.h"
#include "engine/map/terrain/testlib/trntestlib.h"

namespace {

using TrnTest::HeightChunk;

// Decodes a stream of dims; the floats in chunk order, or empty on failure.
struct Decoded {
  bool ok;
  size_t consumed;
  std::vector<float> samples;
};
// Copies the stream, appends trailing filler bytes and runs HeightDecode on the result, so a test
// can see both the samples and how far the cursor moved.
Decoded Decode(const std::vector<uint8_t>& stream, uint32_t dimsX, uint32_t dimsY,
               size_t trailing = 0) {
  std::vector<uint8_t> bytes = stream;
  // The filler lies before the end passed below, so a decoder that reads on past the stream's last
  // byte is caught by consumed rather than by a failure.
  bytes.resize(bytes.size() + trailing, 0xEE);
  const uint32_t dims[2] = {dimsX, dimsY};
  const uint8_t* cursor = bytes.data();
  TArray<uint8_t> out;
  out.Add(0x55);  // appended after what is there
  Decoded d;
  d.ok = HeightDecode(dims, &cursor, bytes.data() + stream.size() + trailing, &out);
  d.consumed = size_t(cursor - bytes.data());
  EXPECT_EQ(out[0], 0x55);
  if (d.ok) {
    // One marker byte plus four bytes per sample: 32 x 32 gives 1 + 4096 = 4097.
    EXPECT_EQ(out.Count(), 1 + dimsX * dimsY * 4);
    // Starts at 1 to step over the marker byte.
    for (unsigned i = 1; i + 4 <= out.Count(); i += 4)
      d.samples.push_back(std::bit_cast<float>(LoadU32(out.Data() + i)));
  } else {
    // A failed decode must leave the marker byte alone in out, even when some chunks were decoded
    // before the failure.
    EXPECT_EQ(out.Count(), 1u);
  }
  return d;
}

// The expected samples, chunk after chunk, which is the order HeightDecode appends them in.
std::vector<float> ReferenceFloats(const std::vector<HeightChunk>& chunks) {
  std::vector<float> all;
  for (const HeightChunk& c : chunks)
    for (int32_t v : TrnTest::HeightChunkReference(c)) all.push_back(float(v));
  return all;
}

TEST(TrnHeightCodec, AllZeroChunkIsItsDcBase) {
  std::vector<HeightChunk> chunks(1);
  chunks[0].dcBase = -1234;  // sign-extended from 16 bits
  chunks[0].dcBits = 3;
  // The code holds the one symbol 1023, the escape, so each coefficient after the DC takes the
  // escape path.
  TrnTest::HeightChunkSetChainCode(&chunks[0], {1023});
  const std::vector<uint8_t> stream = TrnTest::HeightStreamBuild(chunks);
  const Decoded d = Decode(stream, 32, 32, 5);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.consumed, stream.size());
  EXPECT_EQ(d.samples, std::vector<float>(1024, -1234.0f));
}

TEST(TrnHeightCodec, SymbolsAndEscapes) {
  std::vector<HeightChunk> chunks(1);
  HeightChunk& c = chunks[0];
  // With this base the two escapes below come to -30000 + 65535 = 35535 and -30000 + 7 = -29993.
  c.escBase = -30000;
  c.escBits = 16;
  c.dcBits = 16;
  TrnTest::HeightChunkSetChainCode(&c, {0, 1022, 1023});
  c.blocks[0].dc = 0xFFFF;
  c.blocks[0].symbols[0] = 0;      // -512
  c.blocks[0].symbols[1] = 1022;   // 510
  c.blocks[0].symbols[2] = 1023;   // escBase + 0xFFFF
  c.blocks[0].escape[2] = 0xFFFF;
  // Symbol 14 is the last of a block's 15, as coefficient 0 is the DC.
  c.blocks[9].symbols[14] = 1023;  // escBase + 7
  c.blocks[9].escape[14] = 7;
  const std::vector<uint8_t> stream = TrnTest::HeightStreamBuild(chunks);
  const Decoded d = Decode(stream, 32, 32);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.samples, ReferenceFloats(chunks));
  // A hand-checked sample: with only the first row of coefficients set, block
  // 0's first sample is C00 - C01 - C02.
  EXPECT_EQ(d.samples[0], float(0xFFFF + 512 - 510));
}

TEST(TrnHeightCodec, TwoPassesGiveRowsOfSixAndTen) {
  std::vector<HeightChunk> chunks(1);
  chunks[0].dcBits = 4;
  TrnTest::HeightChunkSetChainCode(&chunks[0], {514});
  // Symbols stand for their value less 512, so 514 is 2. The first two rows become 8 - 2 = 6 and
  // the last two 8 + 2 = 10.
  chunks[0].blocks[0].dc = 8;
  chunks[0].blocks[0].symbols[3] = 514;  // C10 = 2 (coefficient 4, row 1 column 0)
  const Decoded d = Decode(TrnTest::HeightStreamBuild(chunks), 32, 32);
  ASSERT_TRUE(d.ok);
  const float rows[4] = {6, 6, 10, 10};
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(d.samples[r * 32 + k], rows[r]) << r << k;
  // Column 4 belongs to the next block, so block 0 must not write past its own four columns.
  EXPECT_EQ(d.samples[4], 0.0f);
}

TEST(TrnHeightCodec, RandomChunksEqualTheReference) {
  // A fixed seed makes each run use the same chunks, so a failing round can be repeated.
  std::mt19937 random(88);
  for (unsigned round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::vector<HeightChunk> chunks(4);
    unsigned longest = 0;
    for (HeightChunk& c : chunks) {
      c.dcBase = int32_t(random() % 65536) - 32768;
      // Widths run from 1 to 16 bits.
      c.dcBits = 1 + random() % 16;
      c.escBase = int32_t(random() % 65536) - 32768;
      c.escBits = 1 + random() % 16;
      c.widthField = 6 + random() % 4;
      TrnTest::HeightChunkSetRandomCode(&c, &random, 2 + random() % 60);
      TrnTest::HeightChunkRandomBlocks(&c, &random);
      for (unsigned l = 1; l <= 18; ++l)
        if (c.counts[l]) longest = std::max(longest, l);
    }
    // Codes of 9 bits or more do not fit a lookup of HEIGHT_TABLE_WIDTH_BITS = 8 bits. Without one
    // in the round, the handling of long codes would go untested.
    EXPECT_GE(longest, 9u);
    const std::vector<uint8_t> stream = TrnTest::HeightStreamBuild(chunks);
    const Decoded d = Decode(stream, 64, 64, 3);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.consumed, stream.size());
    EXPECT_EQ(d.samples, ReferenceFloats(chunks));
  }
}

TEST(TrnHeightCodec, CutStreamsFailWithoutMovingTheCursor) {
  std::mt19937 random(5);
  std::vector<HeightChunk> chunks(2);
  for (HeightChunk& c : chunks) {
    TrnTest::HeightChunkSetRandomCode(&c, &random, 40);
    TrnTest::HeightChunkRandomBlocks(&c, &random);
  }
  const std::vector<uint8_t> stream = TrnTest::HeightStreamBuild(chunks);
  // Goes from the empty stream to one byte short. The later cuts leave the first chunk whole, and
  // the call must still fail with nothing appended.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    const std::vector<uint8_t> part(stream.begin(), stream.begin() + ptrdiff_t(cut));
    const Decoded d = Decode(part, 64, 32);
    EXPECT_FALSE(d.ok) << cut;
    EXPECT_EQ(d.consumed, 0u) << cut;
  }
  // The uncut stream decodes, so the failures above come from the cuts alone.
  EXPECT_TRUE(Decode(stream, 64, 32).ok);
}

TEST(TrnHeightCodec, DamagedTablesFailTheChunk) {
  std::vector<HeightChunk> chunks(1);
  TrnTest::HeightChunkSetChainCode(&chunks[0], {1, 2});
  // One bit can tell only two codes apart; three would claim 3 x 1/2 = 1.5 of the code space.
  chunks[0].counts[1] = 3;  // over-subscribed: three codes of one bit
  const std::vector<uint8_t> stream = TrnTest::HeightStreamBuild(chunks);
  EXPECT_FALSE(Decode(stream, 32, 32).ok);
  // A claim of many chunks against a few bytes fails before allocating: an
  // allocation of a megabyte or more would fail here (and end the process).
  MemSetFailHook([](size_t bytes) { return bytes >= (1u << 20); });
  // 4096 x 4096 is 16384 chunks, at least 2 MB of stream at 128 bytes each, while 300 bytes hold
  // two at most.
  std::vector<uint8_t> few(300, 0);
  EXPECT_FALSE(Decode(few, 4096, 4096).ok);
  // The hook outlives the test unless it is taken out here.
  MemSetFailHook(nullptr);
}

TEST(TrnHeightCodec, PagesAndRows) {
  // Two chunks across and three down, so chunk (1, 2) is page 2 * 2 + 1 = 5.
  const uint32_t dims[2] = {64, 96};
  std::vector<float> rows(64 * 96), pages(rows.size()), back(rows.size());
  // Each sample holds its own row-major index, so a misplaced one shows.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = float(i);
  RowsToPages(dims, rows.data(), pages.data());
  // Chunk (1, 2) is page 5; its sample (3, 4) is row 2 * 32 + 4, column 32 + 3.
  EXPECT_EQ(pages[5 * 1024 + 4 * 32 + 3], float((2 * 32 + 4) * 64 + 32 + 3));
  PagesToRows(dims, pages.data(), back.data());
  EXPECT_EQ(back, rows);
  // A height of 16 has no whole row of chunks, so nothing may be copied.
  const uint32_t flat[2] = {64, 16};
  std::vector<float> untouched(64 * 16, 7.0f);
  PagesToRows(flat, rows.data(), untouched.data());
  EXPECT_EQ(untouched, std::vector<float>(64 * 16, 7.0f));
}

}  // namespace
