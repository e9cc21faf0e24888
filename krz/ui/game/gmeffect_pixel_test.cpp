// The effect windows and the help guide drawn for real over the Direct3D 9
// back end, read back and compared with their goldens per route: an
// "Effects" window with the morale icon (-10%), the mission icon with its
// tally bar and number and a skill effect, beside a "SkillUpkeep" window with
// one upkeep; and the help guide with the general pages and two groups open
// (the recent maps and the recent skills). The skill images are the skill
// controls' flat stand-ins until their icons exist.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charcliobserve.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclistats.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictldivider.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmeffect.h"
#include "krz/ui/game/gmhelpguide.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kAgent = 30, kOther = 31, kMapId = 9;

class GmEffectPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The mission icon's two images (open, then done), the counter's and
    // the morale's (up, down).
    Write(GM_EFFECT_ART_MISSION, UiPixelDds({128, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            if (y >= 56 || x >= 112) return 0;
            const bool ring = (x % 56) < 4 || (x % 56) > 51 || y < 4 || y > 51;
            if (x < 56) return ring ? 0xFFE0C040u : 0xFF603010u;
            return ring ? 0xFF40E060u : 0xFF105020u;
          }));
    // The help guide's divider, search box and group headers' expand buttons.
    Write(UI_CTL_SEPARATOR_ART_BORDER, UiPixelFrameArt({32, 32}, 5, 0xFFB09060u, 0xFF403020u));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 3, 0xFF909090u, 0xFF202020u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, UiPixelFrameArt({32, 16}, 3, 0xFFD0D0D0u, 0xFF202020u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelDds({128, 128}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    Write(UI_CTL_ART_BTN_EXPAND, UiCtlPixelStripArt({32, 32}, 16, {0xFF4080C0u, 0xFF60A0E0u, 0xFFC08040u, 0xFFE0A060u}));
    Write(GM_EFFECT_ART_COUNTER, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF5050C0u; }));
    Write(GM_EFFECT_ART_MORALE_UP, UiPixelDds({64, 64}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFF30B030u : 0xFF208020u;
          }));
    Write(GM_EFFECT_ART_MORALE_DOWN, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return x + y < 64 ? 0xFFC03030u : 0xFF802020u;
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // Text 4 a number, text 8 a literal; the rest a dash.
    std::vector<std::u16string> texts(9, u"-");
    texts[4] = kSlotTag[1];
    texts[8] = kSlotTag[7];
    UiCtlPixelUseStrings("gmeffect_pixel_strings", texts);
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    StoreU32(&m_maps[size_t(kMapId) * CONST_MISSION_CLIENT_BYTES + 12], 5);  // a mission map
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = kMapId;
    GmContextCreate();
  }
  void TearDown() override {
    BuffStoreClear();
    MoraleStoreClear();
    CharCliVoteSetCounts(0, 0);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = 0;
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  void Settle() {
    ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
    FrRectLayoutPass();
  }
  std::vector<uint8_t> m_maps;
};

TEST_F(GmEffectPixel, EffectsAndUpkeepWindows) {
  const FrameId effects = FrameCreate(m_root, GM_EFFECT_STYLE_HUD, 75, GmEffectWindowProc, 0, u"Effects");
  FrameSetRect(effects, {10, 10}, {160, 40});
  const FrameId upkeep = FrameCreate(m_root, GM_EFFECT_STYLE_HUD | GM_EFFECT_STYLE_UPKEEP, 103, GmEffectWindowProc,
                                     0, u"SkillUpkeep");
  FrameSetRect(upkeep, {180, 10}, {60, 40});
  const float size = 40;
  for (FrameId w : {effects, upkeep}) {
    FrameSendMessage(w, GM_EFFECT_MSG_SET_ICON_SIZE, const_cast<float*>(&size), nullptr);
    FrameSendMessage(w, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(kAgent)), nullptr);
  }
  CharCliVoteSetCounts(3, 2);
  CharCliMoraleSet(kAgent, 90);
  CharCliBuffTargetAdd(kAgent, kOther, 100, 1, 21);
  CharCliBuffTargetAdd(kAgent, kOther, GM_EFFECT_SKILL_MISSION, 1, 22);
  CharCliBuffSourceAdd(kOther, kAgent, 200, 0, 23);
  Settle();
  const std::vector<uint8_t> rgba = Draw(0, 0, 256, 64);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "effects_and_upkeep", rgba, 256, 64), "");
}

TEST_F(GmEffectPixel, HelpGuideWithTwoGroupsOpen) {
  GmHelpGuideAddMission(4, 1);
  GmHelpGuideAddMission(6, 0);
  GmHelpGuideAddSkill(12);
  const FrameId guide = FrameCreate(m_root, 0, 34, GmHelpGuideProc, 0, u"HelpGuide");
  FrameSetRect(guide, {10, 10}, {300, 360});
  Settle();
  const FrameId view = FrameGetChild(guide, GM_HELP_GUIDE_CHILD_VIEW);
  const FrameId page = FrameGetChild(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), 0);
  ASSERT_TRUE(page && FrameHasClass(page, GmHelpGuidePageProc));
  const FrameId groups = FrameGetChild(page, GM_HELP_GUIDE_PAGE_LIST_GROUPS);
  for (uint32_t type : {GM_HELP_GROUP_MISSIONS, GM_HELP_GROUP_SKILLS}) {
    const FrameId group = CtlFrameListGetItemFrameId(groups, int32_t(type));
    ASSERT_TRUE(group);
    const FrameId header = FrameGetChild(group, GM_HELP_GROUP_CHILD_HEADER);
    UiCtlGroupHeaderSetOpen(header, true);
    FrameNotifyParent(header, UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 1, 0);
  }
  Settle();
  const std::vector<uint8_t> rgba = Draw(0, 0, 320, 380);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "help_guide_two_groups", rgba, 320, 380),
            "");
}

}  // namespace
