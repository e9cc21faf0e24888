// The modification queue: what runs at once and what waits, the per-frame
// budget, the order of changes across textures, the blit's clamping and its
// refusals, level removal, unpacking, sampling, and the copy-on-write copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexfilecache.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

bool NeverReady(HFile) { return false; }

CIGrTexture2dData* DataOf(HGrTexture texture) {
  return static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
}

// A texture from bits whose every level-0 pixel is `pixel`.
HGrTexture Solid(ImgDims dims, uint32_t pixel, uint32_t flags, unsigned levels = 1) {
  void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
  for (unsigned l = 0; l < levels; ++l) {
    const ImgDims d = ImgCalcLevelDims(dims, l);
    auto* p = static_cast<uint32_t*>(image[l]);
    for (uint32_t i = 0; i < d.x * d.y; ++i) p[i] = pixel + (l << 24);
  }
  HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, dims, levels, flags);
  MemFree(image);
  return texture;
}

uint32_t Pixel(HGrTexture texture, uint32_t x, uint32_t y, unsigned level = 0) {
  CIGrTexture2dData* data = DataOf(texture);
  const ImgDims d = ImgCalcLevelDims(data->m_dims, level);
  return static_cast<const uint32_t*>(data->m_bits[level])[y * d.x + x];
}

constexpr uint32_t MOD = GR_TEXTURE_ENABLE_MODIFICATION;

class GrTextureMod : public testing::Test {
 protected:
  void SetUp() override {
    GrImageSetCodecs(&GrTestCodecs());
    GrTextureSetModificationLimit(true);
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    Frame();
  }
  void TearDown() override {
    GrTextureFileSetReadyProbe(nullptr);
    GrTextureSetModificationLimit(true);
    Frame();  // releases the sources of applied changes
    GrImageSetCodecs(nullptr);
    EXPECT_EQ(GrTextureModPendingCount(), 0u);
  }
  static void Frame() {
    GrTextureFrameBegin();
    GrTextureFrameUpkeep();
  }
  // A texture from a file the test decides is read or not (NeverReady).
  HGrTexture Loading(const std::string& name, uint32_t pixel, uint32_t flags) {
    GrTextureFileSetReadyProbe(NeverReady);
    TestWriteFile(m_dir + "/" + name, GrTestImageFile(8, 8, pixel));
    HGrTexture texture = GrTextureCreateFromFile(TestWidePath(m_dir + "/" + name).c_str(), flags);
    EXPECT_FALSE(DataOf(texture)->m_ready);
    return texture;
  }
  // Lets the open files count as read once the engine has them, and steps
  // frames (bounded) until the texture is ready.
  static void FinishLoading(HGrTexture texture) {
    CGrTextureFileEntry* entry = DataOf(texture)->m_file;
    ASSERT_TRUE(entry && entry->m_file);
    HFile file = entry->m_file;
    ASSERT_TRUE(TestWaitUntil([file] { return FileIsReady(file); }));
    GrTextureFileSetReadyProbe(nullptr);
    for (int frame = 0; frame < 20 && !DataOf(texture)->m_ready; ++frame) Frame();
    ASSERT_TRUE(DataOf(texture)->m_ready);
  }
  std::string m_dir;
};

TEST_F(GrTextureMod, SeventyColourChangesRunSixtyNowAndTenInTheNextFrame) {
  HGrTexture limited = Solid({8, 8}, 0xFFC04040u, MOD);
  for (int i = 0; i < 70; ++i) GrTextureAdjustColor(limited, 0, 1, 0.05f, 0.99f, 1);
  EXPECT_EQ(GrTextureModGetUnits(), 60u);
  EXPECT_EQ(GrTextureModPendingCount(), 1u);
  EXPECT_FALSE(DataOf(limited)->IsReady());
  const uint32_t afterSixty = Pixel(limited, 3, 3);
  GrTextureFrameBegin();
  GrTextureFrameUpkeep();
  EXPECT_EQ(GrTextureModGetUnits(), 10u);
  EXPECT_EQ(GrTextureModPendingCount(), 0u);
  EXPECT_TRUE(DataOf(limited)->IsReady());
  EXPECT_NE(Pixel(limited, 3, 3), afterSixty);

  // Without the limit all seventy run at once, to the same colour.
  GrTextureSetModificationLimit(false);
  Frame();
  HGrTexture unlimited = Solid({8, 8}, 0xFFC04040u, MOD);
  for (int i = 0; i < 70; ++i) GrTextureAdjustColor(unlimited, 0, 1, 0.05f, 0.99f, 1);
  EXPECT_EQ(GrTextureModGetUnits(), 70u);
  EXPECT_EQ(GrTextureModPendingCount(), 0u);
  EXPECT_EQ(Pixel(unlimited, 3, 3), Pixel(limited, 3, 3));
  HandleClose(limited);
  HandleClose(unlimited);
}

