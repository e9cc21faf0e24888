// The skill monitor and the warm-up bar as timelines on the controls' fixture:
// the agent view's skill notices broadcast as its records, the target through
// the selection's wrappers, the action key through the held-key fake, sends on
// the test connection, time on the context clock.
#include "krz/ui/game/gmskmonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/testlib/charwire.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/skillprogress.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmskwarmup.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

// The selection's wrappers of the other tests (gmchat_test.cpp, gmskhelpers_test.cpp).
void GmChatTestSetTarget(bool on, uint32_t target);
void GmSkHelpersTestSetManualTarget(bool on, uint32_t manual);

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 50, kFoe = 70, kOther = 71;
constexpr uint32_t kAct = GM_SKMON_CHILD_WARMUP_FIRST, kFast = GM_SKMON_CHILD_FAST_BOOST_FIRST;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void Activate(uint32_t agent, uint32_t skill, float seconds) {
  AvNoticeSkillTime notice{agent, skill, seconds, seconds};
  FrameBroadcast(GM_SKILL_NOTICE_ACTIVATION, &notice, nullptr);
}
void Skill(uint32_t id, uint32_t agent, uint32_t skill) {
  AvNoticeSkill notice{agent, skill};
  FrameBroadcast(id, &notice, nullptr);
}
void Target(uint32_t agent) {
  AvNoticeTargets notice{agent, 1, 0, 0, agent, 1};
  FrameBroadcast(AV_NOTICE_TARGETS, &notice, nullptr);
}

class SkillMonitorTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    GmHelpGuideContextCreate();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    m_wire = std::make_unique<CharWire>();
    m_log = LogQueueCreate(0);
    GmSkHelpersTestSetManualTarget(true, kFoe);
    GmChatTestSetTarget(true, kFoe);
    m_owner = Parent("owner", 0, 0, 1024, 768);
    m_monitor = FrameCreate(m_owner, 0, 102, GmSkillMonitorProc, 0, u"SkillMonitor");
    FrameSetRect(m_monitor, {300, 200}, {200, 40});
    m_warmup = FrameCreate(m_owner, 0, 104, GmSkillWarmupProc, 0, u"SkillWarmup");
    FrameSetRect(m_warmup, {300, 100}, {400, 30});
    Step();
  }
  void TearDown() override {
    for (FrameId f : {m_monitor, m_warmup})
      if (FrameIsValid(f)) FrameDestroy(f);
    g_gmItemFakesEngaged = false;
    g_gmFakeActionKeyHeld = false;
    GmSkHelpersTestSetManualTarget(false, 0);
    GmChatTestSetTarget(false, 0);
    LogQueueDestroy(m_log);
    m_wire.reset();
    MissionCliGetContext()->playerId = 0;
    CharCliContextReset();
    GmHelpGuideContextDestroy();
    UiCtlFixture::TearDown();
  }
  FrameId Monitor(uint32_t agent) const {
    return FrameGetChild(m_monitor, int32_t(GM_SKMON_CHILD_MONITOR_FIRST + agent));
  }
  FrameId Entry(uint32_t agent, uint32_t code) const { return FrameGetChild(Monitor(agent), int32_t(code)); }
  static SkillProgressState State(FrameId entry) {
    SkillProgressState s;
    EXPECT_TRUE(SkillProgressGetStateForTest(entry, &s));
    return s;
  }
  static std::vector<int32_t> Codes(FrameId parent) {
    std::vector<int32_t> out;
    for (FrameId c = FrameGetRelative(parent, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, c))
      if (!FrameIsDestroying(c)) out.push_back(FrameGetChildCode(c));
    return out;
  }
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity)) {
      std::string line = std::to_string(severity) + " ";
      for (const wchar* p = text; *p; ++p) line.push_back(*p < 128 ? char(*p) : '?');
      if (line.find("monitor") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<CharWire> m_wire;
  LogQueue* m_log = nullptr;
  FrameId m_owner = 0, m_monitor = 0, m_warmup = 0;
};

// An activation of 1.4 s shows in the monitor only, one of 1.5 s in both; the
// second, while the first entry exists, takes the next activation code; the
// cancel goes to the newer entry and the one after takes a fresh code.
TEST_F(SkillMonitorTest, ActivationsInTheMonitorAndTheWarmupBar) {
  Activate(kAgent, 11, 1.4f);
  ASSERT_TRUE(Entry(kAgent, kAct));
  EXPECT_EQ(State(Entry(kAgent, kAct)).skill, 11u);
  EXPECT_EQ(State(Entry(kAgent, kAct)).seconds, 1.4f);
  EXPECT_TRUE(Codes(m_warmup).empty());

  Activate(kAgent, 12, 1.5f);
  EXPECT_EQ(Codes(Monitor(kAgent)), (std::vector<int32_t>{int32_t(kAct), int32_t(kAct + 1)}));
  EXPECT_EQ(State(Entry(kAgent, kAct + 1)).skill, 12u);
  ASSERT_EQ(Codes(m_warmup), (std::vector<int32_t>{GM_SKWARMUP_CHILD_FIRST + 1}));
  const FrameId bar = FrameGetChild(m_warmup, GM_SKWARMUP_CHILD_FIRST + 1);
  EXPECT_EQ(State(bar).skill, 12u);
  EXPECT_EQ(State(bar).seconds, 1.5f);

  Skill(GM_SKILL_NOTICE_CANCELLED, kAgent, 12);
  EXPECT_EQ(State(Entry(kAgent, kAct + 1)).ending, uint32_t(SKILL_PROGRESS_MSG_CANCELLED));
  EXPECT_EQ(State(Entry(kAgent, kAct)).ending, 0u);
  EXPECT_EQ(State(bar).ending, uint32_t(SKILL_PROGRESS_MSG_CANCELLED));
  Activate(kAgent, 13, 2);
  EXPECT_EQ(State(Entry(kAgent, kAct + 2)).skill, 13u);
  Skill(GM_SKILL_NOTICE_COMPLETED, kAgent, 13);
  EXPECT_EQ(State(Entry(kAgent, kAct + 2)).ending, uint32_t(SKILL_PROGRESS_MSG_COMPLETED));
  // A cancel with no running entry changes nothing.
  Skill(GM_SKILL_NOTICE_CANCELLED, kAgent, 13);
  EXPECT_EQ(State(Entry(kAgent, kAct + 2)).ending, uint32_t(SKILL_PROGRESS_MSG_COMPLETED));
  EXPECT_EQ(Codes(Monitor(kAgent)).size(), 3u);
}

// An instant skill is full at once beside the activations (offset by half the
// smaller side), fades in over 0.1 s, starts fading 5 s later and is gone
// after the 1 s fade.
TEST_F(SkillMonitorTest, InstantSkillIsFullAtOnceAndFadesFiveSecondsLater) {
  Skill(GM_SKILL_NOTICE_INSTANT, kFoe, 21);
  const FrameId entry = Entry(kFoe, kFast);
  ASSERT_TRUE(entry);
  EXPECT_EQ(State(entry).ending, uint32_t(SKILL_PROGRESS_MSG_COMPLETE_NOW));
  EXPECT_EQ(State(entry).timed, 0u);
  Step(0.05f);
  EXPECT_NEAR(FrameGetOpacity(entry), 0.5f, 0.05f);
  Step(0.06f);
  EXPECT_EQ(FrameGetOpacity(entry), 1.0f);
  Vec2 pos{}, size{};
  FrameGetGeometry(entry, &pos, &size, nullptr, nullptr);
  EXPECT_EQ(pos.x, 20);
  EXPECT_EQ(pos.y, -20);
  EXPECT_EQ(size.x, 200);
  EXPECT_EQ(size.y, 40);
  Step(4.8f);
  EXPECT_EQ(FrameGetOpacity(entry), 1.0f);
  Skill(GM_SKILL_NOTICE_INSTANT, kFoe, 22);
  EXPECT_TRUE(Entry(kFoe, kFast + 1));
  Step(0.2f);  // 5.01 s: the fade starts and runs through the step
  Step(0.3f);
  ASSERT_TRUE(FrameIsValid(entry));
  EXPECT_NEAR(FrameGetOpacity(entry), 0.5f, 0.05f);
  Step(0.6f);
  Step();  // the frame system destroys a faded frame on its next update
  EXPECT_FALSE(FrameIsValid(entry));
  EXPECT_TRUE(FrameIsValid(Entry(kFoe, kFast + 1)));
}

// A timed entry lingers its activation time plus 5 s, then fades out.
TEST_F(SkillMonitorTest, ActivationEntryFadesAfterItsTimePlusFive) {
  Activate(kFoe, 31, 2);
  const FrameId entry = Entry(kFoe, kAct);
  Step(6.9f);
  EXPECT_EQ(FrameGetOpacity(entry), 1.0f);
  Step(0.2f);
  Step(1.0f);
  Step();
  EXPECT_FALSE(FrameIsValid(entry));
}

// The selected agent's monitor is visible and others start transparent; a
// target switch fades the old one out and the new one in over 0.1 s.
TEST_F(SkillMonitorTest, TargetSwitchFadesTheMonitors) {
  Skill(GM_SKILL_NOTICE_INSTANT, kFoe, 21);
  Skill(GM_SKILL_NOTICE_INSTANT, kOther, 22);
  const FrameId foe = Monitor(kFoe), other = Monitor(kOther);
  ASSERT_TRUE(foe && other);
  EXPECT_EQ(FrameGetOpacity(foe), 1.0f);
  EXPECT_EQ(FrameGetOpacity(other), 0.0f);
  Target(kOther);
  Step(0.05f);
  EXPECT_NEAR(FrameGetOpacity(foe), 0.5f, 0.05f);
  EXPECT_NEAR(FrameGetOpacity(other), 0.5f, 0.05f);
  Step(0.06f);
  EXPECT_EQ(FrameGetOpacity(foe), 0.0f);
  EXPECT_EQ(FrameGetOpacity(other), 1.0f);
  // Its entries are still there; a view's end takes its monitor away.
  EXPECT_TRUE(Entry(kOther, kFast));
  FrameBroadcast(AV_NOTICE_VIEW_DESTROYED, reinterpret_cast<void*>(uintptr_t(kFoe)), nullptr);
  EXPECT_FALSE(FrameIsValid(foe));
  EXPECT_TRUE(FrameIsValid(other));
}

// A click on an entry under the action key asks the server to show the
// skill (34 {agent, skill}); without the key, or a click with a value, none.
TEST_F(SkillMonitorTest, ClickUnderTheActionKeySends34) {
  g_gmItemFakesEngaged = true;
  Activate(kFoe, 41, 3);
  Skill(GM_SKILL_NOTICE_INSTANT, kFoe, 42);
  m_wire->Take();
  SkillProgressNotifyForTest(Entry(kFoe, kAct), SKILL_PROGRESS_NOTIFY_CLICKED, 0);
  EXPECT_TRUE(m_wire->Take().empty());
  g_gmFakeActionKeyHeld = true;
  SkillProgressNotifyForTest(Entry(kFoe, kAct), SKILL_PROGRESS_NOTIFY_CLICKED, 1);
  EXPECT_TRUE(m_wire->Take().empty());
  SkillProgressNotifyForTest(Entry(kFoe, kAct), SKILL_PROGRESS_NOTIFY_CLICKED, 0);
  EXPECT_EQ(m_wire->Take(), (std::vector<uint8_t>{34, 0, kFoe, 0, 0, 0, 41, 0, 0, 0}));
  SkillProgressNotifyForTest(Entry(kFoe, kFast), SKILL_PROGRESS_NOTIFY_CLICKED, 0);
  EXPECT_EQ(m_wire->Take(), (std::vector<uint8_t>{34, 0, kFoe, 0, 0, 0, 42, 0, 0, 0}));
}

// The skills of the current target go to the help guide; another agent's do not.
TEST_F(SkillMonitorTest, TargetsSkillsGoToTheHelpGuide) {
  Activate(kOther, 51, 1);
  uint32_t skill = 0;
  EXPECT_FALSE(GmHelpGuideGetRecentSkill(0, &skill));
  Activate(kFoe, 52, 1);
  Skill(GM_SKILL_NOTICE_INSTANT, kFoe, 53);
  Skill(GM_SKILL_NOTICE_COMPLETED, kFoe, 52);
  ASSERT_TRUE(GmHelpGuideGetRecentSkill(0, &skill));
  EXPECT_EQ(skill, 52u);
  ASSERT_TRUE(GmHelpGuideGetRecentSkill(1, &skill));
  EXPECT_EQ(skill, 53u);
  EXPECT_FALSE(GmHelpGuideGetRecentSkill(2, &skill));
}

// Server values the monitors cannot show: agents at or beyond 0xFFFFFF and
// skills beyond the table are ignored (logged once at severity 2); an
// activation time that is negative, NaN or infinite counts as 0, the entry
// shows complete and fades 5 s later. None reaches the warm-up bar.
TEST_F(SkillMonitorTest, RefusedNotices) {
  struct Case {
    uint32_t agent, skill;
    float seconds;
    bool entry;
  } cases[] = {
      {0xFFFFFF, 1, 2, false}, {0xFFFFFFFF, 1, 2, false}, {kAgent, 3433, 2, false},
      {kAgent, 0xFFFFFFFF, 2, false}, {kAgent, 7, -1, true}, {kAgent, 8, kNaN, true},
      {kAgent, 9, kInf, true}, {kAgent, 10, -kInf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.agent) + " " + std::to_string(c.skill) + " " + std::to_string(c.seconds));
    LogMsgOnceForgetForTest();
    Logged();
    Activate(c.agent, c.skill, c.seconds);
    Skill(GM_SKILL_NOTICE_INSTANT, c.agent, c.skill);
    EXPECT_TRUE(Codes(m_warmup).empty());
    if (!c.entry) {
      EXPECT_TRUE(Codes(m_monitor).empty() || Codes(Monitor(kAgent)).empty());
      const std::vector<std::string> logged = Logged();
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].substr(0, 2), "2 ");
      continue;
    }
    const FrameId entry = Entry(kAgent, kAct);
    ASSERT_TRUE(entry);
    EXPECT_EQ(State(entry).skill, c.skill);
    EXPECT_EQ(State(entry).ending, uint32_t(SKILL_PROGRESS_MSG_COMPLETE_NOW));
    EXPECT_EQ(State(entry).timed, 0u);
    EXPECT_EQ(Logged().size(), 1u);
    Step(4.9f);
    EXPECT_TRUE(FrameIsValid(entry));
    Step(0.2f);
    Step(1.1f);
    Step();
    EXPECT_FALSE(FrameIsValid(entry));
    FrameDestroy(Monitor(kAgent));
  }
}

