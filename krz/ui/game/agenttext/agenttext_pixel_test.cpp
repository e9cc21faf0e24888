// The texts over agents drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window), read back and compared with their
// golden per route: a 256 x 128 game view under a fixed view transform with
// three names stacked on one anchor (one with a description and its border,
// one marked), a speech bubble with its tail, a floating number half way
// through its curve and a party marker with number 3. The agents are live
// agents of the local world with views in the agent view's manager, so the
// texts find their anchors as they do in the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/agent/agent.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapapi.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/testlib/charagents.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/agenttext/agenttext.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atmodelfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr float kViewW = 256, kViewH = 128;
constexpr uint32_t kAgentDef = 8;
constexpr unsigned kPrefFloaterScale = 7;  // "FloaterScale"

int g_instance;
void IgnoreNotice(const AgentNotice*) {}
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
             uint32_t*) {
  *callback = IgnoreNotice;
  *instance = &g_instance;
}

// A view that draws nothing: the texts read its agent's place and height.
class PixelView : public IAgentView::CView {
 public:
  explicit PixelView(uint32_t agent) : CView(agent, IAgentView::VIEW_TYPE_ITEM) {}
  bool Render(bool, float, TArray<HandleRec*>*) override { return false; }
};

uintptr_t ViewProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class AgentTextPixel : public UiCtlPixelFixture {
 protected:
  // The texts' art: the digit sheets (digit k in cell k of a 4 x 4 grid, its
  // rows stored top-down), the bubble, the party icon, the name's border and
  // marker.
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    const auto cells = [](uint32_t tint) {
      return [tint](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t cx = x % 32, cy = y % 32;
        const uint32_t cell = (y / 32) * 4 + x / 32;
        // A bar across the cell's top and one block per unit of the cell's
        // number down its left: an upside-down digit shows at once.
        if (cy < 4 && cx >= 4 && cx < 28) return tint;
        if (cx >= 4 && cx < 10 && cy >= 6 && cy < 6 + 2 * cell && (cy % 2) == 0) return tint;
        return 0x00000000u;
      };
    };
    const uint32_t tints[5] = {0xFFFFFF40u, 0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFFFFu};
    const uint32_t files[5] = {265565u, 265566u, 265569u, 265567u, 265568u};
    for (uint32_t i = 0; i < 5; ++i) Write(files[i], UiPixelDds({128, 128}, cells(tints[i])));
    // The bubble: a light body with a darker top band, and below v = 27/32
    // see-through but for the tail, a triangle in the middle eighth whose
    // point is at the bottom.
    Write(144538, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            if (y < 8) return 0xFF2060A0u;
            if (y < 54) return 0xF0E0E0C0u;
            const uint32_t half = (64 - y) * 4 / 10;  // 4 wide at the top, 0 at the point
            return x + half >= 32 && x < 32 + half ? 0xF0E0E0C0u : 0x00000000u;
          }));
    Write(AT_PARTY_ART_ICON, UiPixelDds({16, 16}, [](uint32_t x, uint32_t y) {
            return x == y ? 0xFF000000u : 0xFFFFFFFFu;
          }));
    Write(AT_NAME_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFFC08020u, 0x80402000u));
    // The agent view's own art, loaded when it resets for the map (the
    // footprints, shadows and selection rings); nothing here draws it.
    for (uint32_t fileId : {191423u, 9087u, 9089u, 9091u, 95099u, 104587u})
      Write(fileId, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    Write(AT_NAME_ART_MARKER, UiPixelDds({16, 16}, [](uint32_t x, uint32_t y) {
            return (x / 4 + y / 4) % 2 ? 0xFFFF0000u : 0xFFFFFF00u;
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiCtlPixelUseStrings("agenttext_pixel_strings",
                         {u"Alba", u"Merchant of rare things", u"Corin", u"Dessa",
                          kSlotTag[1], u"Well met!"});
    m_savedNoFade = PrefGetFlag(AT_NAME_PREF_NO_FADE);
    PrefSetFlag(AT_NAME_PREF_NO_FADE, 1);
    // The floating numbers at their least size ("FloaterScale" 0).
    m_savedFloaterScale = PrefGetValue(kPrefFloaterScale);
    PrefSetValue(kPrefFloaterScale, 0);
    // The agents' local world over the empty map.
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kAgentDef, Factory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = AV_MAP_GAME;
    mission->mapId = 0;
    AvMapInit();
    AvResetForMap();
    // The fixed view transform: normalised x = wx / 100, y = -wz / 200.
    GrTransformResetForTest();
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrMatrix view{{{0.01f, 0, 0, 0}, {0, 0, -0.005f, 0}, {0, 0, 0, 1}}, GR_MATRIX_SCALE};
    GrTransformSetTop(GR_TRANSFORM_VIEW, view);
    m_view = FrameCreate(m_root, 0, 6, ViewProc, 0, u"GmView");
    FrameSetRect(m_view, {0, 0}, {kViewW, kViewH});
    FrRectLayoutPass();
    AgentTextStartup();
  }
  void TearDown() override {
    if (m_view) FrameDestroy(m_view);
    EXPECT_EQ(AtAvoidGetCount(), 0u);
    AgentTextShutdown();
    AvShutdown();
    CharTestFreeContextAndAgents();
    MapDestroy();
    GrTransformResetForTest();
    PrefSetFlag(AT_NAME_PREF_NO_FADE, m_savedNoFade);
    PrefSetValue(kPrefFloaterScale, m_savedFloaterScale);
    UiCtlPixelFixture::TearDown();
    FrFontTestReset();
  }
  // An agent at world x (screen x = (wx / 100 + 1) x 128) standing at z = 0,
  // of the given height.
  void AddAgent(uint32_t agent, float wx, float height) {
    CharTestCreateAgent(agent, kAgentDef, 0, 0, wx, 0);
    auto* view = new PixelView(agent);
    view->m_bounds[1][0] = 20;
    view->m_bounds[1][1] = height;
    ASSERT_TRUE(ManagerAddView(view));
  }
  FrameId Name(uint32_t agent, uint32_t nameId, uint32_t descId, uint32_t color) {
    const std::u16string name = TextEncode(nameId);
    const std::u16string desc = descId ? TextEncode(descId) : std::u16string();
    const AvNoticeOverlay record{agent, 1, 1, name.c_str(), -6, color, 0, 0,
                                 descId ? desc.c_str() : nullptr, 0xFFC0C0C0u, 0};
    return FrameCreate(m_view, 0x100, int32_t(0x3000000 + agent), AtNameFrameProc,
                       reinterpret_cast<uintptr_t>(&record), nullptr);
  }
  // The texts placed as the game view's frame places them.
  void Place() {
    AtAvoidUpdateAll();
    FrRectLayoutPass();
  }

  FrameId m_view = 0;
  uint32_t m_savedNoFade = 0;
  uint32_t m_savedFloaterScale = 0;
};

}  // namespace

TEST_F(AgentTextPixel, NamesBubbleNumberAndPartyMarker) {
  // Three names on one anchor at screen x 25.6, the lowest at the agents' feet.
  for (uint32_t agent : {1u, 2u, 3u}) AddAgent(agent, -80, 100);
  const FrameId alba = Name(1, 0, 1, 0xFFFFFFFFu);
  const FrameId corin = Name(2, 2, 0, 0xFFFFFF80u);
  const FrameId dessa = Name(3, 3, 0, 0xFF80FF80u);
  ASSERT_TRUE(alba && corin && dessa);
  // Dessa is marked (character flag bit 31).
  AvNoticeStatus status{3, 0x80000000u, 0x80000000u};
  FrameSendMessage(dessa, AT_NAME_MSG_FLAGS, &status, nullptr);
  // The bubble over agent 4 at screen x 179.2, whose head is at y 48.64.
  AddAgent(4, 40, -60);
  const std::u16string said = TextEncode(5);
  const AtMonologCreate bubble{4, said.c_str(), 60000, 0};
  const FrameId speech = FrameCreate(m_view, 0, int32_t(0x2000000 + 4), AtMonologFrameProc,
                                     reinterpret_cast<uintptr_t>(&bubble), nullptr);
  ASSERT_TRUE(speech);
  // The number over agent 5 at screen x 230.4.
  AddAgent(5, 80, -150);
  AvNoticeFloat number{5, 0, nullptr, 0, 0, 0, 0, 0, 0, 42};
  const FrameId floating = FrameCreate(m_view, 0, int32_t(0x1000000 + 5), AtModelNumberFrameProc,
                                       reinterpret_cast<uintptr_t>(&number), nullptr);
  ASSERT_TRUE(floating);
  // The party marker over agent 6 at screen x 192, low on the screen.
  AddAgent(6, 50, -175);
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(7, 6, data, u"Ember");
  const AtPartyCreate party{7, 3, 0xFF00FFFFu, 6};
  const FrameId marker = FrameCreate(m_view, 0x100, int32_t(0x4000000 + 6), AtPartyFrameProc,
                                     reinterpret_cast<uintptr_t>(&party), nullptr);
  ASSERT_TRUE(marker);

  ASSERT_TRUE(TextPumpUntilSettled([&] { Place(); }));
  ASSERT_TRUE(TextPumpUntil([&] { return AtMonologGetText(speech) != nullptr; }));
  // The number half way through spline 0's 1.25 s: render begins of 0 s and
  // then 0.625 s (no wall clock).
  FrameMsgRender render{0, 0, nullptr};
  CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  render = {0.625f, 0.625f, nullptr};
  CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  Place();
  // Every text the image shows is on the screen.
  for (FrameId frame : {alba, corin, dessa, speech, floating, marker})
    EXPECT_TRUE(FrameIsShown(frame)) << frame;
  const std::vector<uint8_t> rgba = Draw(0, 0, kViewW, kViewH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "agent_texts", rgba,
                        uint32_t(kViewW), uint32_t(kViewH)),
            "");
}
