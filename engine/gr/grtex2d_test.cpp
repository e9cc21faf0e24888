// 2-D textures from bits, blank and as render targets: storing pixels, the
// driver's callback slots, invalidation and dirty regions as the command
// stream shows them.
#include "engine/gr/grtex2d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgmem.h"
#include "testing/logcapture.h"

namespace {

// The callback slots know a texture only by this id. Tests read it while the handle is open and
// keep the number to ask about the texture after the handle is closed.
uint32_t IdOf(HGrTexture texture) { return GrTextureRefGetId(GrTextureRefFromHandle(texture)); }

// The cast is unchecked, so this holds only for handles whose data is a CIGrTexture2dData.
CIGrTexture2dData* DataOf(HGrTexture texture) {
  return static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
}

// An ARGB 8888 image whose level-0 pixel (x, y) is 0xFF000000 | y << 8 | x.
void** MakeArgb(ImgDims dims, unsigned levels) {
  // The block starts with a table of level pointers and is freed by one MemFree. Only level 0 is
  // filled below, so a test that asks for more levels must not rely on their contents.
  void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
  auto* p = static_cast<uint32_t*>(image[0]);
  // Rows are packed, dims.x pixels apart. The pixel at (5, 3) holds 0xFF000305, so a wrong row or
  // column shows up in the value itself.
  for (uint32_t y = 0; y < dims.y; ++y)
    for (uint32_t x = 0; x < dims.x; ++x) p[y * dims.x + x] = 0xFF000000u | y << 8 | x;
  return image;
}

// The log messages written while it lives.
TEST(GrTextureFlags, Normalisation) {
  // 0x30 is GR_TEXTURE_SINGLE_LEVEL with its hint 0x10. The last row shows that the rule runs one
  // way: 0x20 brings 0x10 along, but 0x10 alone does not make a texture single-level.
  const struct {
    uint32_t in, out;
  } cases[] = {
      {GR_TEXTURE_TRANSFER_OWNERSHIP, 0},
      {GR_TEXTURE_CURSOR, GR_TEXTURE_CURSOR | 0x30},
      {DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_RENDER_TARGET | 0x30},
      {0x20, 0x30},
      {GR_TEXTURE_ENABLE_MODIFICATION, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE},
      {0x10, 0x10},
  };
  for (const auto& c : cases) EXPECT_EQ(GrTextureNormaliseFlags(c.in), c.out) << c.in;
}

TEST(GrTextureCube, FaceCheck) {
  // The refused rows separate the rules: 2 x 2 fails only the minimum side, 12 x 12 only the power
  // of two, and 8 x 4 and 4 x 8 only squareness. 4 x 4 is the smallest face accepted.
  const struct {
    ImgDims dims;
    bool ok;
  } cases[] = {{{2, 2}, false}, {{12, 12}, false}, {{8, 4}, false}, {{4, 8}, false},
               {{8, 8}, true},  {{4, 4}, true},    {{0, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(GrTextureCubeCheckDims(c.dims), c.ok) << c.dims.x;
}

class GrTexture2d : public GrDeviceFixture {};

TEST_F(GrTexture2d, BitsAreCopiedMipsGeneratedAndTheDriverReadsThem) {
  // Counts are compared with this starting value, so textures that are alive for other reasons do
  // not disturb the test.
  const uint32_t live = GrTexture2dGetLiveCount();
  void** image = MakeArgb({8, 8}, 1);
  HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
  EXPECT_EQ(GrTexture2dGetLiveCount(), live + 1);
  const uint32_t id = IdOf(texture);
  EXPECT_TRUE(IGrTextureIsValid(id));
  EXPECT_EQ(IGrTextureGetType(id), DDI_TEXTURE_2D);
  uint32_t dims[2], levels, flags;
  // An 8 x 8 texture has levels of 8, 4, 2 and 1 texels a side, hence four, although the caller
  // supplied one.
  IGrTextureGetInfo(id, dims, &levels, &flags);
  EXPECT_EQ(dims[0], 8u);
  EXPECT_EQ(dims[1], 8u);
  EXPECT_EQ(levels, 4u);  // the full chain, generated from level 0

  // Level 0 into an XRGB buffer with a wider pitch.
  std::vector<uint32_t> buffer(16 * 8, 0xDEADBEEF);
  // The pitch is in bytes: 64 bytes make rows of 16 pixels, of which the texture covers the first
  // 8. Index 3 * 16 + 5 is therefore pixel (5, 3), and index 3 * 16 + 8, just past the image's
  // edge, must keep its filler.
  DdiTextureBlt(id, buffer.data(), GR_FORMAT_ARGB8888, 16 * 4, 0);
  EXPECT_EQ(buffer[3 * 16 + 5], 0xFF000305u);
  EXPECT_EQ(buffer[3 * 16 + 8], 0xDEADBEEFu);
  // The caller keeps its bits.
  EXPECT_EQ(static_cast<uint32_t*>(image[0])[0], 0xFF000000u);
  // Freed before the next copy, so the slot 32 reads below can only be served from the texture's
  // own pixels.
  MemFree(image);

  // Slot 32 copies a rectangle of two levels into per-level buffers.
  std::vector<uint32_t> l0(8 * 8, 0), l1(4 * 4, 0);
  void* const bits[2] = {l0.data(), l1.data()};
  const uint32_t point[2] = {0, 0}, size[2] = {8, 8}, pitches[2] = {32, 16};
  const uint32_t rect[4] = {2, 2, 6, 6};
  // The rectangle's corner (2, 2) lands at the destination point (0, 0), so l0[0] is source pixel
  // (2, 2) and l0[3 * 8 + 3] is (5, 5). Only four rows are copied, which leaves row 4 at zero.
  // Level 1 holds filtered pixels, so the test asks only that something arrived.
  DdiTextureBltRect(id, bits, GR_FORMAT_ARGB8888, point, size, pitches, rect, 2);
  EXPECT_EQ(l0[0], 0xFF000202u);
  EXPECT_EQ(l0[3 * 8 + 3], 0xFF000505u);
  EXPECT_EQ(l0[4 * 8], 0u);
  EXPECT_NE(l1[0], 0u);

  HandleClose(texture);
  EXPECT_EQ(GrTexture2dGetLiveCount(), live);
  // A dead id: slots 32 and 37 answer without touching anything.
  EXPECT_FALSE(IGrTextureIsValid(id));
  DdiTextureBltRect(id, bits, GR_FORMAT_ARGB8888, point, size, pitches, rect, 2);
}

TEST_F(GrTexture2d, TransferredBlocksAreTakenOverOrFreed) {
  // Three levels are the complete chain of a 4 x 4 image (4, 2, 1), which is what makes this block
  // fit to be taken over as it is.
  void** image = MakeArgb({4, 4}, 3);
  HGrTexture taken =
      GrTextureCreate(image, GR_FORMAT_ARGB8888, {4, 4}, 3, GR_TEXTURE_TRANSFER_OWNERSHIP);
  // The same pointer proves that nothing was copied. The texture now owns the block, so the test
  // must not free it.
  EXPECT_EQ(DataOf(taken)->m_bits, image);
  EXPECT_FALSE(DataOf(taken)->GetFlags() & GR_TEXTURE_TRANSFER_OWNERSHIP);
  // One level given where three are needed: not a proper block, copied and
  // freed (the sanitizer sees a leak otherwise).
  void** single = MakeArgb({4, 4}, 1);
  HGrTexture copied =
      GrTextureCreate(single, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
  // Only the address of `single` is used here, since the block itself has been freed. The copy was
  // made while that block was still allocated, so the two addresses cannot coincide.
  EXPECT_NE(DataOf(copied)->m_bits, single);
  EXPECT_EQ(DataOf(copied)->m_levels, 3u);
  HandleClose(taken);
  HandleClose(copied);
}

TEST_F(GrTexture2d, BlankTexturesAndCursorsWithoutPixelsShowThePlaceholder) {
  TestLogCapture log;
  HGrTexture blank = GrTextureCreateBlank(GR_FORMAT_RGB565, {16, 16}, 0, 0);
  // The creation passed no flags, so the modification flag comes from the blank creation itself.
  EXPECT_TRUE(DataOf(blank)->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
  EXPECT_TRUE(DataOf(blank)->IsReady());
  void** cursorBits = MakeArgb({16, 16}, 1);
  // A cursor of the wrong size is logged, not fatal: the caller still gets a usable handle, to a
  // texture without pixels.
  HGrTexture cursor = GrTextureCreate(cursorBits, GR_FORMAT_ARGB8888, {16, 16}, 1,
                                      GR_TEXTURE_CURSOR);
  MemFree(cursorBits);
  EXPECT_TRUE(log.Contains(u"Cursor dimensions must be 32x32"));
  // Both textures were created as 16 x 16 in other formats. The driver must see dimensions, level
  // count and format that all belong to the placeholder, or it would build a texture that the
  // upload does not fit.
  for (HGrTexture texture : {blank, cursor}) {
    const uint32_t id = IdOf(texture);
    uint32_t dims[2], levels, flags;
    IGrTextureGetInfo(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 4u);
    EXPECT_EQ(levels, 1u);
    uint32_t format, bpp;
    ASSERT_TRUE(IGrTextureGetUploadFormat(id, 0, &format, &bpp));
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    // The placeholder converts to fully transparent pixels.
    std::vector<uint32_t> buffer(16, 0x12345678);
    // The filler's alpha is 0x12, so a zero alpha in all 16 pixels also proves that each one was
    // written.
    DdiTextureBlt(id, buffer.data(), GR_FORMAT_ARGB8888, 16, 0);
    for (uint32_t v : buffer) EXPECT_EQ(v >> 24, 0u);
  }
  HandleClose(blank);
  HandleClose(cursor);
}

TEST_F(GrTexture2d, RenderTargetsDescribeOneLevelWithoutPixels) {
  HGrTexture target = GrTextureCreateRenderTarget({64, 32}, false);
  const uint32_t id = IdOf(target);
  uint32_t dims[2], levels, flags;
  IGrTextureGetInfo(id, dims, &levels, &flags);
  EXPECT_EQ(dims[0], 64u);
  EXPECT_EQ(dims[1], 32u);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(flags, DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | 0x30);
  uint32_t format, bpp;
  ASSERT_TRUE(IGrTextureGetUploadFormat(id, 0, &format, &bpp));
  EXPECT_EQ(format, GR_FORMAT_XRGB8888);
  // The id read before the resize is used again afterwards: a new size changes the description in
  // place and does not make a new texture.
  GrTextureSetRenderTargetSize(target, {128, 128}, GR_FORMAT_ARGB8888);
  IGrTextureGetInfo(id, dims, &levels, &flags);
  EXPECT_EQ(dims[0], 128u);
  HandleClose(target);
}

TEST_F(GrTexture2d, UploadFormatList) {
  // A list starts with the texture's own format. XRGB8888 follows only when that format has no
  // alpha, and ARGB8888 comes last. Repeats are kept, so ARGB8888 lists itself twice.
  const struct {
    uint32_t own;
    std::vector<uint32_t> list;
  } cases[] = {
      {GR_FORMAT_RGB565, {GR_FORMAT_RGB565, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888}},
      {GR_FORMAT_ARGB4444, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
      {GR_FORMAT_ARGB8888, {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888}},
      {GR_FORMAT_XRGB8888, {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888}},
  };
  for (const auto& c : cases) {
    // A render target reports its own format although it has no pixels; any other texture without
    // pixels would answer DXT1 for the placeholder.
    HGrTexture target = GrTextureCreateRenderTargetFormat({8, 8}, c.own, false);
    std::vector<uint32_t> list;
    uint32_t format, bpp;
    // The loop ends at the first index the slot refuses. That refusal also sets the format to
    // GR_FORMATS, which is checked after the loop.
    for (uint32_t n = 0; IGrTextureGetUploadFormat(IdOf(target), n, &format, &bpp); ++n) {
      list.push_back(format);
      EXPECT_EQ(bpp, ImgFmtGetBitCount(format));
    }
    EXPECT_EQ(format, GR_FORMATS);
    EXPECT_EQ(list, c.list) << c.own;
    HandleClose(target);
  }
}

TEST_F(GrTexture2d, InvalidationSendsOneReleaseAndSmallChangesOneWidenedRegion) {
  HGrDevice device = CreateValidated();
  void** image = MakeArgb({16, 16}, 1);
  HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, {16, 16}, 1, 0);
  MemFree(image);
  const uint32_t id = IdOf(texture);
  CIGrTexture2dData* data = DataOf(texture);
  // The driver reads the texture and marks it (slot 18).
  uint32_t dims[2], levels, flags;
  IGrTextureGetInfo(id, dims, &levels, &flags);
  g_grCallbackTable.idMarkUsed(Id(device), DDI_ID_TEXTURE, id);

  // Rectangles are left, top, right, bottom with exclusive ends. The union takes the smaller
  // starts and the larger ends: (1, 2, 3, 4) with (8, 0, 9, 1) gives (1, 0, 9, 4), including
  // texels that neither change touched.
  data->AddDirtyRect({1, 2, 3, 4});
  data->AddDirtyRect({8, 0, 9, 1});
  m_rec.Clear();
  ASSERT_TRUE(GrDeviceFlush(device));
  std::vector<GrRecord> regions;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_TEXTURE_REGION) regions.push_back(r);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].words, (std::vector<uint32_t>{id, 1, 0, 9, 4}));

  // A whole change: one release for two invalidations; regions meanwhile are
  // not sent.
  data->Invalidate();
  data->Invalidate();
  data->AddDirtyRect({0, 0, 1, 1});
  m_rec.Clear();
  ASSERT_TRUE(GrDeviceFlush(device));
  // Both kinds of record go into one list, so a second release or a stray region would make the
  // comparison fail.
  std::vector<uint32_t> types;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_TEXTURE_REGION || r.type == DDI_CMD_RELEASE_ID) {
      types.push_back(r.type);
      if (r.type == DDI_CMD_RELEASE_ID) {
        EXPECT_EQ(r.words, (std::vector<uint32_t>{DDI_ID_TEXTURE, id}));
      }
    }
  EXPECT_EQ(types, std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
  HandleClose(texture);
}

// What the driver is told after changes: a blit that ran at once widens the
// region by the rectangle it wrote (the whole texture from a lower source
// level); a colour change covers the texture.
TEST_F(GrTexture2d, ChangesReachTheDriverAsRegions) {
  HGrDevice device = CreateValidated();
  // The second level is allocated but not written. That does no harm, since the test looks at the
  // reported regions and not at pixels.
  void** image = MakeArgb({16, 16}, 2);
  HGrTexture source = GrTextureCreate(image, GR_FORMAT_ARGB8888, {16, 16}, 2, 0);
  // The same image serves both creations because neither transfers ownership; it is freed once,
  // after the second.
  HGrTexture target =
      GrTextureCreate(image, GR_FORMAT_ARGB8888, {16, 16}, 1, GR_TEXTURE_ENABLE_MODIFICATION);
  MemFree(image);
  const uint32_t id = IdOf(target);
  // Each round first lets the driver read and mark the texture, so that the change under test
  // meets a copy the device already holds. The recorder is cleared between the change and the
  // flush, so only what the flush sends is returned.
  auto regionsAfter = [&](auto change) {
    uint32_t dims[2], levels, flags;
    IGrTextureGetInfo(id, dims, &levels, &flags);
    g_grCallbackTable.idMarkUsed(Id(device), DDI_ID_TEXTURE, id);
    GrTextureFrameBegin();
    change();
    m_rec.Clear();
    EXPECT_TRUE(GrDeviceFlush(device));
    std::vector<std::vector<uint32_t>> regions;
    for (const GrRecord& r : m_rec.Records())
      if (r.type == DDI_CMD_TEXTURE_REGION) regions.push_back(r.words);
    return regions;
  };
  using Regions = std::vector<std::vector<uint32_t>>;
  // A 3 x 5 source rectangle placed at (4, 2) ends at (4 + 3, 2 + 5), hence (4, 2, 7, 7).
  EXPECT_EQ(regionsAfter([&] { GrTextureBlt(target, {4, 2}, source, {0, 0, 3, 5}, 0, 0); }),
            (Regions{{id, 4, 2, 7, 7}}));
  EXPECT_EQ(regionsAfter([&] { GrTextureBlt(target, {0, 0}, source, {0, 0, 2, 2}, 1, 0); }),
            (Regions{{id, 0, 0, 16, 16}}));
  EXPECT_EQ(regionsAfter([&] { GrTextureAdjustColor(target, 0.1f, 1, 0, 1, 1); }),
            (Regions{{id, 0, 0, 16, 16}}));
  HandleClose(source);
  HandleClose(target);
}

TEST_F(GrTexture2d, RenderTargetSwitchesRunBeforeReturningToTheBackBuffer) {
  HGrDevice device = CreateValidated();
  HGrTexture target = GrTextureCreateRenderTarget({64, 64}, true);
  const uint32_t id = IdOf(target);
  GrDeviceSetRenderTarget(device, target, false);
  EXPECT_TRUE(Ptr(device)->InSubFrame());
  GrDeviceSetRenderTarget(device, nullptr, true);
  EXPECT_FALSE(Ptr(device)->InSubFrame());
  // The test has not flushed, so the empty queues and the commands recorded below show that the
  // switch back ran them itself.
  for (uint32_t q = 0; q < GR_QUEUES; ++q) EXPECT_EQ(Ptr(device)->Queued(q), 0u);
  // The whole recording is compared, so no other command may appear. DDI_INVALID_ID names the back
  // buffer, and the second word is the flag given to GrDeviceSetRenderTarget.
  EXPECT_EQ(m_rec.Records(), (std::vector<GrRecord>{{DDI_CMD_RENDER_TARGET, {id, 0}},
                                                    {DDI_CMD_RENDER_TARGET, {DDI_INVALID_ID, 1}}}));
  HandleClose(target);
}

TEST_F(GrTexture2d, ClosingABoundTargetReleasesItOnlyAfterTheSwitchAway) {
  HGrDevice device = CreateValidated();
  HGrTexture target = GrTextureCreateRenderTarget({64, 64}, true);
  const uint32_t id = IdOf(target);
  GrDeviceSetRenderTarget(device, target, false);
  // The driver made the target (slot 18); the caller closes its handle.
  g_grCallbackTable.idMarkUsed(Id(device), DDI_ID_TEXTURE, id);
  // The bound device still refers to the target, so closing the only handle must not end the
  // texture. It ends when the switch away drops that last reference.
  HandleClose(target);
  EXPECT_TRUE(IGrTextureIsValid(id));
  GrDeviceSetRenderTarget(device, nullptr, true);
  EXPECT_FALSE(IGrTextureIsValid(id));
  ASSERT_TRUE(GrDeviceFlush(device));
  std::vector<GrRecord> seen;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_RENDER_TARGET || r.type == DDI_CMD_RELEASE_ID) seen.push_back(r);
  // The release has to come last: sent earlier, it would have the driver drop a texture it is
  // still drawing into.
  EXPECT_EQ(seen, (std::vector<GrRecord>{{DDI_CMD_RENDER_TARGET, {id, 0}},
                                         {DDI_CMD_RENDER_TARGET, {DDI_INVALID_ID, 1}},
                                         {DDI_CMD_RELEASE_ID, {DDI_ID_TEXTURE, id}}}));
}

TEST_F(GrTexture2d, CursorCopyAndPreloadRecords) {
  HGrDevice device = CreateValidated();
  void** bits = MakeArgb({32, 32}, 1);
  HGrTexture cursor = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {32, 32}, 1, GR_TEXTURE_CURSOR);
  MemFree(bits);
  HGrTexture target = GrTextureCreateRenderTarget({32, 32}, false);
  // The negative coordinate checks that the hot spot is signed; it is recorded as the word
  // 0xFFFFFFFF.
  const int32_t hot[2] = {3, -1};
  GrDeviceSetCursor(device, cursor, hot);
  EXPECT_TRUE(GrDeviceCopyToTexture(device, target));
  const HGrTexture both[2] = {cursor, target};
  GrDevicePreloadTextures(device, 2, both);
  GrDeviceSetCursor(device, nullptr, nullptr);
  ASSERT_TRUE(GrDeviceFlush(device));
  const uint32_t c = IdOf(cursor), t = IdOf(target);
  std::vector<GrRecord> seen;
  bool preloaded = false;
  for (const GrRecord& r : m_rec.Records()) {
    if (r.type == DDI_CMD_SET_CURSOR || r.type == DDI_CMD_COPY_TO_TEXTURE) seen.push_back(r);
    // The use set (count, then its words) names both ids.
    if (r.type == DDI_CMD_TEXTURE_USE) {
      // Word 0 is the count and id n is bit n % 32 of word 1 + n / 32, so id 37 is bit 5 of word
      // 2. An id beyond the recorded words counts as unused.
      auto bit = [&](uint32_t id) {
        return 1 + id / 32 < r.words.size() && (r.words[1 + id / 32] >> (id % 32) & 1);
      };
      // Both ids must be in the same record; two records naming one each would not count as the
      // preload.
      preloaded |= bit(c) && bit(t);
    }
  }
  EXPECT_TRUE(preloaded);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (GrRecord{DDI_CMD_SET_CURSOR, {c, 3, 0xFFFFFFFFu}}));
  EXPECT_EQ(seen[1], (GrRecord{DDI_CMD_COPY_TO_TEXTURE, {t}}));
  EXPECT_EQ(seen[2], (GrRecord{DDI_CMD_SET_CURSOR, {DDI_INVALID_ID, 0, 0}}));
  HandleClose(cursor);
  HandleClose(target);
}

TEST(GrTexture2dDeathTest, BadCreationArgumentsAreFatal) {
  // The threadsafe style runs the test program again for each death statement instead of
  // continuing from a bare fork, which matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {2, 8}, 1, nullptr);
        GrTextureCreate(image, GR_FORMAT_ARGB8888, {2, 8}, 1, 0);
      },
      testing::ExitedWithCode(1), "");
  // The image itself is valid, so the paletted format argument is the only thing that can end the
  // process.
  EXPECT_EXIT(
      {
        void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
        GrTextureCreate(image, GR_FORMAT_P8, {4, 4}, 1, 0);
      },
      testing::ExitedWithCode(1), "");
  // A blank texture accepts a level count of 0, as used earlier, but not 2 for a 4 x 4 texture.
  EXPECT_EXIT(GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 2, 0),
              testing::ExitedWithCode(1), "");
}

}  // namespace
