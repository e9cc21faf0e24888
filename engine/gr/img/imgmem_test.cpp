/*
 * Checks image blocks by their exact byte offsets, then by the pixel content that survives a
 * change of level count. Expected offsets are written in pointer sizes plus data bytes, so they do
 * not depend on the pointer width. The resize tests fill the levels with a pattern that identifies
 * the level, resize, and look for the pattern under the new level number. The validity tests
 * damage a good block one slot at a time and expect a false answer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgmem.h"
#include "testing/testdir.h"

namespace {

constexpr size_t P = sizeof(void*);

size_t Offset(void* const* block, const void* p) {
  return size_t(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(block));
}

// Frees the block when the test leaves its scope, also after a failed ASSERT. It should not be
// copied, since both copies would free the same pointer.
struct Block {
  void** p;
  explicit Block(void** block) : p(block) {}
  ~Block() {
    if (p) MemFree(p);
  }
};

// Level offsets in bytes from the block start, level 0 first.
TEST(ImgMem, Layouts) {
  struct Case {
    uint32_t format;
    ImgDims dims;
    unsigned levels;
    bool palette;
    unsigned slots;
    std::vector<size_t> offsets;  // beyond slots * P (+ the palette)
    size_t dataBytes;
  };
  // In the first case the levels take 4, 16 and 64 bytes, so level 0 starts at 4 + 16 = 20 and the
  // data end at 84. The DXT1 chain has 9 levels and therefore 14 slots, and its three smallest
  // levels take one 8-byte block each.
  const Case cases[] = {
      {GR_FORMAT_ARGB8888, {4, 4}, 0, false, 12, {20, 4, 0}, 84},
      {GR_FORMAT_P8, {4, 4}, 0, true, 12, {8, 4, 0}, 24},
      {GR_FORMAT_P8, {4, 4}, 0, false, 12, {8, 4, 0}, 24},
      {GR_FORMAT_RGB565, {4, 4}, 0, true, 12, {12, 4, 0}, 44},
      {GR_FORMAT_DXT1, {256, 256}, 0, false, 14,
       {8 + 8 + 8 + 32 + 128 + 512 + 2048 + 8192, 24 + 32 + 128 + 512 + 2048, 24 + 32 + 128 + 512,
        24 + 32 + 128, 24 + 32, 24, 16, 8, 0},
       24 + 32 + 128 + 512 + 2048 + 8192 + 32768},
      {GR_FORMAT_RGB888, {3, 1}, 0, false, 12, {8, 4, 0}, 20},  // 9, 3 and 3 bytes, each rounded to 4
      {GR_FORMAT_ARGB8888, {4, 4}, 9, false, 12, {20, 4, 0}, 84},  // more than the chain: the chain
      {GR_FORMAT_ARGB8888, {4, 4}, 2, false, 12, {16, 0}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " dims " << c.dims.x);
    // A non-null start value shows whether the call really wrote null for a format without a
    // palette.
    void* palette = reinterpret_cast<void*>(1);
    Block b(ImgMemAlloc(c.format, c.dims, c.levels, c.palette ? &palette : nullptr));
    size_t paletteBytes = c.palette && c.format == GR_FORMAT_P8 ? 1024 : 0;
    if (c.palette) {
      if (paletteBytes)
        EXPECT_EQ(Offset(b.p, palette), c.slots * P);
      else
        EXPECT_EQ(palette, nullptr);
    }
    // The count comes from the expected offsets, not from the request, so the case that asks for 9
    // levels is checked against 3.
    unsigned levels = unsigned(c.offsets.size());
    for (unsigned i = 0; i < levels; ++i)
      EXPECT_EQ(Offset(b.p, b.p[i]), c.slots * P + paletteBytes + c.offsets[i]) << "level " << i;
    for (unsigned i = levels; i < c.slots; ++i) EXPECT_EQ(b.p[i], nullptr) << "slot " << i;
    // The allocator may provide more usable bytes than requested, so this is a lower bound.
    EXPECT_GE(MemSize(b.p), c.slots * P + paletteBytes + c.dataBytes);
    // Passes the original request, 0 or 9 included, so validation must limit the level count as
    // allocation does.
    EXPECT_TRUE(ImgMemIsValid(b.p, c.format, c.dims, c.levels, c.palette));
    ImgMemLayout layout = ImgMemCalcLayout(ImgFmtGetBitCount(c.format), ImgFmtGetBlockSize(c.format),
                                           c.dims, levels, c.slots, paletteBytes != 0);
    EXPECT_EQ(layout.tableBytes, c.slots * P);
    EXPECT_EQ(layout.paletteBytes, paletteBytes);
    EXPECT_EQ(layout.dataBytes, c.dataBytes);
  }
}

TEST(ImgMem, Cube) {
  ImgDims dims = {4, 4};
  Block b(ImgMemAllocCube(GR_FORMAT_ARGB8888, dims, 0));
  size_t face = 12 * P + 88;  // 84 data bytes, rounded up to whole pointers
  for (unsigned f = 0; f < 6; ++f) {
    void** table = static_cast<void**>(b.p[f]);
    EXPECT_EQ(Offset(b.p, table), 6 * P + f * face);
    EXPECT_EQ(Offset(table, table[2]), 12 * P);
    EXPECT_EQ(Offset(table, table[0]), 12 * P + 20);
    EXPECT_EQ(table[3], nullptr);
  }
  EXPECT_TRUE(ImgMemIsValidCube(b.p, GR_FORMAT_ARGB8888, dims, 0));
  // With 2 levels assumed, table[1] is taken for the smallest level, but it lies 4 bytes behind
  // the slots and table[2] is not zero.
  EXPECT_FALSE(ImgMemIsValidCube(b.p, GR_FORMAT_ARGB8888, dims, 2));
  EXPECT_FALSE(ImgMemIsValidCube(b.p, GR_FORMAT_RGB565, dims, 0));
  // Slot 7 of the last face is a spare one that must be zero, so this shows that the check reaches
  // the sixth table and goes beyond its level pointers.
  static_cast<void**>(b.p[5])[7] = b.p;
  EXPECT_FALSE(ImgMemIsValidCube(b.p, GR_FORMAT_ARGB8888, dims, 0));
  EXPECT_ASSERTS(ImgMemAllocCube(GR_FORMAT_P8, dims, 0), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
}

// The pattern starts at a different value in each level, 0, 37, 74 and so on, so a level copied to
// the wrong place is noticed.
void Fill(void** block, unsigned levels, uint32_t format, ImgDims dims) {
  for (unsigned i = 0; i < levels; ++i) {
    uint32_t size = ImgCalcFormatLevelSize(format, dims, i);
    for (uint32_t k = 0; k < size; ++k) static_cast<uint8_t*>(block[i])[k] = uint8_t(i * 37 + k);
  }
}
// The tag is the number the level had when it was filled, which differs from its present number
// after a resize.
void ExpectLevel(const void* level, unsigned tag, uint32_t size) {
  for (uint32_t k = 0; k < size; ++k)
    ASSERT_EQ(static_cast<const uint8_t*>(level)[k], uint8_t(tag * 37 + k)) << "byte " << k;
}

TEST(ImgMem, AddLevelCopiesSharedLevels) {
  uint32_t format = GR_FORMAT_ARGB8888;
  void** block = ImgMemAlloc(format, {4, 4}, 0, nullptr);
  Fill(block, 3, format, {4, 4});
  std::vector<size_t> before;
  // Stored as offsets because the old block may be freed by the resize, while the offsets of the
  // shared levels hold either way: 3 and 4 levels both use 12 slots.
  for (unsigned i = 0; i < 3; ++i) before.push_back(Offset(block, block[i]));
  Block grown(ImgMemReallocLevels(block, format, {8, 8}, 4));
  ASSERT_EQ(grown.p[4], nullptr);
  for (unsigned j = 0; j < 3; ++j) {
    EXPECT_EQ(Offset(grown.p, grown.p[j + 1]), before[j]);
    ExpectLevel(grown.p[j + 1], j, ImgCalcFormatLevelSize(format, {4, 4}, j));
  }
  // The new level 0 follows the 84 data bytes of the old chain.
  EXPECT_EQ(Offset(grown.p, grown.p[0]), 12 * P + 84);
  EXPECT_TRUE(ImgMemIsValid(grown.p, format, {8, 8}, 0, false));
}

TEST(ImgMem, RemoveLevelResizesInPlace) {
  uint32_t format = GR_FORMAT_RGB565;
  ImgDims dims = {64, 64};
  void** block = ImgMemAlloc(format, dims, 0, nullptr);
  Fill(block, 7, format, dims);
  // Absolute pointers can be compared here because the test requires the block to stay at its
  // address.
  std::vector<const void*> before(block, block + 7);
  void** shrunk = ImgMemReallocLevels(block, format, {32, 32}, 6);
  Block b(shrunk);
  EXPECT_EQ(shrunk, block);
  EXPECT_EQ(shrunk[6], nullptr);
  for (unsigned i = 0; i < 6; ++i) {
    // Dropping level 0 moves no data; each remaining pointer just shifts down one slot.
    EXPECT_EQ(shrunk[i], before[i + 1]);
    ExpectLevel(shrunk[i], i + 1, ImgCalcFormatLevelSize(format, dims, i + 1));
  }
  // The capacity stays with the block, so it no longer has the exact layout.
  EXPECT_FALSE(ImgMemIsValid(shrunk, format, {32, 32}, 0, false));
  // The same level count is a no-op.
  EXPECT_EQ(ImgMemReallocLevels(shrunk, format, {32, 32}, 6), shrunk);
}

TEST(ImgMem, RemoveLevelsThroughCopy) {
  // A chain shortened below the old slot count cannot stay: 14 slots, 2 levels.
  uint32_t format = GR_FORMAT_L8;
  ImgDims dims = {512, 512};
  void** block = ImgMemAlloc(format, dims, 0, nullptr);
  Fill(block, 10, format, dims);
  // Level count 0 asks for the full chain of a 2 x 2 image, 2 levels, so old levels 8 and 9 become
  // 0 and 1. The checks read the content and the ending zero, which hold whether or not the block
  // moved.
  Block b(ImgMemReallocLevels(block, format, {2, 2}, 0));
  ASSERT_EQ(b.p[2], nullptr);
  ExpectLevel(b.p[0], 8, 4);
  ExpectLevel(b.p[1], 9, 1);
}

TEST(ImgMem, IsValid) {
  uint32_t format = GR_FORMAT_ARGB4444;
  ImgDims dims = {16, 8};
  Block fresh(ImgMemAlloc(format, dims, 0, nullptr));
  EXPECT_TRUE(ImgMemIsValid(fresh.p, format, dims, 0, false));
  // A 16 x 8 image has a chain of 5 levels, so 0 and 5 describe the same layout.
  EXPECT_TRUE(ImgMemIsValid(fresh.p, format, dims, 5, false));
  // With 3 levels assumed, slot 3 should be zero but holds the pointer of level 3.
  EXPECT_FALSE(ImgMemIsValid(fresh.p, format, dims, 3, false));
  EXPECT_FALSE(ImgMemIsValid(fresh.p, GR_FORMAT_ARGB8888, dims, 0, false));
  EXPECT_FALSE(ImgMemIsValid(nullptr, format, dims, 0, false));

  ImgMemLayout layout = ImgMemCalcLayout(16, {1, 1}, dims, 5, 12, false);
  // The sizes lie at the limit and one byte past it. The allocator may round either up, so the
  // expected answer is computed from the size it reports.
  for (size_t spare : {size_t(4096), size_t(4097)}) {
    Block big(static_cast<void**>(MemAlloc(layout.Total() + spare, 0, __FILE__, __LINE__)));
    ImgMemFillLevelTable(big.p, 16, {1, 1}, dims, 5, 12, layout.tableBytes);
    EXPECT_EQ(ImgMemIsValid(big.p, format, dims, 0, false), MemSize(big.p) <= layout.Total() + 4096)
        << spare;
  }
  // Slot 11 is the last of the 12; a stray pointer there must be found although no level uses it.
  fresh.p[11] = fresh.p[0];
  EXPECT_FALSE(ImgMemIsValid(fresh.p, format, dims, 0, false));
}

// A level pointer that does not lie inside the block answers false on any
// address layout, never an assertion.
TEST(ImgMem, IsValidRejectsForeignPointers) {
  uint32_t format = GR_FORMAT_ARGB8888;
  ImgDims dims = {4, 4};
  Block b(ImgMemAlloc(format, dims, 0, nullptr));
  void* smallest = b.p[2];
  uint8_t local = 0;
  // In turn: null, an address on the stack, two addresses inside the table itself, one off a
  // pointer boundary, and one before the block. The addresses inside the table would imply no more
  // slots than the 3 levels need.
  const void* foreign[] = {nullptr, &local, reinterpret_cast<uint8_t*>(b.p) + 8,
                           reinterpret_cast<uint8_t*>(b.p) + 2 * P, reinterpret_cast<uint8_t*>(b.p) + 13,
                           reinterpret_cast<void*>(uintptr_t(b.p) - 8)};
  for (const void* p : foreign) {
    b.p[2] = const_cast<void*>(p);
    EXPECT_FALSE(ImgMemIsValid(b.p, format, dims, 0, false)) << p;
  }
  // With the right pointer back the block is valid again, so the false answers came from that one
  // slot.
  b.p[2] = smallest;
  EXPECT_TRUE(ImgMemIsValid(b.p, format, dims, 0, false));
}

}  // namespace
