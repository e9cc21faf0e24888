// The observer's leave prompt drawn for real over the Direct3D 9 back end and
// compared with its golden per route: the message dialog (child 87 of the
// game view) with its question and the captions of its two buttons, inside
// the product dialog frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewrender.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kTextQuestion = 830, kTextYes = 25, kTextNo = 26;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmViewKeysPixel : public UiCtlPixelFixture {
 protected:
  // The art the game view loads whether or not it is drawn (as the game
  // view's other pixel tests).
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The HUD's chat window.
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    // The HUD's health and energy bars and the target window.
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GmViewRenderResetForTest();
    UiPixelInstallStrings(TestMakeDir("gmviewkeys_pixel_strings"),
                          {{kTextQuestion, u"Leave this observed game and return to the outpost?"},
                           {kTextYes, u"Yes"},
                           {kTextNo, u"No"}});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = 10;
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmViewKeysPixel, TheLeavePrompt) {
  // Only the prompt: the HUD windows' art is not in the test archive.
  std::vector<FrameId> others;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    others.push_back(c);
  for (FrameId c : others) FrameDestroy(c);
  GmViewShowLeavePrompt(m_view);
  const FrameId prompt = FrameGetChild(m_view, GMVIEW_CODE_LEAVE_PROMPT);
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const FrameRect r = FrameLookup(prompt)->rect.frame;
  ASSERT_GT(r.x1 - r.x0, 0);
  ASSERT_GT(r.y1 - r.y0, 0);
  const float x = r.x0 - 8, y = r.y0 - 8, w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "leave_prompt", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
