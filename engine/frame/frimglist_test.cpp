// Frame image lists: page dims and placement, index reuse, materials over the
// layers' pages, the image bits of a two-layer image and the dims checks.
#include "engine/frame/frimglist.h"

#include <gtest/gtest.h>

#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "testing/testdir.h"

namespace {

// Fixture for the image list tests. Handles passed to Keep are closed in TearDown, before the
// modification limit goes back on, so the tests write to pages and textures with the limit off
// throughout.
class FrImageList : public testing::Test {
 protected:
  void SetUp() override { GrTextureSetModificationLimit(false); }
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    GrTextureSetModificationLimit(true);
  }
  // Takes over the caller's reference and returns the same handle, so a create call can be wrapped
  // in place. A kept handle must not also be closed by the test, or its reference would be dropped
  // twice.
  HandleRec* Keep(HandleRec* h) {
    m_handles.push_back(h);
    return h;
  }
  // A blit source of one colour.
  HGrTexture Solid(ImgDims dims, uint32_t argb) {
    void** image = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    auto* p = static_cast<uint32_t*>(image[0]);
    for (uint32_t i = 0; i < dims.x * dims.y; ++i) p[i] = argb;
    HGrTexture t = GrTextureCreate(image, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_SINGLE_LEVEL);
    GrImageFree(image);
    return Keep(t);
  }
  // The ids of the textures in the image's page material, one per layer that has the page. An
  // empty result stands for an image with no material yet. The reference from
  // FrameImageListGetImage is closed here, so callers compare plain numbers and own nothing.
  std::vector<uint32_t> ImageTextures(HFrameImageList list, uint32_t index) {
    Vec2 dims, pos;
    HGrMaterial m = FrameImageListGetImage(list, index, &dims, &pos);
    if (!m) return {};
    std::vector<uint32_t> ids = FrMaterialTextureIds(m);
    HandleClose(m);
    return ids;
  }
  std::vector<HandleRec*> m_handles;
};

TEST_F(FrImageList, ImagesOf40x40GetAPageOf64x64Each) {
  // 40 rounds up to 64, and a 64 x 64 page has room for only one 40 x 40 image, so images 0 and 1
  // must land on different pages.
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {40, 40}, 0));
  EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
  EXPECT_EQ(FrameImageListAllocIndex(list), 1u);
  EXPECT_EQ(FrameImageListGetDims(list).x, 40.0f);
  // Nothing written yet: no page, no material.
  EXPECT_TRUE(ImageTextures(list, 1).empty());
  HGrTexture red = Solid({64, 64}, 0xFFFF0000);
  FrameImageListSetImage(list, 0, red, {0, 0}, 0, 0);
  // Reading starts at (8, 8) in the source and ends at 48, still inside its 64 texels; the source
  // position must not shift where the image lands on its page.
  FrameImageListSetImage(list, 1, red, {8, 8}, 0, 0);
  Vec2 dims, pos;
  HGrMaterial m = FrameImageListGetImage(list, 1, &dims, &pos);
  ASSERT_TRUE(m);
  HandleClose(m);
  // Coordinates run between texel centres: from 0.5 to 39.5 on each axis, which gives a size of 39
  // rather than 40 texels, divided by the page side of 64.
  EXPECT_EQ(pos.x, 0.5f / 64);
  EXPECT_EQ(pos.y, 0.5f / 64);
  EXPECT_EQ(dims.x, 39.0f / 64);
  EXPECT_EQ(dims.y, 39.0f / 64);
  std::vector<uint32_t> a = ImageTextures(list, 0), b = ImageTextures(list, 1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0], b[0]);
  std::vector<uint32_t> page = FrReadTexture(b[0], {64, 64});
  // Texel (39, 39) is the image's last one. (40, 40) lies just past it and must stay 0, which
  // shows that the write is cut to the image dims although the source is larger.
  EXPECT_EQ(page[39 * 64 + 39], 0xFFFF0000u);
  EXPECT_EQ(page[40 * 64 + 40], 0u);
}

