// The model clock, the advance of sequence states with the blend weight, and
// the sequence operations: finding, starting with fades and fallbacks, the
// overlay blend, deformers, the hand-on to linked children and the restart of
// deformers by the composite rebuild.
#include "engine/model/mdlseq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/model/mdlclock.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel_fixture.h"

namespace {

const float kOrigin[3] = {0, 0, 0};

// Start and end are absolute units on the skeleton's time line, while loopStart counts from start.
// The table's last case shows it: start 2147383647 with loopStart 0 wraps back to 2147383647, not
// to 0.
MdlSequence Record(int32_t start, int32_t end, int32_t loopStart = 0, uint32_t id = 1) {
  MdlSequence r = {};
  r.id = id;
  r.start = start;
  r.end = end;
  r.loopStart = loopStart;
  return r;
}

// An action point is 24 raw bytes with the key in the first four. The rest stays zero, which is
// enough for linking, because the tests find a point by its key alone.
std::array<uint8_t, 24> ActionPoint(uint32_t key) {
  std::array<uint8_t, 24> point = {};
  memcpy(point.data(), &key, 4);
  return point;
}

// ------------------------------------------------------------------ clock

TEST(MdlClock, SecondsToUnitsTruncatesAndSaturates) {
  // One second is 100000 units. The fraction is cut off towards zero, so 0.000004 s (0.4 units)
  // gives 0. Out-of-range values go to the nearer int32 limit and NaN gives 0, since a plain
  // float-to-int conversion of either is undefined in C++.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float seconds;
    int32_t units;
  } cases[] = {
      {0.000004f, 0},
      {0.5f, 50000},
      {-0.5f, -50000},
      {0.1f, 10000},
      {nan, 0},
      {1e10f, std::numeric_limits<int32_t>::max()},
      {-1e10f, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelSecondsToUnits(c.seconds), c.units) << c.seconds;
}

TEST(MdlClock, ModuloIsNeverNegative) {
  // 2^31 + 12345 is 2147495993, which no longer fits in 32 bits. Modulo 100000 it must give 95993,
  // and a clock cut to int32 on the way would give something else.
  const int64_t past = (int64_t(1) << 31) + 12345;
  const struct {
    int64_t clock, period, result;
  } cases[] = {
      {past, 100000, past % 100000},
      {past, -100000, past % 100000},  // keys in the wrong order
      {past, 0, 0},
      {-5, 100, 95},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
       std::numeric_limits<int64_t>::max()},
  };
  // The sign of the period is ignored, a zero period gives 0, and a negative clock counts back
  // from the period: -5 modulo 100 is 95. The smallest int64 has no positive counterpart, so the
  // last case fails if the period is simply negated. The largest clock is below that magnitude and
  // comes back unchanged.
  for (const auto& c : cases) {
    const int64_t r = ModelClockModulo(c.clock, c.period);
    EXPECT_EQ(r, c.result) << c.clock << " mod " << c.period;
    EXPECT_GE(r, 0);
  }
}

class MdlClockTick : public MdlModelFixture {
 protected:
  // The clock and the cleanup counter belong to no model, so values left by an earlier test would
  // carry over. Both start at 0 here, after the base fixture is set up.
  void SetUp() override {
    MdlModelFixture::SetUp();
    ModelSetClockForTest(0);
    ModelSetCleanupForTest(0);
  }
};