// Only blending blits cost: one unit, ten from a source larger than 64.
TEST_F(GrTextureMod, BlitCosts) {
  HGrTexture small = Solid({8, 8}, 0x80FFFFFFu, 0);
  HGrTexture large = Solid({128, 64}, 0x80FFFFFFu, 0);
  HGrTexture target = Solid({8, 8}, 0xFF000000u, MOD);
  const struct {
    HGrTexture source;
    uint32_t flags;
    unsigned units;
  } cases[] = {{small, 0, 0}, {small, GR_BLT_BLEND, 1}, {large, 0, 0}, {large, GR_BLT_BLEND, 10}};
  for (const auto& c : cases) {
    GrTextureFrameBegin();
    GrTextureBltWhole(target, {0, 0}, c.source, c.flags);
    EXPECT_EQ(GrTextureModGetUnits(), c.units) << c.flags;
  }
  HandleClose(small);
  HandleClose(large);
  HandleClose(target);
}

TEST_F(GrTextureMod, ABlitFromALoadingSourceRunsOnceTheSourceIsRead) {
  HGrTexture source = Loading("s.tst", 0xFF00FF00u, 0);
  HGrTexture target = Solid({8, 8}, 0xFF0000FFu, MOD);
  GrTextureBltWhole(target, {0, 0}, source, 0);
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(GrTextureModPendingCount(), 2u);
  EXPECT_FALSE(DataOf(target)->IsReady());
  Frame();
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF0000FFu);
  FinishLoading(source);
  EXPECT_EQ(Pixel(target, 7, 7), 0xFF00FF00u);
  EXPECT_EQ(GrTextureModPendingCount(), 0u);
  HandleClose(source);
  HandleClose(target);
}

TEST_F(GrTextureMod, TwoBlitsKeepTheirOrderWhenTheSecondSourceIsReadyFirst) {
  HGrTexture first = Loading("a.tst", 0xFF111111u, 0);
  HGrTexture second = Solid({8, 8}, 0xFF222222u, 0);
  HGrTexture target = Solid({8, 8}, 0xFF000000u, MOD);
  GrTextureBltWhole(target, {0, 0}, first, 0);
  GrTextureBltWhole(target, {0, 0}, second, 0);
  Frame();
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF000000u);
  FinishLoading(first);
  Frame();
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF222222u);
  HandleClose(first);
  HandleClose(second);
  HandleClose(target);
}

TEST_F(GrTextureMod, AWaitFinishesTheOtherTexturesLoadAndKeepsTheOrder) {
  HGrTexture first = Loading("a.tst", 0xFF111111u, 0);
  HGrTexture second = Solid({8, 8}, 0xFF222222u, 0);
  HGrTexture target = Solid({8, 8}, 0xFF000000u, MOD);
  GrTextureBltWhole(target, {0, 0}, first, 0);
  GrTextureBltWhole(target, {4, 4}, second, 0);
  EXPECT_EQ(GrTextureSampleAlpha(target, {0, 0}, 0), 0xFFu);
  EXPECT_TRUE(DataOf(first)->m_ready);
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF111111u);
  EXPECT_EQ(Pixel(target, 4, 4), 0xFF222222u);
  HandleClose(first);
  HandleClose(second);
  HandleClose(target);
}

// A queued blit holds its source: the caller may close the source's handle
// once the blit is asked, and the blit still runs when the source is read.
TEST_F(GrTextureMod, AQueuedBlitKeepsItsSourceUntilItRuns) {
  const uint32_t live = GrTexture2dGetLiveCount();
  HGrTexture source = Loading("s.tst", 0xFF00FF00u, 0);
  CIGrTexture2dData* sourceData = DataOf(source);
  HGrTexture target = Solid({8, 8}, 0xFF0000FFu, MOD);
  GrTextureBltWhole(target, {0, 0}, source, 0);
  HGrTexture keep = GrTextureCreateReference(source);
  HandleClose(source);
  CGrTextureFileEntry* entry = sourceData->m_file;
  HFile file = entry->m_file;
  ASSERT_TRUE(TestWaitUntil([file] { return FileIsReady(file); }));
  HandleClose(keep);  // the blit's hold is now the only one
  GrTextureFileSetReadyProbe(nullptr);
  for (int frame = 0; frame < 20 && Pixel(target, 0, 0) != 0xFF00FF00u; ++frame) Frame();
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF00FF00u);
  Frame();
  EXPECT_EQ(GrTexture2dGetLiveCount(), live + 1);
  HandleClose(target);
  EXPECT_EQ(GrTexture2dGetLiveCount(), live);
}

