// Character animation: the choice through stances, fallbacks and variants,
// the choice cache, movement rows, sequence ends, the idle timer, the set
// cache and the time scale of server durations.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/rtl/random.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"

using namespace IAgentView;

namespace {

// The kXxxNN constants are base values without a stance, and the number in most names is the
// animation passed to AvAnimChoose. S() must turn a base into a stanced id before it goes into a
// model or is compared with a result.
constexpr uint32_t kIdle = 0x33E46F23;   // row 2
constexpr uint32_t kIdle0 = 0x33E48DF5;  // row 0
constexpr uint32_t kAttack44 = 0x34D2901F;
constexpr uint32_t kAttack41 = 0x337C96C1;  // 44's first fallback
constexpr uint32_t kOpen56 = 0x3001EFF5;
constexpr uint32_t kClose58 = 0x33D7112B;
constexpr uint32_t kStanceU = 0, kStanceS = 1;

uint32_t S(uint32_t base, uint32_t stance) { return AvAnimStancedId(base, stance); }

class AvAnimTest : public AvCharTest {};

TEST(AvAnimStance, StancedIdsUseTheLetterIndex) {
  // The arithmetic is unsigned and wraps: 23 + 19 - 0x20000000 gives 0xE000002A.
  EXPECT_EQ(S(1, 0), 23u + 19u - 0x20000000u);  // 'u' is 19
  EXPECT_EQ(S(1, 11), 23u - 0x20000000u);       // 'a' is 0
  // Skipping k alone would put 'y' at 23, so 22 means that one more letter between 'u' and 'y' has
  // no index.
  EXPECT_EQ(S(1, 10), 23u + 22u - 0x20000000u);  // 'y' is 22
  EXPECT_EQ(S(1, 3), 23u + 7u - 0x20000000u);   // 'h' is 7
  EXPECT_EQ(S(1, 6), 23u + 14u - 0x20000000u);  // 'p' is 14 (k skipped)
}

TEST_F(AvAnimTest, AModelWithOnlyStanceUServesEveryStance) {
  CCharAnimSet* set = AvAnimSetGet(Model(0x7B0, {{S(kIdle, kStanceU), 1.0f}}), false);
  for (uint32_t stance = 0; stance < CHAR_STANCES; ++stance) {
    uint32_t id;
    int32_t index;
    ASSERT_TRUE(AvAnimChoose(set, stance, 2, &id, &index)) << stance;
    EXPECT_EQ(id, S(kIdle, kStanceU));
    EXPECT_EQ(index, 0);
  }
  uint32_t id;
  int32_t index;
  // The second call repeats the same arguments, so a remembered failure must still return false
  // and still write -1 to index.
  EXPECT_FALSE(AvAnimChoose(set, 0, 12, &id, &index));  // caller-supplied: none, cached
  EXPECT_FALSE(AvAnimChoose(set, 0, 12, &id, &index));
  EXPECT_EQ(index, -1);
  AvAnimSetRelease(set);
}

TEST_F(AvAnimTest, Animation44TriesOnlyTheOwnStanceFirst) {
  // 44's own id exists only for 'u'; its fallback (41's id) for 's'.
  CCharAnimSet* set = AvAnimSetGet(
      Model(0x7B1, {{S(kAttack44, kStanceU), 1.0f}, {S(kAttack41, kStanceS), 1.0f}}), false);
  uint32_t id;
  int32_t index;
  // The model does hold an id for 44, but under 'u'. For stance 's' the choice must pass it over
  // and take fallback 41 in the own stance instead.
  ASSERT_TRUE(AvAnimChoose(set, kStanceS, 44, &id, &index));
  EXPECT_EQ(id, S(kAttack41, kStanceS));
  // Animation 41 (no own-stance flag) for stance 'u' finds 41's 's' id via
  // the fallback order.
  ASSERT_TRUE(AvAnimChoose(set, kStanceU, 41, &id, &index));
  EXPECT_EQ(id, S(kAttack41, kStanceS));
  AvAnimSetRelease(set);
}

TEST_F(AvAnimTest, TwoEqualIdsAreRandomVariants) {
  CCharAnimSet* set = AvAnimSetGet(
      Model(0x7B2, {{S(kIdle, kStanceU), 1.0f}, {S(kIdle, kStanceU), 2.0f}}), false);
  // A fixed seed makes the 32 draws repeatable. Stance and animation stay the same throughout, so
  // the choice cache must not pin one variant. Only index tells the two apart, since their ids are
  // equal.
  RandomSeed(1, 2);
  std::set<int32_t> seen;
  for (int n = 0; n < 32; ++n) {
    uint32_t id;
    int32_t index;
    ASSERT_TRUE(AvAnimChoose(set, 0, 2, &id, &index));
    seen.insert(index);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
  AvAnimSetRelease(set);
}

TEST_F(AvAnimTest, AModelWithThreeHundredIdsCachesEntry255AndEntry0) {
  uint32_t lo = S(kIdle, kStanceU), hi = S(kIdle0, kStanceU);
  uint32_t loRow = 2, hiRow = 0;
  // Expected indices follow ascending id order, not the order of the list below, so the smaller id
  // must be lo. The rows are swapped along with the ids to keep each id paired with its animation.
  if (lo > hi) {
    std::swap(lo, hi);
    std::swap(loRow, hiRow);
  }
  // The gap keeps lo + 1 to lo + 254 below hi. lo is then entry 0, the fillers are 1 to 254, hi is
  // 255 and the last 44 follow, 300 in all.
  ASSERT_GT(hi - lo, 300u);
  std::vector<std::pair<uint32_t, float>> seqs = {{lo, 0.1f}, {hi, 0.1f}};
  for (uint32_t n = 1; n <= 254; ++n) seqs.push_back({lo + n, 0.1f});  // entries 1..254
  for (uint32_t n = 1; n <= 44; ++n) seqs.push_back({hi + n, 0.1f});   // after hi
  CCharAnimSet* set = AvAnimSetGet(Model(0x7B3, seqs), false);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the cache
    uint32_t id;
    int32_t index;
    ASSERT_TRUE(AvAnimChoose(set, 0, hiRow, &id, &index)) << pass;
    EXPECT_EQ(id, hi);
    // 255 and 0 are the two ends of a byte's range, and both must come back as real entries, from
    // the cache as well, never as a mark for "none".
    EXPECT_EQ(index, 255);
    ASSERT_TRUE(AvAnimChoose(set, 0, loRow, &id, &index)) << pass;
    EXPECT_EQ(index, 0);
  }
  AvAnimSetRelease(set);
}

TEST_F(AvAnimTest, MovementRows) {
  CCharView* view = AddChar(5);
  struct Case {
    float vx, vy;
    bool combat, player;
    uint32_t row;
  } cases[] = {
      {151, 0, false, false, 24},                       // direction 0
      {151 * 0.7071f, -151 * 0.7071f, false, false, 28},  // direction 1
      {151 * 0.7071f, 151 * 0.7071f, false, false, 27},   // direction 7
      {-151, 0, false, false, 18},                      // direction 4
      {151, 0, true, false, 21},
      {400, 0, false, true, 30},
      {100, 0, false, false, 17},
      {0, 0, false, false, CHAR_ANIM_NONE},
  };
  // One view serves all cases, so each pass sets every input again; a combat flag or player id
  // left from the case before would change the row. The 0.7071 factors keep the diagonal speeds at
  // about 151, so only the direction differs.
  for (const Case& c : cases) {
    view->m_velocity = {c.vx, c.vy, 0};
    view->m_facing = {1, 0};
    view->SetCharState(CHAR_VIEW_COMBAT, c.combat);
    view->m_playerId = c.player ? 9 : 0;
    EXPECT_EQ(view->MovementAnimation(), c.row) << c.vx << " " << c.vy;
  }
}

TEST_F(AvAnimTest, SequenceEndTable) {
  CCharView* view = AddChar(5);
  RandomSeed(3, 4);
  struct Case {
    uint32_t ended;
    uint32_t next;  // CHAR_ANIM_NONE: unchanged
  } cases[] = {
      {0, 0}, {2, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {12, 2}, {58, 2}, {59, 2},
      {9, 2}, {34, 2}, {21, CHAR_ANIM_NONE}, {53, CHAR_ANIM_NONE}, {61, CHAR_ANIM_NONE},
  };
  for (const Case& c : cases) {
    // Playing the ended animation first gives m_animation a known value, which is what makes
    // "unchanged" checkable.
    view->PlayAnimation(c.ended);
    view->OnSequenceEnd(c.ended);
    EXPECT_EQ(view->m_animation, c.next == CHAR_ANIM_NONE ? c.ended : c.next) << c.ended;
  }
  // Dying ends: the actions go, the focus character announces it.
  AvSetFocusAgent(5);
  AvCharEquip(5, 0, 100);
  Notices();
  view->PlayAnimation(62);
  view->OnSequenceEnd(62);
  EXPECT_TRUE(view->m_actionQueue.Empty());
  EXPECT_EQ(Fields(AV_NOTICE_DEATH_SHOWN), std::vector<std::string>{"5"});
  EXPECT_EQ(view->m_animation, 62u);
}

TEST_F(AvAnimTest, IdleTimerRanges) {
  // Class 4 gets its fidget flag before the view of that class is added. The other two views share
  // class 1, so only the player id separates their ranges.
  uint32_t fidgets[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, CHAR_CLASS_FIDGETS, 0, 0, 1};
  CharCliClassSetData(4, fidgets, u"fidgets");
  CCharView* plain = AddChar(5, 1);
  CCharView* fidget = AddChar(6, 4);
  CCharView* player = AddChar(7, 1);
  player->m_playerId = 3;
  struct Case {
    CCharView* view;
    float low, high;
  } cases[] = {{plain, 5, 15}, {fidget, 60, 400}, {player, 5, 20}};
  for (const Case& c : cases) {
    float lowest = 1e9f, highest = 0;
    for (uint32_t seed = 0; seed < 64; ++seed) {
      RandomSeed(seed, seed * 7 + 1);
      c.view->StartIdleTimer();
      // The timer is restarted 64 times on the same view. If an older trigger 9 were found instead
      // of the new one, the delay would not vary with the seed.
      CTrigger* t = c.view->FindPendingTrigger(9);
      ASSERT_TRUE(t);
      const float delay = t->dueTime - float(TriggerGetClock());
      lowest = std::min(lowest, delay);
      highest = std::max(highest, delay);
    }
    EXPECT_GE(lowest, c.low);
    EXPECT_LE(highest, c.high);
    // A constant delay inside the range would pass both bounds and fail here. For 5 to 15 the
    // spread must exceed 5, for 60 to 400 it must exceed 170.
    EXPECT_GT(highest - lowest, (c.high - c.low) / 2);  // the range is used
  }
}

uint32_t s_now = 0;
uint32_t TestClock() { return s_now; }

TEST_F(AvAnimTest, AReleasedSetIsReusedWithinAMinuteAndSweptLater) {
  AvAnimSetTestClock(TestClock);
  s_now = 1000000;
  HModel model = Model(0x7B4, {{S(kIdle, kStanceU), 1.0f}});
  CCharAnimSet* set = AvAnimSetGet(model, false);
  const unsigned count = AvAnimSetCount();
  AvAnimSetRelease(set);
  // 50000 is still inside the minute, so the same pointer must come back. The second release then
  // starts a new wait from 1050000.
  s_now += 50000;
  EXPECT_EQ(AvAnimSetGet(model, false), set);  // reused
  EXPECT_EQ(AvAnimSetCount(), count);
  AvAnimSetRelease(set);
  s_now += 61000;  // past the release time and the sweep interval
  // Fetching a different model is what triggers the sweep. At 1111000 the first set has been
  // released for 61000, so one set leaves as one arrives and the count stays equal.
  CCharAnimSet* other = AvAnimSetGet(Model(0x7B5, {{S(kIdle, kStanceU), 1.0f}}), false);
  EXPECT_EQ(AvAnimSetCount(), count);  // the first went, the second came
  AvAnimSetRelease(other);
  // The clock hook outlives this test, so it is cleared to keep later tests off the frozen s_now.
  AvAnimSetTestClock(nullptr);
}

TEST_F(AvAnimTest, BadDurationsPlayAtScaleOne) {
  CCharView* view = AddChar(5);
  GiveModel(view, Model(0x7B6, {{S(kOpen56, kStanceU), 2.0f}, {S(kClose58, kStanceU), 0.0f}}));
  uint32_t id;
  int32_t index;
  ASSERT_TRUE(AvAnimChoose(view->AnimSet(), 0, 56, &id, &index));
  // The scale is sequence length over duration: 2 / 0 is infinite, 2 / -1 is negative, and NAN
  // compares false with any limit, so a plain "greater than" check would let it through.
  for (float d : {0.0f, -1.0f, NAN, 0.01f}) {  // 0.01: 200, past the limit
    Logs();
    view->PlayAnimationSequence(56, id, index, d);
    EXPECT_EQ(view->m_timeScale, 1.0f) << d;
    EXPECT_TRUE(Logged("Animation scale limit exceeded")) << d;
  }
  // A valid duration for contrast: 2 / 4 gives 0.5.
  view->PlayAnimationSequence(56, id, index, 4.0f);
  EXPECT_FLOAT_EQ(view->m_timeScale, 0.5f);
  // A sequence of length 0 over 0 seconds.
  ASSERT_TRUE(AvAnimChoose(view->AnimSet(), 0, 58, &id, &index));
  Logs();
  // 0 / 0 is NaN rather than infinity, so this reaches the limit check by another way than the
  // zero duration above.
  view->PlayAnimationSequence(58, id, index, 0.0f);
  EXPECT_EQ(view->m_timeScale, 1.0f);
  EXPECT_TRUE(Logged("Animation scale limit exceeded"));
}

TEST_F(AvAnimTest, TimedAnimationTable) {
  // Here a is the length of 56 (2), b that of 58 (1) and d the requested duration. The close is
  // due at d minus the scaled b: 10 - 1 = 9 in the first case. In the second the scale is 3 / 1.5
  // = 2, so b lasts 0.5 and the close comes at 1.5 - 0.5 = 1. Without 56, 58 is stretched over d:
  // 1 / 4 = 0.25.
  struct Case {
    bool has56;
    float d;
    uint32_t animation;
    float scale;
    float closeAt;  // trigger 19's delay; < 0: none
  } cases[] = {
      {true, 10.0f, 56, 1.0f, 9.0f},  // a + b = 3 <= 10: natural lengths
      {true, 1.5f, 56, 2.0f, 1.0f},   // a + b > d: both halved (b 0.5)
      {false, 4.0f, 58, 0.25f, -1},   // no 56: 58 with d at once
  };
  // Each case takes a fresh model file and agent, so neither a cached set nor a pending trigger
  // from the case before can affect it.
  uint32_t file = 0x7C0;
  uint32_t agent = 10;
  for (const Case& c : cases) {
    CCharView* view = AddChar(++agent);
    std::vector<std::pair<uint32_t, float>> seqs = {{S(kClose58, kStanceU), 1.0f}};
    if (c.has56) seqs.push_back({S(kOpen56, kStanceU), 2.0f});
    GiveModel(view, Model(file++, seqs));
    view->PlayAnimation(2);
    AvCharTimedAnimation(view->Agent(), c.d);
    view->PlayEffectWalk();
    EXPECT_EQ(view->m_animation, c.animation) << c.d;
    EXPECT_FLOAT_EQ(view->m_timeScale, c.scale) << c.d;
    CTrigger* close = view->FindPendingTrigger(19);
    if (c.closeAt < 0) {
      EXPECT_FALSE(close);
    } else {
      ASSERT_TRUE(close);
      EXPECT_FLOAT_EQ(close->dueTime - float(TriggerGetClock()), c.closeAt);
    }
  }
}

}  // namespace