TEST_F(MdlClockTick, TheTickAdvancesByTruncatedUnitsAndNeverBack) {
  // 0.4 units truncate to 0, so a tick this short leaves the clock where it was.
  ModelUpdate(0.000004f);
  EXPECT_EQ(ModelGetClock(), 0);
  ModelUpdate(0.5f);
  EXPECT_EQ(ModelGetClock(), 50000);
  // Negative and NaN times add nothing. If the clock could run back, times already taken from it
  // would lie in the future.
  ModelUpdate(-1.0f);
  ModelUpdate(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(ModelGetClock(), 50000);
  // Past 2^31 units (about 6 hours) the clock keeps counting, and a loop
  // period still reduces it into range.
  ModelSetClockForTest((int64_t(1) << 31) - 10);
  // 2^31 - 10 plus 100000 units is 2^31 + 99990, so the sum has to be made in 64 bits.
  ModelUpdate(1.0f);
  EXPECT_EQ(ModelGetClock(), (int64_t(1) << 31) + 99990);
  const int64_t r = ModelClockModulo(ModelGetClock(), 100000);
  EXPECT_GE(r, 0);
  EXPECT_LT(r, 100000);
}

TEST_F(MdlClockTick, TheCleanupRunsOnTheUpdateThatReachesTenSecondsAndRestartsAtZero) {
  WriteStream(0x900, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  // The model is closed as soon as it is made, so its loaded data stay behind with no user. The
  // count of 2 matches the one geometry and one skeleton in the image.
  HandleClose(ModelCreateBasic(IdPath(0x900).c_str(), kOrigin));
  ASSERT_EQ(ModelDataUnusedCount(), 2u);
  TimeAdvance(2000);  // expired
  // 50001 units short of the limit, a step of 50000 stops one unit before it. This pins the
  // comparison exactly: limit - 1 must not run the cleanup, although the data have already
  // expired.
  ModelSetCleanupForTest(MODEL_CLEANUP_UNITS - 50001);
  ModelUpdate(0.5f);
  EXPECT_EQ(ModelGetCleanupForTest(), MODEL_CLEANUP_UNITS - 1);
  EXPECT_EQ(ModelDataUnusedCount(), 2u);
  ModelUpdate(0.5f);  // reaches 1049999: runs, and restarts at 0
  // The counter goes to 0 and does not keep the 49999 units by which it overshot the limit.
  EXPECT_EQ(ModelGetCleanupForTest(), 0);
  EXPECT_EQ(ModelDataUnusedCount(), 0u);
}

// ------------------------------------------------------------------ one state

struct AdvanceCase {
  // s, e and l are the record's start, end and loop start; old and dt go in, time and moved are
  // expected out. The intervals are the stretches of time passed, once counted from the record's
  // start and once absolute. A wrap gives two: up to the end, then on from the loop point.
  const char* name;
  int32_t s, e, l;
  uint32_t flags;
  int32_t old, dt;
  int32_t time;
  bool moved;
  std::vector<std::array<int64_t, 2>> relative, absolute;
};

TEST(MdlAdvance, OneStateByTheTable) {
  // A loop wraps as L + (t - L) mod (E - L), with t the unwrapped time, counted from the start.
  // Backwards from 5000 by 10000 with loop start 20000: t is -5000, -25000 mod 80000 is 55000, and
  // the result is 75000. For the top of the range, 99353 + 50000 mod 100000 is 49353, added to the
  // start 2147383647.
  const AdvanceCase cases[] = {
      {"inside", 0, 100000, 0, 0, 1000, 2000, 3000, true, {{1000, 3000}}, {{1000, 3000}}},
      {"inside, offset start", 500, 1500, 0, 0, 600, 100, 700, true, {{100, 200}}, {{600, 700}}},
      // 20000 + (140000 - 20000) mod 80000: 10000 to the end, 40000 past the loop point.
      {"loop past the end",
       0,
       100000,
       20000,
       0,
       90000,
       50000,
       60000,
       true,
       {{90000, 100000}, {20000, 60000}},
       {{90000, 100000}, {20000, 60000}}},
      {"loop, whole sequence",
       0,
       100000,
       0,
       0,
       90000,
       30000,
       20000,
       true,
       {{90000, 100000}, {0, 20000}},
       {{90000, 100000}, {0, 20000}}},
      // Landing on the end exactly passes [old, E) only; the next frame wraps.
      {"loop to the end exactly",
       0,
       100000,
       0,
       0,
       90000,
       10000,
       100000,
       true,
       {{90000, 100000}},
       {{90000, 100000}}},
      {"loop on from the end",
       0,
       100000,
       20000,
       0,
       100000,
       5000,
       25000,
       true,
       {{100000, 100000}, {20000, 25000}},
       {{100000, 100000}, {20000, 25000}}},
      {"loop backwards before the start",
       0,
       100000,
       20000,
       0,
       5000,
       -10000,
       75000,
       true,
       {{5000, 100000}, {20000, 75000}},
       {{5000, 100000}, {20000, 75000}}},
      {"play once to the end",
       0,
       100000,
       0,
       MODEL_PLAY_ONCE,
       90000,
       50000,
       100000,
       true,
       {{90000, 100000}},
       {{90000, 100000}}},
      {"play once at its end", 0, 100000, 0, MODEL_PLAY_ONCE, 100000, 50000, 100000, false, {}, {}},
      {"play once at its end, no time",
       0,
       100000,
       0,
       MODEL_PLAY_ONCE,
       100000,
       0,
       100000,
       false,
       {},
       {}},
      {"zero length", 700, 700, 0, 0, 700, 5000, 700, false, {}, {}},
      {"zero length frozen", 700, 700, 0, MODEL_PLAY_FROZEN, 700, 5000, 700, false, {}, {}},
      {"frozen", 0, 100000, 0, MODEL_PLAY_FROZEN, 5000, 5000, 5000, true, {}, {}},
      // A loop start that leaves no loop span plays once instead of dividing by 0.
      {"no loop span",
       0,
       100000,
       100000,
       0,
       90000,
       50000,
       100000,
       true,
       {{90000, 100000}},
       {{90000, 100000}}},
      {"negative loop start",
       0,
       100000,
       -5,
       0,
       90000,
       50000,
       100000,
       true,
       {{90000, 100000}},
       {{90000, 100000}}},
      // Near the top of the 32-bit range old + dt does not overflow.
      {"loop at the top of the range",
       2147383647,
       2147483647,
       0,
       0,
       2147483000,
       50000,
       2147433000,
       true,
       {{99353, 100000}, {0, 49353}},
       {{2147483000, 2147483647}, {2147383647, 2147433000}}},
  };
  // The moved flag is separate from the intervals. A frozen state of non-zero length reports moved
  // with no intervals, while a zero-length record and a play-once state already at its end report
  // no move. The deformer list relies on this difference to decide which entries leave.
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MdlSequence r = Record(c.s, c.e, c.l);
    int32_t time = c.old;
    // The time is passed in and out by pointer, so it is copied from the case first and afterwards
    // holds the new position.
    const MdlAdvance a = ModelAdvanceTime(c.flags, &time, &r, c.dt);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(a.moved, c.moved);
    // This has to be an ASSERT, because the loop below indexes the expected vectors by the
    // returned count and would read past their end on a mismatch.
    ASSERT_EQ(a.intervals, c.relative.size());
    for (uint32_t i = 0; i < a.intervals; ++i) {
      EXPECT_EQ(a.relative[i][0], c.relative[i][0]);
      EXPECT_EQ(a.relative[i][1], c.relative[i][1]);
      EXPECT_EQ(a.absolute[i][0], c.absolute[i][0]);
      EXPECT_EQ(a.absolute[i][1], c.absolute[i][1]);
    }
  }
}

// 20000 + 20000 is cut to the end at 30000, and that step still counts as a move because the time
// changed. From then on the state stands at its end and reports none.
TEST(MdlAdvance, PlayOnceReportsNoMoveOnEveryLaterAdvance) {
  const MdlSequence r = Record(0, 30000);
  int32_t time = 0;
  EXPECT_TRUE(ModelAdvanceTime(MODEL_PLAY_ONCE, &time, &r, 20000).moved);
  EXPECT_TRUE(ModelAdvanceTime(MODEL_PLAY_ONCE, &time, &r, 20000).moved);
  EXPECT_EQ(time, 30000);
  for (int i = 0; i < 3; ++i) {
    const MdlAdvance a = ModelAdvanceTime(MODEL_PLAY_ONCE, &time, &r, 20000);
    EXPECT_FALSE(a.moved);
    EXPECT_EQ(a.intervals, 0u);
  }
}

// ------------------------------------------------------------------ models

// Models of skeletons with sequences, deformers and action points.
class MdlSeqTest : public MdlModelFixture {
 protected:
  // The fallback table is shared by the whole program and can be set just once, so it is cleared
  // before and after each test. Otherwise a second test that sets it would end the program.
  void SetUp() override {
    MdlModelFixture::SetUp();
    ModelClearSequenceFallbacksForTest();
  }
  // Models are closed before the base fixture is taken down, so they never outlive what it set up.
  // The base teardown therefore comes last.
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    ModelClearSequenceFallbacksForTest();
    MdlModelFixture::TearDown();
  }
  // A skeleton of `bones` chained bones.
  static MdlTestExpandedSkeleton Bones(unsigned bones) {
    MdlTestExpandedSkeleton s = Skeleton();
    // finalPops is set to the same number as the bones, so the two must be changed together. The
    // sequences are cleared so that a test's table holds exactly the records it adds.
    s.bones.resize(bones);
    s.finalPops = int32_t(bones);
    s.sequences.clear();
    return s;
  }
  static MdlTestSequence Seq(uint32_t id, int32_t start, int32_t end, int32_t loopStart = 0) {
    MdlTestSequence q;
    q.id = id;
    q.start = start;
    q.end = end;
    q.loopStart = loopStart;
    return q;
  }
  // The stream is written just the first time an id is used. A second call with the same id and
  // another skeleton would still load the first one, so each different skeleton needs its own file
  // id. The handle goes into m_handles, and TearDown closes it.
  HModel Create(uint32_t id, const MdlTestExpandedSkeleton& s) {
    if (!FileArchiveHasFile(nullptr, id, MDL_STREAM_EXPANDED))
      WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    HModel model = ModelCreate(IdPath(id).c_str(), kOrigin, 0, nullptr);
    m_handles.push_back(model);
    return model;
  }
  // The standard table: ids 5, 7, 7, 7, 9 of different lengths.
  HModel Standard(uint32_t fileId) {
    // Record indices and ids differ: index 0 is id 5, indices 1 to 3 are id 7 and index 4 is id 9.
    // Some calls in the tests take an id, others an index.
    MdlTestExpandedSkeleton s = Bones(3);
    s.sequences = {Seq(5, 0, 100000), Seq(7, 100000, 200000), Seq(7, 200000, 250000),
                   Seq(7, 300000, 310000), Seq(9, 400000, 500000)};
    return Create(fileId, s);
  }
  // Returns the address inside the model's own table, so comparing pointers tells apart records
  // that share an id, such as the three with id 7.
  static const MdlSequence* At(HModel model, unsigned index) {
    return &Object(model)->m_skel->m_sequences[index];
  }

  std::vector<HandleRec*> m_handles;
};

