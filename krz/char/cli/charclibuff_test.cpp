/*
 * Checks the buff store through its message functions and enumerators, comparing the listed ids,
 * the notices and the log lines with exact text. The fixture turns an agent's two lists into one
 * string, and single records are looked up where times matter. Reading notices or logs empties
 * them, so each comparison covers just what happened since the last read. One test takes over the
 * clock to make start times predictable.
 */
#include "krz/char/cli/charclibuff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;

class CharBuffTest : public CharTest {
 protected:
  // The buffs on an agent as "source: ids / target: ids".
  static std::string List(uint32_t agent) {
    // Tells an agent without a state, "none", from one whose buffs are all gone, "sources
    // targets".
    if (!BuffHasState(agent)) return "none";
    std::string text = "sources";
    unsigned index = 0;
    while (const CharBuffSource* r = BuffSourceEnum(agent, &index))
      text += " " + std::to_string(r->buffId);
    text += " targets";
    index = 0;
    while (const CharBuffTarget* r = BuffTargetEnum(agent, &index))
      text += " " + std::to_string(r->buffId);
    return text;
  }
  // Finds a record by walking the public enumerator. The pointer leads into the store, so it shows
  // later changes to that record.
  static const CharBuffTarget* Target(uint32_t agent, uint32_t buffId) {
    unsigned index = 0;
    while (const CharBuffTarget* r = BuffTargetEnum(agent, &index))
      if (r->buffId == buffId) return r;
    return nullptr;
  }
};

// Ids arrive as 7, 3, 5 and must be listed as 3, 5, 7, while the notices keep the order of
// arrival. Skill and value differ between the two calls, so a mix-up of sources and targets would
// show.
TEST_F(CharBuffTest, ListsAreSortedByBuffId) {
  for (uint32_t id : {7u, 3u, 5u}) {
    BuffSourceAdd(9, 4, 100 + id, 1, id);
    BuffTargetAdd(4, 9, 200 + id, 2, id);
  }
  EXPECT_EQ(List(4), "sources 3 5 7 targets 3 5 7");
  EXPECT_EQ(Notices(), (Lines{"10000062 4 {107 1 7 9}", "10000055 4 {207 2 7 9 0 0}",
                              "10000062 4 {103 1 3 9}", "10000055 4 {203 2 3 9 0 0}",
                              "10000062 4 {105 1 5 9}", "10000055 4 {205 2 5 9 0 0}"}));
  BuffSourceRemove(4, 5);
  BuffTargetRemove(4, 3);
  EXPECT_EQ(List(4), "sources 3 7 targets 5 7");
  EXPECT_EQ(Notices(), (Lines{"10000063 4 5", "10000057 3"}));
  BuffSourceAdd(9, 4, 1, 1, 3);
  BuffSourceRemove(4, 6);
  EXPECT_EQ(Logs(), (Lines{"BuffSourceAdd (agent 4, skill 1): BuffId exists on agent already",
                           "BuffSourceRemove (agent 4, buffId 6): BuffId is not on agent"}));
  EXPECT_EQ(Notices(), Lines{});
}

TEST_F(CharBuffTest, AStateOutlivesItsLastBuffUntilTheAgentGoes) {
  BuffTargetAdd(4, 9, 1, 1, 2);
  BuffTargetRemove(4, 2);
  EXPECT_EQ(List(4), "sources targets");
  BuffTargetAdd(4, 9, 1, 1, 8);
  EXPECT_EQ(List(4), "sources targets 8");
  // The second buff reuses the emptied state; a second entry for agent 4 would break the search by
  // agent.
  EXPECT_EQ(CharCliGetContext()->buffs.states.Count(), 1u);
  CharCliAgentForget(4);  // message 0xF7
  EXPECT_EQ(List(4), "none");
  BuffTargetAdd(5, 9, 1, 1, 8);
  CharCliContextReset();
  EXPECT_EQ(List(5), "none");
}