TEST_F(FrImageList, TinyImagesShareAPageOfTheSmallestTextureSide) {
  // 2 x 2 images on 4 x 4 pages (no texture is smaller): four per page.
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {2, 2}, 0));
  // Five indices are one more than a page holds, so image 4 has to open a second page.
  for (uint32_t i = 0; i < 5; ++i) FrameImageListAllocIndex(list);
  HGrTexture red = Solid({4, 4}, 0xFFFF0000);
  for (uint32_t i = 0; i < 5; ++i) FrameImageListSetImage(list, i, red, {0, 0}, 0, 0);
  Vec2 dims, pos;
  HGrMaterial m = FrameImageListGetImage(list, 3, &dims, &pos);
  ASSERT_TRUE(m);
  HandleClose(m);
  // Image 3 is in column 1, row 1 of the 2 x 2 grid, so it starts at texel (2, 2); the half texel
  // inset makes that 2.5.
  EXPECT_EQ(pos.x, 2.5f / 4);
  EXPECT_EQ(pos.y, 2.5f / 4);
  EXPECT_EQ(ImageTextures(list, 0), ImageTextures(list, 3));
  EXPECT_NE(ImageTextures(list, 0), ImageTextures(list, 4));
}

TEST_F(FrImageList, FreedIndicesComeBackLastInFirstOut) {
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, 0));
  for (uint32_t i = 0; i < 6; ++i) FrameImageListAllocIndex(list);
  FrameImageListFreeIndex(list, 3);
  FrameImageListFreeIndex(list, 5);
  // 5 was freed last and comes back first, then 3. With no freed index left, the third call hands
  // out 6, the next new one after 0 to 5.
  EXPECT_EQ(FrameImageListAllocIndex(list), 5u);
  EXPECT_EQ(FrameImageListAllocIndex(list), 3u);
  EXPECT_EQ(FrameImageListAllocIndex(list), 6u);
}

TEST_F(FrImageList, ANewPageOfLayerOneRemakesThePageMaterialWithBothLayers) {
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {64, 64}, 0));
  // A 64 x 64 image fills its page, so image 2 is page 2. Pages 0 and 1 are never written in this
  // test.
  for (uint32_t i = 0; i < 3; ++i) FrameImageListAllocIndex(list);
  HGrTexture red = Solid({64, 64}, 0xFFFF0000);
  FrameImageListSetImage(list, 2, red, {0, 0}, 0, 0);
  EXPECT_EQ(ImageTextures(list, 2).size(), 1u);
  FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 4, 0);
  // The material stays until layer 1 gets page 2.
  EXPECT_EQ(ImageTextures(list, 2).size(), 1u);
  // Flag 0x2 sends the write to layer 1. Its page 2 is made by this call, and the material then
  // lists two textures, one for each layer.
  FrameImageListSetImage(list, 2, red, {0, 0}, 0, 0x2);
  EXPECT_EQ(ImageTextures(list, 2).size(), 2u);
}

TEST_F(FrImageList, ArtListPlacesImagesInRowsOfTheArtPage) {
  const std::string dir = TestMakeDir("imglist_art");
  // The art file has to exist before the list is created over it. At 128 x 64 it holds four
  // columns and two rows of 32 x 32 images, which matches the count of 8 passed below.
  const std::u16string art = FrWriteArt(dir, "icons.dds", {128, 64}, 0xFF00FF00);
  HFrameImageList list = Keep(
      FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {32, 32}, {128, 64}, art.c_str(), 8));
  // Indices 0..7 exist already.
  EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
  Vec2 dims, pos;
  // Index 5 is column 5 % 4 = 1, row 5 / 4 = 1, so it starts at texel (32, 32). Index 7 is column
  // 3, row 1, at (96, 32). x is divided by 128 and y by 64, as the page isn't square.
  const struct {
    uint32_t index;
    float x, y;
  } cases[] = {
      {1, 32.5f / 128, 0.5f / 64}, {5, 32.5f / 128, 32.5f / 64}, {7, 96.5f / 128, 32.5f / 64}};
  for (const auto& c : cases) {
    HGrMaterial m = FrameImageListGetImage(list, c.index, &dims, &pos);
    ASSERT_TRUE(m);
    HandleClose(m);
    EXPECT_EQ(pos.x, c.x) << c.index;
    EXPECT_EQ(pos.y, c.y) << c.index;
  }
  // dims still holds the values of the loop's last call. 31 is the image side less one texel, over
  // each side of the page.
  EXPECT_EQ(dims.x, 31.0f / 128);
  EXPECT_EQ(dims.y, 31.0f / 64);
}

