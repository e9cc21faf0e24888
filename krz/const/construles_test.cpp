/*
 * Pins the rule functions to worked values, largely as tables of inputs and expected results that
 * include both sides of a limit. Skill conflicts run over hand-made records; the SealedPools tests
 * run over pools that the fixture puts in place of the constant table and takes out again. There
 * the expected decks come from the same drawing routine the code uses, so those tests check which
 * pools are read, in which order and with what cuts, while SealedDeckBuild checks the draw itself.
 * Death tests match the text of the asserts.
 */
#include "krz/const/construles.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "base/rtl/array.h"
#include "base/rtl/endian.h"
#include "base/rtl/time.h"
#include "base/rtl/types.h"
#include "krz/const/constdata.h"
#include "testing/testdir.h"

namespace {

TEST(ConstSkill, Scale) {
  // Rows show rounding as well as the ends: level 1 of 0 to 10 is 0.67 and gives 1, of 0 to 7 is
  // 0.47 and gives 0. The fall from 20 to 5 checks a max below base, -5 at level 15 is raised to
  // 0, and level 20 shows that nothing stops at max.
  const struct {
    int32_t level, base, max, want;
  } cases[] = {
      {0, 10, 40, 10}, {15, 10, 40, 40}, {7, 0, 15, 7},   {1, 0, 10, 1},  {1, 0, 7, 0},
      {3, 0, 12, 2},   {12, 20, 5, 8},   {15, -20, -5, 0}, {0, -3, 5, 0}, {20, 0, 15, 20},
  };
  for (auto& c : cases)
    EXPECT_EQ(ConstSkillScale(c.level, c.base, c.max), c.want)
        << c.level << " " << c.base << " " << c.max;
  EXPECT_TRUE(ConstSkillIsTargetType(3));
  EXPECT_TRUE(ConstSkillIsTargetType(20));
  EXPECT_FALSE(ConstSkillIsTargetType(4));
}

// Hand-made skill records: 0 and 9 plain, 1 and 2 elite, 3 may be held twice,
// 4..6 limited, 7 and 10 of type 5, 8 of type 6.
std::vector<uint8_t> Skills() {
  // Zero-filled, so skills 0 and 9 need no set call. Skill 9 has no flags and type 0 and serves as
  // the neutral filler of the bars below.
  std::vector<uint8_t> r(11 * CONST_SKILL_BYTES);
  auto set = [&](unsigned skill, uint32_t flags, uint8_t type) {
    StoreU32(&r[skill * CONST_SKILL_BYTES + CONST_SKILL_FLAGS_BYTE], flags);
    r[skill * CONST_SKILL_BYTES + CONST_SKILL_TYPE_BYTE] = type;
  };
  set(1, CONST_SKILL_FLAG_ELITE, 0);
  set(2, CONST_SKILL_FLAG_ELITE, 0);
  set(3, CONST_SKILL_FLAG_DOUBLE, 0);
  for (unsigned s : {4u, 5u, 6u}) set(s, CONST_SKILL_FLAG_LIMITED, 0);
  set(7, 0, 5);
  set(10, 0, 5);
  set(8, 0, 6);
  return r;
}

TEST(ConstSkill, Conflicts) {
  std::vector<uint8_t> records = Skills();
  // Bit i of want is bar slot i. In the fourth row the elite rule exempts slot 2, so 0x04 comes
  // from the same-skill rule alone. In the fifth the walk goes from slot 7 down, so slots 7 and 5
  // use up the two limited skills allowed and slots 3 and 1 are flagged. In the sixth, slot 3 is
  // the target and is not counted, which leaves two.
  const struct {
    unsigned skill, slot;
    uint32_t bar[8];
    uint32_t want;
    const char* what;
  } cases[] = {
      {0, 0, {9, 9, 9, 0, 9, 9, 9, 9}, 0x08, "same skill"},
      {3, 0, {9, 9, 9, 9, 9, 3, 9, 9}, 0x00, "same skill that may be held twice"},
      {1, 2, {9, 9, 2, 9, 9, 9, 2, 9}, 0x40, "elites; the slot itself is excluded"},
      {1, 2, {9, 9, 1, 9, 9, 9, 9, 9}, 0x04, "the same elite in its own slot"},
      {4, 0, {9, 6, 9, 5, 9, 6, 9, 5}, 0x0A, "the third and later limited skills"},
      {4, 3, {9, 9, 9, 5, 9, 6, 9, 5}, 0x00, "two limited besides the slot"},
      {7, 0, {9, 9, 9, 9, 8, 9, 9, 9}, 0x10, "types 5 and 6"},
      {8, 0, {9, 9, 9, 9, 10, 9, 9, 9}, 0x10, "types 6 and 5"},
      {7, 0, {9, 9, 9, 9, 10, 9, 9, 9}, 0x00, "types 5 and 5"},
  };
  for (auto& c : cases)
    EXPECT_EQ(ConstSkillGetConflictsOver(records.data(), 11, c.skill, c.slot, c.bar), c.want)
        << c.what;
}

TEST(ConstRules, SealedDecks) {
  const struct {
    unsigned map;
    bool a, b;
  } maps[] = {{795, false, false}, {796, true, false}, {822, false, false}, {823, true, false},
              {836, true, false},  {837, false, false}, {720, false, false}, {721, false, true},
              {725, false, true},  {726, false, false}};
  for (auto& m : maps) {
    EXPECT_EQ(ConstSealedDeckIsMap(m.map), m.a) << m.map;
    EXPECT_EQ(ConstSealedDeckIsMapB(m.map), m.b) << m.map;
  }
  EXPECT_EQ(ConstSealedDeckGetCountA(24, 1), 6u);
  EXPECT_EQ(ConstSealedDeckGetCountB(24, 1), 18u);
  EXPECT_EQ(ConstSealedDeckGetCountA(25, 10), 6u);
  EXPECT_EQ(ConstSealedDeckGetCountB(25, 10), 19u);
}

TEST(ConstRules, SealedDeckBuild) {
  const uint32_t a[] = {10, 11, 12};
  // The no-skill entry sits inside the pool, so depending on the seed it is either drawn as the
  // set-aside one or dropped on the way into the deck.
  const uint32_t b[] = {20, CONST_SKILLS, 21};
  const uint32_t common[] = {30, CONST_SKILLS, 31, 32};
  const ConstSkillPool special[2] = {{a, 3}, {b, 3}};
  for (uint32_t seed : {1u, 2u, 99u}) {
    uint32_t deck[16];
    uint32_t aside[2];
    unsigned n = ConstSealedDeckBuild(seed, special, 2, {common, 4}, deck, 16, aside);
    // One entry of each special pool is set aside; "no skill" never enters.
    EXPECT_TRUE(aside[0] >= 10 && aside[0] <= 12) << seed;
    EXPECT_FALSE(ConstSealedDeckContains(deck, n, aside[0]));
    // Pool a leaves 2 and common adds 3. Pool b leaves 20 and 21 if its no-skill entry was drawn,
    // else one real skill, so the deck has 7 or 6.
    unsigned expect = 2 + 3 + (aside[1] == CONST_SKILLS ? 2 : 1);
    EXPECT_EQ(n, expect) << seed;
    EXPECT_FALSE(ConstSealedDeckContains(deck, n, CONST_SKILLS));
    for (uint32_t s : {30u, 31u, 32u}) EXPECT_TRUE(ConstSealedDeckContains(deck, n, s));
    // The same seed draws the same deck.
    uint32_t again[16];
    uint32_t aside2[2];
    ASSERT_EQ(ConstSealedDeckBuild(seed, special, 2, {common, 4}, again, 16, aside2), n);
    EXPECT_EQ(std::vector<uint32_t>(deck, deck + n), std::vector<uint32_t>(again, again + n));
    EXPECT_EQ(aside[0], aside2[0]);
    EXPECT_EQ(aside[1], aside2[1]);
  }
  // A short buffer is never overrun; the size is still reported.
  uint32_t small[2];
  uint32_t aside[2];
  // Three real skills meet room for two: 3 is returned and two are written. No special pool is
  // read, so a null pointer goes with the count 0.
  EXPECT_EQ(ConstSealedDeckBuild(1, nullptr, 0, {common, 4}, small, 2, aside), 3u);
  EXPECT_EQ(aside[0], CONST_SKILLS);
}

TEST(ConstRules, AppearanceLimits) {
  const uint32_t limit[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
  const uint32_t bySex[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                 {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
  const uint32_t third[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
  for (unsigned p = 1; p <= 10; ++p) {
    EXPECT_EQ(ConstCharGetAppearanceLimit(p), limit[p - 1]);
    EXPECT_EQ(ConstCharGetAppearanceLimitBySex(p, 0), bySex[0][p - 1]);
    EXPECT_EQ(ConstCharGetAppearanceLimitBySex(p, 1), bySex[1][p - 1]);
    EXPECT_EQ(ConstCharGetAppearanceLimit3(p), third[p - 1]);
  }
}

TEST(ConstRules, WeeklyRotations) {
  // The row 222660 + 8 * 10080 is week 8: index 8 in A, but 8 mod 6 = 2 in B. For 222659, week
  // 426088 leaves 1 mod 9 and 4 mod 6, hence 130 and 6.
  const struct {
    uint32_t minutes, a, b;
  } cases[] = {
      {222660, 12, 28},
      {222660 + 10079, 12, 28},
      {222660 + 10080, 130, 9},
      {222660 + 8 * 10080, 128, 14},
      {222660 + 9 * 10080, 12, 92},
      // Before the first week the unsigned difference wraps: week 426088.
      {222659, 130, 6},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(c.minutes), c.a) << c.minutes;
    EXPECT_EQ(ConstCharGetWeeklyRotationBAt(c.minutes), c.b) << c.minutes;
  }
}

// Minutes are signed here: minute 0 is offset -222660, about -22.1 weeks, floored to -23; that is
// 4 mod 9 and 1 mod 6, hence 131 and 9. The row 222659 gives 128 and 30 here but 130 and 6 in the
// unsigned form above.
TEST(ConstRules, LoginRotationsFloorTheWeekAndKeepTheIndexInTheTable) {
  // minutes - 222660 = 10080 w + r: the value at floor(w) mod n, n = 9 or 6.
  const struct {
    int64_t minutes;
    uint32_t a, b;
  } cases[] = {
      {222660, 12, 28},                      // week 0
      {222660 + 10079, 12, 28},              // its last minute
      {222660 + 10080, 130, 9},              // week 1
      {222660 + 8 * 10080, 128, 14},         // week 8: A's last row, B's row 2
      {222660 + 9 * 10080 + 5, 12, 92},      // week 9
      {222659, 128, 30},                     // week -1: A row 8, B row 5
      {222660 - 10080, 128, 30},             // its first minute
      {222660 - 10081, 132, 6},              // week -2
      {0, 131, 9},                           // 2001-01-01 00:00: week -23
      {-1000000, 131, 6},                    // week -122
  };
  for (auto& c : cases) {
    EXPECT_EQ(ConstGetWeeklyRotationAAt(c.minutes), c.a) << c.minutes;
    EXPECT_EQ(ConstGetWeeklyRotationBAt(c.minutes), c.b) << c.minutes;
  }
  // Minutes of a file time: 2001-01-01 00:00 is 0, a minute before it -1.
  EXPECT_EQ(ConstMinutesOfFileTime(TIME_EPOCH_FILETIME), 0);
  // The last tick of the first minute still counts as 0, and one tick before the epoch already as
  // -1, so the rounding goes down on both sides.
  EXPECT_EQ(ConstMinutesOfFileTime(TIME_EPOCH_FILETIME + 60 * TIME_FILETIME_PER_SECOND - 1), 0);
  EXPECT_EQ(ConstMinutesOfFileTime(TIME_EPOCH_FILETIME - 1), -1);
}

TEST(ConstRules, SlotsTagsStoreAndAccount) {
  for (unsigned id = 0; id < 8; ++id) EXPECT_EQ(ConstCharGetSlotMap(id), 28 + id);
  EXPECT_TRUE(ConstIsNoneTag(MakeTag("cnon")));
  EXPECT_TRUE(ConstIsNoneTag(MakeTag("nnon")));
  EXPECT_FALSE(ConstIsNoneTag(MakeTag("team")));
  EXPECT_FALSE(ConstIsNoneTag(MakeTag("nonc")));  // the other byte order

  // Columns are kind, type and result; the rows with kinds 1 and 3 show that type has no say
  // outside kind 2.
  const unsigned store[][3] = {{1, 2, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4},
                               {2, 5, 6}, {2, 6, 2}, {2, 0, 2}, {3, 5, 1}};
  for (auto& s : store) EXPECT_EQ(ConstStoreMapType(s[0], s[1]), s[2]) << s[0] << " " << s[1];

  // Features 0 and 131 are the ends of the accepted range and have no text of their own: 100298
  // equals CONST_TEXT_STRING_IDS, one past the last string id.
  const uint32_t features[][2] = {{1, 2073},  {2, 2074},  {44, 2074}, {3, 2075},    {45, 2075},
                                  {4, 2077},  {5, 2076},  {36, 78987}, {0, 100298}, {131, 100298}};
  for (auto& f : features) EXPECT_EQ(ConstAccountGetFeatureText(f[0]), f[1]) << f[0];
  const uint32_t kinds[][5] = {{78, 82404, 82799, 82800, 0},     {79, 82405, 81953, 81954, 345011},
                               {82, 82405, 81953, 81954, 359265}, {97, 82405, 81953, 81954, 0},
                               {98, 81955, 81953, 81954, 0},     {77, 81955, 81953, 81954, 0}};
  for (auto& k : kinds) {
    EXPECT_EQ(ConstAccountGetKindText(k[0]), k[1]) << k[0];
    EXPECT_EQ(ConstAccountGetKindText2(k[0]), k[2]) << k[0];
    EXPECT_EQ(ConstAccountGetKindText3(k[0]), k[3]) << k[0];
    EXPECT_EQ(ConstAccountGetKindText4(k[0]), k[4]) << k[0];
  }
}

TEST(ConstRulesDeath, Bounds) {
  EXPECT_ASSERTS(ConstCharGetSlotMap(8), "id < 8");
  EXPECT_ASSERTS(ConstSealedDeckGetCountA(20, 0), "profession != CHAR_PROFESSION_NONE");
  EXPECT_ASSERTS(ConstSealedDeckGetCountB(20, 11), "profession < CHAR_PROFESSIONS");
  EXPECT_ASSERTS(ConstAccountGetFeatureText(132), "accountFeature < ACCOUNT_FEATURES");
  // The bad id is in slot 7 and the skill asked for is valid, so the bar check fires. In the
  // second call the same bar is passed, yet the skill's own message is expected, which fixes that
  // check as the first.
  uint32_t bar[8] = {0, 0, 0, 0, 0, 0, 0, 3433};
  EXPECT_ASSERTS(ConstSkillGetConflicts(0, 0, bar), "hotkeySkills[hotkey] < arrsize(s_skill)");
  EXPECT_ASSERTS(ConstSkillGetConflicts(3433, 0, bar), "skill < arrsize(s_skill)");
}

// Sealed-deck pools given through the constants test seam: record profession x
// 2 + kind, a count word and the skill ids.
class SealedPools : public ::testing::Test {
 protected:
  // Pool writes into pools_ after this call, so the override has to read these bytes in place.
  // TearDown must lift it while pools_ still exists, or later tests would read freed memory.
  void SetUp() override { ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, pools_.data()); }
  void TearDown() override { ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, nullptr); }
  void Pool(unsigned profession, unsigned elite, std::vector<uint32_t> skills) {
    uint8_t* r = pools_.data() + (profession * 2 + elite) * CONST_SEALED_POOL_BYTES;
    StoreU32(r, uint32_t(skills.size()));
    for (size_t i = 0; i < skills.size(); ++i) StoreU32(r + 4 + 4 * i, skills[i]);
  }
  // The deck of one pool as the landed drawer makes it.
  static std::vector<uint32_t> Drawn(uint32_t seed, std::vector<uint32_t> pool, uint32_t* aside) {
    uint32_t deck[CONST_SEALED_POOL_SKILLS];
    uint32_t setAside[2];
    const ConstSkillPool special = {pool.data(), unsigned(pool.size())};
    unsigned n = ConstSealedDeckBuild(seed, &special, 1, {nullptr, 0}, deck, 255, setAside);
    *aside = setAside[0];
    return std::vector<uint32_t>(deck, deck + n);
  }
  // Zero bytes make each pool empty until Pool fills it.
  std::vector<uint8_t> pools_ = std::vector<uint8_t>(CONST_SEALED_POOLS * CONST_SEALED_POOL_BYTES);
};

TEST_F(SealedPools, ContainsSkillIsTheDrawnPoolOfProfessionAndKind) {
  const std::vector<uint32_t> elites = {100, 101, 102, 103};
  Pool(4, 1, elites);
  Pool(4, 0, {200, 201});
  Pool(0, 0, {300, 301, 302});
  for (uint32_t seed : {1u, 7u, 12345u}) {
    uint32_t aside;
    std::vector<uint32_t> deck = Drawn(seed, elites, &aside);
    ASSERT_EQ(deck.size(), 3u) << seed;
    for (uint32_t s : elites)
      EXPECT_EQ(ConstSealedDeckContainsSkill(s, seed, 4, true), s != aside) << seed << " " << s;
    // The plain pool and another profession's pools are other decks.
    EXPECT_FALSE(ConstSealedDeckContainsSkill(100, seed, 4, false)) << seed;
    // 100 stands in the elite pool of profession 4 alone, and 300 in the plain pool of profession
    // 0.
    EXPECT_FALSE(ConstSealedDeckContainsSkill(100, seed, 5, true)) << seed;
    EXPECT_FALSE(ConstSealedDeckContainsSkill(300, seed, 4, false)) << seed;
    unsigned common = 0;
    // Adds up bools: of three skills exactly one is set aside, whichever the seed picks.
    for (uint32_t s : {300u, 301u, 302u}) common += ConstSealedDeckContainsSkill(s, seed, 0, false);
    EXPECT_EQ(common, 2u) << seed;
  }
  // No sealed deck (seed 0) holds every skill, pooled or not.
  for (uint32_t s : {1u, 100u, 999u}) EXPECT_TRUE(ConstSealedDeckContainsSkill(s, 0, 7, true));
}

TEST_F(SealedPools, BadCountsAndIdsNeverReadPastThePool) {
  // A count past the record reads only the record's entries; an id past the
  // skill table is no skill.
  uint8_t* r = pools_.data() + (2 * 2) * CONST_SEALED_POOL_BYTES;
  StoreU32(r, 100000);
  for (unsigned i = 0; i < CONST_SEALED_POOL_SKILLS; ++i) StoreU32(r + 4 + 4 * i, i < 2 ? 50 + i : 0xFFFFFFFF);
  unsigned held = ConstSealedDeckContainsSkill(50, 9, 2, false) + ConstSealedDeckContainsSkill(51, 9, 2, false);
  // At most one of the two real ids can be the set-aside entry, so at least one is held; if the
  // seed picks a 0xFFFFFFFF entry, both are.
  EXPECT_GE(held, 1u);
  EXPECT_FALSE(ConstSealedDeckContainsSkill(CONST_SKILLS, 9, 2, false));
}

TEST_F(SealedPools, WholeDeckFollowsTheSwitchesAndTheCount) {
  Pool(0, 0, {10, 11, 12});
  Pool(0, 1, {20, 21});
  Pool(1, 0, {30, 31, 32, 33});
  Pool(1, 1, {40, 41});
  Pool(2, 0, {50, 51});
  const uint32_t seed = 77;
  uint32_t aside[5];
  // The pools are drawn one by one from the same seed, which matches the code because it seeds its
  // generator anew for each pool.
  std::vector<uint32_t> d00 = Drawn(seed, {10, 11, 12}, &aside[0]);
  std::vector<uint32_t> d01 = Drawn(seed, {20, 21}, &aside[1]);
  std::vector<uint32_t> d10 = Drawn(seed, {30, 31, 32, 33}, &aside[2]);
  std::vector<uint32_t> d11 = Drawn(seed, {40, 41}, &aside[3]);
  auto cat = [](std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  auto build = [&](uint32_t s, unsigned count, std::array<bool, 5> sw, unsigned professions) {
    TArray<uint32_t> out;
    out.Add(999);  // emptied first
    ConstSealedDeckBuild(&out, s, count, sw.data(), professions, 0);
    return std::vector<uint32_t>(out.begin(), out.end());
  };
  // All four kinds on, set-aside skills off. Over three professions this gives 8 skills: 2 + 1
  // from profession 0, 3 + 1 from profession 1 and one of the two of profession 2, whose elite
  // pool is empty and adds nothing.
  const std::array<bool, 5> all = {true, true, true, true, false};
  EXPECT_EQ(build(seed, 0, all, 2), cat({d00, d01, d10, d11}));
  EXPECT_EQ(build(seed, 0, {false, true, false, true, false}, 2), cat({d01, d11}));
  EXPECT_EQ(build(seed, 0, {true, false, true, false, false}, 2), cat({d00, d10}));
  // At most `count` skills of each pool.
  EXPECT_EQ(build(seed, 1, {true, false, true, false, false}, 2),
            cat({{d00[0]}, {d10[0]}}));
  // The set-aside skills join after each profession's decks.
  EXPECT_EQ(build(seed, 0, {true, true, false, false, true}, 1),
            cat({d00, d01, {aside[0], aside[1]}}));
  // Only the professions below the limit; seed 0 gives no deck.
  EXPECT_EQ(build(seed, 0, all, 3).size(), 4u + 3u + 1u);
  EXPECT_TRUE(build(0, 0, all, 11).empty());
}

TEST(ConstRulesDeath, SealedDeckBuildArguments) {
  TArray<uint32_t> out;
  // 12 is one past the limit and 11 is allowed, so the second call gets as far as the flags check.
  // Both are refused before a pool is read.
  const bool sw[5] = {true, true, true, true, true};
  EXPECT_ASSERTS(ConstSealedDeckBuild(&out, 1, 0, sw, 12, 0), "professions <= CHAR_PROFESSIONS");
  EXPECT_ASSERTS(ConstSealedDeckBuild(&out, 1, 0, sw, 11, 1), "flags == 0");
}

}  // namespace
