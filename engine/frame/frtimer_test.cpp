// Frame timers: one-shot messages 55, advanced once per rendered frame.
#include "engine/frame/frame_testutil.h"

using Lines = std::vector<std::string>;

namespace {

// Firings are checked in two ways: g_rec holds one text line for each message, and elapsed holds
// the seconds that handlers installed by OnTimer read from the message.
class FrameTimers : public FrameFixture {
 protected:
  // Records the elapsed seconds of every firing; runs then for each.
  void OnTimer(char proc, std::function<void(FrameId, const FrameMsgTimer&)> then = nullptr) {
    // The value is stored before then runs, so a callback that destroys its frame does not lose
    // the record. The message passed on is a local of AdvanceFrame and is valid only during the
    // call.
    g_rec.On(proc, FRAME_MSG_TIMER, [this, then](const FrameMsgHeader* hdr, void* param, void*) {
      auto* msg = static_cast<FrameMsgTimer*>(param);
      elapsed.push_back(msg->elapsed);
      if (then) then(hdr->frameId, *msg);
      return uintptr_t(0);
    });
  }
  // Answers for the first timer with the code, in the order they were set. The -1 cannot be a real
  // value, since elapsed starts at 0 and these tests advance by positive steps.
  static float Elapsed(FrameId frame, uint32_t code) {
    FrTimerPart& part = FrameLookup(frame)->timers;
    for (FrTimerNode* node = part.m_timers.Head(); node; node = part.m_timers.Next(node))
      if (node->code == code) return node->elapsed;
    return -1;
  }
  // The link is made by FrameSetTimer and undone when the frame's timer count falls to 0, so this
  // also tells whether timers are left.
  static bool Listed(FrameId frame) { return FrameLookup(frame)->timers.globalLink.IsLinked(); }

  std::vector<float> elapsed;
};

}  // namespace

