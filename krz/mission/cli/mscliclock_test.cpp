// The mission clock and the progress bars through the real channel-0
// dispatch, on the context clock.
#include "krz/mission/cli/msclitest.h"

namespace {

// Sends clock and bar messages, compares the notices each one raises, and then reads the state
// back through the public getters. Both reading helpers fill their output with junk first, so a
// getter that leaves it unwritten when there is no clock or bar is caught. The clock moves with
// the session's time through Advance, while the bars move only by the seconds given to Tick.
class ClockTest : public MissionTablesTest {
 protected:
  uint32_t Clock(bool expectClock = true) {
    uint32_t ms = 12345;
    bool present = false;
    s->Run([&] { present = MissionCliGetClock(&ms); });
    EXPECT_EQ(present, expectClock);
    return ms;
  }
  MissionProgressBar Bar(uint32_t id, bool expectBar = true) {
    MissionProgressBar bar;
    memset(&bar, 0xcc, sizeof(bar));
    bool present = false;
    s->Run([&] { present = MissionCliGetProgressBar(id, &bar); });
    EXPECT_EQ(present, expectBar) << id;
    return bar;
  }
  void Tick(float seconds) {
    s->Run([seconds] { MissionCliProgressTick(seconds); });
  }
};

TEST_F(ClockTest, ACountdownReadsWhatIsLeftAndStopsForGood) {
  EXPECT_EQ(Clock(false), 0u);
  uint32_t mark = Now();
  // Flags 3 set both low bits, which the notice shows as "1 1". With 5000 of 60000 ms gone, 55000
  // are left.
  Expect({ModCliRecv({0x17f, W(u"Defend"), 3, 5000, 60000}, {}, {"0x10000092 1 1 'Defend'"})});
  ExpectReading(Clock(), 55000, mark, false);
  s->Advance(1000);
  ExpectReading(Clock(), 54000, mark, false);
  Expect({ModCliRecv({0x180, 20000})});
  // The stop sets the elapsed time to 20000, and 60000 - 20000 is left. It raises no notice.
  EXPECT_EQ(Clock(), 40000u);
  s->Advance(30000);
  // A stopped clock stores an elapsed time and not a start, so the 30 seconds just passed do not
  // count.
  EXPECT_EQ(Clock(), 40000u);
  // A stopped clock takes a different elapsed time, and only then notifies.
  Expect({ModCliRecv({0x17e, 20000}),
          ModCliRecv({0x17e, 70000}, {}, {"0x10000092 1 1 'Defend'"})});
  // 70000 ms elapsed is past the limit of 60000 and reads as 0, without wrapping below it.
  EXPECT_EQ(Clock(), 0u);
}

TEST_F(ClockTest, ACorrectionOnlySetsARunningClockBack) {
  uint32_t mark = Now();
  // A limit of 0 makes the clock count up, so the reading is the elapsed time itself.
  Expect({ModCliRecv({0x17f, W(u"Up"), 0, 10000, 0}, {}, {"0x10000092 0 0 'Up'"})});
  s->Advance(500);
  ExpectReading(Clock(), 10500, mark, true);
  // About 10500 ms have passed, so 12000 would move the start some 1500 ms earlier, and the clock
  // refuses that.
  Expect({ModCliRecv({0x17e, 12000})});  // forward: nothing
  ExpectReading(Clock(), 10500, mark, true);
  mark = Now();
  // 4000 puts the start about 6500 ms later than the stored one, so it is taken and notified.
  Expect({ModCliRecv({0x17e, 4000}, {}, {"0x10000092 0 0 'Up'"})});
  ExpectReading(Clock(), 4000, mark, true);
}

TEST_F(ClockTest, ANewClockReplacesTheOldAndTextsChange) {
  // The second start removes the first clock before it makes its own, hence the removal notice in
  // front. A text message changes only the low flag bit: "Two" has flags "0 1", and "Three" with
  // flag 1 turns them into "1 1".
  Expect({
      ModCliRecv({0x17f, W(u"One"), 1, 0, 1000}, {}, {"0x10000092 1 0 'One'"}),
      ModCliRecv({0x17f, W(u"Two"), 2, 0, 0}, {}, {"0x10000091", "0x10000092 0 1 'Two'"}),
      ModCliRecv({0x181, W(u"Three"), 1}, {}, {"0x10000092 1 1 'Three'"}),
      ModCliRecv({0x181, W(u"Four"), 0}, {}, {"0x10000092 0 1 'Four'"}),
      ModCliRecv({0x17d}, {}, {"0x10000091"}),
      // Without a clock the changes do nothing.
      ModCliRecv({0x17e, 5}),
      ModCliRecv({0x180, 5}),
      ModCliRecv({0x181, W(u"Five"), 1}),
  });
  EXPECT_EQ(Clock(false), 0u);
  // Changes without a clock are dropped without a log line, unlike the bar messages that find no
  // bar.
  EXPECT_TRUE(s->Logs().empty());
}

TEST_F(ClockTest, ABarFillsAtItsRateWithinZeroAndOne) {
  Expect({ModCliRecv({0x19e, 3, W(u"Capture"), W(u""), 0xff, F(0.5f), F(0.9f), 0xff00ff00,
                      0xff000000},
                     {}, {"0x100000ac 3"})});
  MissionProgressBar bar = Bar(3);
  EXPECT_EQ(ModCliAscii(bar.text), "Capture");
  // An empty second text reads back as null, and the value byte 0xff as -1.
  EXPECT_EQ(bar.text2, nullptr);
  EXPECT_EQ(bar.value, -1);
  EXPECT_EQ(bar.fillColor, 0xff00ff00u);
  EXPECT_EQ(bar.borderColor, 0xff000000u);
  // The rate is 0.5 per second and the start 0.9, so half a second gives 1.15, which is held at 1.
  Tick(0.5f);
  EXPECT_EQ(Bar(3).fraction, 1.0f);
  Tick(2.0f);
  EXPECT_EQ(Bar(3).fraction, 1.0f);
  Expect({ModCliRecv({0x1a0, 3, 4, F(-1.0f), F(0.5f), 1, 2}, {}, {"0x100000ae 3"}),
          ModCliRecv({0x1a1, 3, W(u"Hold"), W(u"Tip")}, {}, {"0x100000ae 3"})});
  Tick(0.25f);
  bar = Bar(3);
  // The rate is now -1 and the start 0.5: a quarter of a second leaves 0.25. The next full second
  // would give -0.75 and is held at 0.
  EXPECT_EQ(bar.fraction, 0.25f);
  EXPECT_EQ(bar.value, 4);
  EXPECT_EQ(ModCliAscii(bar.text2), "Tip");
  Tick(1.0f);
  EXPECT_EQ(Bar(3).fraction, 0.0f);
  // A fraction that is not a number reads as 0 after a tick.
  Expect({ModCliRecv({0x1a0, 3, 4, F(0.0f), 0x7fc00000, 1, 2}, {}, {"0x100000ae 3"})});
  Tick(0.1f);
  EXPECT_EQ(Bar(3).fraction, 0.0f);
  Expect({ModCliRecv({0x19f, 3}, {}, {"0x100000ad 3"})});
  bar = Bar(3, false);
  // The getter cleared the bar over the helper's junk bytes, so a caller sees no old pointer.
  EXPECT_EQ(bar.text, nullptr);
  EXPECT_EQ(bar.fraction, 0.0f);
  EXPECT_EQ(bar.id, 0u);
}

TEST_F(ClockTest, BarMessagesThatBreakTheRulesAreRefused) {
  // Bar ids run from 0 to 31: 31 is accepted and 32 is refused.
  Expect({ModCliRecv({0x19e, 31, W(u"A"), W(u"B"), 0, 0, 0, 0, 0}, {}, {"0x100000ac 31"}),
          ModCliRecv({0x19e, 32, W(u"A"), W(u"B"), 0, 0, 0, 0, 0}),
          ModCliRecv({0x19e, 31, W(u"C"), W(u"D"), 0, 0, 0, 0, 0}),
          ModCliRecv({0x19f, 5}),
          ModCliRecv({0x1a0, 5, 0, 0, 0, 0, 0}),
          ModCliRecv({0x1a1, 200, W(u"A"), W(u"B")})});
  EXPECT_EQ(s->Logs(), (Lines{"MissionCli: message 0x19e ignored (bar id)",
                              "MissionCli: message 0x19e ignored (bar in use)",
                              "MissionCli: message 0x19f ignored (no bar)",
                              "MissionCli: message 0x1a0 ignored (no bar)",
                              "MissionCli: message 0x1a1 ignored (no bar)"}));
  // The refused second message for bar 31 left the first text in place.
  EXPECT_EQ(ModCliAscii(Bar(31).text), "A");
}

TEST_F(ClockTest, ACorrectionAcrossTheClockWrapIsASetBack) {
  // Started just before the millisecond clock wraps: a correction after the
  // wrap gives a start that is later by signed difference, though smaller.
  s->Advance(0xFFFFF000u - Now());
  uint32_t mark = Now();
  s->Recv({0x17f, W(u"Wrap"), 0, 0, 0});
  s->Advance(10000);
  ExpectReading(Clock(), 10000, mark, true);
  mark = Now();
  // The clock is now near 5904, so the new start is about 3904. As a plain number that is below
  // 0xFFFFF000, but by signed difference it is some 8000 ms later, so the correction is taken.
  Expect({ModCliRecv({0x17e, 2000}, {}, {"0x10000092 0 0 'Wrap'"})});
  ExpectReading(Clock(), 2000, mark, true);
}

TEST_F(ClockTest, TheResetEmptiesEveryTable) {
  // One message or more for each table that the reset has to empty, so that a table left out shows
  // up in the checks below.
  s->Recv({0x17f, W(u"T"), 0, 0, 0});
  s->Recv({0x19e, 1, W(u"A"), W(u"B"), 0, 0, 0, 0, 0});
  s->Recv({0x1a4, 2, 0x2, 1000, W(u"A"), 1, W(u"B"), 2, 0, 0});
  s->Recv({0x190, 7, 0, 2, 0, 0, W(u"Feat"), 0});
  s->Recv({0x19b, 11, 5, 12, 1, 2, 3, 0});
  s->Recv({0x19c});
  s->Recv({0x174, 5, 1, 1, W(u"Mine")});
  s->Recv({0x16e});
  s->Run([] { MissionCliContextReset(); });
  EXPECT_EQ(Clock(false), 0u);
  Bar(1, false);
  s->Run([] {
    EXPECT_EQ(MissionCliGetScoreTimer(2), 0u);
    EXPECT_EQ(MissionCliGetFeat(7, 2, 0), nullptr);
    EXPECT_EQ(MissionCliGetObservedGameCount(), 0u);
    EXPECT_EQ(MissionCliGetTournamentEntryType(5), 0u);
  });
  // Drops the notices collected so far, so that Expect sees only those of the two messages that
  // follow.
  s->Notices();
  // Not batching any more: an added tournament shows at once.
  Expect({ModCliRecv({0x19e, 1, W(u"A"), W(u"B"), 0, 0, 0, 0, 0}, {}, {"0x100000ac 1"}),
          ModCliRecv({0x16f})});
  // The batch that 0x16e opened before the reset is gone, so the message that ends one is refused.
  // Bar 1 was free again too, as no "bar in use" line appears.
  EXPECT_EQ(s->Logs(), Lines{"MissionCli: message 0x16f ignored (no batch)"});
}

}  // namespace