// ---------------------------------------------------------------- warm-up bar

// Only the controlled character's activations of at least 1.5 s; each takes
// the next code and fades in over 1 s; a completion fades it out over 2 s, a
// cancel or the bar's own end over 1 s.
TEST_F(SkillMonitorTest, WarmupBarFollowsTheControlledCharacter) {
  Activate(kFoe, 61, 3);
  EXPECT_TRUE(Codes(m_warmup).empty());
  Activate(kAgent, 61, 3);
  const FrameId first = FrameGetChild(m_warmup, GM_SKWARMUP_CHILD_FIRST + 1);
  ASSERT_TRUE(first);
  Step(0.5f);
  EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.05f);
  Step(0.6f);
  EXPECT_EQ(FrameGetOpacity(first), 1.0f);
  Skill(GM_SKILL_NOTICE_COMPLETED, kAgent, 61);
  EXPECT_EQ(State(first).ending, uint32_t(SKILL_PROGRESS_MSG_COMPLETED));
  Step(1.0f);
  EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.05f);
  Step(1.1f);
  Step();
  EXPECT_FALSE(FrameIsValid(first));

  Activate(kAgent, 62, 2);
  const FrameId second = FrameGetChild(m_warmup, GM_SKWARMUP_CHILD_FIRST + 2);
  ASSERT_TRUE(second);
  Step(1.1f);
  SkillProgressNotifyForTest(second, SKILL_PROGRESS_NOTIFY_DONE, 0);
  Step(0.5f);
  EXPECT_NEAR(FrameGetOpacity(second), 0.5f, 0.05f);
  Step(0.6f);
  Step();
  EXPECT_FALSE(FrameIsValid(second));
}

TEST_F(SkillMonitorTest, WarmupBarHeight) {
  struct Case {
    float w, h, height;
  } cases[] = {{400, 100, 32}, {400, 30, 30}, {100, 100, 20}, {400, 10, 20}, {1000, 200, 80}};
  for (const Case& c : cases) {
    Vec2 result{};
    FrameMsgMeasure msg{c.w, c.h, &result};
    FrameLookup(m_warmup)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    EXPECT_EQ(result.x, c.w);
    EXPECT_EQ(result.y, c.height) << c.w << " x " << c.h;
  }
}

}  // namespace
