#include "engine/gr/fnt/fntrle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/gr/fnt/fntrlewriter.h"

namespace {

struct KnownRecord {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t top, width, height;
  std::vector<uint8_t> texels;
  bool levelled;
};

std::vector<uint8_t> Repeat(uint8_t value, size_t count) {
  return std::vector<uint8_t>(count, value);
}

// Records written out nibble by nibble (low half of each byte first).
std::vector<KnownRecord> KnownRecords() {
  return {
      // top 0, width-1 33 (9,4), height-1 0, type 0, run 15,15,3 = 34.
      {"run 15,15,3", {0x90, 0x04, 0xF0, 0x3F}, 0, 34, 1, Repeat(0, 34), false},
      // top 0, width-1 15 (15,1), height-1 0, type 0, run 15,0 = 16; the
      // record ends on a low half, so the last byte is half used.
      {"run 15,0 low-half end", {0xF0, 0x01, 0xF0, 0x00}, 0, 16, 1, Repeat(0, 16), false},
      // top 0, width-1 14 (14,1), height-1 0, type 15, run 14 = 15 of 255.
      {"run 14", {0xE0, 0x01, 0xEF}, 0, 15, 1, Repeat(255, 15), false},
      // top 17 (9,2), 1 x 1, type 0, run 1.
      {"small 9,2", {0x29, 0x00, 0x00}, 17, 1, 1, {0}, false},
      // top 1, 2 x 2, type 1: level 3; level 15 run 2 across the row end; level 0 run 1.
      {"type 1 across rows", {0x11, 0x11, 0xF3, 0x01, 0x00}, 1, 2, 2, {141, 255, 255, 0}, true},
      // top 0, 3 x 2, type 0: 0 x2, 255 x3 across the row end, 0 x1.
      {"type 0 across rows", {0x20, 0x01, 0x21, 0x00}, 0, 3, 2, {0, 0, 255, 255, 255, 0}, false},
  };
}

TEST(FontRle, KnownRecordsReadAndWrite) {
  for (const KnownRecord& k : KnownRecords()) {
    SCOPED_TRACE(k.name);
    CFontRleWriter writer;
    ASSERT_TRUE(writer.Record(k.top, k.width, k.height, k.texels.data(), k.levelled));
    EXPECT_EQ(writer.m_bytes, k.bytes);

    // The record followed by a second one: the reader stops at the boundary.
    std::vector<uint8_t> data = k.bytes;
    data.insert(data.end(), {0x00, 0x00, 0x00});
    const uint8_t* end = data.data() + data.size();
    CFontGlyph glyph;
    EXPECT_EQ(glyph.Parse(data.data(), end, 0, 7), k.bytes.size());
    EXPECT_EQ(glyph.m_range, 7u);
    uint32_t w = 0, h = 0;
    glyph.GetSize(data.data(), &w, &h);
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(h, k.height);

    CFontRle rle;
    ASSERT_TRUE(rle.Init(data.data(), end));
    EXPECT_EQ(rle.m_top, k.top);
    std::vector<uint8_t> got;
    uint8_t v = 0;
    while (rle.ReadTexel(&v)) got.push_back(v);
    EXPECT_EQ(got, k.texels);

    ASSERT_TRUE(rle.Init(data.data(), end));
    EXPECT_FALSE(rle.Skip(0xFFFFFFFF));
    EXPECT_EQ(rle.End(), data.data() + k.bytes.size());
    EXPECT_TRUE(rle.Ok());
  }
}

struct Bitmap {
  uint32_t top, width, height;
  std::vector<uint8_t> texels;
  bool levelled;
};

Bitmap RandomBitmap(std::mt19937& rng) {
  Bitmap b;
  b.top = rng() % 20;
  b.width = 1 + rng() % 40;
  b.height = 1 + rng() % 30;
  b.levelled = rng() % 2;
  b.texels.resize(b.width * b.height);
  // Long runs as well as single texels.
  uint8_t value = 0;
  for (uint8_t& t : b.texels) {
    if (rng() % 6 == 0) {
      if (b.levelled)
        value = kFontRleLevels[rng() % 16];
      else
        value = value ? 0 : 255;
    }
    t = value;
  }
  return b;
}

std::vector<uint8_t> Encode(const Bitmap& b) {
  CFontRleWriter writer;
  EXPECT_TRUE(writer.Record(b.top, b.width, b.height, b.texels.data(), b.levelled));
  return writer.m_bytes;
}

TEST(FontRle, SpansAndSkipsMatchTexels) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    Bitmap b = RandomBitmap(rng);
    std::vector<uint8_t> data = Encode(b);
    const uint8_t* end = data.data() + data.size();