TEST_F(CharBuffTest, TimedBuffsKeepTheirClockUntilExtended) {
  // The clock mode is shared with other tests, so it is remembered here and put back at the end.
  uint32_t mode = TimeGetMode();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 1000);
  TimeUseContextClock();
  BuffTargetAddTimed(4, 12, 1, 6, 8.0f);
  TimeAdvance(250);
  // Comes at 1250 with the same buff id. It must be refused without restarting the clock: start
  // 1000 and duration 8 remain.
  BuffTargetAddTimed(4, 12, 1, 6, 20.0f);
  ASSERT_NE(Target(4, 6), nullptr);
  EXPECT_EQ(Target(4, 6)->startTime, 1000u);
  EXPECT_EQ(Target(4, 6)->duration, 8.0f);
  EXPECT_EQ(Logs(),
            Lines{"BuffTargetAdd (agent 4, skill 12, buffId 6): BuffId exists on agent already"});
  EXPECT_EQ(Notices(), Lines{"10000055 4 {12 1 6 0 8 1000}"});
  TimeAdvance(250);
  // The clock reads 1000 + 250 + 250 = 1500 by now, and that becomes the new start.
  BuffTargetExtendTimed(4, 3, 6, 30.0f);
  EXPECT_EQ(Target(4, 6)->startTime, 1500u);
  EXPECT_EQ(Target(4, 6)->duration, 30.0f);
  EXPECT_EQ(Notices(), Lines{"10000056 6 3 30"});
  if (mode == TIME_MODE_CONTEXT)
    TimeUseContextClock();
  else
    TimeUseOsClock();
}

// Each (message, hostile value): a log line, the store as it was, no notice.
TEST_F(CharBuffTest, InconsistentMessagesAreLogged) {
  // Buff 2 has a source agent, which is what makes the attempt to extend it fail. Its own notice
  // is discarded so that the rows start from nothing.
  BuffTargetAdd(4, 9, 1, 1, 2);  // maintained by agent 9
  Notices();
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*message)();
    const char* log;
  };
  const Row rows[] = {
      {"remove, unknown agent", [] { BuffTargetRemove(77, 1); },
       "BuffTargetRemove (agent 77, buffId 1): No BuffState exists for agent"},
      {"remove, unknown buff", [] { BuffTargetRemove(4, 1); },
       "BuffTargetRemove (agent 4, buffId 1): BuffId is not on agent"},
      {"source remove, unknown agent", [] { BuffSourceRemove(77, 1); },
       "BuffSourceRemove (agent 77, buffId 1): No BuffState exists for agent"},
      {"extend, unknown agent", [] { BuffTargetExtendTimed(77, 1, 2, 1.0f); },
       "BuffTargetExtendTimed (agent 77, buffId 2): No BuffState exists for agent"},
      {"extend, unknown buff", [] { BuffTargetExtendTimed(4, 1, 3, 1.0f); },
       "BuffTargetExtendTimed (agent 4, buffId 3): BuffId not found for agent"},
      {"extend, maintained", [] { BuffTargetExtendTimed(4, 1, 2, 1.0f); },
       "BuffTargetExtendTimed (agent 4, buffId 2): Buff is not timed"},
      {"add, present", [] { BuffTargetAdd(4, 9, 1, 1, 2); },
       "BuffTargetAdd (agent 4, skill 1, buffId 2): BuffId exists on agent already"},
  };
  // The rows share one store, so a row that changed it would also fail the ones after it. Agent 77
  // must still have no state: a refused removal or extension may not create one.
  for (const Row& row : rows) {
    row.message();
    EXPECT_EQ(Logs(), Lines{row.log}) << row.name;
    EXPECT_EQ(Notices(), Lines{}) << row.name;
    EXPECT_EQ(List(4), "sources targets 2") << row.name;
    EXPECT_EQ(List(77), "none") << row.name;
    EXPECT_EQ(Target(4, 2)->sourceAgent, 9u) << row.name;
    EXPECT_EQ(Target(4, 2)->duration, 0.0f) << row.name;
  }
}

}  // namespace
