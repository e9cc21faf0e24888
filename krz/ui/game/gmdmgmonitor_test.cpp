// The damage monitor in a window two rows high on the controls' fixture: the
// agent view's damage notices broadcast as its records, the rows' ageing by
// the frame system's per-frame message, the controlled character's state
// through a wrapper of the agent view's stats, the mouse through input events.
#include "krz/ui/game/gmdmgmonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/uiicon.h"

namespace {
bool g_statsOn = false;
uint32_t g_status = 0;
}  // namespace

// The controlled character's state word, answered while a test sets it.
extern "C" {
void __real__Z14AvGetCharStatsjP15AvCharBarRecord(uint32_t agent, AvCharBarRecord* out);
void __wrap__Z14AvGetCharStatsjP15AvCharBarRecord(uint32_t agent, AvCharBarRecord* out) {
  if (!g_statsOn) return __real__Z14AvGetCharStatsjP15AvCharBarRecord(agent, out);
  *out = {1, 100, 0, 100, g_status};
}
}  // extern "C"

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 50;
constexpr uint32_t kA = 101, kB = 102, kC = 103;

void Hit(uint32_t damage, uint32_t skill) {
  AvNoticeDamage notice{damage, skill};
  FrameBroadcast(AV_NOTICE_DAMAGE, &notice, nullptr);
}

class DmgMonitorTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    GmHelpGuideContextCreate();
    UiIconInitOverlays();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s)
      StoreU32(&m_skills[size_t(s) * CONST_SKILL_BYTES + CONST_SKILL_NAME_BYTE], 50000 + s);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    g_statsOn = true;
    g_status = 0;
    m_owner = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    if (FrameIsValid(m_monitor)) FrameDestroy(m_monitor);
    g_statsOn = false;
    MissionCliGetContext()->playerId = 0;
    CharCliContextReset();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    UiIconShutdown();
    GmHelpGuideContextDestroy();
    UiCtlFixture::TearDown();
  }
  // The monitor at x, two rows high (and half a row more).
  void Make(float x = 100, float width = 300) {
    m_monitor = FrameCreate(m_owner, 0, 14, GmDmgMonitorProc, 0, u"DamageMonitor");
    m_rowHeight = GmDmgMonitorRowHeight(FrameGetFontHeight(m_monitor));
    FrameSetRect(m_monitor, {x, 300}, {width, m_rowHeight * 2.5f});
    Step();
  }
  std::vector<FrameId> Rows() const {
    std::vector<FrameId> out;
    const FrameId list = FrameGetChild(m_monitor, GM_DMGMON_CHILD_LIST);
    for (FrameId c = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, c))
      if (!FrameIsDestroying(c)) out.push_back(c);
    return out;
  }
  static GmDmgMonitorRowState State(FrameId row) {
    GmDmgMonitorRowState s;
    EXPECT_TRUE(GmDmgMonitorRowGetStateForTest(row, &s));
    return s;
  }
  // "skill total count shown" per row.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (FrameId row : Rows()) {
      const GmDmgMonitorRowState s = State(row);
      out.push_back(std::to_string(s.skill) + " " + std::to_string(s.total) + " " + std::to_string(s.count) +
                    (s.countShown ? " shown" : ""));
    }
    return out;
  }
  // Time passes: the clock and the fades, and the per-frame message to the rows.
  void Age(float seconds, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      Step(seconds / float(steps));
      FrameMsgLayoutDone done{seconds / float(steps)};
      for (FrameId row : Rows()) FrameLookup(row)->msg.Send(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    }
  }

  std::vector<uint8_t> m_skills;
  FrameId m_owner = 0, m_monitor = 0;
  float m_rowHeight = 0;
};

// Three hits of one skill: one row with count 3 (its text shown from the
// second hit) and the summed damage; the help guide hears the skill.
TEST_F(DmgMonitorTest, HitsOfOneSkillCountInOneRow) {
  Make();
  Hit(10, kA);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"101 10 1"}));
  Hit(15, kA);
  Hit(20, kA);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"101 45 3 shown"}));
  uint32_t skill = 0;
  ASSERT_TRUE(GmHelpGuideGetRecentSkill(0, &skill));
  EXPECT_EQ(skill, kA);
  const FrameId count = FrameGetChild(Rows()[0], GM_DMGMON_ROW_CHILD_COUNT);
  EXPECT_TRUE(FrameIsShown(count));
}

// In a window two rows high a third skill takes the row of the oldest hit,
// its count back to 1 and hidden.
TEST_F(DmgMonitorTest, ThirdSkillReplacesTheOldestRow) {
  Make();
  Hit(10, kA);
  Hit(11, kA);
  Age(1);
  Hit(20, kB);
  Age(1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"101 21 2 shown", "102 20 1"}));
  Hit(30, kC);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"103 30 1", "102 20 1"}));
  EXPECT_EQ(State(Rows()[0]).age, 0.0f);
}