TEST_F(GrTextureMod, BlitsClampAndRefuseWhatLiesOutside) {
  HGrTexture source = Solid({8, 8}, 0x100000AAu, 0, 4);
  HGrTexture target = Solid({8, 8}, 0xFF000011u, MOD);
  {
    TestLogCapture log;
    GrTextureBlt(target, {0, 0}, source, {20, 20, 30, 30}, 0, 0);
    EXPECT_TRUE(log.Contains(u"ProcessBlt(): Rectangle entirely outside bounds"));
    EXPECT_EQ(Pixel(target, 0, 0), 0xFF000011u);
  }
  // The far corner is clamped into the source and into the room left in the
  // target: a 4 x 4 corner lands at (6, 6) as 2 x 2.
  GrTextureBlt(target, {6, 6}, source, {4, 4, 100, 100}, 0, 0);
  EXPECT_EQ(Pixel(target, 5, 5), 0xFF000011u);
  EXPECT_EQ(Pixel(target, 7, 7), 0x100000AAu);
  // Level 1 of the source (0x110000AA) into a corner.
  GrTextureBlt(target, {0, 0}, source, {0, 0, ~0u, ~0u}, 1, 0);
  EXPECT_EQ(Pixel(target, 3, 3), 0x110000AAu);
  EXPECT_EQ(Pixel(target, 4, 4), 0xFF000011u);
  HandleClose(source);
  HandleClose(target);
}

// A source level past the chain is dropped before anything is touched: a
// blank target keeps no pixels.
TEST_F(GrTextureMod, ABlitNoBlitterJoinsIsDropped) {
  // Keeping the destination colour of an ARGB 8888 image: no blitter does it.
  HGrTexture source = Solid({8, 8}, 0x100000AAu, 0);
  HGrTexture target = Solid({8, 8}, 0xFF000011u, MOD);
  TestLogCapture log;
  GrTextureBltWhole(target, {0, 0}, source, GR_BLT_PRESERVE_DEST_RGB);
  EXPECT_TRUE(log.Contains(u"ProcessBlt(): No blit from format"));
  EXPECT_EQ(Pixel(target, 0, 0), 0xFF000011u);
  EXPECT_FALSE(ImgBltIsSupported(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB));
  EXPECT_TRUE(ImgBltIsSupported(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB));
  EXPECT_TRUE(ImgBltIsSupported(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0));
  HandleClose(target);
  HandleClose(source);
}

TEST_F(GrTextureMod, ASourceLevelPastTheChainIsDropped) {
  HGrTexture source = Solid({8, 8}, 0xFF0000AAu, 0x20);
  HGrTexture target = GrTextureCreateBlank(GR_FORMAT_ARGB8888, {8, 8}, 0, 0);
  TestLogCapture log;
  GrTextureBlt(target, {0, 0}, source, {0, 0, ~0u, ~0u}, 3, 0);
  EXPECT_TRUE(log.Contains(u"ProcessBlt(): Level offset beyond available level data"));
  EXPECT_FALSE(DataOf(target)->m_bits);
  // A part of the source into the blank target: the rest is zeroed.
  GrTextureBlt(target, {4, 4}, source, {0, 0, 4, 4}, 0, 0);
  ASSERT_TRUE(DataOf(target)->m_bits);
  EXPECT_EQ(Pixel(target, 0, 0), 0u);
  EXPECT_EQ(Pixel(target, 4, 4), 0xFF0000AAu);
  HandleClose(source);
  HandleClose(target);
}

