// Texture sheets with and without handles: allocations as handle objects of
// the sheet texture, freeing on release, detaching at destruction, and pixels
// copied in at their rectangle.
#include "engine/gr/grtexsheet.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgmem.h"

namespace {

TEST(GrTextureSheet, RowsFillTheSheetAndReleaseFreesTheRectangle) {
  HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
  std::vector<HGrTexture> rows;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t rect[4];
    HGrTexture row = GrTextureSheetAlloc(sheet, {256, 64}, rect);
    ASSERT_TRUE(row);
    EXPECT_EQ(rect[1], 64 * i);
    rows.push_back(row);
  }
  uint32_t rect[4];
  EXPECT_EQ(GrTextureSheetAlloc(sheet, {1, 1}, rect), nullptr);
  EXPECT_TRUE(GrTextureSheetIsFull(sheet));
  // Every allocation shares the sheet texture's data, as its own handle object.
  HGrTexture whole = GrTextureSheetGetTexture(sheet);
  CGrTextureRef* wholeRef = GrTextureRefFromHandle(whole);
  EXPECT_EQ(GrTextureRefFromHandle(rows[0])->Data(), wholeRef->Data());
  EXPECT_NE(GrTextureRefFromHandle(rows[0]), wholeRef);
  EXPECT_TRUE(wholeRef->Data()->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
  EXPECT_TRUE(wholeRef->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);

  HandleClose(rows[1]);
  EXPECT_FALSE(GrTextureSheetIsFull(sheet));
  EXPECT_TRUE(GrTextureSheetCanFit(sheet, {256, 64}));
  ASSERT_TRUE(rows[1] = GrTextureSheetAlloc(sheet, {256, 64}, rect));
  EXPECT_EQ(rect[1], 64u);
  for (HGrTexture row : rows) HandleClose(row);
  HandleClose(whole);
  HandleClose(sheet);
}

TEST(GrTextureSheet, AllocationsReleasedAfterTheirSheetFreeNothing) {
  HGrTextureSheet sheet = GrTextureSheetCreate({64, 64});
  uint32_t rect[4];
  HGrTexture a = GrTextureSheetAlloc(sheet, {16, 16}, rect);
  HGrTexture b = GrTextureSheetAlloc(sheet, {16, 16}, rect);
  HandleClose(b);  // its record goes to the free list
  HandleClose(sheet);
  // The texture lives on with the allocation; its release deletes only the
  // record (the sanitizer sees any touch of the destroyed sheet).
  EXPECT_TRUE(IGrTextureIsValid(GrTextureRefGetId(GrTextureRefFromHandle(a))));
  HandleClose(a);
}

TEST(GrTextureSheet, PixelsCopiedIntoAHandlelessSheetComeBackAtTheirRectangle) {
  CIGrTextureSheet* sheet = IGrTextureSheetCreate({16, 16}, GR_FORMAT_ARGB8888, 0x20);
  const ImgDims bitsDims{8, 8};
  void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, bitsDims, 1, nullptr);
  for (uint32_t i = 0; i < 64; ++i) static_cast<uint32_t*>(bits[0])[i] = 0xFF000000u | i;
  uint32_t first[4], second[4];
  CIGrSheetAlloc* record = nullptr;
  CGrTextureRef* a = IGrTextureSheetAlloc(sheet, {8, 8}, bits, GR_FORMAT_ARGB8888, bitsDims, 1,
                                          first, &record);
  CGrTextureRef* b =
      IGrTextureSheetAlloc(sheet, {4, 4}, bits, GR_FORMAT_ARGB8888, bitsDims, 1, second);
  ASSERT_TRUE(a && b && record);
  EXPECT_EQ(first[0], 0u);
  // A different height prefers the space below the first row.
  EXPECT_EQ(second[0], 0u);
  EXPECT_EQ(second[1], 8u);
  MemFree(bits);

  std::vector<uint32_t> out(16 * 16, 0xDEADBEEF);
  DdiTextureBlt(GrTextureRefGetId(a), out.data(), GR_FORMAT_ARGB8888, 64, 0);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[7 * 16 + 7], 0xFF000000u | 63);
  // The second copy: the top-left 4 x 4 of the bits at (0, 8).
  EXPECT_EQ(out[11 * 16 + 3], 0xFF000000u | (3 * 8 + 3));
  EXPECT_EQ(out[12 * 16 + 3], 0u);  // untouched texels are cleared
  EXPECT_EQ(out[0 * 16 + 8], 0u);

  // Freed at once; the handle object's later release frees nothing more.
  const uint32_t freeBefore = sheet->Packer().FreeTexels();
  IGrTextureSheetFree(record);
  EXPECT_EQ(sheet->Packer().FreeTexels(), freeBefore + 64);
  a->Release();
  EXPECT_EQ(sheet->Packer().FreeTexels(), freeBefore + 64);
  b->Release();
  EXPECT_EQ(sheet->Packer().FreeTexels(), 256u);
  IGrTextureSheetDestroy(sheet);
}

TEST(GrTextureSheetDeathTest, AllocLargerThanItsBitsIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CIGrTextureSheet* sheet = IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, 0x20);
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
        uint32_t rect[4];
        IGrTextureSheetAlloc(sheet, {16, 8}, bits, GR_FORMAT_ARGB8888, {8, 8}, 1, rect);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
