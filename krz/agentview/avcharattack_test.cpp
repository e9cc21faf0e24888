// Character attacks: the timing that lands an attack's blow on the server's
// hit (a ready stance before a late hit, a scaled animation for an early
// one), the second hit of a special attack, and attacks the view refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "krz/agentview/avnotice.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/agentview/testlib/avskilltable.h"

using namespace IAgentView;

namespace {

constexpr uint32_t kReady35 = 0x3712868A;
constexpr uint32_t kAttack41 = 0x337C96C1;
constexpr uint32_t kAttack42 = 0x3001DCFE;

class AvCharAttackTest : public AvCharTest {
 protected:
  // A model of the ready stance and one attack animation (stance 'u') whose
  // sequence, 1 s long, has the events {key, seconds}; the attack's id sorts
  // first, so its events are on its own clock.
  HModel AttackModel(uint32_t fileId, uint32_t attackBase,
                     std::vector<std::pair<uint8_t, float>> events) {
    const uint32_t attack = AvAnimStancedId(attackBase, 0);
    const uint32_t ready = AvAnimStancedId(kReady35, 0);
    EXPECT_LT(attack, ready);
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences({{attack, 1.0f}, {ready, 1.0f}});
    for (const auto& [key, seconds] : events)
      s.events.push_back({uint32_t(std::lround(seconds * 100000)), key});
    s.sequences[0].firstEvent = 0;
    s.sequences[0].endEvent = uint8_t(events.size());
    WriteStream(fileId, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(fileId).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    return model;
  }
  CCharView* Attacker(uint32_t agent, HModel model, float interval) {
    CCharView* view = AddChar(agent);
    GiveModel(view, model);
    if (interval > 0) AvCharSetAttackTiming(agent, interval, 1.0f);
    return view;
  }
  // The view's pending attack triggers {type, seconds from now}, in creation
  // order.
  static inline const std::set<uint32_t> kTimed = {2, 4, 6, 7, 8, 18};
  static std::vector<std::pair<uint32_t, float>> Pending(CCharView* view) {
    std::vector<std::pair<uint32_t, float>> out;
    const float now = float(TriggerGetClock());
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
      if (TriggerIsQueued(t) && !t->fired && kTimed.count(t->type))
        out.push_back({t->type, t->dueTime - now});
    return out;
  }
  static void ExpectPending(CCharView* view, std::vector<std::pair<uint32_t, float>> want) {
    const auto got = Pending(view);
    ASSERT_EQ(got.size(), want.size());
    for (size_t n = 0; n < got.size(); ++n) {
      EXPECT_EQ(got[n].first, want[n].first) << n;
      EXPECT_NEAR(got[n].second, want[n].second, 1e-4) << "trigger " << got[n].first;
    }
  }
};

TEST_F(AvCharAttackTest, AnEarlyHitEventWaitsInTheReadyStanceAndTheBlowLandsOnTheEnd) {
  CCharView* view = Attacker(31, AttackModel(0x7D0, kAttack41, {{1, 0.2f}}), 1.0f);
  AvCharAttack(31, 0, 0);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 35u);
  // 0.3 s in the ready stance, then swing, hit and end at 0.4, 0.45, 0.5.
  ExpectPending(view, {{4, 0.3f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}});
  EXPECT_TRUE(view->m_animState & CHAR_ANIM_ATTACK_DELAYED);
  TriggerUpdate(0.31f);
  EXPECT_EQ(view->m_animation, 41u);
  EXPECT_EQ(view->m_seqId, AvAnimStancedId(kAttack41, 0));
  EXPECT_FLOAT_EQ(view->m_timeScale, 1.0f);
  EXPECT_FALSE(view->m_animState & CHAR_ANIM_ATTACK_DELAYED);
  EXPECT_EQ(view->m_streakClass, 0u);  // p2 of a plain attack
}

TEST_F(AvCharAttackTest, ALateHitEventScalesTheAnimationSoItsHitFallsOnTheEnd) {
  CCharView* view = Attacker(32, AttackModel(0x7D1, kAttack41, {{1, 0.48f}}), 1.0f);
  AvCharAttack(32, 0, 0);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 41u);
  // Played at once over 1 s x 0.5 / 0.48: the time scale is 0.48 / 0.5.
  EXPECT_NEAR(view->m_timeScale, 0.48f / 0.5f, 1e-5);
  ExpectPending(view, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}});
}