TEST_F(FrameTimers, ATimerFiresOnceWhenItsSecondsHavePassed) {
  FrameId x = Make("x");
  OnTimer('A');
  FrameSetTimer(x, 1, 0);
  FrameSetTimer(x, 2, 0.5f);
  // Takes out what the setup recorded, so that the exact comparisons below see only what the
  // advance sends.
  g_rec.Take();
  FrTimerAdvance(0.2f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t1"}));
  FrTimerAdvance(0.2f);
  EXPECT_EQ(g_rec.Take(), Lines{});
  FrTimerAdvance(0.2f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t2"}));
  ASSERT_EQ(elapsed.size(), 2u);
  // The message carries the time gathered, not the period: timer 1 with period 0 reports the whole
  // step of 0.2, and timer 2 goes 0.2, 0.4, 0.6 and fires at the first sum not below 0.5.
  EXPECT_FLOAT_EQ(elapsed[0], 0.2f);
  EXPECT_FLOAT_EQ(elapsed[1], 0.6f);
  // One-shot: nothing is left, and the frame left the list of frames with timers.
  EXPECT_FALSE(Listed(x));
  FrTimerAdvance(5);
  EXPECT_EQ(g_rec.Take(), Lines{});
}

TEST_F(FrameTimers, TimersOfOneCodeAllFireAndAreAllKilled) {
  FrameId x = Make("x");
  FrameSetTimer(x, 7, 0.1f);
  FrameSetTimer(x, 7, 0.3f);
  FrameSetTimer(x, 8, 0.3f);
  g_rec.Take();
  // One step of 0.5 passes all three periods. They fire in the order they were set, because new
  // timers go to the tail.
  FrTimerAdvance(0.5f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t7", "A x m55 c0 t7", "A x m55 c0 t8"}));
  FrameSetTimer(x, 7, 0.1f);
  FrameSetTimer(x, 7, 0.3f);
  FrameSetTimer(x, 8, 0.3f);
  // Removes both timers of code 7 and takes the count from 3 to 1, so the frame stays listed until
  // code 8 is killed as well.
  FrameKillTimer(x, 7);
  EXPECT_TRUE(Listed(x));
  FrameKillTimer(x, 8);
  EXPECT_FALSE(Listed(x));
  FrTimerAdvance(1);
  EXPECT_EQ(g_rec.Take(), Lines{});
}

TEST_F(FrameTimers, ATimerSetByAHandlerIsAdvancedByTheSameWalk) {
  FrameId x = Make("x");
  OnTimer('A', [](FrameId frame, const FrameMsgTimer& msg) {
    if (msg.code == 1) FrameSetTimer(frame, 2, 1.0f);
  });
  FrameSetTimer(x, 1, 0.5f);
  g_rec.Take();
  FrTimerAdvance(0.6f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t1"}));
  // The handler's timer went to the tail, ahead of the walk's marker, so the walk still reached it
  // and added its 0.6. The next step makes 1.2, past the period of 1.0.
  EXPECT_FLOAT_EQ(Elapsed(x, 2), 0.6f);
  FrTimerAdvance(0.6f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t2"}));
}

TEST_F(FrameTimers, AFrameGivenItsFirstTimerDuringTheWalkIsVisited) {
  FrameId x = Make("x");
  FrameId y = Make("y", ProcB);
  // Only x runs this handler; y has procedure B, so its own firing sets no further timer.
  OnTimer('A', [y](FrameId, const FrameMsgTimer&) { FrameSetTimer(y, 5, 1.0f); });
  FrameSetTimer(x, 1, 0);
  g_rec.Take();
  FrTimerAdvance(0.6f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t1"}));
  EXPECT_FLOAT_EQ(Elapsed(y, 5), 0.6f);
  FrTimerAdvance(0.6f);
  EXPECT_EQ(g_rec.Take(), (Lines{"B y m55 c0 t5"}));
}

TEST_F(FrameTimers, ATimerReArmedAtZeroFiresOncePerAdvance) {
  FrameId x = Make("x");
  // The new timer already meets its period of 0 in the walk that created it. Only the bornWalk
  // check holds it back; without that the walk would fire and re-arm it forever.
  OnTimer('A', [](FrameId frame, const FrameMsgTimer& msg) { FrameSetTimer(frame, msg.code, 0); });
  FrameSetTimer(x, 3, 0);
  g_rec.Take();
  for (int i = 0; i < 3; ++i) {
    FrTimerAdvance(0.016f);
    EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t3"}));
  }
  // The last firing re-armed the timer, so one is still pending here.
  FrameKillTimer(x, 3);
}

// Re-arming moves the frame to the end of the list of frames with timers, where
// the walk comes to it again: its other timers are still advanced once.
TEST_F(FrameTimers, AFrameReachedTwiceInOneWalkAdvancesItsTimersOnce) {
  FrameId x = Make("x");
  FrameId y = Make("y", ProcB);
  OnTimer('A', [](FrameId frame, const FrameMsgTimer& msg) {
    if (msg.code == 1) FrameSetTimer(frame, 1, 0.1f);
  });
  FrameSetTimer(x, 1, 0.1f);
  FrameSetTimer(x, 2, 0.5f);
  FrameSetTimer(y, 9, 0.5f);
  g_rec.Take();
  // The walk handles x, whose handler moves it behind y, then y, then x again. On the second visit
  // both timers of x already bear this walk's number, so they stay at 0.3 instead of reaching 0.6.
  FrTimerAdvance(0.3f);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m55 c0 t1"}));
  EXPECT_FLOAT_EQ(Elapsed(x, 2), 0.3f);
  EXPECT_FLOAT_EQ(Elapsed(x, 1), 0.3f);
  EXPECT_FLOAT_EQ(Elapsed(y, 9), 0.3f);
  FrTimerAdvance(0.3f);
  // x set its last timer after y did: y comes first now.
  EXPECT_EQ(g_rec.Take(), (Lines{"B y m55 c0 t9", "A x m55 c0 t2", "A x m55 c0 t1"}));
  FrameKillTimer(x, 1);
}

TEST_F(FrameTimers, AHandlerThatDestroysItsFrameEndsThatFramesWalk) {
  FrameId x = Make("x");
  FrameId y = Make("y", ProcB);
  FrameId z = Make("z", ProcC, x);
  // The fired timer is freed before the message is sent, so the teardown finds only timer 2 and
  // the walk's marker. Unlinking the marker ends the walk of x before timer 2 can fire.
  OnTimer('A', [](FrameId frame, const FrameMsgTimer&) { FrameDestroy(frame); });
  FrameSetTimer(x, 1, 0);
  FrameSetTimer(x, 2, 0);
  FrameSetTimer(z, 3, 0);
  FrameSetTimer(y, 4, 0);
  FrameSetTimer(z, 5, 0);  // z moves behind y
  g_rec.Take();
  // x takes its child z with it while z still waits behind y in the list. The outer walk must pass
  // over the removed part and still reach y.
  FrTimerAdvance(0.1f);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_TIMER}), (Lines{"A x m55 c0 t1", "B y m55 c0 t4"}));
  EXPECT_FALSE(FrameIsValid(x));
  EXPECT_FALSE(FrameIsValid(z));
}
