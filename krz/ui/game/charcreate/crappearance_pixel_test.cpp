// The appearance group drawn for real over the Direct3D 9 back end and
// compared with its golden: the four pickers in state 3 with the composite
// test player in every cell (six choices each), the hair style picker lit,
// the others dimmed. The art is patterned test art of the real sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/text/text_testutil.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/charcreate/crappearance.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kSkeleton = 0x7400, kParts = 0x7410, kOrange = 0x7430, kCream = 0x7431;

void WaitForTextures() {
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
}

class CrAppearancePixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefInitialize();
    UiPixelInstallStrings(TestMakeDir("crappearance_pixel_strings"),
                          {{419, u"Face"}, {416, u"Hair Colour"}, {415, u"Hair Style"}, {417, u"Skin Colour"}});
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
    Write(kOrange, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFE07020u; }));
    Write(kCream, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFF0E0C0u; }));
    const uint32_t partTextures[2] = {kOrange, kCream};
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kOrange;
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, partTextures)) {
      HFile file = FileOpenArchiveId(nullptr, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(file, nullptr);
      FileWrite(file, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(file);
    }
    Write(CR_APPEARANCE_ART_LABEL, UiPixelFrameArt({256, 64}, 4, 0xFFE0C070u, 0xFF604820u));
    Write(CR_APPEARANCE_ART_BACKGROUND, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(CR_APPEARANCE_ART_SELECTION, UiPixelFrameArt({128, 128}, 8, 0xFFFFD060u, 0x00000000u));
    Write(CR_APPEARANCE_ART_CELL, UiPixelFrameArt({64, 64}, 3, 0xFF506070u, 0x40101820u));
  }
};

TEST_F(CrAppearancePixel, FourPickersWithHairStyleLit) {
  CpsTestData data = CpsTestPlayerData(kSkeleton, kParts);
  // The cells are players of type 7, which take the second skeleton list.
  data.lists.push_back({0, 1, 2, {1}});
  const std::vector<uint8_t> bytes = CpsTestBuild(data);
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  ModelSetTexturesForcedReady(1);
  // The cells' start delays come from the process generator.
  RandomSeed(5, 6);
  CrContext context;
  context.Init(0, 21);
  context.SetPvp(false);
  context.SetState(3);
  const FrameId group = FrameCreate(m_root, 0, 0, CrAppearanceFrameProc, uintptr_t(&context), u"Appearance");
  ASSERT_TRUE(group);
  FrameSetRect(group, {0, 0}, {float(kWidth), float(kHeight)});
  FrRectLayoutPass();
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  // Three seconds in frames of 1/32 s: every cell filled, the fades and the
  // start delays over.
  for (int f = 0; f < 96; ++f) {
    const float dt = 1.0f / 32;
    FrTimerAdvance(dt);
    FrameMsgTick tick{dt, dt};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    CompositeUpdate();
    FrContentUpdate(dt);
    FrRectLayoutPass();
  }
  WaitForTextures();
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_appearance", rgba, kWidth,
                        kHeight),
            "");
  FrameDestroy(group);
}

}  // namespace
