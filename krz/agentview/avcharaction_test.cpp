// The character action and effect queues, with the agent-view clock stepped
// by the test: parking on triggers, effects tied to hits, killing blows,
// deferred callbacks, catch-up, congestion, the dispatch cap and the flush.
#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/random.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"

using namespace IAgentView;

namespace {

class AvCharQueueTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    m_a = AddChar(5);
    m_b = AddChar(6);
    Notices();
  }
  static unsigned Count(const TList<ActionChar>& list) {
    unsigned n = 0;
    for (ActionChar* a = list.Head(); a; a = list.Next(a)) ++n;
    return n;
  }
  static unsigned Parked(CTrigger* t) {
    unsigned n = 0;
    for (ActionChar* a = t ? t->parkedActions.Head() : nullptr; a; a = t->parkedActions.Next(a))
      ++n;
    return n;
  }
  CCharView* m_a = nullptr;
  CCharView* m_b = nullptr;
};

TEST_F(AvCharQueueTest, AHitWithNoAttackRunningParksOnTheHitTriggerThenTheEndTrigger) {
  AvCharAttackHit(5);
  AvCharHealthChange(6, 5, -0.2f, -0.2f, 0);  // tied to the hit
  m_a->Dispatch();
  CTrigger* hit = m_a->FindPendingTrigger(8);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->dueTime, float(TriggerGetClock()));  // delay 0
  EXPECT_EQ(Parked(hit), 1u);
  EXPECT_TRUE(m_a->m_actionQueue.Empty());
  EXPECT_EQ(Count(m_a->m_actionSidelineQueue), 1u);
  EXPECT_TRUE(m_a->m_animState & CHAR_ANIM_BLOCKED);
  EXPECT_TRUE(m_a->m_charState & CHAR_VIEW_COMBAT);
  // The hit trigger hands the action to a new end trigger.
  TriggerFire(hit);
  CTrigger* end = m_a->FindPendingTrigger(6);
  ASSERT_TRUE(end);
  EXPECT_EQ(Parked(end), 1u);
  EXPECT_FALSE(m_a->FindPendingTrigger(8));
  EXPECT_FALSE(m_b->m_effectQueue.Empty());  // still waiting
  // Released there: the health effect plays, the block clears.
  TriggerUpdate(0.001f);
  EXPECT_TRUE(m_b->m_effectQueue.Empty());
  EXPECT_TRUE(m_a->m_actionSidelineQueue.Empty());
  EXPECT_FALSE(m_a->m_animState & CHAR_ANIM_BLOCKED);
  EXPECT_EQ(AvCharGlobalActionCount(), 0u);
  EXPECT_TRUE(m_b->m_charState & CHAR_VIEW_COMBAT);
}

TEST_F(AvCharQueueTest, TiedEffectsWaitForTheHitAndEarlierEffectsComeFirst) {
  CCharView* c = AddChar(7);
  AvCharAttackHit(7);
  AvCharSetMarker(6, 3);  // tied to 7's hit, which never comes here
  AvCharAttackHit(5);
  AvCharSetMarker(6, 4);  // tied to 5's hit
  (void)c;
  m_b->Update(0.001f);
  EXPECT_TRUE(Fields(AV_NOTICE_MARKER).empty());
  m_a->Dispatch();
  TriggerFire(m_a->FindPendingTrigger(8));
  TriggerFire(m_a->FindPendingTrigger(6));
  EXPECT_EQ(Fields(AV_NOTICE_MARKER), (std::vector<std::string>{"6 3", "6 4"}));
  EXPECT_EQ(m_b->m_markerByte, 4u);
}

TEST_F(AvCharQueueTest, AKillingBlowSkipsTheFlinch) {
  for (bool killing : {false, true}) {
    CCharView* victim = AddChar(killing ? 21 : 20);
    m_a->SetState(VIEW_STATE_DRAWN, true);
    AvCharAttackHit(5);
    AvCharHealthChange(victim->Agent(), 5, -1.0f, -1.0f, 0);
    if (killing) AvCharSyncStatus(victim->Agent(), CHAR_STATUS_DEAD);
    m_a->Dispatch();
    TriggerFire(m_a->FindPendingTrigger(8));
    EXPECT_EQ(victim->m_lastFlinch.animation, killing ? 0u : 53u) << killing;
    if (!killing) {
      EXPECT_FLOAT_EQ(victim->m_lastFlinch.weight, 0.5f);
    }
    TriggerFire(m_a->FindPendingTrigger(6));
  }
}

