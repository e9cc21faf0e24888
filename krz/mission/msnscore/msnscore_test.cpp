// The score slots through the real channel-0 dispatch, on the context clock.
#include "krz/mission/cli/msclitest.h"

namespace {

class ScoreTest : public MissionTablesTest {
 protected:
  // The query runs inside the session's Run, and the result is carried out through the captured
  // variable.
  uint32_t Timer(uint32_t slot) {
    uint32_t ms = 0;
    s->Run([&] { ms = MissionCliGetScoreTimer(slot); });
    return ms;
  }
};

TEST_F(ScoreTest, ATimedSlotRunsStopsAndResumes) {
  uint32_t mark = Now();
  // Flags 0x6 are timed plus tooltip. The expected notice shows 6 and not 0xe, because the running
  // bit stays in the client's record.
  Expect({ModCliRecv({0x1a4, 2, 0x6, 30000, W(u"Time"), 0xffffffff, W(u"Tip"), 0xff00ff00, 7, 8},
                     {}, {"0x100000af 2 6 30000 'Time' 4294967295 'Tip' 4278255360 7 8"})});
  ExpectReading(Timer(2), 30000, mark, false);
  s->Advance(1000);
  ExpectReading(Timer(2), 29000, mark, false);
  s->Recv({0x1a6, 2, 0});  // running: unchanged
  ExpectReading(Timer(2), 29000, mark, false);
  s->Recv({0x1a7, 2, 5000});
  s->Advance(3000);
  // 30000 less the 5000 given by the stop message; the 3000 ms that pass while stopped do not
  // count.
  EXPECT_EQ(Timer(2), 25000u);
  mark = Now();
  s->Recv({0x1a6, 2, 0});
  s->Advance(1000);
  // The resumed timer has used 5000 + 1000 ms, which leaves 24000 of 30000.
  ExpectReading(Timer(2), 24000, mark, false);
  s->Advance(40000);
  // Past its limit the timer reads 0 and does not wrap.
  EXPECT_EQ(Timer(2), 0u);
  Expect({ModCliRecv({0x1a5, 2}, {}, {"0x100000b0 2"})});
  EXPECT_EQ(Timer(2), 0u);
  EXPECT_TRUE(s->Logs().empty());
}

TEST_F(ScoreTest, AnUntimedSlotHasNoTimer) {
  s->Recv({0x1a4, 4, 0x4, 30000, W(u"Score"), 1, W(u""), 2, 0, 0});
  s->Recv({0x1a6, 4, 0});
  EXPECT_EQ(Timer(4), 0u);
  // Setting slot 4 made the table five entries long, so 5 is just past its end and 300 is beyond
  // any slot a message can set.
  EXPECT_EQ(Timer(5), 0u);
  EXPECT_EQ(Timer(300), 0u);
}

TEST_F(ScoreTest, MessagesForAbsentSlotsAreRefused) {
  s->Recv({0x1a4, 1, 0x2, 1000, W(u"A"), 1, W(u"B"), 2, 0, 0});
  s->Recv({0x1a5, 1});
  s->Notices();
  // Slot 1 lies inside the table but its record is gone, while 200 and 3 lie past the end; both
  // cases give the same refusal.
  Expect({ModCliRecv({0x1a5, 1}), ModCliRecv({0x1a6, 200, 0}), ModCliRecv({0x1a7, 3, 9})});
  EXPECT_EQ(s->Logs(), (Lines{"MissionCli: message 0x1a5 ignored (no slot)",
                              "MissionCli: message 0x1a6 ignored (no slot)",
                              "MissionCli: message 0x1a7 ignored (no slot)"}));
}

}  // namespace
