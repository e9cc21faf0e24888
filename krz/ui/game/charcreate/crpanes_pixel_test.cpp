// The sex and body scale panes drawn for real over the Direct3D 9 back end
// and compared with their goldens: the sex pane's two cards, each the live
// preview of the composite test player (a column of parts striped orange and
// cream, with the look point the preview camera aims at) in front of the
// plain backdrop; and the body scale slider standing beside a creation model
// whose heights a test pregame frame answers, with its label, marker and the
// pane's edge strip. The art is patterned test art of the real sizes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/charcreate/crbodyscale.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/charcreate/crsex.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uipregame.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// The test player's files and its two part textures.
constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kOrange = 0x7230, kCream = 0x7231;
// The carousel's selected-card border and glow.
constexpr uint32_t kArtCardBorder = 164397, kArtCardGlow = 164307;
constexpr uint32_t kTextBodyScale = 418;

void PrepareFile(uint32_t file, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HGrTexture texture = GrTextureCreateFromFile(path, flags);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  HandleClose(texture);
}

void WaitForTextures() {
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
}

// The creation model's heights the body scale pane asks the pregame for.
uintptr_t Pregame(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == UI_PREGAME_MSG_CREATION_EXTENT) {
    auto* extent = static_cast<float*>(reply);
    extent[0] = -0.55f;
    extent[1] = 0.45f;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class CrPanesPixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefInitialize();
    UiPixelInstallStrings(TestMakeDir("crpanes_pixel_strings"), {{CR_SEX_TEXT_CARD[0], u"Sex Zero"},
                                               {CR_SEX_TEXT_CARD[1], u"Sex One"},
                                               {kTextBodyScale, u"Body Scale"}});
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    m_root = 0;
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    CompositeDataFree();
    UiArtRelease();
    // The model module's caches go with the test (closed models wait in the
    // unused list with their textures), before the device closes.
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    UiPixelFixture::TearDown();
  }
  void WriteArt() override {
    Write(kArtCardBorder, UiPixelDds({64, 16}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFFFFD060u : 0xFF806020u;
          }));
    Write(kArtCardGlow, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF60A0FFu; }));
    Write(kOrange, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFE07020u; }));
    Write(kCream, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFF0E0C0u; }));
    const uint32_t partTextures[2] = {kOrange, kCream};
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kOrange;
    // The look point half way up the column (up is -z).
    std::array<uint8_t, 24> look = MdlTestActionPoint(CR_SEX_POINT_LOOK);
    const float offset[3] = {0, 0, -20};
    std::memcpy(look.data() + 4, offset, sizeof(offset));
    body.actionPoints = {look};
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, partTextures)) {
      HFile file = FileOpenArchiveId(nullptr, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(file, nullptr);
      FileWrite(file, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(file);
    }
    // The body scale track: a blue body shading along its length, a light
    // end in its last 87 columns; the marker a gold frame; the edge a dark
    // green strip with a light inner line.
    Write(CR_BODY_SCALE_ART_TRACK, UiPixelDds({512, 64}, [](uint32_t x, uint32_t y) {
            if (x >= 425) return 0xFFF0E0A0u;
            return 0xFF000000u | (y / 2) << 16 | (x / 4) << 8 | 0xC0u;
          }));
    Write(CR_BODY_SCALE_ART_MARKER, UiPixelFrameArt({32, 32}, 3, 0xFFE0C070u, 0x80604820u));
    Write(CR_BODY_SCALE_ART_EDGE, UiPixelDds({16, 64}, [](uint32_t x, uint32_t) {
            return x == 3 ? 0xFFC0F0C0u : 0xFF205030u;
          }));
  }
};

TEST_F(CrPanesPixel, TheSexPaneWithBothPreviews) {
  if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x80000)) GTEST_SKIP() << "no render targets";
  const std::vector<uint8_t> data = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
  ASSERT_TRUE(CompositeDataParse(data.data(), unsigned(data.size())));
  ModelSetTexturesForcedReady(1);
  CrContext context;
  context.Init(0, 21);
  context.SetPvp(false);
  ASSERT_NE(context.GetWordOfSex(0), 0u);
  ASSERT_NE(context.GetWordOfSex(1), 0u);
  const FrameId pane = FrameCreate(m_root, 0, 8, CrSexFrameProc, uintptr_t(&context), u"Sex");
  ASSERT_TRUE(pane);
  FrameSetRect(pane, {0, 0}, {float(kWidth), float(kHeight)});
  FrRectLayoutPass();
  ASSERT_NE(CrSexTargetMaterial(0), nullptr);
  PrepareFile(kArtCardBorder, 32);
  PrepareFile(kArtCardGlow, 0);
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  // The fixed carousel time and model animation: 40 frames of 0.1 s, each
  // composing the models and rendering the previews.
  for (int f = 0; f < 40; ++f) {
    CompositeUpdate();
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    WaitForTextures();
  }
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_sex", rgba, kWidth, kHeight),
            "");
  FrameDestroy(pane);
}

TEST_F(CrPanesPixel, TheBodyScaleSliderBesideTheModel) {
  const FrameId pregame = FrameCreate(m_root, 0, 1, Pregame, 0, u"Pregame");
  CrContext context;
  context.Init(pregame, 21);
  context.SetPvp(false);
  context.SetProperty(CR_PROP_BODY_SCALE, 3);
  const FrameId pane = FrameCreate(m_root, 0, 1, CrBodyScaleFrameProc, uintptr_t(&context), u"BodyScale");
  ASSERT_TRUE(pane);
  FrameSetRect(pane, {64, 0}, {400, float(kHeight)});
  FrRectLayoutPass();
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  // Six frames of 0.25 s: the slider placed beside the model and faded in.
  for (int f = 0; f < 6; ++f) {
    FrameMsgLayoutDone done{0.25f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    FrContentUpdate(0.25f);
    FrRectLayoutPass();
  }
  for (uint32_t file : {CR_BODY_SCALE_ART_TRACK, CR_BODY_SCALE_ART_EDGE}) PrepareFile(file, 64);
  WaitForTextures();
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_bodyscale", rgba, kWidth,
                        kHeight),
            "");
  FrameDestroy(pane);
}

}  // namespace