TEST_F(MdlSeqTest, FindCountsTheRecordsOfAnId) {
  HModel model = Standard(0x910);
  // Both start at 99, a value the call must overwrite, so the results cannot be leftovers.
  uint32_t count = 99, first = 99;
  ModelFindSequence(model, 7, &count, &first);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(first, 1u);
  ModelFindSequence(model, 8, &count, &first);
  EXPECT_EQ(count, 0u);
  TArray<uint32_t> ids;
  ModelGetSequenceIds(model, &ids);
  // The list has one id per record with duplicates kept, so id 7 appears three times and id 9
  // comes last.
  ASSERT_EQ(ids.Count(), 5u);
  EXPECT_EQ(ids[4], 9u);
}

TEST_F(MdlSeqTest, QueryGivesLengthInSecondsAndLogsAnIndexBeyondTheTable) {
  HModel model = Standard(0x911);
  MdlSequenceQuery q = {};
  // Index 2 runs from 200000 to 250000, which is 50000 units or 0.5 s.
  ModelQuerySequence(model, 2, &q);
  EXPECT_EQ(q.id, 7u);
  EXPECT_FLOAT_EQ(q.length, 0.5f);
  TestLogCapture log;
  // An index beyond the table logs a line and then answers for record 0: id 5, 100000 units, 1 s.
  ModelQuerySequence(model, 17, &q);
  EXPECT_TRUE(log.Contains(u"Attempt to query invalid sequence 17 on model"));
  EXPECT_EQ(q.id, 5u);
  EXPECT_FLOAT_EQ(q.length, 1.0f);
  // Without sequences the data are zero (after the same line).
  HModel none = Create(0x912, Bones(1));
  ASSERT_TRUE(Object(none)->m_skel->m_sequences.empty());
  // Filled with other values first, so the zeros below must have been written by the query.
  q = {1, 2, 3};
  ModelQuerySequence(none, 0, &q);
  EXPECT_EQ(q.id, 0u);
  EXPECT_EQ(q.length, 0.0f);
  uint32_t count = 5;
  // An event query with a bad index gives null and sets the count to 0, so a caller looping over
  // the count does nothing.
  EXPECT_EQ(ModelGetSequenceEvents(model, 99, &count), nullptr);
  EXPECT_EQ(count, 0u);
  // Starting anything on it does nothing.
  ModelPlaySequence(none, 5, 0);
  EXPECT_EQ(Object(none)->m_main.sequence, nullptr);
}

