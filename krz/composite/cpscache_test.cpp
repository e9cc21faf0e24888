/*
 * Drives the texture cache with small image files written into a test archive, and judges the
 * results by side, level count and the texture behind each handle. The cases share one file id,
 * whose half-size copy is the next id; writing the full file in the middle of a case plays the
 * part of a finished download. The fixture provides an image codec and an interactive prop context
 * for each case. The cases close the handles they receive, while clearing the cache releases the
 * cache's own references.
 */
#include "krz/composite/cpscache.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "krz/composite/cpstest_fixture.h"
#include "testing/logcapture.h"

namespace {

class CpsCacheTest : public CpsArchiveTest {
 protected:
  void SetUp() override {
    CpsArchiveTest::SetUp();
    GrImageSetCodecs(&GrTestCodecs());
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
  }
  // Undoes SetUp in reverse, but empties the cache first, so its textures are closed while the
  // context and the codecs are still in place and no entry reaches the next case.
  void TearDown() override {
    CompositeCacheClear();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    GrImageSetCodecs(nullptr);
    CpsArchiveTest::TearDown();
  }
  // A height of 0 makes the image square.
  static void WriteImage(uint32_t id, uint32_t side, uint32_t pixel, uint32_t height = 0) {
    const std::string bytes = GrTestImageFile(side, height ? height : side, pixel);
    CpsTestWriteFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), id);
  }
  // Side and level count of a texture, its pixels read.
  static std::pair<uint32_t, uint32_t> Info(HGrTexture texture) {
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    uint32_t dims[2] = {}, levels = 0, flags = 0;
    IGrTextureGetInfo(GrTextureRefGetId(GrTextureRefFromHandle(texture)), dims, &levels, &flags);
    return {dims[0], levels};
  }
  PropContext* m_context = nullptr;
};

// The half-size copy is therefore 0x501, and the log names the full file in decimal as 1280.
constexpr uint32_t F = 0x500;

TEST_F(CpsCacheTest, TheTwoResolutionsAreTwoEntries) {
  WriteImage(F, 16, 0xFF112233);
  WriteImage(F + 1, 8, 0xFF112233);
  // 9 is a value the cache does not write, so the check below proves that pending was set.
  uint32_t pending = 9;
  HGrTexture full = CompositeCacheGetTexture(F, 0, &pending);
  EXPECT_EQ(pending, 0u);
  HGrTexture half = CompositeCacheGetTexture(F, COMPOSITE_CACHE_HALF, &pending);
  EXPECT_EQ(CompositeCacheCountForTest(), 2u);
  EXPECT_EQ(Info(full).first, 16u);
  EXPECT_EQ(Info(half).first, 8u);  // the half-size file
  HGrTexture again = CompositeCacheGetTexture(F, 0, nullptr);
  // Each call hands out a new handle, so the textures behind the handles are compared.
  EXPECT_EQ(GrTextureRefFromHandle(again), GrTextureRefFromHandle(full));
  EXPECT_EQ(CompositeCacheCountForTest(), 2u);
  HGrTexture dropped = CompositeCacheGetTexture(F, COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_SUBSTITUTE, nullptr);
  EXPECT_EQ(Info(dropped).first, 8u);  // the full file without its top level
  for (HGrTexture t : {full, half, again, dropped}) HandleClose(t);
}

TEST_F(CpsCacheTest, ASubstituteStandsInUntilTheFullFileArrives) {
  WriteImage(F + 1, 8, 0xFF445566);
  uint32_t pending = 0;
  HGrTexture substitute = CompositeCacheGetTexture(F, COMPOSITE_CACHE_SUBSTITUTE, &pending);
  EXPECT_EQ(pending, 1u);
  // The side 8 doubles to 16, and one new top level joins the file's four.
  EXPECT_EQ(Info(substitute), (std::pair<uint32_t, uint32_t>{16, 5}));
  // Flags 0 while F is still missing: the substitute.
  HGrTexture same = CompositeCacheGetTexture(F, 0, &pending);
  EXPECT_EQ(pending, 1u);
  EXPECT_EQ(GrTextureRefFromHandle(same), GrTextureRefFromHandle(substitute));
  HandleClose(same);
  // The half resolution is another entry: the pending one stays.
  HGrTexture half = CompositeCacheGetTexture(F, COMPOSITE_CACHE_HALF, &pending);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(CompositeCacheCountForTest(), 2u);
  HandleClose(half);
  // F arrives: the same request gives the full texture and frees the substitute.
  WriteImage(F, 32, 0xFF445566);
  // The full file is 32 wide, not 16, so that its side cannot be mistaken for that of the doubled
  // copy.
  HGrTexture full = CompositeCacheGetTexture(F, COMPOSITE_CACHE_SUBSTITUTE, &pending);
  EXPECT_EQ(pending, 0u);
  EXPECT_NE(GrTextureRefFromHandle(full), GrTextureRefFromHandle(substitute));
  EXPECT_EQ(Info(full).first, 32u);
  // Still two: the rebuilt entry took the substitute's key, and the half-size entry was left
  // alone.
  EXPECT_EQ(CompositeCacheCountForTest(), 2u);
  HandleClose(full);
  // Held until here so that the comparison above was made against a texture still alive after the
  // cache had dropped it.
  HandleClose(substitute);
}

TEST_F(CpsCacheTest, AMissingFileIsLoggedAndAHalfFileTooLargeToDoubleLoadsFromTheFile) {
  TestLogCapture log;
  uint32_t pending = 9;
  // Neither size exists, so building the substitute fails and the request falls back to loading
  // the full file, which logs it as missing.
  HGrTexture missing = CompositeCacheGetTexture(F, COMPOSITE_CACHE_SUBSTITUTE, &pending);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(log.Severity(u"Composite texture file 1280 missing."), 2);
  HandleClose(missing);
  // Without this the cached placeholder would answer the next request and the new half file would
  // not be tried.
  CompositeCacheClear();
  // Half files whose double passes the image library's largest side, or
  // makes a texture below the smallest: loaded from the (missing) file.
  const std::pair<uint32_t, uint32_t> sides[] = {{16384, 4}, {1, 1}};
  for (auto [width, height] : sides) {
    SCOPED_TRACE(width);
    // The first pair doubles to 32768 x 8 and the second to 2 x 2.
    WriteImage(F + 1, width, 0xFF000000, height);
    HGrTexture texture = CompositeCacheGetTexture(F, COMPOSITE_CACHE_SUBSTITUTE, &pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(Info(texture).first, 4u);  // the placeholder of a missing file
    HandleClose(texture);
    CompositeCacheClear();
  }
}

TEST_F(CpsCacheTest, ClearEmptiesBothTables) {
  WriteImage(F, 8, 0xFF000000);
  HGrTexture texture = CompositeCacheGetTexture(F, 0, nullptr);
  CompositeCacheAddMonsterSkin(7, texture);
  HGrTexture skin = CompositeCacheFindMonsterSkin(7);
  EXPECT_EQ(GrTextureRefFromHandle(skin), GrTextureRefFromHandle(texture));
  EXPECT_EQ(CompositeCacheFindMonsterSkin(8), nullptr);
  HandleClose(skin);
  HandleClose(texture);
  CompositeCacheClear();
  EXPECT_EQ(CompositeCacheCountForTest(), 0u);
  // The count covers only the texture table, so the skin table is checked by a lookup.
  EXPECT_EQ(CompositeCacheFindMonsterSkin(7), nullptr);
}

}  // namespace