// A row fades out 4.75 s after its last hit over 0.25 s and is free below
// opacity 0.05: the next skill takes it before any new row is made.
TEST_F(DmgMonitorTest, AgedRowFadesAndIsReused) {
  Make();
  Hit(10, kA);
  const FrameId row = Rows()[0];
  Age(4.7f, 47);
  EXPECT_EQ(FrameGetOpacity(row), 1.0f);
  Age(0.4f, 4);
  EXPECT_LT(FrameGetOpacity(row), GM_DMGMON_FREE_OPACITY);
  EXPECT_EQ(State(row).skill, 0u);
  Hit(7, kB);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"102 7 1"}));
  Step(0.3f);
  EXPECT_EQ(FrameGetOpacity(row), 1.0f);
}

// While the character carries state flag 0x10, and while the mouse is over a
// row's icon, rows do not fade.
TEST_F(DmgMonitorTest, HeldRowsNeverFade) {
  Make();
  Hit(10, kA);
  const FrameId row = Rows()[0];
  g_status = GM_DMGMON_HOLD_STATE;
  Age(10, 40);
  EXPECT_EQ(FrameGetOpacity(row), 1.0f);
  EXPECT_EQ(State(row).skill, kA);
  g_status = 0;

  const FrameId icon = FrameGetChild(row, GM_DMGMON_ROW_CHILD_ICON);
  ASSERT_TRUE(icon);
  Vec2 size{}, at{};
  FrameGetGeometry(icon, nullptr, &size, nullptr, nullptr);
  FrameMapPoint(&at, icon, {size.x / 2, size.y / 2}, m_owner);
  Feed({MoveRec(at.x, at.y)});
  Step();
  ASSERT_EQ(FrameGetMouseOver(), icon);
  Age(10, 40);
  EXPECT_EQ(FrameGetOpacity(row), 1.0f);
  Feed({MoveRec(5, 5)});
  Step();
  Age(0.5f, 5);
  EXPECT_LT(FrameGetOpacity(row), GM_DMGMON_FREE_OPACITY);
}

// Skill 0 and skills beyond the table change nothing (the latter logged);
// two hits of 2^31 - 2 show 2^31 - 1.
TEST_F(DmgMonitorTest, RefusedSkillsAndSaturatedTotal) {
  Make();
  Hit(10, 0);
  Hit(10, 3433);
  Hit(10, 0xFFFFFFFF);
  EXPECT_TRUE(Rows().empty());
  uint32_t skill = 0;
  EXPECT_FALSE(GmHelpGuideGetRecentSkill(0, &skill));
  Hit(0x7FFFFFFE, kA);
  Hit(0x7FFFFFFE, kA);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"101 2147483647 2 shown"}));
  Hit(0xFFFFFFFF, kB);
  EXPECT_EQ(State(Rows()[1]).total, GM_DMGMON_TOTAL_MAX);
}

TEST(DmgMonitorSums, AddDamageSaturates) {
  struct Case {
    uint32_t total, damage, sum;
  } cases[] = {{0, 5, 5},
               {10, 20, 30},
               {0x7FFFFFFE, 1, 0x7FFFFFFF},
               {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFF},
               {0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF},
               {0, 0x80000000, 0x7FFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(GmDmgMonitorAddDamage(c.total, c.damage), c.sum) << c.total << "+" << c.damage;
}

// A row whose right end lies in the right quarter of the screen is mirrored:
// the icon at its right edge.
TEST_F(DmgMonitorTest, RowInTheRightQuarterIsMirrored) {
  Make(1024 - 320, 300);
  Hit(10, kA);
  Step();
  const FrameId row = Rows()[0];
  EXPECT_TRUE(State(row).mirrored);
  Vec2 pos{}, size{};
  FrameGetGeometry(FrameGetChild(row, GM_DMGMON_ROW_CHILD_ICON), &pos, &size, nullptr, nullptr);
  Vec2 rowSize{};
  FrameGetGeometry(row, nullptr, &rowSize, nullptr, nullptr);
  EXPECT_EQ(pos.x + size.x, rowSize.x);
  FrameDestroy(m_monitor);
  Make(100, 300);
  Hit(10, kA);
  Step();
  EXPECT_FALSE(State(Rows()[0]).mirrored);
  FrameGetGeometry(FrameGetChild(Rows()[0], GM_DMGMON_ROW_CHILD_ICON), &pos, nullptr, nullptr, nullptr);
  EXPECT_EQ(pos.x, 0);
}

// A lower window keeps one row more than fit; the rest go.
TEST_F(DmgMonitorTest, ShrunkWindowDropsRowsBeyondFitPlusOne) {
  Make();
  FrameSetRect(m_monitor, {100, 300}, {300, m_rowHeight * 5});
  Step();
  for (uint32_t s = 1; s <= 5; ++s) Hit(10, s);
  ASSERT_EQ(Rows().size(), 5u);
  FrameSetRect(m_monitor, {100, 300}, {300, m_rowHeight * 1.5f});
  Step();
  Step();
  EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