TEST_F(MdlSeqTest, UnknownIdsFallBackOnceThenToTheFirstRecord) {
  HModel model = Standard(0x913);
  CModel* m = Object(model);
  // Id 9 is started first so that the main sequence is not record 0 already. Without that, falling
  // back to record 0 would look the same as doing nothing; the later starts of 9 serve the same
  // end.
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  ModelPlaySequence(model, 8, MODEL_PLAY_NO_BLEND);  // no table
  EXPECT_EQ(m->m_main.sequence, At(model, 0));
  // Each pair is an id and the id to use in its place, and 0xFFFFFFFF stands for no replacement.
  // The pair {10, 7} is there to show that a replacement is not looked up a second time.
  const uint32_t pairs[][2] = {{8, 9}, {6, 10}, {10, 7}, {4, 0xFFFFFFFF}};
  ModelSetSequenceFallbacks(4, pairs);
  ModelPlaySequence(model, 8, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(m->m_main.sequence, At(model, 4));
  ModelPlaySequence(model, 6, MODEL_PLAY_NO_BLEND);  // 10 is unknown: not followed on to 7
  EXPECT_EQ(m->m_main.sequence, At(model, 0));
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  ModelPlaySequence(model, 4, MODEL_PLAY_NO_BLEND);  // no fallback
  EXPECT_EQ(m->m_main.sequence, At(model, 0));
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  ModelPlaySequence(model, 3, MODEL_PLAY_NO_BLEND);  // no pair
  EXPECT_EQ(m->m_main.sequence, At(model, 0));
  // Id 7 has three records and the first, index 1, is taken. The at-end flag sets the time to that
  // record's end, 200000, instead of its start.
  ModelPlaySequence(model, 7, MODEL_PLAY_AT_END | MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(m->m_main.sequence, At(model, 1));
  EXPECT_EQ(m->m_main.time, 200000);
  // The table is made once per program.
  EXPECT_EXIT(ModelSetSequenceFallbacks(4, pairs), testing::ExitedWithCode(1), "");
}

TEST_F(MdlSeqTest, ContinueKeepsTheTimeOfTheMainRecord) {
  HModel model = Standard(0x914);
  CModel* m = Object(model);
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  ModelAdvanceSequences(m, 30000);
  EXPECT_EQ(m->m_main.time, 430000);
  // The record is the same as the running one, so the continue flag keeps 430000. The play flags
  // are replaced, not merged: the no-blend flag of the first start is gone.
  ModelPlaySequence(model, 9, MODEL_PLAY_CONTINUE | MODEL_PLAY_ONCE);
  EXPECT_EQ(m->m_main.time, 430000);
  EXPECT_EQ(m->m_main.playFlags, uint32_t(MODEL_PLAY_CONTINUE | MODEL_PLAY_ONCE));
  // Without the flag the same record starts over.
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(m->m_main.time, 400000);
}

TEST_F(MdlSeqTest, TwoRendersOfATenthAddTwentyThousandAndZeroAddsNothing) {
  HModel model = Standard(0x915);
  CModel* m = Object(model);
  ModelPlaySequence(model, 9, MODEL_PLAY_NO_BLEND);
  // 0.1f s becomes exactly 10000 units after truncation, so two steps bring the time from 400000
  // to 420000 with no drift.
  ModelAdvanceSequences(m, ModelSecondsToUnits(0.1f));
  ModelAdvanceSequences(m, ModelSecondsToUnits(0.1f));
  EXPECT_EQ(m->m_main.time, 420000);
  m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
  ModelAdvanceSequences(m, ModelSecondsToUnits(0));
  EXPECT_EQ(m->m_main.time, 420000);
}

TEST_F(MdlSeqTest, AStartFadesThePreviousSequenceOutOverATenthOfASecondTwice) {
  HModel model = Standard(0x916);
  CModel* m = Object(model);
  // Started without a blend, so no older fade is running. Play-once keeps the cross-fade at the
  // loop point out of the weights, here and for the second sequence.
  ModelPlaySequence(model, 5, MODEL_PLAY_NO_BLEND | MODEL_PLAY_ONCE);
  ModelAdvanceSequences(m, 40000);
  ModelPlaySequence(model, 9, MODEL_PLAY_ONCE);
  EXPECT_EQ(m->m_previous.sequence, At(model, 0));
  EXPECT_EQ(m->m_previous.time, 40000);
  EXPECT_EQ(m->m_blendDuration, MODEL_SEQUENCE_FADE_UNITS);
  // The envelope of the 0.2-s fade: linear from 1 to 0; the previous
  // sequence advances with it.
  const struct {
    int32_t dt;
    float w;
    int32_t previousTime;
  } steps[] = {
      {5000, 0.75f, 45000}, {5000, 0.5f, 50000}, {9000, 0.05f, 59000}, {1000, 0.0f, 59000}};
  // The returned weight is the share of the previous sequence, 1 - elapsed / 20000: after 5000 +
  // 5000 + 9000 units it is 0.05. The step that completes the fade no longer advances the previous
  // sequence, so its time stays at 59000.
  for (const auto& s : steps) {
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m, s.dt), s.w);
    EXPECT_EQ(m->m_previous.time, s.previousTime);
  }
  EXPECT_EQ(m->m_blendDuration, 0);
  EXPECT_EQ(ModelGetBlendWeight(m), 0.0f);
}

TEST_F(MdlSeqTest, ASecondStartWithinTheFirstHalfOfAFadeKeepsTheOlderPreviousSequence) {
  HModel model = Standard(0x917);
  CModel* m = Object(model);
  ModelPlaySequence(model, 5, MODEL_PLAY_NO_BLEND);
  ModelPlaySequence(model, 9, 0);
  ModelAdvanceSequences(m, 5000);  // weight 0.75
  // At weight 0.75 the main sequence 9 shows with a share of 0.25. Replacing it while the fade
  // from 5 runs on jumps less than dropping 5 would. The elapsed time therefore stays at 5000 and
  // is not reset.
  ModelPlaySequence(model, 7, 0);
  EXPECT_EQ(m->m_previous.sequence, At(model, 0));
  EXPECT_EQ(m->m_main.sequence, At(model, 1));
  EXPECT_EQ(m->m_blendElapsed, 5000);
  // Past the first half (weight below 0.5) the fade restarts from the main one.
  ModelAdvanceSequences(m, 6000);
  ModelPlaySequence(model, 5, 0);
  EXPECT_EQ(m->m_previous.sequence, At(model, 1));
  EXPECT_EQ(m->m_blendElapsed, 0);
}