TEST_F(FrImageList, ImageBitsBlendLayerOneOverLayerZero) {
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {3, 5}, 0));
  FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 7, 0);
  for (uint32_t i = 0; i < 2; ++i) FrameImageListAllocIndex(list);
  // Pages of 4 x 8 hold one 3 x 5 image each: image 1 is page 1 at (0, 0).
  FrameImageListSetImage(list, 1, Solid({4, 8}, 0xFFFF0000), {0, 0}, 0, 0);
  // Layer 1: opaque green in the image's top-left texel only, clear elsewhere.
  FrameImageListSetImage(list, 1, Solid({4, 8}, 0x00000000), {0, 0}, 0, 0x2);
  // The rect covers a single texel, so this write replaces only the corner of the clear image put
  // there by the call before.
  FrameImageListSetImageRect(list, 1, {0, 0}, Solid({4, 4}, 0xFF00FF00), {0, 0, 1, 1}, 0, 0x2);
  Vec2 dims, pos;
  HGrTexture bits = Keep(FrameImageListGetImageBits(list, 1, &dims, &pos));
  // The result is a texture of its own, 4 x 8 for a 3 x 5 image, with the image at its origin:
  // sizes of 3 - 1 and 5 - 1 texels and a half texel start.
  EXPECT_EQ(dims.x, 2.0f / 4);
  EXPECT_EQ(dims.y, 4.0f / 8);
  EXPECT_EQ(pos.x, 0.5f / 4);
  EXPECT_EQ(pos.y, 0.5f / 8);
  std::vector<uint32_t> texels = FrReadTexture(FrTextureId(bits), {4, 8});
  // Opaque green hides the red below it, while at texel 1 the clear layer lets the red through.
  // Index 4 * 4 + 2 is column 2, row 4, the image's last texel.
  EXPECT_EQ(texels[0], 0xFF00FF00u);
  EXPECT_EQ(texels[1], 0xFFFF0000u);
  EXPECT_EQ(texels[4 * 4 + 2], 0xFFFF0000u);
}

TEST_F(FrImageList, CopyImageWritesTheSourceImageIntoTheDestinationPlace) {
  HFrameImageList src = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {8, 8}, 0));
  HFrameImageList dst = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {8, 8}, 0));
  // Set on dst alone and before it has any page, so the sort order read back below must have
  // reached a material made later, by the copy.
  FrameImageListSetMaterialFlags(dst, 0, 12);
  FrameImageListAllocIndex(src);
  FrameImageListAllocIndex(dst);
  FrameImageListAllocIndex(dst);
  FrameImageListSetImage(src, 0, Solid({8, 8}, 0xFF0000FF), {0, 0}, 0, 0);
  // Image 1 of dst is page 1 (one 8 x 8 image per page).
  FrameImageListCopyImage(dst, 1, src, 0, 0);
  Vec2 dims, pos;
  HGrMaterial m = FrameImageListGetImage(dst, 1, &dims, &pos);
  ASSERT_TRUE(m);
  EXPECT_EQ(FrMaterialTextureIds(m).size(), 1u);
  std::vector<uint32_t> page = FrReadTexture(FrMaterialTextureIds(m)[0], {8, 8});
  // Texels 0 and 63 are the opposite corners of the 8 x 8 page, so the copy is checked over its
  // full extent.
  EXPECT_EQ(page[0], 0xFF0000FFu);
  EXPECT_EQ(page[63], 0xFF0000FFu);
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(GrMaterialFromHandle(m), &info);
  EXPECT_EQ(info.sortOrder, 12u);
  // The material is closed by hand because it wasn't passed to Keep; this comes after its last
  // use.
  HandleClose(m);
  // Image 0 of dst was never written: no page, no material.
  EXPECT_FALSE(FrameImageListGetImage(dst, 0, &dims, &pos));
}

using FrImageListDeathTest = FrImageList;

// The suite name ends in DeathTest, which GoogleTest runs ahead of the other suites.
TEST_F(FrImageListDeathTest, MisuseIsFatal) {
  // 600 is over the limit of 512 while 10 is valid, so it must be the x check that fires. The next
  // line has a valid x and a zero y to reach the other check.
  EXPECT_ASSERTS(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {600, 10}, 0), "imgDims.x");
  EXPECT_ASSERTS(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {10, 0}, 0), "imgDims.y");
  HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, 0));
  FrameImageListAllocIndex(list);
  FrameImageListAllocIndex(list);
  // Freeing index 1 doesn't lower the next new index, which stays at 2. Index 2 therefore fails
  // the range check, and freeing 1 again meets it among the indices already free.
  FrameImageListFreeIndex(list, 1);
  Vec2 dims, pos;
  EXPECT_ASSERTS(FrameImageListGetImage(list, 2, &dims, &pos), "index < m_nextIndex");
  EXPECT_ASSERTS(FrameImageListFreeIndex(list, 1), "index != *ptr");
  EXPECT_ASSERTS(FrameImageListGetImage(list, 0, nullptr, &pos), "texDims");
  EXPECT_ASSERTS(FrameImageListAddLayer(nullptr, 0, 0, 0), "imgList");
}

}  // namespace
