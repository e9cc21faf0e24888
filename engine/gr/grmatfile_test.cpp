// The "AMAT" container: header checks, the block walk over hand-made bytes, the
// settings and layer blocks and the file's operation and flag tables.
#include "engine/gr/grmatfile.h"

#include <gtest/gtest.h>

#include "engine/gr/testlib/gramat.h"

namespace {

std::string W(uint32_t v) { return CAmatTestBuilder::Word(v); }

TEST(GrMatFile, HeaderChecks) {
  EXPECT_STREQ(AmatCheckHeader("AMAT", 4), "No or insufficient data");
  EXPECT_STREQ(AmatCheckHeader(("AMAX" + W(4)).data(), 8), "Incorrect signature");
  EXPECT_STREQ(AmatCheckHeader(("AMAT" + W(3)).data(), 8), "Incorrect version");
  EXPECT_EQ(AmatCheckHeader(("AMAT" + W(4)).data(), 8), nullptr);
}

TEST(GrMatFile, BlockWalk) {
  // Known bytes: header, an unknown block of 2 bytes, then GRSN of 4.
  const std::string bytes = "AMAT" + W(4) + "XXXX" + W(2) + "ab" + "GRSN" + W(4) + "wxyz";
  uint32_t size = 0;
  const uint8_t* b = AmatFindBlock(bytes.data(), bytes.size(), AmatTag("GRSN"), &size);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b - reinterpret_cast<const uint8_t*>(bytes.data()), 18);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(memcmp(b + 8, "wxyz", 4), 0);
  EXPECT_EQ(AmatFindBlock(bytes.data(), bytes.size(), AmatTag("GRMT"), nullptr), nullptr);
  // Tags compare as bytes in reading order.
  EXPECT_EQ(AmatFindBlock(bytes.data(), bytes.size(), AmatTag("NSRG"), nullptr), nullptr);
  // The header alone, and data under 16 bytes, hold no block.
  EXPECT_EQ(AmatFindBlock(bytes.data(), 8, AmatTag("XXXX"), nullptr), nullptr);
  EXPECT_EQ(AmatFindBlock(bytes.data(), 15, AmatTag("XXXX"), nullptr), nullptr);
}

TEST(GrMatFile, ABlockRunningPastTheDataIsNeverHandedOut) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"size one past the end", "AMAT" + W(4) + "DX9S" + W(5) + "abcd"},
      // 8 + size wraps a 32-bit position back into the data.
      {"size that wraps", "AMAT" + W(4) + "XXXX" + W(0xFFFFFFF8u) + "DX9S" + W(0) + "pad"},
      {"matching block after an oversized one",
       "AMAT" + W(4) + "XXXX" + W(100) + "DX9S" + W(0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AmatFindBlock(c.bytes.data(), c.bytes.size(), AmatTag("DX9S"), nullptr), nullptr)
        << c.name;
  // Exactly to the end is fine.
  const std::string fits = "AMAT" + W(4) + "DX9S" + W(4) + "abcd";
  EXPECT_NE(AmatFindBlock(fits.data(), fits.size(), AmatTag("DX9S"), nullptr), nullptr);
}

TEST(GrMatFile, SettingsBlock) {
  const uint32_t usage[4] = {1, 2, 3, 4};
  const std::string p = CAmatTestBuilder::Settings(2, 3, 1, 4, 0x181, 0x5, usage);
  AmatSettings s{};
  ASSERT_TRUE(AmatReadSettings(reinterpret_cast<const uint8_t*>(p.data()), 24, &s));
  EXPECT_EQ(s.texArrayRange, 2u);
  EXPECT_EQ(s.textureCount, 3u);
  EXPECT_EQ(s.texTransformRange, 1u);
  EXPECT_EQ(s.sortClass, 4u);
  EXPECT_EQ(s.materialBits, 0x181u);
  EXPECT_EQ(s.textureTypes, 5u);
  EXPECT_EQ(s.usage[3], 4u);
  EXPECT_FALSE(AmatReadSettings(reinterpret_cast<const uint8_t*>(p.data()), 23, &s));
  // Sort classes, 12 and above give 2.
  const uint32_t order[13] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2};
  for (uint32_t c = 0; c < 13; ++c) EXPECT_EQ(AmatSortOrder(c), order[c]) << c;
  EXPECT_EQ(AmatSortOrder(255), 2u);
  EXPECT_EQ(AmatShaderFlags(0x1FF), 0x4000u | 0x80000 | 0x300000 | 0x40000000 | 0x20000 |
                                        0x100000 | 0x4000000 | 0x400000);
  EXPECT_EQ(AmatShaderFlags(0x4), 0x80000u);
  EXPECT_EQ(AmatShaderFlags(0x80), 0x4000000u);
}

