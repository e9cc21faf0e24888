// The character doll drawn for real over the Direct3D 9 back end and
// compared with its golden per route: the composite test player (a column
// striped orange and cream) at the doll's initial yaw in front of its
// background sphere, whose two textures are a blue check and a warm
// gradient, tinted by a background colour given at once.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtex2d.h"
#include "engine/model/mdlobject.h"
#include "engine/model/model.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmdoll_internal.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kOrange = 0x7230, kCream = 0x7231;
constexpr uint32_t kBackgroundA = 16900396, kBackgroundB = 16900397;
constexpr float kSize = 256;

class GmDollPixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
    Write(kBackgroundA, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return (x / 8 + y / 8) % 2 ? 0xFF3060C0u : 0xFF5080E0u;
          }));
    Write(kBackgroundB, UiPixelDds({64, 64}, [](uint32_t x, uint32_t) {
            return 0xFF000000u | (0x80 + x) << 16 | (0x60 + x) << 8 | 0x60u;
          }));
    Write(kOrange, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFE07020u; }));
    Write(kCream, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFF0E0C0u; }));
    const uint32_t partTextures[2] = {kOrange, kCream};
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kOrange;
    for (const CpsTestModelFile& f :
         CpsTestPlayerModelFiles(kSkeleton, kParts, body, partTextures)) {
      HFile file = FileOpenArchiveId(nullptr, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(file, nullptr);
      FileWrite(file, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(file);
    }
  }
  void TearDown() override {
    if (m_doll) FrameDestroy(m_doll);
    m_doll = 0;
    CompositeSetControlledPlayer(nullptr);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    CompositeDataFree();
    // The model module's caches go with the test (the doll's closed models
    // wait in the unused list with their textures), before the device closes.
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    UiPixelFixture::TearDown();
  }
  FrameId m_doll = 0;
};

TEST_F(GmDollPixel, TestModelWithItsBackgroundAtTheInitialYaw) {
  const std::vector<uint8_t> data = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
  ASSERT_TRUE(CompositeDataParse(data.data(), unsigned(data.size())));
  // The composed model counts as ready at once; its textures load before the
  // image is read.
  ModelSetTexturesForcedReady(1);
  m_doll = FrameCreate(m_root, DOLL_STYLE_BACKGROUND, 1, GmDollFrameProc, 0, u"Doll");
  ASSERT_TRUE(m_doll);
  FrameSetRect(m_doll, {0, 0}, {kSize, kSize});
  FrameSendMessage(m_doll, DOLL_MSG_SET_APPEARANCE,
                   reinterpret_cast<void*>(uintptr_t(CharCliAppearanceEncodeSlot(3, 1))), nullptr);
  const GmDollBackground colour = {0xFFB0C8FF, 1};
  FrameSendMessage(m_doll, DOLL_MSG_SET_BACKGROUND, const_cast<GmDollBackground*>(&colour),
                   nullptr);
  CompositeUpdate();
  const GmDoll* doll = GmDollGetForTest(m_doll);
  ASSERT_TRUE(doll && doll->model && ModelIsLoaded(doll->model));
  ASSERT_TRUE(doll->background && doll->background->model);
  // The frames draw with no time passing: the springs stand at rest and the
  // background's scroll at phase 0.
  const std::vector<uint8_t> rgba = Draw(0, 0, kSize, kSize);
  EXPECT_EQ(doll->yaw.value, 1.5707964f);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "doll", rgba,
                        uint32_t(kSize), uint32_t(kSize)),
            "");
}

}  // namespace