TEST_F(MdlSeqTest, TheLoopPointCrossFade) {
  MdlTestExpandedSkeleton s = Bones(1);
  // Record 0 is a plain loop of 1 s. The other two rule out a cross-fade, one by being just 0.2 s
  // long and one by a loop start other than 0.
  s.sequences = {Seq(1, 0, 100000), Seq(2, 100000, 120000), Seq(3, 200000, 300000, 5000)};
  HModel model = Create(0x918, s);
  CModel* m = Object(model);
  const MdlSequence* looping = At(model, 0);
  struct Case {
    const char* name;
    uint32_t id, flags;
    int32_t time;
    float w;
    int32_t previousTime;  // -1: no cross-fade
  };
  // Within 10000 units of the loop point the weight is 0.5 * (1 - distance / 10000): 5000 units
  // away gives 0.25, and 1 unit away gives 0.49995. The previous state is the same record at its
  // opposite end, so near the start it is held at 100000 and near the end at 0.
  const Case cases[] = {
      {"at the start", 1, 0, 0, 0.5f, 100000},
      {"after the start", 1, 0, 5000, 0.25f, 100000},
      {"before the end", 1, 0, 95000, 0.25f, 0},
      {"just before the end", 1, 0, 99999, 0.49995f, 0},
      {"in the middle", 1, 0, 50000, 0.0f, -1},
      {"0.2 s long", 2, 0, 100000, 0.0f, -1},
      {"with a loop start", 3, 0, 200000, 0.0f, -1},
      {"no blend", 1, MODEL_PLAY_NO_BLEND, 0, 0.0f, -1},
      {"play once", 1, MODEL_PLAY_ONCE, 0, 0.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start without a blend leaves no fade pending. Flags and time are then written straight
    // into the state, since the start sets both itself, and the previous state is cleared so that
    // one case cannot leak into the next.
    ModelPlaySequence(model, c.id, c.flags | MODEL_PLAY_NO_BLEND);
    m->m_main.playFlags = c.flags;
    m->m_main.time = c.time;
    m->m_previous = {};
    // A step of 0 computes the weight for the time just set without moving it.
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m, 0), c.w);
    if (c.previousTime < 0) {
      EXPECT_EQ(m->m_previous.sequence, nullptr);
    } else {
      EXPECT_EQ(m->m_previous.sequence, looping);
      EXPECT_EQ(m->m_previous.time, c.previousTime);
      // The weight here follows from the main time alone; the scale used for a timed blend has to
      // be 0.
      EXPECT_EQ(m->m_blendScale, 0.0f);
    }
  }
  // Across the loop point: an even mix at the end, then falling off.
  ModelPlaySequence(model, 1, MODEL_PLAY_NO_BLEND);
  m->m_main.playFlags = 0;
  m->m_main.time = 99000;
  // 99000 + 1000 lands on the end with an even mix. The next 1000 units wrap to time 1000, with
  // weight 0.5 * 0.9 = 0.45. The previous state switches from the start to the end at the point
  // where both shares are equal, so the change of sides does not show.
  EXPECT_FLOAT_EQ(ModelAdvanceSequences(m, 1000), 0.5f);
  EXPECT_EQ(m->m_main.time, 100000);
  EXPECT_EQ(m->m_previous.time, 0);
  EXPECT_FLOAT_EQ(ModelAdvanceSequences(m, 1000), 0.45f);
  EXPECT_EQ(m->m_main.time, 1000);
  EXPECT_EQ(m->m_previous.time, 100000);
}

TEST_F(MdlSeqTest, AnOverlayBlendsByItsEnvelopeAndASecondOneChangesNothing) {
  HModel model = Standard(0x919);
  CModel* m = Object(model);
  ModelPlaySequence(model, 5, MODEL_PLAY_NO_BLEND);
  // 0.4 s with 0.1 s in and 0.1 s out at ratio 0.5, from 0.05 s into 9.
  ModelBlendSequence(model, 4, 0.05f, 0.4f, 0.1f, 0.1f, 0.5f);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_BLEND_ACTIVE);
  EXPECT_EQ(m->m_previous.sequence, At(model, 4));
  EXPECT_EQ(m->m_previous.time, 405000);
  // While a blend is active a further request is dropped, so neither the record nor the duration
  // of 40000 units changes.
  ModelBlendSequence(model, 1, 0, 1.0f, 0, 0, 1.0f);
  EXPECT_EQ(m->m_previous.sequence, At(model, 4));
  EXPECT_EQ(m->m_blendDuration, 40000);
  const struct {
    int32_t dt;
    float w;
  } steps[] = {{5000, 0.25f}, {5000, 0.5f}, {20000, 0.5f}, {5000, 0.25f}, {5000, 0.0f}};
  // The weight rises to the ratio over 10000 units, holds, and falls over the last 10000: 0.5 *
  // 5000 / 10000 = 0.25, then 0.5 up to 30000, 0.25 at 35000 and 0 at 40000. Reaching the end
  // clears the active flag, which lets the next blend start.
  for (const auto& s : steps) EXPECT_FLOAT_EQ(ModelAdvanceSequences(m, s.dt), s.w);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_BLEND_ACTIVE);
  // An offset beyond the record stops at its end.
  ModelBlendSequence(model, 3, 1.0f, 0.4f, 0.1f, 0.1f, 1.0f);
  EXPECT_EQ(m->m_previous.time, 310000);
}