TEST(GrMatFile, LayerBlockReadsTheSameInAnyArrayOrder) {
  const std::vector<AmatTestLayer> layers = {{0, 0, -1, 0, 0}, {12, 1, 0, 0x22, 1}};
  const int reordered[5] = {4, 2, 0, 3, 1};
  for (const int* order : {static_cast<const int*>(nullptr), reordered}) {
    const std::string p = CAmatTestBuilder::Layers(layers, order);
    AmatLayers l{};
    ASSERT_TRUE(AmatReadLayers(reinterpret_cast<const uint8_t*>(p.data()), uint32_t(p.size()), &l));
    EXPECT_EQ(l.count, 2u);
    EXPECT_EQ(AmatRead32(l.op + 4), 12u);
    EXPECT_EQ(int32_t(AmatRead32(l.texTransform)), -1);
    EXPECT_EQ(AmatRead32(l.flags + 4), 0x22u);
    EXPECT_EQ(AmatRead32(l.texLayer + 4), 1u);
    EXPECT_EQ(AmatRead32(l.texArray + 4), 1u);
  }
}

TEST(GrMatFile, LayerBlockOutsideItsPayloadIsRefused) {
  const std::string good = CAmatTestBuilder::Layers({{}, {}, {}});
  AmatLayers l{};
  auto read = [&](const std::string& p) {
    return AmatReadLayers(reinterpret_cast<const uint8_t*>(p.data()), uint32_t(p.size()), &l);
  };
  EXPECT_TRUE(read(good));
  EXPECT_FALSE(read(good.substr(0, 20)));                 // short header
  EXPECT_FALSE(read(good.substr(0, good.size() - 1)));    // last array one byte short
  std::string far = good;
  memcpy(&far[20], W(0xFFFFFFF0u).data(), 4);             // offset that wraps
  EXPECT_FALSE(read(far));
  std::string many = good;
  memcpy(&many[0], W(0x40000001u).data(), 4);              // count * 4 wraps in 32 bits
  EXPECT_FALSE(read(many));
}

TEST(GrMatFile, OperationsAndFlags) {
  EXPECT_EQ(AmatTexOp(15), 6u);
  EXPECT_EQ(AmatTexOp(6), 7u);
  EXPECT_EQ(AmatTexOp(5), 5u);
  EXPECT_EQ(AmatTexOp(16), 0u);
  EXPECT_EQ(AmatTexOp(0xFFFFFFFF), 0u);
  const struct {
    uint32_t file;
    uint32_t tex;
  } cases[] = {
      {0x3, 0},                       // two operation bits: all cleared, then no argument
      {0x2 | 0x10, 0x2 | 0x20},       // modulate with the vertex colour
      {0x200000 | 0x20, 0x4 | 0x40},  // modulate 2x with the vertex alpha
      {0x1, 0},                       // operation without argument
      {0x4 | 0x10 | 0x2, 0},          // both colour arguments cleared, then no argument
      {0x4 | 0x8 | 0x2, 0x2 | 0x8 | 0x10},
      {0x10, 0},                      // argument without operation
      {0x400 | 0x40, 0x800 | 0x80},
      {0x100000 | 0x2 | 0x4, 0x200000 | 0x2 | 0x8},
      {0x1000000 | 0x8000, 0},  // high and unlisted bits ignored
      {0x20000, 0x40000},
  };
  for (const auto& c : cases) EXPECT_EQ(AmatTexFlags(c.file), c.tex) << std::hex << c.file;
}

}  // namespace