// Event times count from their own sequence's start, wherever the sequence
// lies on the skeleton's time line: an attack sequence from 1.0 s to 2.0 s
// with its hit event at 0.3 s, the blow due 0.25 s after the attack starts
// (interval 0.5): the animation plays at once, scaled by 0.25 / 0.3, so that
// its hit 0.3 s into the sequence lands on the blow.
TEST_F(AvCharAttackTest, TheHitEventCountsFromItsSequencesStartOnTheSkeletonsTimeLine) {
  const uint32_t attack = AvAnimStancedId(kAttack41, 0), ready = AvAnimStancedId(kReady35, 0);
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences = AvTestSequences({{attack, 1.0f}, {ready, 1.0f}});
  s.sequences[0].start = 100000;
  s.sequences[0].end = 200000;
  s.sequences[1].start = 0;
  s.sequences[1].end = 99000;
  s.events = {{30000, 1}};
  s.sequences[0].firstEvent = 0;
  s.sequences[0].endEvent = 1;
  WriteStream(0x7D5, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
  static const float origin[3] = {0, 0, 0};
  HModel model = ModelCreate(IdPath(0x7D5).c_str(), origin, 0, nullptr);
  m_models.push_back(model);
  CCharView* view = Attacker(35, model, 0.5f);
  AvCharAttack(35, 0, 0);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 41u);
  EXPECT_EQ(view->m_seqId, attack);
  EXPECT_NEAR(view->m_timeScale, 0.3f / 0.25f, 1e-5);
  ExpectPending(view, {{18, 0.15f}, {8, 0.2f}, {6, 0.25f}});
}

TEST_F(AvCharAttackTest, SecondHitsFromTheEventOrMadeUpForASpecialAttack) {
  struct Case {
    uint32_t base;
    bool special;
    std::vector<std::pair<uint8_t, float>> events;
    std::vector<std::pair<uint32_t, float>> want;
  };
  const Case cases[] = {
      // Special, no event 21: D = 1.25, k = 0.4; the second hit at tE + 0.3 D
      // = 0.7 D, its swing 0.05 s before.
      {kAttack42, true, {{1, 0.5f}}, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {18, 0.825f}, {7, 0.875f}}},
      // Plain, no event 21: none.
      {kAttack41, false, {{1, 0.5f}}, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}}},
      // Event 21 at 0.6 on the animation's clock, delayed by 0.3.
      {kAttack41, false, {{1, 0.2f}, {21, 0.6f}},
       {{4, 0.3f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {18, 0.85f}, {7, 0.9f}}},
      // Event 21 at 0.96 of an animation scaled by 0.5 / 0.48.
      {kAttack41, false, {{1, 0.48f}, {21, 0.96f}},
       {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {18, 0.95f}, {7, 1.0f}}},
  };
  uint32_t agent = 40, file = 0x7E0;
  for (const Case& c : cases) {
    SCOPED_TRACE(agent);
    CCharView* view = Attacker(agent, AttackModel(file++, c.base, c.events), 1.0f);
    if (c.special) AvCharMarkSource(agent);
    AvCharAttack(agent, 0, 0);
    view->Dispatch();
    EXPECT_EQ(view->m_animation, c.special ? 42u : (Pending(view)[0].first == 4 ? 35u : 41u));
    ExpectPending(view, c.want);
    ++agent;
  }
}

TEST_F(AvCharAttackTest, AnAttackBeforeAnyTimingIsRemovedWithOneLogLineAndItsHitStillLands) {
  CCharView* view = Attacker(33, AttackModel(0x7D2, kAttack41, {{1, 0.2f}}), 0);
  CCharView* target = AddChar(34);
  Logs();
  AvCharAttack(33, 34, 0);
  AvCharAttackHit(33);
  AvCharHealthChange(34, 33, -0.2f, -0.2f, 0);
  AvCharAttack(33, 34, 0);
  view->Dispatch();
  EXPECT_NE(view->m_animation, 41u);
  EXPECT_NE(view->m_animation, 35u);
  // The hit parks on a trigger of its own and releases the health change.
  TriggerUpdate(0.001f);
  TriggerUpdate(0.001f);
  EXPECT_TRUE(target->m_effectQueue.Empty());
  view->Dispatch();  // the second attack, once the hit unblocked the queue
  EXPECT_TRUE(view->m_actionQueue.Empty());
  EXPECT_EQ(LogCount("attack before the attack timing"), 1);
  EXPECT_NE(view->m_animation, 41u);
}

