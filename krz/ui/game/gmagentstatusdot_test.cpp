// The agent status dots (flags and combo state, the notices, the layout from
// the right edge) and the upkeep tip's lines.
#include "krz/ui/game/gmagentstatusdot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmupkeepinfo.h"

namespace {

constexpr uint32_t kAgent = 7, kOther = 8;
std::map<uint32_t, uint32_t> g_flags, g_combo;

const GmAgentStatusDotCalls kCalls = {
    [](uint32_t agent) { return g_flags.count(agent) != 0; },
    [](uint32_t agent) { return g_flags.at(agent); },
    [](uint32_t agent) { return g_combo[agent]; },
};

class GmAgentStatusDotTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_flags.clear();
    g_combo.clear();
    GmAgentStatusDotSetCallsForTest(&kCalls);
    m_owner = Parent("owner", 0, 0, 400, 300);
  }
  void TearDown() override {
    GmAgentStatusDotSetCallsForTest(nullptr);
    UiCtlFixture::TearDown();
  }
  FrameId Row(uint32_t agent, float w = 100, float h = 16) {
    const FrameId row = FrameCreate(m_owner, 0, 1, GmAgentStatusDotProc, agent, nullptr);
    FrameSetRect(row, {0, 0}, {w, h});
    Step();
    return row;
  }
  // The shown children as "<code>@<x>,<y> <w>x<h>" in child order.
  static std::string Shown(FrameId row) {
    std::string out;
    for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
      const FrameId c = FrameGetChild(row, code);
      if (!FrameIsShown(c)) continue;
      Vec2 pos{}, size{};
      FrameGetGeometry(c, &pos, &size, nullptr, nullptr);
      char text[160];
      snprintf(text, sizeof text, "%d@%g,%g %gx%g ", code, pos.x, pos.y, size.x, size.y);
      out += text;
    }
    return out;
  }
  static void Status(uint32_t agent, uint32_t status, uint32_t changed) {
    AvNoticeStatus n{agent, status, changed};
    FrameBroadcast(AV_NOTICE_STATUS, &n, nullptr);
  }
  static void Combo(uint32_t agent, uint32_t value) {
    AvNoticeMarker n{agent, value};
    FrameBroadcast(AV_NOTICE_MARKER, &n, nullptr);
  }
  FrameId m_owner = 0;
};

TEST_F(GmAgentStatusDotTest, FlagsShowDotsFromTheRightEdge) {
  g_flags[kAgent] = 0x82;
  const FrameId row = Row(kAgent);
  EXPECT_EQ(Shown(row), "1@84,0 16x16 2@68,0 16x16 ");
  EXPECT_EQ(FrameCalcSize(row, {1000, 16}).x, 32.0f);
  // A lower frame draws smaller dots, centred.
  const FrameId low = Row(kAgent, 100, 10);
  EXPECT_EQ(Shown(low), "1@90,0 10x10 2@80,0 10x10 ");
  // Not a character: nothing.
  EXPECT_EQ(Shown(Row(kOther)), "");
  FrameSendMessage(row, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kOther}),
                   nullptr);
  Step();
  EXPECT_EQ(Shown(row), "");
}

TEST_F(GmAgentStatusDotTest, NoticesChangeOnlyWhatTheyAreAbout) {
  g_flags[kAgent] = 0x2;
  g_combo[kAgent] = 2;
  const FrameId row = Row(kAgent);
  EXPECT_EQ(Shown(row), "0@84,0 16x16 2@68,0 16x16 ");
  EXPECT_EQ(CtlImageListGetImageIndex(FrameGetChild(row, GM_AGENT_STATUS_DOT_CHILD_COMBO)), 1u);
  // Changed bits outside 0x8882 leave the dots; inside they follow the new flags.
  Status(kAgent, 0x8000, 0x10);
  Step();
  EXPECT_EQ(Shown(row), "0@84,0 16x16 2@68,0 16x16 ");
  Status(kOther, 0x8000, 0x8000);
  Step();
  EXPECT_EQ(Shown(row), "0@84,0 16x16 2@68,0 16x16 ");
  Status(kAgent, 0x8000, 0x8002);
  Step();
  EXPECT_EQ(Shown(row), "0@84,0 16x16 4@68,0 16x16 ");
  // A combo notice for another agent hides the image; the server's state 4
  // hides it too.
  Combo(kOther, 1);
  Step();
  EXPECT_EQ(Shown(row), "4@84,0 16x16 ");
  Combo(kAgent, 3);
  Step();
  EXPECT_EQ(Shown(row), "0@84,0 16x16 4@68,0 16x16 ");
  EXPECT_EQ(CtlImageListGetImageIndex(FrameGetChild(row, GM_AGENT_STATUS_DOT_CHILD_COMBO)), 2u);
  Combo(kAgent, 4);
  Step();
  EXPECT_EQ(Shown(row), "4@84,0 16x16 ");
  // And read from the marker byte when the agent is set.
  g_combo[kAgent] = 200;
  EXPECT_EQ(Shown(Row(kAgent)), "2@84,0 16x16 ");
}

TEST_F(GmAgentStatusDotTest, UpkeepTipNamesTheSkillTheCasterAndTheLine) {
  // Agent 0x7FFF is no character: text 704 as the caster; a skill id
  // outside the table shows the empty text.
  for (uint32_t skill : {5u, 5000u}) {
    const GmUpkeepInfoCreate create{0, skill, 0x7FFF};
    const FrameId tip = FrameCreate(m_owner, 0, 2, GmUpkeepInfoProc, uintptr_t(&create), nullptr);
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    const auto coded = [&](int32_t code) {
      TArray<wchar> text;
      CtlTextGetCodedText(FrameGetChild(tip, code), &text);
      return text.Count() ? std::u16string(text.Data()) : std::u16string();
    };
    EXPECT_EQ(coded(GM_UPKEEP_INFO_CHILD_CASTER), std::u16string(TextEncode(GM_UPKEEP_INFO_TEXT_NO_CASTER)));
    EXPECT_EQ(coded(GM_UPKEEP_INFO_CHILD_LINE), std::u16string(TextEncode(GM_UPKEEP_INFO_TEXT_LINE)));
    if (skill == 5000) {
      EXPECT_EQ(coded(GM_UPKEEP_INFO_CHILD_SKILL), std::u16string(TextEncode(1)));
    }
    EXPECT_EQ(CtlTextGetColor(FrameGetChild(tip, GM_UPKEEP_INFO_CHILD_SKILL)), GM_UPKEEP_INFO_SKILL_COLOR);
    FrameDestroy(tip);
  }
}

}  // namespace
