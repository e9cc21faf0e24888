// The skill bar drawn for real over the Direct3D 9 back end and compared with
// its goldens per route: the HUD bar at the bottom edge in an outpost with its
// unlocked edge art, darkened while the deck builder reports an agent; the
// locked bar at the right edge (the vertical art mirrored) with a recharging
// and a disabled slot. The edge art is patterned so that its ends show which
// way it lies: a light left (lower) end, a dark right (upper) end. The skill
// images are the least form's flat colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frrect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmskbar.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 50;

class GmSkBarPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // Horizontal art: a light left third, a blue middle, a dark right third.
    for (uint32_t file : {143021u, 143023u})
      Write(file, UiPixelDds({256, 64}, [file](uint32_t x, uint32_t) -> uint32_t {
              if (x < 85) return 0xFFE0E0E0;
              if (x >= 171) return 0xFF202020;
              return file == 143023u ? 0xFF3060C0 : 0xFF806020;
            }));
    // Vertical art (border-thirds art is cut across its width too): a light
    // left third, a red middle with a lighter upper half, a dark right third.
    for (uint32_t file : {143022u, 143024u})
      Write(file, UiPixelDds({256, 64}, [file](uint32_t x, uint32_t y) -> uint32_t {
              if (x < 85) return 0xFFE0E0E0;
              if (x >= 171) return 0xFF202020;
              return y < 32 ? 0xFFE08080 : (file == 143024u ? 0xFFC03030 : 0xFF802020);
            }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    const uint32_t skills[CHAR_SKILL_HOTKEYS] = {1, 2, 3, 4, 0, 6, 0, 8};
    const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    HotKeyLoad(kAgent, CHAR_SKILL_HOTKEYS, skills, copies, 1);
  }
  void TearDown() override {
    HotKeyStateRemove(kAgent);
    MissionCliGetContext()->playerId = 0;
    MissionCliGetContext()->map = 1;
    UiCtlPixelFixture::TearDown();
  }
  FrameId Bar(uint32_t styles, const Vec2& position, const Vec2& size) {
    const FrameId bar = FrameCreate(m_root, styles, 101, GmSkBarProc, 0, u"SkillBar");
    FrameSetRect(bar, position, size);
    FrameSendMessage(bar, GM_SKBAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(kAgent)), nullptr);
    return bar;
  }
};

TEST_F(GmSkBarPixel, OutpostBarAtTheBottomDarkenedWhileTheDeckBuilderIsOpen) {
  MissionCliGetContext()->map = 0;
  Bar(SKILL_BAR_STYLE_BACKGROUND | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_BAR_STYLE_USABLE,
      {312, 30}, {400, 50});
  std::vector<uint8_t> rgba = Draw(280, 0, 464, 110);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "skill_bar_outpost", rgba, 464, 110),
            "");
  uint32_t deck = kAgent;
  FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &deck, nullptr);
  rgba = Draw(280, 0, 464, 110);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "skill_bar_outpost_darkened", rgba,
                        464, 110),
            "");
  deck = 0;
  FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &deck, nullptr);
}

TEST_F(GmSkBarPixel, LockedBarAtTheRightEdgeWithARechargingAndADisabledSlot) {
  MissionCliGetContext()->map = 1;
  SkillRechargeStart(kAgent, 2, 0, 600);
  HotKeySetFlag(kAgent, 3, 1);
  SkillDisable(kAgent, 4, 0);
  Bar(SKILL_BAR_STYLE_BACKGROUND | SKILL_BAR_STYLE_USABLE, {960, 184}, {50, 400});
  const std::vector<uint8_t> rgba = Draw(920, 150, 104, 468);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "skill_bar_locked_right", rgba, 104,
                        468),
            "");
}

}  // namespace
