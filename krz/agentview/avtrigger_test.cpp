// Triggers on the agent-view clock and the action and effect pools.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avtest.h"
#include "testing/testdir.h"

namespace {

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

// Checks the trigger queue by letting callbacks append each fired trigger's value to one shared
// list, which the tests then compare with the expected firing order. The list outlives a single
// test, so the fixture empties it before each one. Agent triggers are checked through a test view
// instead. The closing seeded run keeps its own Script, whose callback makes, cancels and fires
// triggers while folding the order into a digest.
std::vector<uintptr_t>& Fired() {
  static std::vector<uintptr_t> fired;
  return fired;
}
void Record(CTrigger* trigger) { Fired().push_back(trigger->value); }

class AvTriggerTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    Fired().clear();
  }
};

TEST_F(AvTriggerTest, EqualDueTimesFireInOneUpdateInDueOrder) {
  TriggerCreateCallback(0, 0.5f, 3, 0, Record);
  TriggerCreateCallback(0, 0.25f, 1, 0, Record);
  TriggerCreateCallback(0, 0.5f, 4, 0, Record);
  TriggerCreateCallback(0, 0.75f, 9, 0, Record);
  TriggerUpdate(0.25f);
  EXPECT_EQ(Fired(), std::vector<uintptr_t>{1});
  TriggerUpdate(0.25f);
  ASSERT_EQ(Fired().size(), 3u);
  // Equal due times promise no order between 3 and 4, so only their sum is checked.
  EXPECT_EQ(Fired()[1] + Fired()[2], 7u);
  EXPECT_EQ(TriggerGetCount(), 1u);
}

// 500 triggers outgrow the first chunk and the first heap buffer, both of 256, so growth is
// covered too.
TEST_F(AvTriggerTest, ManyTriggersFireInDueOrderAndCancelledOnesNever) {
  std::mt19937 random(7);
  std::vector<CTrigger*> made;
  for (uintptr_t n = 0; n < 500; ++n)
    made.push_back(TriggerCreateCallback(0, float(random() % 1000) / 1000.0f, n, 0, Record));
  std::vector<bool> cancelled(made.size());
  for (size_t n = 0; n < made.size(); n += 3) {
    TriggerCancel(made[n]);
    cancelled[n] = true;
  }
  std::vector<float> due(made.size());
  // 70 steps of 1/60 s reach about 1.17 s, past the longest delay of 0.999 s.
  for (int step = 0; step < 70; ++step) TriggerUpdate(1.0f / 60);
  EXPECT_EQ(TriggerGetCount(), 0u);
  // Cancelling indices 0, 3, ... 498 removes (500 + 2) / 3 = 167 triggers and leaves 333 to fire.
  ASSERT_EQ(Fired().size(), made.size() - (made.size() + 2) / 3);
  // The same seed yields the same delays again. All triggers were made at one clock value, so
  // comparing delays is comparing due times.
  random.seed(7);
  for (size_t n = 0; n < made.size(); ++n) due[n] = float(random() % 1000) / 1000.0f;
  for (size_t n = 1; n < Fired().size(); ++n) EXPECT_LE(due[Fired()[n - 1]], due[Fired()[n]]);
  for (uintptr_t value : Fired()) EXPECT_FALSE(cancelled[value]);
}

void MakeAnother(CTrigger* trigger) {
  Record(trigger);
  // Only value 1 makes a follow-up, so the chain ends at 2.
  if (trigger->value == 1) TriggerCreateCallback(0, 0, 2, 0, MakeAnother);
}

TEST_F(AvTriggerTest, ADelayZeroTriggerMadeInADispatchFiresInTheSamePass) {
  // The clock 0.1 + 0.2 in double lies below the float due time 0.3f: compared
  // in float the trigger is due.
  TriggerCreateCallback(0, 0.3f, 1, 0, MakeAnother);
  TriggerUpdate(0.1f);
  TriggerUpdate(0.2f);
  EXPECT_LT(TriggerGetClock(), double(0.3f));
  EXPECT_EQ(Fired(), (std::vector<uintptr_t>{1, 2}));
  TriggerResetClock();
  Fired().clear();
  TriggerUpdate(0.1f);
  TriggerCreateCallback(0, 0, 1, 0, MakeAnother);
  // Advancing by 0 still fires the trigger, because a due time equal to the clock counts as due.
  TriggerUpdate(0);
  EXPECT_EQ(Fired(), (std::vector<uintptr_t>{1, 2}));
}