    CFontRle rle;
    ASSERT_TRUE(rle.Init(data.data(), end));
    std::vector<uint8_t> bySpan;
    uint8_t v = 0;
    uint32_t n = 0;
    while (rle.ReadSpan(&v, &n)) bySpan.insert(bySpan.end(), n, v);
    ASSERT_EQ(bySpan, b.texels);
    EXPECT_EQ(rle.End(), end);

    // A random mix of skips and single texels.
    ASSERT_TRUE(rle.Init(data.data(), end));
    uint32_t index = 0;
    while (index < b.texels.size()) {
      uint32_t skip = rng() % 20;
      if (index + skip > b.texels.size()) break;
      ASSERT_TRUE(rle.Skip(skip));
      index += skip;
      if (index == b.texels.size()) break;
      ASSERT_TRUE(rle.ReadTexel(&v));
      ASSERT_EQ(v, b.texels[index]) << index;
      ++index;
    }
  }
}

TEST(FontRle, DrawMatchesClippedBitmap) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    Bitmap b = RandomBitmap(rng);
    std::vector<uint8_t> data = Encode(b);
    CFontGlyph glyph;
    ASSERT_EQ(glyph.Parse(data.data(), data.data() + data.size(), 0, 0), data.size());
    uint32_t bottom = b.top + b.height;
    const FontRect clips[] = {
        {0, 0, 64, 64},                           // inside
        {3, 0, 64, 64},                           // left cut
        {0, 0, b.width / 2, 64},                  // right cut
        {0, b.top + b.height / 2, 64, 64},        // top cut
        {0, 0, 64, bottom - b.height / 2},        // bottom cut
        {1, b.top + 1, b.width - 1, bottom - 1},  // all sides
        {b.width, 0, b.width + 4, 64},            // empty: right of the glyph
        {0, bottom, 64, bottom + 4},              // empty: below the glyph
        {2, 2, 2, 10},                            // empty rectangle
    };
    for (const FontRect& c : clips) {
      const size_t pitch = 70;
      std::vector<uint8_t> dest(pitch * 70), want(pitch * 70);
      for (size_t i = 0; i < dest.size(); ++i) dest[i] = want[i] = uint8_t(i * 37 % 256);
      for (uint32_t y = std::max(c.y0, b.top); y < std::min(c.y1, bottom); ++y)
        for (uint32_t x = c.x0; x < std::min(c.x1, b.width); ++x) {
          uint8_t& d = want[(y - c.y0) * pitch + (x - c.x0)];
          d = std::max(d, b.texels[(y - b.top) * b.width + x]);
        }
      glyph.Draw(data.data(), dest.data(), pitch, c);
      ASSERT_EQ(dest, want) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
    }
  }
}

TEST(FontRle, DrawCombinesByMaximum) {
  const uint8_t texels[2] = {102, 255};
  CFontRleWriter writer;
  ASSERT_TRUE(writer.Record(0, 2, 1, texels, true));
  CFontGlyph glyph;
  ASSERT_NE(glyph.Parse(writer.m_bytes.data(), writer.m_bytes.data() + writer.m_bytes.size(), 0, 0),
            0u);
  uint8_t dest[2] = {200, 200};
  glyph.Draw(writer.m_bytes.data(), dest, 2, {0, 0, 2, 1});
  EXPECT_EQ(dest[0], 200);
  EXPECT_EQ(dest[1], 255);
}

// Copies bytes into a buffer of exactly that size, so reading past it faults
// under the address sanitizer.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
  auto buffer = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
  std::copy(bytes.begin(), bytes.end(), buffer.get());
  return buffer;
}