TEST_F(AvCharAttackTest, TheTargetEntersCombatAndABowsStreakKindReachesTheView) {
  CCharView* view = Attacker(35, AttackModel(0x7D3, kAttack41, {{1, 0.48f}, {19, 0.24f}}), 1.0f);
  CCharView* target = AddChar(36);
  view->m_mainType = 5;  // a bow: the projectile streak kind 2, the nock event
  AvCharAttack(35, 36, 0);
  view->Dispatch();
  EXPECT_TRUE(target->m_charState & CHAR_VIEW_COMBAT);
  EXPECT_EQ(view->m_streakClass, 2u);
  ExpectPending(view, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {2, 0.25f}});
}

// Skills over a skill table of the test's own.
class AvCharSkillTest : public AvCharAttackTest {
 protected:
  void SetUp() override {
    AvCharAttackTest::SetUp();
    AvTestSkillsInstall();
  }
  void TearDown() override {
    AvTestSkillsRemove();
    AvCharAttackTest::TearDown();
  }
  static void SetSkill(unsigned skill, uint32_t type, float activation, uint32_t flags = 0,
                       uint32_t streak = 0) {
    AvTestSkillSet(skill, type, activation, flags, streak);
  }
};

TEST_F(AvCharSkillTest, AShortActivationPlaysNoCastAndEndsAfterItsTime) {
  CCharView* view = AddChar(50);
  SetSkill(7, 0, 0.05f);
  const uint32_t before = view->m_animation;
  AvCharSkillActivate(50, 0, 7);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, before);
  ExpectPending(view, {{6, 0.05f}});
  EXPECT_EQ(Fields(AV_NOTICE_SKILL_STARTED), (std::vector<std::string>{"50 7 0.05 0.05"}));
  EXPECT_EQ(view->m_skillId, 7u);
}

TEST_F(AvCharSkillTest, TheServersActivationTimeOverridesTheSkillsOnce) {
  CCharView* view = AddChar(51);
  SetSkill(7, 0, 0.05f);
  AvCharSetSkillTime(51, 0.08f);
  AvCharSkillActivate(51, 0, 7);
  AvCharSkillActivate(51, 0, 7);
  view->Dispatch();
  EXPECT_EQ(Fields(AV_NOTICE_SKILL_STARTED),
            (std::vector<std::string>{"51 7 0.08 0.08", "51 7 0.05 0.05"}));
}

TEST_F(AvCharSkillTest, TheReleaseAndLoopByActivationTimeTargetAndFlags) {
  struct Case {
    float T;
    bool other;  // a target other than the character
    uint32_t type, flags;
    uint32_t loop, release;
  };
  const Case cases[] = {
      {0.5f, false, 0, 0, 36, 52},     {0.5f, true, 0, 0, 37, 52},
      {0.667f, true, 0, 0, 37, 52},    {1.0f, false, 0, 0, 36, 50},
      {1.5f, true, 0, 0, 37, 51},      {2.0f, false, 0, 0, 36, 48},
      {2.0f, true, 0, 0, 37, 49},      {1.0f, true, 0, 0x100, 39, 47},
      {1.0f, false, 22, 0x100, 38, 46},
  };
  uint32_t agent = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(agent);
    CCharView* view = AddChar(agent);
    SetSkill(9, c.type, c.T, c.flags);
    // A target that is the character itself counts as none.
    AvCharSkillActivate(agent, c.other ? 99 : agent, 9);
    view->Dispatch();
    EXPECT_EQ(view->m_animation, c.loop);
    // Without a model the release has no event 1: it waits the whole time.
    CTrigger* cast = view->FindPendingTrigger(5);
    ASSERT_TRUE(cast);
    EXPECT_EQ((uint32_t(cast->value) >> 16) & 0xFF, c.release);
    EXPECT_NEAR(cast->dueTime - float(TriggerGetClock()), c.T, 1e-4);
    TriggerFire(cast);
    EXPECT_EQ(view->m_animation, c.release);
    ++agent;
  }
}