// The cancel sees fired set and only unlinks the trigger; its slot goes back once, when the
// dispatcher releases it after the callback returns.
void CancelSelf(CTrigger* trigger) {
  Record(trigger);
  TriggerCancel(trigger);
}

TEST_F(AvTriggerTest, ATriggerCancelledInItsOwnDispatchIsFreedOnce) {
  TriggerCreateCallback(0, 0, 1, 0, CancelSelf);
  // Fired directly despite its delay of 5, so 2 is recorded before the queued 1.
  TriggerFire(TriggerCreateCallback(0, 5, 2, 0, CancelSelf));
  TriggerUpdate(0.01f);
  EXPECT_EQ(Fired(), (std::vector<uintptr_t>{2, 1}));
  // A block freed twice would be handed out twice.
  CTrigger* a = TriggerCreateCallback(0, 1, 3, 0, Record);
  CTrigger* b = TriggerCreateCallback(0, 1, 4, 0, Record);
  CTrigger* c = TriggerCreateCallback(0, 1, 5, 0, Record);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
}

TEST_F(AvTriggerTest, CancellingAFreedTriggerAgainIsFatal) {
  CTrigger* trigger = TriggerCreateCallback(0, 1, 1, 0, Record);
  TriggerCancel(trigger);
  // Its record would otherwise be handed out twice.
  EXPECT_ASSERTS(TriggerCancel(trigger), "trigger freed twice");
}

TEST_F(AvTriggerTest, AgentTriggersReachTheirViewAndNothingWithoutOne) {
  AvTestView* view = AddView(2, 0, 0);
  TriggerCreate(7, 0, 11, 0, 2);
  TriggerCreate(7, 0, 12, 0, 3);  // no view
  TriggerUpdate(0.01f);
  EXPECT_EQ(view->triggered, std::vector<uintptr_t>{11});
  // The trigger without a view is released all the same.
  EXPECT_EQ(TriggerGetCount(), 0u);
}

TEST_F(AvTriggerTest, NanInfiniteAndNegativeDelaysFireAtOnce) {
  for (float delay : {NAN, INFINITY, -INFINITY, -1.0f, 0.0f})
    TriggerCreateCallback(0, delay, 1, 0, Record);
  TriggerUpdate(0.001f);
  EXPECT_EQ(Fired().size(), 5u);
  EXPECT_EQ(TriggerGetCount(), 0u);
}

TEST_F(AvTriggerTest, FiredAndCancelledTriggersLeaveTheirOwnersList) {
  TList<CTrigger> owned(MemberOffset(&CTrigger::ownerLink));
  owned.InsertTail(TriggerCreateCallback(0, 0, 1, 0, Record));
  CTrigger* later = TriggerCreateCallback(0, 1, 2, 0, Record);
  owned.InsertTail(later);
  TriggerUpdate(0.01f);
  EXPECT_EQ(owned.Count(), 1u);
  TriggerCancel(later);
  EXPECT_TRUE(owned.Empty());
  // Shutdown frees what is still queued.
  TriggerCreateCallback(0, 9, 3, 0, Record);
  // Shutdown destroys without dispatching, so value 3 is never recorded.
  TriggerShutdown();
  EXPECT_EQ(TriggerGetCount(), 0u);
  EXPECT_TRUE(Fired() == std::vector<uintptr_t>{1});
}