TEST_F(MdlSeqTest, BlendArgumentsOutsideTheirLimitsAreFatal) {
  HModel model = Standard(0x91A);
  // Three limits are tried in turn: a ratio of 0, fades that together last 0.2 s in a blend of 0.1
  // s, and index 5 in a table of five records. Starting a sequence by index has the same limit on
  // the index. Each ends the program with code 1.
  EXPECT_EXIT(ModelBlendSequence(model, 1, 0, 1.0f, 0, 0, 0.0f), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ModelBlendSequence(model, 1, 0, 0.1f, 0.1f, 0.1f, 1.0f), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(ModelBlendSequence(model, 5, 0, 0.1f, 0, 0, 1.0f), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ModelPlaySequenceIndex(model, 5, 0), testing::ExitedWithCode(1), "");
}

// ------------------------------------------------------------------ deformers

class MdlDeformerTest : public MdlSeqTest {
 protected:
  // Bones 1..4; sequences 1 (0.1 s), 2 (0.3 s) and 3 (no deformers);
  // deformers (1, 0) on bones 3 and 1, (2, 0) on bone 3, (2, 4) on bone 2.
  HModel Deformed(uint32_t fileId) {
    MdlTestExpandedSkeleton s = Bones(4);
    s.sequences = {Seq(1, 0, 10000), Seq(2, 100000, 130000), Seq(3, 0, 10000)};
    // The second number is the sequence id, the third the sub id, and the list holds bones counted
    // from 1. The running entries count bones from 0, so bone 3 here appears as 2 in the expected
    // lists.
    s.deformers = {{0, 1, 0, {3, 1}}, {0, 2, 0, {3}}, {0, 2, 4, {2}}};
    return Create(fileId, s);
  }
  // Copies the id out of each record instead of keeping the pointer, so a list taken before a
  // composite rebuild can still be compared after it, when the records have moved to a new table.
  static std::vector<std::array<uint32_t, 3>> Entries(const CModel* m) {
    std::vector<std::array<uint32_t, 3>> out;  // {record id, bone, sub id}
    for (const MdlDeformerState& d : m->m_deformers)
      out.push_back({d.sequence->id, d.bone, d.subId});
    return out;
  }
};

TEST_F(MdlDeformerTest, EntriesSortStablyByBoneAndRestartWhenPlayedAgain) {
  HModel model = Deformed(0x920);
  CModel* m = Object(model);
  ModelPlayDeformer(model, 2, 2.0f, 0);
  ModelPlayDeformer(model, 1, 0.5f, 0);
  // Bone 2 (0-based) carries 2 first, then 1: the order they were started.
  using E = std::vector<std::array<uint32_t, 3>>;
  // Entries are ordered by bone, not by id or start order. Id 1 was started second, yet its entry
  // on bone 0 comes first.
  EXPECT_EQ(Entries(m), (E{{1, 0, 0}, {2, 2, 0}, {1, 2, 0}}));
  EXPECT_EQ(m->m_deformers[1].weight, 1.0f);  // clamped
  EXPECT_EQ(m->m_deformers[0].weight, 0.5f);
  ModelAdvanceSequences(m, 5000);
  EXPECT_EQ(m->m_deformers[1].time, 105000);
  // Started twice: the entries restart, none is added.
  ModelPlayDeformer(model, 2, 1.0f, MODEL_PLAY_ONCE);
  EXPECT_EQ(m->m_deformers.size(), 3u);
  EXPECT_EQ(m->m_deformers[1].time, 100000);
  EXPECT_EQ(m->m_deformers[1].playFlags, uint32_t(MODEL_PLAY_ONCE));
  // The continue flag keeps the time.
  ModelAdvanceSequences(m, 5000);
  ModelPlayDeformer(model, 2, 1.0f, MODEL_PLAY_ONCE | MODEL_PLAY_CONTINUE);
  EXPECT_EQ(m->m_deformers[1].time, 105000);
}

TEST_F(MdlDeformerTest, APlayOnceEntryLeavesOnTheFirstAdvanceAfterItsEnd) {
  HModel model = Deformed(0x921);
  CModel* m = Object(model);
  ModelPlayDeformer(model, 1, 1.0f, 0);
  ModelPlayDeformer(model, 2, 1.0f, MODEL_PLAY_ONCE);
  // 100000 + 30000 is exactly the end of id 2. The step changed its time, so the entry survives
  // it; the next advance cannot move it and removes it. Id 1 was started without play-once and
  // keeps looping.
  ModelAdvanceSequences(m, 30000);  // 2 reaches its end: it moved
  ASSERT_EQ(m->m_deformers.size(), 3u);
  ModelAdvanceSequences(m, 1000);
  using E = std::vector<std::array<uint32_t, 3>>;
  EXPECT_EQ(Entries(m), (E{{1, 0, 0}, {1, 2, 0}}));
  // A frozen entry of non-zero length stays.
  ModelSetDeformerPosition(model, 1, 0.25f);
  EXPECT_EQ(m->m_deformers[0].time, 2500);
  // The continue flag is needed along with frozen, or the new start would put the entries back at
  // 0 before freezing them.
  ModelPlayDeformer(model, 1, 1.0f, MODEL_PLAY_FROZEN | MODEL_PLAY_CONTINUE);
  ModelAdvanceSequences(m, 1000);
  EXPECT_EQ(m->m_deformers.size(), 2u);
  EXPECT_EQ(m->m_deformers[1].time, 2500);
  // A stop goes by id and removes the entries on both bones at once.
  ModelStopDeformer(model, 1);
  EXPECT_TRUE(m->m_deformers.empty());
}

TEST_F(MdlDeformerTest, SetSequenceWeightClampsTheWeightOfTheIdsEntriesOnly) {
  HModel model = Deformed(0x923);
  CModel* m = Object(model);
  ModelPlayDeformer(model, 2, 1.0f, 0);
  ModelPlayDeformer(model, 1, 0.5f, 0);
  // After sorting, entries 0 and 2 belong to id 1 and entry 1 to id 2, so the loop can check that
  // the neighbour between them is left alone.
  ASSERT_EQ(m->m_deformers.size(), 3u);
  struct Case {
    float weight, expected;
  };
  for (const Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{-2.0f, 0.0f},
                       Case{std::nanf(""), 0.0f}}) {
    // The weight is held to 0..1 and NaN counts as 0. NaN fails every ordinary comparison, so a
    // clamp built from comparisons alone could let it through.
    ModelSetSequenceWeight(model, 1, c.weight);
    EXPECT_EQ(m->m_deformers[0].weight, c.expected) << c.weight;
    EXPECT_EQ(m->m_deformers[2].weight, c.expected) << c.weight;
    EXPECT_EQ(m->m_deformers[1].weight, 1.0f);  // id 2's entry keeps its weight
  }
  ModelSetSequenceWeight(model, 8, 0.5f);  // no record: nothing changes
  EXPECT_EQ(m->m_deformers[1].weight, 1.0f);
}