TEST_F(AvCharSkillTest, AnAttackSkillRunsTheTimedAttackAndReportsItsTimes) {
  CCharView* view = Attacker(52, AttackModel(0x7F0, kAttack41, {{1, 0.2f}}), 2.0f);
  SetSkill(11, 14, 1.0f, 0, 3);
  AvCharSkillAttack(52, 0, 11);
  view->Dispatch();
  // D = 1 (the activation time), the ready stance 0.3 s, then animation 45.
  EXPECT_EQ(view->m_animation, 35u);
  ExpectPending(view, {{4, 0.3f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}});
  EXPECT_EQ(Fields(AV_NOTICE_SKILL_STARTED), (std::vector<std::string>{"52 11 0.5 1"}));
  EXPECT_EQ(view->m_streakClass, 0u);  // p2: no bow or type-28 weapon
  TriggerUpdate(0.31f);
  EXPECT_EQ(view->m_animation, 45u);
  EXPECT_EQ(view->m_seqId, AvAnimStancedId(kAttack41, 0));
}

TEST_F(AvCharSkillTest, AnUnknownSkillIsRemovedWithOneLogLine) {
  CCharView* view = AddChar(53);
  Logs();
  AvCharSkillActivate(53, 0, 4000);
  AvCharSkillAttack(53, 0, 4000);
  AvCharSkillActivate(53, 0, 4000);
  view->Dispatch();
  EXPECT_TRUE(view->m_actionQueue.Empty());
  EXPECT_EQ(LogCount("skill 4000 unknown"), 1);
  EXPECT_TRUE(Fields(AV_NOTICE_SKILL_STARTED).empty());
  EXPECT_FALSE(view->FindPendingTrigger(6));
}

TEST(AvCharEmoteTable, TheProfessionEmoteBySlot6AndProfession) {
  const struct {
    uint32_t profession;
    uint32_t one, other;
  } rows[] = {{1, 0x3730E013, 0x3730E023}, {3, 0x4EF90442, 0x51A96BA6},
              {5, 0x4FA342D5, 0x352AB742}, {9, 0xD18C4B39, 0xD18C4B3A},
              {10, 0xD559E6F2, 0xD559E6F2}, {0, 0x3730E023, 0x3730E023},
              {11, 0x3730E023, 0x3730E023}};
  for (const auto& r : rows) {
    EXPECT_EQ(AvCharProfessionEmote(r.profession, true), r.one) << r.profession;
    EXPECT_EQ(AvCharProfessionEmote(r.profession, false), r.other) << r.profession;
  }
}

TEST_F(AvCharAttackTest, AnEmotePlaysItsSequenceOnlyOverIdleRows) {
  constexpr uint32_t kWave = 0x5000;
  CCharView* view = AddChar(70);
  GiveModel(view, Model(0x7F8, {{kWave, 1.0f}}));
  // While walking (a movement row, priority 0x40) the emote is ignored.
  view->PlayAnimation(17, INFINITY);
  AvCharEmote(70, kWave, 0, 0);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 17u);
  EXPECT_TRUE(view->m_actionQueue.Empty());
  // Idle: once (12), and looping with flag 0x10 (13).
  view->PlayAnimation(2, INFINITY);
  AvCharEmote(70, kWave, 0, 0);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 12u);
  EXPECT_EQ(view->m_seqId, kWave);
  EXPECT_TRUE(view->m_animState & CHAR_ANIM_EMOTE);
  AvCharEmote(70, kWave, 0, 0x10);
  view->Dispatch();
  EXPECT_EQ(view->m_animation, 13u);
  // A sequence the model lacks leaves the place to the idle.
  AvCharEmote(70, 0x5001, 0, 0);
  view->Dispatch();
  EXPECT_NE(view->m_animation, 12u);
  EXPECT_NE(view->m_animation, 13u);
}

}  // namespace