TEST_F(AvTriggerTest, ParkedActionsAndEffectsComeFromTheirPools) {
  ActionChar* action = ActionCharAlloc();
  EffectChar* effect = EffectCharAlloc();
  EXPECT_FALSE(action->queueLink.IsLinked());
  action->effects.InsertTail(effect);
  CTrigger* trigger = TriggerCreateCallback(0, 1, 0, 0, Record);
  trigger->parkedActions.InsertTail(action);
  TriggerCancel(trigger);  // the trigger's list lets go of the action
  EXPECT_FALSE(action->triggerLink.IsLinked());
  ActionCharFree(action);  // unlinks its effects
  EXPECT_FALSE(effect->effectLink.IsLinked());
  EffectCharFree(effect);
  ActionPoolsShutdown();
}

}  // namespace

// A seeded run with many equal due times, cancels, direct fires and triggers
// made, cancelled and fired inside dispatches. The firing order of equal due
// times follows the binary heap's moves, so this pins the whole order: any
// change of the queue's layout must keep it.
struct Script {
  std::vector<CTrigger*> live;  // by value, while queued
  uint64_t digest = 14695981039346656037u;
  size_t count = 0;
  void Note(uintptr_t value) {
    // Multiplying after each xor makes the digest depend on the order of the values, not just on
    // which ones fired.
    digest = (digest ^ value) * 1099511628211u;
    ++count;
  }
  CTrigger* Make(float delay);
};
// Trigger callbacks are plain function pointers and cannot capture, so the running script is
// reached through this.
Script* s_script;

void RunScript(CTrigger* trigger) {
  Script& script = *s_script;
  const uintptr_t value = trigger->value;
  script.Note(value);
  // Cleared before anything else, since the record is freed after this callback; no later step can
  // then pick it from live.
  script.live[value] = nullptr;
  // live never shrinks, so this bounds how many triggers the callbacks can make in total.
  const bool room = script.live.size() < 1200;
  switch (value % 7) {
    case 0:
      if (room) script.Make(0);
      break;
    case 1:
      if (room) script.Make(-0.5f);
      break;
    case 2:
      // Value 9, for example, picks index 117 while live holds more than 117 entries; a null entry
      // has already fired or been cancelled.
      if (CTrigger* other = script.live[(value * 13) % script.live.size()]) {
        script.live[other->value] = nullptr;
        TriggerCancel(other);
      }
      break;
    case 3:
      if (room) script.Make(0.125f);
      break;
    case 4:
      TriggerCancel(trigger);
      break;
    default:
      break;
  }
}

CTrigger* Script::Make(float delay) {
  // The value is the index that the following push_back fills, so live[value] finds the trigger.
  CTrigger* trigger = TriggerCreateCallback(0, delay, live.size(), 0, RunScript);
  live.push_back(trigger);
  return trigger;
}

TEST_F(AvTriggerTest, FiringOrderOfASeededRunWithTiesIsPinned) {
  Script script;
  s_script = &script;
  std::mt19937 random(11);
  for (int n = 0; n < 600; ++n) {
    const unsigned pick = random() % 10;
    // Picks 0 to 7 give delays of 0 to 0.875 in eighths. These and the 1/16 steps are exact in
    // binary, so ties are true ties.
    script.Make(pick == 9 ? NAN : pick == 8 ? -1.0f : float(pick) / 8);
  }
  for (size_t n = 0; n < 600; n += 5) {
    if (CTrigger* trigger = script.live[n]) {
      script.live[n] = nullptr;
      TriggerCancel(trigger);
    }
  }
  for (int step = 0; step < 40; ++step) {
    if (step % 10 == 5) {
      // The size is read anew on each pass because firing can append to live.
      for (size_t n = step; n < script.live.size(); n += 37)
        if (CTrigger* trigger = script.live[n]) TriggerFire(trigger);
    }
    if (step % 8 == 3) {
      for (int n = 0; n < 20; ++n) script.Make(float(random() % 4) / 8);
    }
    TriggerUpdate(1.0f / 16);
  }
  // Lets the triggers made in the last steps, and those their callbacks make, run out.
  for (int step = 0; step < 10; ++step) TriggerUpdate(1.0f / 16);
  s_script = nullptr;
  EXPECT_EQ(TriggerGetCount(), 0u);
  EXPECT_EQ(script.count, 938u);
  EXPECT_EQ(script.digest, 548007215843047937u);
}