TEST_F(MdlDeformerTest, IdsWithoutDeformersLogAtSeverityZero) {
  HModel model = Deformed(0x922);
  TestLogCapture log;
  // Id 8 has no record at all, and the message names just the id. Id 3 has a record without
  // deformers, and the message adds the sub id 0. Neither call adds an entry.
  ModelPlayDeformer(model, 8, 1.0f, 0);
  EXPECT_TRUE(log.Contains(u"has no deformers for sequence 0x8"));
  ModelPlayDeformer(model, 3, 1.0f, 0);
  EXPECT_TRUE(log.Contains(u"has no deformers for sequence 0x3:0"));
  EXPECT_TRUE(Object(model)->m_deformers.empty());
}

// ------------------------------------------------------------------ children

TEST_F(MdlSeqTest, ASequenceValueIsKeptByIdAndHandedToLinkedModels) {
  MdlTestExpandedSkeleton ps = Bones(1);
  ps.sequences = {Seq(5, 0, 100000)};
  ps.actionPoints = {ActionPoint(0x10)};
  HModel parent = Create(0x938, ps);
  MdlTestExpandedSkeleton cs = Bones(1);
  // The children have no record of id 5 and no model here has one for 0xD0997AE3. Values are kept
  // by id alone and need no matching sequence.
  cs.sequences = {Seq(6, 0, 50000)};
  HModel child = Create(0x939, cs);
  HModel later = Create(0x93A, cs);
  ASSERT_TRUE(ModelLink(parent, 0x10, child, 0));
  // An id that was never set reads as 0.
  EXPECT_EQ(ModelGetSequenceValue(parent, 0xD0997AE3), 0.0f);
  ModelSetSequenceValue(parent, 0xD0997AE3, 1.0f);
  ModelSetSequenceValue(parent, 5, 2.0f);
  ModelSetSequenceValue(parent, 0xD0997AE3, 3.0f);
  ModelLink(parent, 0x10, later, 0);
  EXPECT_EQ(ModelGetSequenceValue(parent, 0xD0997AE3), 3.0f);
  EXPECT_EQ(ModelGetSequenceValue(parent, 5), 2.0f);
  // The value is copied to the children linked at the moment of the call. The child has the last
  // one, 3, while a model linked afterwards is not brought up to date.
  EXPECT_EQ(ModelGetSequenceValue(child, 0xD0997AE3), 3.0f);
  EXPECT_EQ(ModelGetSequenceValue(later, 0xD0997AE3), 0.0f);  // linked after the call
  // Setting an id again overwrites its value, so three calls leave two entries.
  EXPECT_EQ(Object(parent)->m_sequenceValues.size(), 2u);
}

