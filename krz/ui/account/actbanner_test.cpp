// The account pages' banner class over the product controls' test archive:
// where it paints, which art it takes and that its recolouring stays on its own
// copy of the art.
#include "krz/ui/account/actbanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfile.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kArtColor = 0xFFC04020;     // saturated, so a hue turn shows
constexpr uint32_t kAltArtColor = 0xFF2040C0;

void WriteArt(uint32_t fileId, uint32_t argb) {
  std::vector<uint32_t> pixels(64 * 64, argb);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, {64, 64}, 1, &bytes), 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

// Loads every file texture and applies every queued change.
void SettleTextures() {
  TestWaitUntil([] {
    GrTextureFrameBegin();
    GrTextureFileFrameStep();
    GrTextureFrameUpkeep();
    return GrTextureFilePendingCount() == 0;
  });
  GrTextureFrameBegin();
  GrTextureFrameUpkeep();
}

uint32_t FirstTexel(HGrModel model) {
  SettleTextures();
  std::vector<uint32_t> ids = FrModelTextureIds(model);
  EXPECT_EQ(ids.size(), 1u);
  return ids.empty() ? 0 : FrReadTexture(ids[0], {64, 64}).at(0);
}

// The art's colour after the recolouring a parameter asks for, made the same
// way on a texture of its own.
uint32_t Recoloured(uint32_t fileId, const ActBannerColor& color) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  HGrTexture texture =
      GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS | GR_TEXTURE_ENABLE_MODIFICATION);
  GrTextureAdjustColor(texture, 0, 1, color.hue, color.saturation, 1);
  SettleTextures();
  const uint32_t texel = FrReadTexture(FrTextureId(texture), {64, 64}).at(0);
  HandleClose(texture);
  return texel;
}

class ActBanner : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    if (HasFatalFailure()) return;
    WriteArt(ACT_BANNER_ART_FILE, kArtColor);
    WriteArt(ACT_BANNER_ART_FILE_ALT, kAltArtColor);
  }
  // A 600 x 500 page with the banner class of the parameter, painted.
  FrameId Page(uint32_t parameter) {
    FrameId page = Ctl("page", CtlParentProc, 0, 0, 10, 20, 600, 500);
    FrameAddClass(page, ActBannerArtProc, parameter);
    Repaint(page);
    return page;
  }
};

TEST(ActBannerTable, ColourAndArtByParameter) {
  struct Case {
    uint32_t parameter;
    float hue, saturation;
    uint32_t art;
  } cases[] = {
      {4, -3, 1, ACT_BANNER_ART_FILE},        {5, -3, 1, ACT_BANNER_ART_FILE_ALT},
      {8, -1.6f, 0.46f, ACT_BANNER_ART_FILE}, {9, -2.5f, 1, ACT_BANNER_ART_FILE_ALT},
      {0, 0, 1, ACT_BANNER_ART_FILE},         {3, 0, 1, ACT_BANNER_ART_FILE_ALT},
  };
  for (const Case& c : cases) {
    const ActBannerColor color = ActBannerGetColor(c.parameter);
    EXPECT_EQ(color.hue, c.hue) << c.parameter;
    EXPECT_EQ(color.saturation, c.saturation) << c.parameter;
    EXPECT_EQ(ActBannerGetArtFile(c.parameter), c.art) << c.parameter;
  }
}

TEST_F(ActBanner, PaintsTheTopOfThePageOnLayerOne) {
  FrameId page = Page(4);
  ASSERT_EQ(LayerCount(page, ACT_BANNER_LAYER), 1u);
  // 380 high from the top, 8 short of the right edge.
  EXPECT_EQ(Bounds(LayerModel(page, ACT_BANNER_LAYER, 0)), (FrameRect{0, 120, 592, 500}));
  // The whole art, once.
  const std::vector<FrVertex> v = FrModelVertices(LayerModel(page, ACT_BANNER_LAYER, 0));
  float u0 = 1, u1 = 0, v0 = 1, v1 = 0;
  for (const FrVertex& x : v) {
    u0 = std::min(u0, x.u), u1 = std::max(u1, x.u), v0 = std::min(v0, x.v), v1 = std::max(v1, x.v);
  }
  EXPECT_EQ((FrameRect{u0, v0, u1, v1}), (FrameRect{0, 0, 1, 1}));
  FrameDestroy(page);
}

TEST_F(ActBanner, RecoloursItsOwnCopyOfTheArtByParameter) {
  for (uint32_t parameter : {4u, 5u, 8u, 9u}) {
    SCOPED_TRACE(parameter);
    const uint32_t art = ActBannerGetArtFile(parameter);
    const uint32_t original = art == ACT_BANNER_ART_FILE ? kArtColor : kAltArtColor;
    const uint32_t want = Recoloured(art, ActBannerGetColor(parameter));
    EXPECT_FALSE(NearColor(want, original, 8)) << std::hex << want;
    FrameId page = Page(parameter);
    ASSERT_EQ(LayerCount(page, ACT_BANNER_LAYER), 1u);
    EXPECT_TRUE(NearColor(FirstTexel(LayerModel(page, ACT_BANNER_LAYER, 0)), want))
        << std::hex << FirstTexel(LayerModel(page, ACT_BANNER_LAYER, 0)) << " " << want;
    // The shared art other frames draw keeps its colours.
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(art, path);
    HGrModel model = FrModelCreateArt({0, 0, 64, 64}, path, {64, 64}, {0, 0}, {64, 64}, 7, 0x12);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(NearColor(FirstTexel(model), original)) << std::hex << FirstTexel(model);
    HandleClose(model);
    FrameDestroy(page);
  }
}

TEST_F(ActBanner, RepaintKeepsOneCopyAndDestroyReleasesIt) {
  FrameId page = Page(8);
  const std::vector<uint32_t> first = FrModelTextureIds(LayerModel(page, ACT_BANNER_LAYER, 0));
  Repaint(page);
  ASSERT_EQ(LayerCount(page, ACT_BANNER_LAYER), 1u);
  EXPECT_EQ(FrModelTextureIds(LayerModel(page, ACT_BANNER_LAYER, 0)), first);
  FrameDestroy(page);
  Step();  // leak checks catch a copy or material kept past the page
}

}  // namespace