uint32_t WalkRange(const uint8_t* data, size_t size) {
  uint32_t offset = 0, count = 0;
  CFontGlyph glyph;
  while (uint32_t bytes = glyph.Parse(data, data + size, offset, 0)) {
    offset += bytes;
    ++count;
  }
  return count;
}

TEST(FontRle, DamagedDataStopsAtTheEnd) {
  std::mt19937 rng(3);
  std::vector<uint8_t> range;
  std::vector<size_t> starts;
  for (int i = 0; i < 12; ++i) {
    starts.push_back(range.size());
    std::vector<uint8_t> record = Encode(RandomBitmap(rng));
    range.insert(range.end(), record.begin(), record.end());
  }
  starts.push_back(range.size());
  for (size_t size = 0; size <= range.size(); ++size) {
    std::vector<uint8_t> prefix(range.begin(), range.begin() + std::ptrdiff_t(size));
    auto buffer = Exact(prefix);
    // Exactly the records wholly inside the prefix are accepted.
    uint32_t whole =
        uint32_t(std::upper_bound(starts.begin(), starts.end(), size) - starts.begin()) - 1;
    EXPECT_EQ(WalkRange(buffer.get(), size), whole) << size;
  }
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> noise(rng() % 64);
    for (uint8_t& b : noise) b = uint8_t(rng());
    auto buffer = Exact(noise);
    WalkRange(buffer.get(), noise.size());
  }
}

TEST(FontRle, RefusesBadTypesAndOverlongRuns) {
  // 1 x 1, type 7.
  const std::vector<uint8_t> type7 = {0x00, 0x70, 0x00};
  // 2 x 1, type 0, a run of 3.
  const std::vector<uint8_t> overlong = {0x10, 0x00, 0x02};
  // 128 x 128, type 0, run nibbles of 15 that go on past the end of the data.
  const std::vector<uint8_t> endless = {0xF0, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
  // 3 x 1, type 1: level 0 with a run of 2, then level 15 with a run of 2
  // where only 1 texel is left.
  const std::vector<uint8_t> lastTooLong = {0x20, 0x10, 0x10, 0x1F};
  for (const auto* bytes : {&type7, &overlong, &endless, &lastTooLong}) {
    auto buffer = Exact(*bytes);
    CFontGlyph glyph;
    EXPECT_EQ(glyph.Parse(buffer.get(), buffer.get() + bytes->size(), 0, 0), 0u);
  }
  // The same record with a last run that fits is accepted.
  const std::vector<uint8_t> fits = {0x20, 0x10, 0x10, 0x0F};
  auto buffer = Exact(fits);
  CFontGlyph glyph;
  EXPECT_EQ(glyph.Parse(buffer.get(), buffer.get() + fits.size(), 0, 0), 4u);
}

TEST(FontRle, Profiles) {
  // top 2, 4 x 6 in a line of 12: rows 2..7 of the line, bands of 3 rows.
  // Row r of the glyph is in band 4 * (2 + r) / 12: rows 0 -> 0, 1..3 -> 1, 4..5 -> 2.
  const uint8_t texels[24] = {
      0,   255, 0,   0,    // band 0: x 1
      0,   0,   0,   0,    // band 1
      255, 0,   0,   0,    // band 1: x 0
      0,   0,   102, 0,    // band 1: x 2 (below the threshold 150: ignored)
      0,   0,   0,   255,  // band 2: x 3
      0,   255, 0,   0,    // band 2: x 1
  };
  CFontRleWriter writer;
  ASSERT_TRUE(writer.Record(2, 4, 6, texels, true));
  const uint8_t* data = writer.m_bytes.data();
  CFontGlyph glyph;
  ASSERT_NE(glyph.Parse(data, data + writer.m_bytes.size(), 0, 0), 0u);

  glyph.Profile(data, 12, 150, true);
  const FontProfile measured = {{1, 0, 1, 0xFFFFFFFF}, {1, 1, 3, 0}, 1};
  EXPECT_EQ(0, memcmp(&glyph.m_profile, &measured, sizeof measured));

  glyph.Profile(data, 12, 150, false);
  const FontProfile plain = {{0, 0, 0, 0}, {4, 4, 4, 4}, 0};
  EXPECT_EQ(0, memcmp(&glyph.m_profile, &plain, sizeof plain));

  // A line of 4 is shorter than the glyph reaches (2 + 6): rows at or below
  // the line count in band 3 instead of writing past the bands.
  // Rows 0,1 (line rows 2,3) -> bands 2,3; rows 2.. -> band 3.
  glyph.Profile(data, 4, 150, true);
  const FontProfile tall = {{0xFFFFFFFF, 0xFFFFFFFF, 1, 0}, {0, 0, 1, 4}, 1};
  EXPECT_EQ(0, memcmp(&glyph.m_profile, &tall, sizeof tall));
}

TEST(FontHist, BuildModeAndPercentile) {
  const uint8_t a[6] = {0, 0, 255, 255, 255, 0};
  const uint8_t b[4] = {141, 255, 255, 0};
  CFontRleWriter writer;
  ASSERT_TRUE(writer.Record(0, 3, 2, a, false));
  ASSERT_TRUE(writer.Record(0, 2, 2, b, true));
  uint32_t hist[256];
  FontHistBuild(hist, writer.m_bytes.data(), writer.m_bytes.data() + writer.m_bytes.size());
  EXPECT_EQ(hist[0], 4u);
  EXPECT_EQ(hist[255], 5u);
  EXPECT_EQ(hist[141], 1u);
  EXPECT_EQ(hist[1] + hist[102] + hist[254], 0u);

  uint32_t h[256] = {};
  h[10] = 5;
  h[20] = 5;
  h[30] = 2;
  EXPECT_EQ(FontHistMode(h, 0, 255), 10u);  // lowest of the tie
  EXPECT_EQ(FontHistMode(h, 15, 255), 20u);
  EXPECT_EQ(FontHistMode(h, 40, 50), 40u);
  EXPECT_EQ(FontHistPercentile(h, 40, 50, 50), 40u);  // empty range
  EXPECT_EQ(FontHistPercentile(h, 0, 255, 0), 10u);
  EXPECT_EQ(FontHistPercentile(h, 0, 255, 50), 20u);  // d = 6: past the 5 at 10
  EXPECT_EQ(FontHistPercentile(h, 0, 255, 100), 255u);

  // Large totals keep within 32 bits: percent x (total / 100).
  uint32_t big[256] = {};
  big[1] = 1000000000u;
  big[2] = 1000000000u;
  EXPECT_EQ(FontHistPercentile(big, 0, 255, 49), 1u);
  EXPECT_EQ(FontHistPercentile(big, 0, 255, 51), 2u);
}

}  // namespace