TEST_F(AvCharQueueTest, ADeferredCallbackWaitsForTheActionsBeforeIt) {
  static std::vector<int> s_ran;
  s_ran.clear();
  auto proc = [](void* param) { s_ran.push_back(int(reinterpret_cast<uintptr_t>(param))); };
  AvRunAfterActions(proc, reinterpret_cast<void*>(1));
  EXPECT_EQ(s_ran, std::vector<int>{1});  // nothing pending: at once
  AvCharEquip(5, 0, 100);
  AvCharEquip(6, 0, 101);
  AvRunAfterActions(proc, reinterpret_cast<void*>(2));
  AvCharEquip(5, 1, 102);  // after the callback: not waited for
  EXPECT_EQ(s_ran, std::vector<int>{1});
  m_b->Dispatch();  // 6's equip: 5's first still pending
  EXPECT_EQ(s_ran, std::vector<int>{1});
  ActionChar* first = m_a->m_actionQueue.Head();
  m_a->RemoveAction(first);
  EXPECT_EQ(s_ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(AvCharGlobalActionCount(), 1u);
}

TEST_F(AvCharQueueTest, AHeadOlderThanTwoSecondsForcesTheTriggers) {
  for (float age : {1.0f, 2.5f}) {
    AvCharAttackHit(5);
    AvCharEquip(5, 0, 100);
    TriggerUpdate(age);  // the clock runs; the view is not updated
    m_a->CatchUp();
    // Young: one dispatch parks the hit and the equip waits. Old: the hit
    // trigger is fired early and the equip goes too.
    EXPECT_EQ(Count(m_a->m_actionQueue), age < 2 ? 1u : 0u) << age;
    m_a->ReleaseQueued();
  }
}

TEST_F(AvCharQueueTest, ABlockedHeadOverSixSecondsLogsCongestionOnce) {
  for (float age : {5.99f, 6.01f}) {
    TriggerUpdate(10.0f);
    AvCharEquip(5, 0, 100);
    m_a->m_actionQueue.Head()->time = float(TriggerGetClock()) - age;
    m_a->m_animState |= CHAR_ANIM_BLOCKED;
    Logs();
    m_a->CatchUp();
    m_a->CatchUp();
    EXPECT_EQ(LogCount("ActionChar queue congestion"), age > 6 ? 1 : 0) << age;
    EXPECT_EQ(m_a->m_actionQueue.Empty(), age > 6) << age;
    m_a->ReleaseQueued();
  }
}

TEST_F(AvCharQueueTest, FiveHundredAndOneEquipsDispatchOverTwoCalls) {
  for (uint32_t n = 0; n < 501; ++n) AvCharEquip(5, 0, n);
  m_a->Dispatch();
  EXPECT_EQ(Count(m_a->m_actionQueue), 1u);
  EXPECT_TRUE(Logged("action dispatch stopped after 500 passes"));
  m_a->Dispatch();
  EXPECT_TRUE(m_a->m_actionQueue.Empty());
}

TEST_F(AvCharQueueTest, AFlushLeavesTheThreeListsEmpty) {
  AvCharAttackHit(5);
  AvCharHealthChange(6, 5, -0.2f, -0.2f, 0);
  AvCharSkillHitLate(5);
  AvCharEquip(5, 0, 100);
  AvCharProjectileImpact(5, 77, 1);
  m_a->Dispatch();
  ASSERT_FALSE(m_a->m_triggerList.Empty());
  m_a->ReleaseQueued();
  EXPECT_TRUE(m_a->m_actionQueue.Empty());
  EXPECT_TRUE(m_a->m_actionSidelineQueue.Empty());
  EXPECT_TRUE(m_a->m_triggerList.Empty());
  EXPECT_TRUE(m_a->m_effectQueue.Empty());
  EXPECT_EQ(AvCharGlobalActionCount(), 0u);
  // The tied effect lost its action and plays with the target's walk.
  m_b->PlayEffectWalk();
  EXPECT_TRUE(m_b->m_effectQueue.Empty());
}

TEST_F(AvCharQueueTest, TheGlobalQueueIsCongestedAfterThirtySecondsWithAnOldHead) {
  AvCharEquip(5, 0, 100);
  m_a->m_animState |= CHAR_ANIM_BLOCKED;
  m_a->m_actionQueue.Head()->time = -100;  // as if made long ago
  TriggerUpdate(29.0f);
  EXPECT_FALSE(AvCharQueueCongested());
  TriggerUpdate(2.0f);
  EXPECT_TRUE(AvCharQueueCongested());
  Logs();
  AvUpdate(0.01f);
  EXPECT_TRUE(Logged("Sequence queue congestion"));
  EXPECT_EQ(AvCharGlobalActionCount(), 0u);
}

TEST_F(AvCharQueueTest, HealthEffectsFromTheServerNeverAssert) {
  // A positive amount without "no number" plays as if it had it (logged once).
  AvCharHealthChange(6, 0, 0.5f, 0.1f, 0);
  AvCharHealthChange(6, 0, NAN, 0.1f, 0);
  m_b->Update(0.001f);
  EXPECT_EQ(LogCount("shown without a number"), 1);
  EXPECT_TRUE(Fields(AV_NOTICE_FLOAT_NUMBER).empty());
  // Out-of-range points clamp before the conversion.
  SetPlayer(0);
  m_b->SetCharState(CHAR_VIEW_OWN_PLAYER, true);
  AvCharBarMax(6, AV_CHAR_BAR_HEALTH, 0xFFFFFFFFu);
  AvCharHealthChange(6, 0, -1e30f, -0.5f, 0);
  m_b->Update(0.001f);
  EXPECT_EQ(Fields(AV_NOTICE_DAMAGE), std::vector<std::string>{"2147483647 0"});
}

}  // namespace
