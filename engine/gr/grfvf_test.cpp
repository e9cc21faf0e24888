/*
 * Checks the vertex format arithmetic against literal values: sizes, component offsets, texture
 * coordinate masks and counts, and the building of a format from mesh properties. The cases are
 * independent and share no state.
 */
#include "engine/gr/grfvf.h"

#include <gtest/gtest.h>

TEST(GrFvf, VertexSizes) {
  struct Case {
    uint32_t fvf;
    // For example 0xF37 is 12 + 4 + 12 + 12 + 12 for the low bits plus four sets of 8, giving 84;
    // bit 0x80 adds nothing.
    unsigned size;
  } cases[] = {{0x1, 12},  {0x7, 28},   {0x141, 32}, {0xF37, 84}, {0x80, 0},
               {0x5, 24},  {0x307, 44}, {0x15, 36},  {0x135, 56}, {0xFF00, 64},
               {0xF, 32},  {0x7F, 68},  {0x743, 52}, {0xF43, 60}, {0x337, 68}};
  for (const Case& c : cases) EXPECT_EQ(GrFvfGetVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(GrFvf, SizeIsTheSumOfTheComponents) {
  static const unsigned kBits[16] = {12, 4, 12, 4, 12, 12, 12, 0, 8, 8, 8, 8, 8, 8, 8, 8};
  // The odd stride samples the 16-bit formats while still varying the low bits.
  for (uint32_t fvf = 0; fvf < 0x10000; fvf += 7) {
    unsigned sum = 0;
    for (unsigned bit = 0; bit < 16; ++bit)
      if (fvf & (1u << bit)) sum += kBits[bit];
    ASSERT_EQ(GrFvfGetVertexSize(fvf), sum) << std::hex << fvf;
  }
}

TEST(GrFvf, TexCoordMasksAndCounts) {
  EXPECT_EQ(GR_FVF_TEXCOORDS(0), 0u);
  EXPECT_EQ(GR_FVF_TEXCOORDS(1), 0x100u);
  EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xFF00u);
  EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x301), 2u);
  EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x37), 0u);
  EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0xFF05), 8u);
  // The low component bits 0x7 must not affect the count.
  for (unsigned n = 0; n <= 8; ++n) EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(GR_FVF_TEXCOORDS(n) | 0x7), n);
}

TEST(GrFvf, ComponentOffsets) {
  // Position, group, normal, two sets: the group at 12, the normal at 16, the sets at 28 and 36.
  EXPECT_EQ(GrFvfGetComponentOffset(0x307, GR_FVF_GROUP), 12u);
  EXPECT_EQ(GrFvfGetComponentOffset(0x307, GR_FVF_NORMAL), 16u);
  EXPECT_EQ(GrFvfGetTexCoordOffset(0x307, 0), 28u);
  EXPECT_EQ(GrFvfGetTexCoordOffset(0x307, 1), 36u);
  // Tangent and bitangent push the sets back by 24 bytes, from 28 to 52.
  EXPECT_EQ(GrFvfGetComponentOffset(0x337, GR_FVF_TANGENT), 28u);
  EXPECT_EQ(GrFvfGetComponentOffset(0x337, GR_FVF_BITANGENT), 40u);
  EXPECT_EQ(GrFvfGetTexCoordOffset(0x337, 0), 52u);
}

TEST(GrFvf, MakeAndContiguity) {
  struct Case {
    bool normals;
    unsigned sets;
    uint32_t groups;
    uint32_t fvf;
    unsigned size;
  } cases[] = {{false, 0, 0, 0x1, 12},  {true, 0, 1, 0x5, 24},   {true, 1, 1, 0x105, 32},
               {false, 2, 2, 0x303, 32}, {true, 3, 5, 0x707, 52}, {true, 8, 1, 0xFF05, 88}};
  for (const Case& c : cases) {
    unsigned size = 0;
    EXPECT_EQ(GrFvfMake(c.normals, c.sets, c.groups, &size), c.fvf);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x5), 0u);
  EXPECT_TRUE(GrFvfTexCoordsContiguous(0x305));
  EXPECT_TRUE(GrFvfTexCoordsContiguous(0x5));
  // Set 1 without set 0, then sets 0 and 2 with a gap; having no sets counts as contiguous.
  EXPECT_FALSE(GrFvfTexCoordsContiguous(0x201));
  EXPECT_FALSE(GrFvfTexCoordsContiguous(0x501));
}
