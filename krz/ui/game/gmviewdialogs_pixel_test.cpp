// A floating window of the game view drawn for real over the Direct3D 9 back
// end and compared with its golden per route: the "Friends" row opened by the
// opener, its (still empty) window inside the product dialog frame with the
// row's title and the name of the key bound to its key action as hot-key
// text, placed and sized from its window preference.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kFriendsRow = 13;
constexpr uint32_t kFriendsKeyAction = 185;
constexpr uint32_t kFriendsTitle = 1343;
constexpr uint32_t kFriendsPref = 58;
// The key bound to the friends' key action: a key with no character of its
// own, named by its key-name text.
constexpr uint32_t kKey = 50;
// The window's place in its preference (left, bottom, right, top).
constexpr float kLeft = 300, kBottom = 260, kRight = 600, kTop = 560;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uint32_t NoKeyChar(uint32_t) { return 0; }

class GmViewDialogsPixel : public UiCtlPixelFixture {
 protected:
  // The art the game view loads whether or not it is drawn (as the game
  // view's other pixel tests): the skill icons' overlays, the download
  // indicator and the texts over agents.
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
    // The world's model lists of an earlier game view (the world golden) name
    // models of a device gone with its test: this view draws no world.
    GmViewRenderResetForTest();
    ConstKeySetCharSource(NoKeyChar);
    UiPixelInstallStrings(TestMakeDir("gmviewdialogs_pixel_strings"),
                          {{kFriendsTitle, u"Friends"}, {ConstKeyNameGet(kKey), u"F7"}});
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    uint32_t table[FRAME_KEY_REMAP_COUNT] = {};
    table[kKey] = kFriendsKeyAction;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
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
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    ConstKeySetCharSource(nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  uint32_t m_savedKeys[FRAME_KEY_REMAP_COUNT] = {};
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmViewDialogsPixel, TheFriendsWindow) {
  // Its placement in the window preference, as a moved window leaves it.
  PrefWindowPlacement placement = {};
  PrefWindowSetFromLayout(kFriendsPref, PrefWindowLayout{0x2 | 0x4, {kLeft, kBottom, kRight, kTop}},
                          &placement);
  PrefSetWindow(kFriendsPref, placement);
  const FrameId friends = GmViewShowFloatingDialog(m_view, kFriendsRow, true, 0);
  ASSERT_TRUE(friends);
  // Only the window: the HUD windows' art is not in the test archive.
  std::vector<FrameId> others;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    if (c != friends) others.push_back(c);
  for (FrameId c : others) FrameDestroy(c);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  ASSERT_TRUE(*FrameGetTitle(friends));
  ASSERT_TRUE(*FrameGetHotkeyText(friends));
  const FrameRect r = FrameLookup(friends)->rect.frame;
  EXPECT_EQ(r.x0, kLeft);
  EXPECT_EQ(r.x1 - r.x0, kRight - kLeft);
  EXPECT_EQ(r.y1 - r.y0, kTop - kBottom);
  const float x = r.x0 - 8, y = r.y0 - 8, w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "friends_window", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