TEST_F(GrTextureMod, RemovingLevelsAndUnpacking) {
  HGrTexture texture = Solid({8, 8}, 0x40000000u, MOD, 4);
  GrTextureRemoveLevel(texture, true);
  EXPECT_EQ(DataOf(texture)->m_dims, (ImgDims{4, 4}));
  EXPECT_EQ(DataOf(texture)->m_levels, 3u);
  EXPECT_EQ(Pixel(texture, 0, 0), 0x41000000u);  // the old level 1
  // Kind 1 stretches the lower half of the alpha range.
  GrTextureUnpack(texture, 1);
  EXPECT_EQ(Pixel(texture, 0, 0) >> 24, 0x82u);
  HandleClose(texture);

  void* block[1];
  uint8_t dxt[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  block[0] = dxt;
  HGrTexture dxt1 = GrTextureCreate(block, GR_FORMAT_DXT1, {4, 4}, 1, MOD);
  TestLogCapture log;
  GrTextureRemoveLevel(dxt1, true);
  EXPECT_TRUE(log.Contains(u"ProcessRemoveLevel(): Attempted to remove last level"));
  EXPECT_EQ(DataOf(dxt1)->m_dims, (ImgDims{4, 4}));
  HandleClose(dxt1);
}

TEST_F(GrTextureMod, SamplingPastTheChainReadsTheLastLevel) {
  HGrTexture texture = Solid({8, 8}, 0x10000000u, 0, 4);
  EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 0), 0x10u);
  EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 2), 0x12u);
  EXPECT_EQ(GrTextureSampleAlpha(texture, {2.0f, -1.0f}, 9), 0x13u);
  HandleClose(texture);
}

// A blit from an archive file that never arrives: the wait on the target
// ends, the blit stays queued, and sampling reads the target as it is.
TEST_F(GrTextureMod, AWaitOnABlitFromAMissingArchiveFileReturns) {
  unsigned error = 99;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x777, name);
  HGrTexture source = GrTextureCreateFromFile(name, 0);
  HGrTexture target = Solid({8, 8}, 0x80000000u, MOD);
  GrTextureBltWhole(target, {0, 0}, source, 0);
  EXPECT_EQ(GrTextureSampleAlpha(target, {0, 0}, 0), 0x80u);
  EXPECT_FALSE(DataOf(target)->IsReady());
  HandleClose(target);
  HandleClose(source);
  HandleClose(archive);
}

// Changing one of two handles on shared changeable data gives it a private
// copy; while the shared data still load, the copy waits as a queued change
// and the change behind it too.
TEST_F(GrTextureMod, ACopyOnWriteOfLoadingDataIsQueued) {
  HGrTexture a = Loading("c.tst", 0xFF303030u, MOD);
  HGrTexture b = GrTextureCreateFromFile(TestWidePath(m_dir + "/c.tst").c_str(), MOD);
  ASSERT_EQ(DataOf(a), DataOf(b));
  const uint32_t copies = GrTextureGetCopyCount();
  HGrTexture red = Solid({8, 8}, 0xFFFF0000u, 0);
  GrTextureBlt(a, {0, 0}, red, {0, 0, 4, 4}, 0, 0);
  EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
  EXPECT_NE(DataOf(a), DataOf(b));
  EXPECT_NE(GrTextureRefGetId(GrTextureRefFromHandle(a)),
            GrTextureRefGetId(GrTextureRefFromHandle(b)));
  EXPECT_FALSE(DataOf(a)->m_ready);
  FinishLoading(b);
  Frame();
  EXPECT_TRUE(DataOf(a)->IsReady());
  EXPECT_EQ(Pixel(a, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(a, 7, 7), 0xFF303030u);
  EXPECT_EQ(Pixel(b, 0, 0), 0xFF303030u);
  // The one owner of b changes it in place: b leaves the file cache, so the
  // file is read again for a new texture.
  GrTextureAdjustColor(b, 0, 1, 0, 1, 1);
  EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
  HGrTexture c = GrTextureCreateFromFile(TestWidePath(m_dir + "/c.tst").c_str(), MOD);
  EXPECT_NE(DataOf(c), DataOf(b));
  HandleClose(a);
  HandleClose(b);
  HandleClose(c);
  HandleClose(red);
}

// Changes of a read-only texture, of a render target, and a blit of a
// texture into itself are the caller's faults.
TEST(GrTextureModDeathTest, BadChangesAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        HGrTexture texture = Solid({4, 4}, 0, 0);
        GrTextureAdjustColor(texture, 0, 1, 0, 1, 1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        HGrTexture target = GrTextureCreateRenderTarget({8, 8}, true);
        HGrTexture source = Solid({4, 4}, 0, 0);
        GrTextureBltWhole(target, {0, 0}, source, 0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        HGrTexture texture = Solid({4, 4}, 0, MOD);
        GrTextureBltWhole(texture, {0, 0}, texture, 0);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