TEST_F(MdlSeqTest, FollowingChildrenStartTheirOwnRecordOfTheId) {
  MdlTestExpandedSkeleton ps = Bones(1);
  ps.sequences = {Seq(5, 0, 100000), Seq(7, 100000, 200000)};
  ps.actionPoints = {ActionPoint(0x10), ActionPoint(MODEL_KEY_KEEP_CHILD_TIME)};
  HModel parent = Create(0x930, ps);
  MdlTestExpandedSkeleton cs = Bones(1);
  // Id 7 sits at other times here than in the parent, 500000 instead of 100000, so a start handed
  // on must be looked up by id in the child's own table.
  cs.sequences = {Seq(6, 0, 50000), Seq(7, 500000, 600000)};
  HModel follower = Create(0x931, cs);
  HModel keeper = Create(0x932, cs);
  HModel own = Create(0x933, cs);
  ModelLink(parent, 0x10, follower, 0);
  ModelLink(parent, MODEL_KEY_KEEP_CHILD_TIME, keeper, 0);
  // With this link flag the child keeps its own sequence: the parent's later start of id 7 must
  // leave it on its first record.
  ModelLink(parent, 0x10, own, MODEL_LINK_OWN_SEQUENCE);
  CModel* f = Object(follower);
  CModel* k = Object(keeper);
  // Linking started the children's first record (5 is unknown to them).
  EXPECT_EQ(f->m_main.sequence, At(follower, 0));
  EXPECT_EQ(f->m_main.playFlags, uint32_t(MODEL_PLAY_NO_BLEND));
  ModelAdvanceSequences(k, 1000);
  ModelPlaySequence(parent, 7, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(f->m_main.sequence, At(follower, 1));
  EXPECT_EQ(f->m_main.time, 500000);
  EXPECT_EQ(f->m_main.playFlags, uint32_t(MODEL_PLAY_NO_BLEND));
  // Key 36543 adds the continue flag: a start of a new record still begins
  // at its start, and the flag stays with the state.
  EXPECT_EQ(k->m_main.sequence, At(keeper, 1));
  EXPECT_EQ(k->m_main.playFlags, uint32_t(MODEL_PLAY_NO_BLEND | MODEL_PLAY_CONTINUE));
  // Moves the keeper to 501000 so that the next start of the same id can show the difference
  // between keeping the time and starting over.
  ModelAdvanceSequences(k, 1000);
  ModelPlaySequence(parent, 7, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(k->m_main.time, 501000);  // same record: kept running
  EXPECT_EQ(f->m_main.time, 500000);
  EXPECT_EQ(Object(own)->m_main.sequence, At(own, 0));
  // A blend hands its record on as the children's main sequence.
  ModelBlendSequence(parent, 0, 0, 0.4f, 0, 0, 1.0f);
  EXPECT_EQ(f->m_main.sequence, At(follower, 0));
}

TEST_F(MdlSeqTest, AOneShotChildKeepsItsTimeOnAHandOn) {
  MdlTestExpandedSkeleton ps = Bones(1);
  ps.sequences = {Seq(7, 100000, 200000)};
  ps.actionPoints = {ActionPoint(0x10)};
  HModel parent = Create(0x934, ps);
  HModel child = Create(0x935, ps);
  CModel* c = Object(child);
  c->m_flags |= MODEL_FLAG_BUILT;  // a one-shot link needs a built child (no materials here)
  ModelLink(parent, 0x10, child, MODEL_LINK_ONE_SHOT);
  EXPECT_EQ(c->m_main.playFlags, uint32_t(MODEL_PLAY_NO_BLEND | MODEL_PLAY_ONCE));
  ModelAdvanceSequences(c, 3000);
  // The child was linked as a one-shot, so the hand-on adds play-once and continue to the parent's
  // flags. The record is the same, so the child stays at 103000 instead of playing its one run
  // from the start again.
  ModelPlaySequence(parent, 7, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(c->m_main.time, 103000);
  EXPECT_EQ(c->m_main.playFlags,
            uint32_t(MODEL_PLAY_NO_BLEND | MODEL_PLAY_ONCE | MODEL_PLAY_CONTINUE));
  // The flag was set by hand on a model that was never built, so it is taken back before TearDown
  // closes the child.
  c->m_flags &= ~MODEL_FLAG_BUILT;
}

// ------------------------------------------------------------------ composite

TEST_F(MdlDeformerTest, ACompositeRebuildRestartsTheSavedDeformersInTheirOrder) {
  const uint32_t id = 0x940;
  MdlTestExpandedSkeleton s = Bones(4);
  s.sequences = {Seq(1, 0, 10000), Seq(2, 100000, 130000)};
  s.deformers = {{0, 1, 0, {3}}, {0, 1, 3, {1}}, {0, 2, 0, {3}}};
  // The image holds a skeleton and no geometry; the geometry comes later from a second file, and
  // adding it sets off the rebuild.
  WriteStream(id, MDL_STREAM_EXPANDED, Image(MdlBytes{}, Build(s)));
  HModel model = ModelCreateComposite(IdPath(id).c_str(), kOrigin, 0, nullptr);
  m_handles.push_back(model);
  CModel* m = Object(model);
  // Composited in the file too, since each rebuild copies it again.
  m->m_skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
  m->m_skel->m_parent->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
  ModelPlayDeformer(model, 2, 0.5f, MODEL_PLAY_ONCE);
  ModelAddDeformers(m, &m->m_skel->m_sequences[0], 3, 1.0f, 0);  // sub id 3: bone 0
  // An entry of this record is already running, so the call restarts it even though it has another
  // sub id. Sub id 0 on bone 2 is therefore not added, and the list below has two entries.
  ModelAddDeformers(m, &m->m_skel->m_sequences[0], 0, 1.0f, 0);  // restarts 1: adds nothing
  ModelPlaySequence(model, 2, MODEL_PLAY_NO_BLEND);
  using E = std::vector<std::array<uint32_t, 3>>;
  const E before = {{1, 0, 3}, {2, 2, 0}};
  ASSERT_EQ(Entries(m), before);
  // Two saved deformers on one bone keep their order.
  ModelStopDeformer(model, 1);
  ModelPlayDeformer(model, 1, 1.0f, 0);  // sub id 0: bone 2, after 2
  const E played = Entries(m);
  ASSERT_EQ(played, (E{{2, 2, 0}, {1, 2, 0}}));
  // Moves the main sequence and the deformers off their starts. After the rebuild the main
  // sequence still stands at 101000, while the deformer of id 2 is back at 100000.
  ModelAdvanceSequences(m, 1000);
  const uint32_t empty = 0x941;
  WriteStream(empty, MDL_STREAM_EXPANDED, Image(Build(MdlTestExpandedGeometry{}), MdlBytes{}));
  // Setting the geometry ids rebuilds the composite, which replaces the skeleton's sequence table.
  // Record pointers taken earlier must not be used from here on.
  ModelSetCompositeGeometryIds(model, 1, &empty, nullptr);
  EXPECT_EQ(Entries(m), played);
  // The records are the refreshed table's; the entries start over.
  const MdlSequence* table = m->m_skel->m_sequences.data();
  EXPECT_EQ(m->m_deformers[0].sequence, table + 1);
  EXPECT_EQ(m->m_deformers[0].time, 100000);
  EXPECT_EQ(m->m_deformers[0].weight, 0.5f);
  EXPECT_EQ(m->m_deformers[0].playFlags, uint32_t(MODEL_PLAY_ONCE));
  EXPECT_EQ(m->m_main.sequence, table + 1);
  EXPECT_EQ(m->m_main.time, 101000);
  // And a recorded sub id other than 0 is started with that sub id.
  ModelStopDeformer(model, 1);
  ModelAddDeformers(m, table, 3, 1.0f, 0);
  ModelSetCompositeGeometryIds(model, 1, &empty, nullptr);
  // If the rebuild started saved deformers with sub id 0 alone, id 1 would return on bone 2
  // instead of bone 0.
  EXPECT_EQ(Entries(m), before);
}

}  // namespace