namespace {

TEST(FontBuiltin, RangeIsExactAndFitsTheCell) {
  uint32_t first = 0, bytes = 0, cellW = 0, cellH = 0;
  const uint8_t* data = nullptr;
  FontGetBuiltinRange(&first, &data, &bytes, &cellW, &cellH);
  EXPECT_EQ(first, 33u);
  EXPECT_EQ(bytes, 4293u);
  EXPECT_EQ(cellW, 18u);
  EXPECT_EQ(cellH, 21u);
  uint32_t offset = 0, count = 0;
  bool types[16] = {};
  while (offset < bytes) {
    CFontGlyph glyph;
    uint32_t size = glyph.Parse(data, data + bytes, offset, 0);
    ASSERT_NE(size, 0u) << "record " << count;
    CFontRle rle;
    ASSERT_TRUE(rle.Init(data + offset, data + bytes));
    EXPECT_LE(rle.m_width, cellW) << count;
    EXPECT_LE(rle.m_top + rle.m_height, cellH) << count;
    types[rle.m_rleType] = true;
    if (count == 0) {
      EXPECT_EQ(rle.m_rleType, 1u);
      EXPECT_EQ(rle.m_top, 2u);
      EXPECT_EQ(rle.m_width, 2u);
      EXPECT_EQ(rle.m_height, 15u);
      EXPECT_EQ(size, 12u);
    }
    offset += size;
    ++count;
  }
  EXPECT_EQ(offset, bytes);
  EXPECT_EQ(count, 94u);
  EXPECT_TRUE(types[0]);
  EXPECT_TRUE(types[1]);
  EXPECT_TRUE(types[15]);
}

}  // namespace
