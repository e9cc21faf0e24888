// The hero commander window drawn for real over the Direct3D 9 back end and
// compared with its golden per route: a hero on a game map in AI mode 1 with
// a hostile character selected, its portrait, the three AI-mode buttons (the
// middle one selected), the target button, its skill bar with six skills and
// its health and energy bars. The hero has no effects, so the icon rows below
// the window stay empty. The buttons' art is patterned per image: each image
// a colour of its own, the selected ones with a white square in their middle.
#include <gtest/gtest.h>

#include <vector>

#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/map/mapapi.h"
#include "engine/text/text_testutil.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentcommander.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmherocommander.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kAgentDef = 8, kHero = 1, kHeroAgent = 60, kFoe = 40;
constexpr float kCropW = 500, kCropH = 150;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

// Images of 32 x 32 in rows of four, each in its own colour; the odd images
// (selected) carry a white middle.
std::string ButtonArt(ImgDims dims, uint32_t hue) {
  return UiPixelDds(dims, [=](uint32_t x, uint32_t y) -> uint32_t {
    const uint32_t image = (y / 32) * 4 + x / 32;
    const uint32_t cx = x % 32, cy = y % 32;
    if (cx < 2 || cy < 2 || cx > 29 || cy > 29) return 0xFF101010u;
    if ((image & 1) && cx > 11 && cx < 20 && cy > 11 && cy < 20) return 0xFFFFFFFFu;
    return 0xFF000000u | ((hue + 50 * image) & 0xFF) << 16 | ((40 + 35 * image) & 0xFF) << 8 | hue;
  });
}

class GmAgentCommanderPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
    Write(AGENT_COMMANDER_AI_ART, ButtonArt({128, 64}, 0x60));
    Write(AGENT_COMMANDER_TARGET_ART, ButtonArt({128, 32}, 0xC0));
    Write(AGENT_COMMANDER_HIGHLIGHT_ART, UiPixelFrameArt({32, 32}, 2, 0xFFFFFF00u, 0));
    // The skill bar's slots.
    Write(134698, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF505050u; }));
    // The agent view's own art, loaded when it resets for the map.
    for (uint32_t fileId : {191423u, 9087u, 9089u, 9091u, 95099u, 104587u})
      Write(fileId, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // Text 4: the bars' numbers.
    UiCtlPixelUseStrings("gmagentcommander_pixel_strings", {u"-", u"-", u"-", u"-", kSlotTag[1]});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = 7;
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kAgentDef, PlainAgentFactory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    CharTestCreateAgent(kFoe, kAgentDef, 0, MakeTag("foe1"), 0, 0);
    AvCreateChar(kFoe, CHAR_CLASS_MONSTER_BASE + 1);
    CharTestCreateAgent(kHeroAgent, kAgentDef, 0, 0, 50, 0);
    AvCreateChar(kHeroAgent, CHAR_CLASS_MONSTER_BASE + 1);
    AgentNotifyDeliver();
    AvCharSetAllegiance(kFoe, 3);
    AvCharSetAllegiance(kHeroAgent, 1);
    // The hero: active in AI mode 1, six skills on its bar, its bars.
    CharHeroMsgData data = {};
    data.level = 20;
    CharCliHeroDataAdd(kHero, data);
    CharCliHeroActivate(kHero, kHeroAgent, 0, 1);
    const uint32_t skills[CHAR_SKILL_HOTKEYS] = {1, 2, 3, 4, 0, 6, 0, 8};
    const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    HotKeyLoad(kHeroAgent, CHAR_SKILL_HOTKEYS, skills, copies, 1);
    AvCharSetLevel(kHeroAgent, 20);
    AvCharBarMax(kHeroAgent, AV_CHAR_BAR_HEALTH, 480);
    AvCharBarSet(kHeroAgent, AV_CHAR_BAR_HEALTH, 0.75f, 0);
    AvCharBarMax(kHeroAgent, AV_CHAR_BAR_ENERGY, 30);
    AvCharBarSet(kHeroAgent, AV_CHAR_BAR_ENERGY, 0.5f, 0);
    for (int i = 0; i < 8; ++i) AvUpdate(0.25f);
    GmContextCreate();
    GmHeroCommanderFindOrCreate(kHero)->rosterIndex = 0;
  }
  void TearDown() override {
    HotKeyStateRemove(kHeroAgent);
    HeroStoreClear(CharCliGetContext());
    GmContextDestroy();
    AvSelectSetTarget(0);
    AvCharDataReset(kHeroAgent);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    MissionCliGetContext()->map = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
};

TEST_F(GmAgentCommanderPixel, HeroWithDollButtonsSkillBarAndBars) {
  AvSelectSetTarget(kFoe);
  ASSERT_TRUE(GmAgentIsHostileCharacter(kFoe));
  const FrameId window = FrameCreate(m_root, 0, 18, GmAgentCommanderProc, 0, u"AgentCommander0");
  FrameSetRect(window, {10, 40}, {480, 100});
  FrameSendMessage(window, AGENT_COMMANDER_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kHeroAgent}),
                   nullptr);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  // The bars' crossfade from the neutral look runs to its end.
  FrameMsgTick tick{1, 1};
  for (int i = 0; i < 3; ++i) CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  FrRectLayoutPass();
  const FrameId target = FrameGetChild(window, AGENT_COMMANDER_CHILD_TARGET);
  EXPECT_TRUE(FrameIsEnabled(target));
  EXPECT_EQ(FrameSendMessage(target, AGENT_COMMANDER_MSG_GET_IMAGE, nullptr, nullptr), 0u);
  EXPECT_EQ(FrameSendMessage(FrameGetChild(window, 1), AGENT_COMMANDER_MSG_GET_IMAGE, nullptr, nullptr), 3u);
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "hero_commander", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
  FrameDestroy(window);
}

}  // namespace
