// The game UI context (its record, its five neighbour contexts in order, the
// fatal second create) and the game UI API: text display times, item type
// texts, location kinds, skill descriptions, preference mappings and the skill
// icon cache's references.
#include "krz/ui/game/gmapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/char/cli/charclimap.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmperson.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmskillimage.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {

using Lines = std::vector<std::string>;

// Records the least forms' context calls while alive.
struct CallRecorder {
  Lines calls;
  // The hook points into this object, so the recorder has to outlive the context calls it records;
  // the destructor detaches it.
  CallRecorder() { g_gmWindowsLeastCalls = &calls; }
  ~CallRecorder() { g_gmWindowsLeastCalls = nullptr; }
  // Empties the list as it returns it, so each check sees only the calls made since the previous
  // Take.
  Lines Take() { return std::exchange(calls, {}); }
};

TEST(GmContextTest, CreateResetDestroyInOrder) {
  CallRecorder rec;
  GmContextCreate();
  EXPECT_EQ(rec.Take(), (Lines{"AtnContextCreate", "GuildContextCreate", "ObContextCreate"}));
  // The person notices' context is made with it.
  GmPersonFriendOnline(u"Pal", u"Pal Char");
  // A pending count of 1 shows that GmContextCreate also made the person context, which the
  // recorder does not list.
  EXPECT_EQ(GmPersonGetPendingCount(), 1u);
  // The help guide's context is made with it: it keeps recent maps.
  GmHelpGuideAddMission(12, 1);
  uint32_t mission = 0, missionMap = 0;
  ASSERT_TRUE(GmHelpGuideGetRecentMission(0, &mission, &missionMap));
  EXPECT_EQ(mission, 12u);
  GmContext* context = GmContextGet();
  EXPECT_EQ(context->mapZoom, 1.0f);
  EXPECT_EQ(context->battleType, 11u);
  // Capacity is reserved while the count stays 0, so room for seven entries exists before the
  // first is added.
  EXPECT_GE(context->heroCommanders.Alloc(), 7u);
  EXPECT_EQ(context->heroCommanders.Count(), 0u);
  // An empty filter text is stored as a lone terminator, not as an empty array; the reset has to
  // restore exactly this form.
  ASSERT_EQ(context->filterText1.Count(), 1u);
  EXPECT_EQ(context->filterText1[0], 0);
  ASSERT_EQ(context->filterText2.Count(), 1u);

  // The windows change it; a reset brings it back and keeps the storage.
  context->mapZoom = 3.5f;
  context->battleType = 4;
  context->deckBuilder[7] = 9;
  context->heroCommanderSlot[6] = 12;
  context->heroCommanders.Add({1, 6, 12});
  context->filterText1.SetCount(3);
  context->filterText1[0] = u'a';
  context->filterText1[1] = u'b';
  context->filterText1[2] = 0;
  context->partySearchTab = 2;
  // Taken after the changes, so the comparison below shows that the reset kept the storage rather
  // than allocating afresh.
  const unsigned alloc = context->heroCommanders.Alloc();
  GmContextReset();
  // The reset also clears the skill list context, which has no matching entry in the create or
  // destroy lists.
  EXPECT_EQ(rec.Take(), (Lines{"AtnContextReset", "GuildContextReset", "ObContextReset",
                               "SkillListContextClear"}));
  // The reset drops the pending person notices.
  EXPECT_EQ(GmPersonGetPendingCount(), 0u);
  // The reset empties the help guide's recent maps.
  EXPECT_FALSE(GmHelpGuideGetRecentMission(0, nullptr, nullptr));
  // Gives the guide a recent skill after the reset, so the failed lookup after the destroy cannot
  // be explained by an empty list.
  GmHelpGuideAddSkill(44);
  // The reset works in place: a pointer obtained before it stays valid.
  EXPECT_EQ(GmContextGet(), context);
  EXPECT_EQ(context->mapZoom, 1.0f);
  EXPECT_EQ(context->battleType, 11u);
  EXPECT_EQ(context->deckBuilder[7], 0u);
  EXPECT_EQ(context->heroCommanderSlot[6], 0u);
  EXPECT_EQ(context->heroCommanders.Count(), 0u);
  EXPECT_EQ(context->heroCommanders.Alloc(), alloc);
  ASSERT_EQ(context->filterText1.Count(), 1u);
  EXPECT_EQ(context->filterText1[0], 0);
  EXPECT_EQ(context->partySearchTab, 0u);

  GmContextDestroy();
  // Destruction runs in the same order as creation, not in reverse.
  EXPECT_EQ(rec.Take(), (Lines{"AtnContextDestroy", "GuildContextDestroy", "ObContextDestroy"}));
  // The person notices' context went with it.
  EXPECT_EXIT(GmPersonGetPendingCount(), testing::ExitedWithCode(1), "");
  // The help guide's context went with it.
  EXPECT_FALSE(GmHelpGuideGetRecentSkill(0, nullptr));
  // After the destroy a lookup merely returns false, while an add is fatal.
  EXPECT_EXIT(GmHelpGuideAddSkill(44), testing::ExitedWithCode(1), "");
}

TEST(GmContextTest, SecondCreateAndUseOutsideItsLifeAreFatal) {
  GmContextCreate();
  // The death test's statement runs in a child process, so this process still holds exactly one
  // context for the destroy that follows.
  EXPECT_EXIT(GmContextCreate(), testing::ExitedWithCode(1), "");
  GmContextDestroy();
  EXPECT_EXIT(GmContextGet(), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmContextReset(), testing::ExitedWithCode(1), "");
  // Created again after a destroy.
  GmContextCreate();
  GmContextDestroy();
}

TEST(GmApiTest, TextSeconds) {
  // An empty text still gets the base second; only null is fatal.
  EXPECT_FLOAT_EQ(GmApiGetTextSeconds(u""), 1.0f);
  const std::u16string forty(40, u'x');
  EXPECT_FLOAT_EQ(GmApiGetTextSeconds(forty.c_str()), 4.0f);
  EXPECT_EXIT(GmApiGetTextSeconds(nullptr), testing::ExitedWithCode(1), "");
}

TEST(GmApiTest, ItemTypeTexts) {
  constexpr uint32_t N = 100298;
  struct Row {
    uint32_t type;
    uint32_t plain, identified, flagB;  // flags 0, 0x10000, 0x100000
  };
  // One row per type, with the expected ids for no flag, identified and flag B. The first group
  // repeats 8629 under flag B because those types ignore it.
  const Row rows[] = {
      {0, 8629, 53717, 8629},  {4, 8629, 53717, 8629},     {7, 8629, 53717, 8629},
      {13, 8629, 53717, 8629}, {16, 8629, 53717, 8629},    {19, 8629, 53717, 8629},
      {2, N, 8624, 8636},      {5, N, 8625, 8637},         {15, N, 8626, 8638},
      {26, N, 8627, 8639},     {32, N, 21694, 21697},      {35, N, 39535, 39539},
      {36, N, 39536, 39540},   {27, N, 8628, 8640},        {12, N, N, 39659},
      {22, N, N, 39660},       {24, N, N, 39661},          {1, N, N, N},
      {3, N, N, N},            {40, N, N, N},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(GmItemGetTypeText(row.type, 0), row.plain);
    EXPECT_EQ(GmItemGetTypeText(row.type, 0x10000), row.identified);
    EXPECT_EQ(GmItemGetTypeText(row.type, 0x100000), row.flagB);
    // Identified wins over flag B.
    EXPECT_EQ(GmItemGetTypeText(row.type, 0x110000), row.identified == N ? row.flagB : row.identified);
    EXPECT_EQ(GmItemGetTypeText(row.type, 0x4000000), 39906u);
    EXPECT_EQ(GmItemGetTypeText(row.type, 0x4110000), 39906u);
  }
}

TEST(GmApiTest, PrefValueTables) {
  struct Row {
    unsigned key;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
  };
  const Row rows[] = {
      {0, {{1, 1}, {0, 0}}},
      {16, {{2, 2}, {0, 0}, {1, 1}}},
      {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
      {18, {{2, 2}, {0, 0}, {1, 1}}},
      {5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The outputs start as a non-null pointer and 99, so key 5 passes only if the default case
    // writes both.
    const PrefValueMapping* table = reinterpret_cast<const PrefValueMapping*>(1);
    unsigned count = 99;
    GmApiGetPrefValues(row.key, &table, &count);
    // Stops the test on a mismatch, because the loop below indexes the table by this count.
    ASSERT_EQ(count, row.pairs.size());
    if (row.pairs.empty()) {
      EXPECT_EQ(table, nullptr);
    }
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (unsigned i = 0; i < count; ++i) {
      uint32_t words[2];
      static_assert(sizeof(PrefValueMapping) == sizeof words);
      // Compares the raw words, so the check does not depend on member names; the assertion above
      // ensures a pair is exactly two words.
      std::memcpy(words, &table[i], sizeof words);
      got.emplace_back(words[0], words[1]);
    }
    EXPECT_EQ(got, row.pairs);
  }
}

TEST(GmApiTest, IconCacheMadeReleasedAndMadeAgain) {
  namespace Si = Controls::SkillImage;
  // The cache is global, so this test needs every earlier holder to have released it, and it
  // leaves the pointer null for later ones.
  ASSERT_EQ(Si::s_iconTextureCache, nullptr);
  Si::AddRefIconTextureCache();
  TextureCache* first = Si::s_iconTextureCache;
  ASSERT_NE(first, nullptr);
  Si::AddRefIconTextureCache();
  EXPECT_EQ(Si::s_iconTextureCache, first);
  EXPECT_EQ(Si::s_iconTextureCacheReferenceCount, 2u);
  Si::TrimIconTextureCache();
  const uint32_t ids[] = {0x1234};
  Si::PreloadIcons(1, ids);
  Si::ReleaseIconTextureCache();
  // One of the two references remains, so the cache must survive this release.
  EXPECT_EQ(Si::s_iconTextureCache, first);
  Si::ReleaseIconTextureCache();
  EXPECT_EQ(Si::s_iconTextureCache, nullptr);
  EXPECT_EQ(Si::s_iconTextureCacheReferenceCount, 0u);
  // Release checks the count before decrementing, so a surplus call dies instead of wrapping the
  // count from 0 to its maximum.
  EXPECT_EXIT(Si::ReleaseIconTextureCache(), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Si::TrimIconTextureCache(), testing::ExitedWithCode(1), "");
  Si::AddRefIconTextureCache();
  EXPECT_NE(Si::s_iconTextureCache, nullptr);
  Si::ReleaseIconTextureCache();
  EXPECT_EQ(Si::s_iconTextureCache, nullptr);
}

// Const records the API reads, over the table seam.
class GmApiRecordTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    // Zeroed records put every map in world 0 without flags, so each test sets only the words it
    // needs. The overrides below point into these vectors, which must not be resized afterwards.
    maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps.data());
    ConstDataOverrideForTest(CONST_TABLE_SKILL, skills.data());
  }
  void TearDown() override {
    // The overrides are withdrawn while the vectors still exist, so the tables never point at
    // freed storage.
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    AvTest::TearDown();
  }
  void MapWord(uint32_t map, unsigned word, uint32_t value) {
    std::memcpy(&maps[map * CONST_MISSION_CLIENT_BYTES + 4 * word], &value, 4);
  }
  // The character's normal-mode map flags from their first bytes.
  void MapFlags(std::vector<uint8_t> bytes) {
    // Only the first set receives data; the remaining counts and pointers are zero-initialised,
    // which leaves those sets empty.
    unsigned counts[CHAR_MAP_SETS] = {unsigned(bytes.size())};
    const uint8_t* data[CHAR_MAP_SETS] = {bytes.data()};
    CharCliMapFlagsSet(counts, data);
  }
  std::vector<uint8_t> maps, skills;
};

TEST_F(GmApiRecordTest, LocationKindOfMap38FollowsMaps20To22) {
  // The record's own kind is 7, a value no check below expects, so reading it instead of the gate
  // rule would show up.
  MapWord(38, 3, 7);
  EXPECT_EQ(GmMapGetLocationKind(38), 10u);
  // Byte 2 holds the bits of maps 16 to 23, so 0x30 sets maps 20 and 21, and 0x70 adds 22. Two of
  // the three are not enough.
  MapFlags({0, 0, 0x30, 0});  // maps 20 and 21
  EXPECT_EQ(GmMapGetLocationKind(38), 10u);
  MapFlags({0, 0, 0x70, 0});  // and 22
  EXPECT_EQ(GmMapGetLocationKind(38), 5u);
}

TEST_F(GmApiRecordTest, LocationKindLockedUntilDoneOrUnlocked) {
  constexpr uint32_t kMap = 100, kUnlock = 77;
  // Fulfils every lock condition at once; the steps below change one at a time, so each result has
  // a single cause.
  MapWord(kMap, 1, 4);
  MapWord(kMap, 3, 2);
  MapWord(kMap, 4, 0x100);
  MapWord(kMap, 14, kUnlock);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 10u);
  MapWord(kMap, 1, 5);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 10u);
  // Not a locked world, not the flag, no unlock needed: the map's own kind.
  MapWord(kMap, 1, 3);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 2u);
  // Puts the locked world back, so that only the missing 0x100 flag can explain the next result.
  MapWord(kMap, 1, 4);
  MapWord(kMap, 4, 0x200);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 2u);
  MapWord(kMap, 4, 0x100);
  MapWord(kMap, 14, 1440);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 2u);
  MapWord(kMap, 14, kUnlock);
  // The account holds the unlock.
  AccountCliGetContext()->unlockFlags.SetBit(kUnlock);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 2u);
  // Locks the map again, so that the completion check below cannot pass because of the account's
  // unlock.
  AccountCliGetContext()->unlockFlags.ClearBit(kUnlock);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 10u);
  // The character completed the map (bit 100 of the normal-mode set).
  std::vector<uint8_t> done(13, 0);
  // Map 100 is bit 4 of byte 12, since 12 * 8 + 4 = 100. That is why the buffer needs 13 bytes.
  done[12] = 0x10;
  MapFlags(done);
  EXPECT_EQ(GmMapGetLocationKind(kMap), 2u);
}

TEST_F(GmApiRecordTest, SkillDescriptionSpansRanksZeroToTheSkillsTopRank) {
  constexpr uint32_t kSkill = 345;
  // Points into the overridden table itself, so a byte written through r takes effect at the next
  // description call, as with the title byte further down.
  uint8_t* r = &skills[kSkill * CONST_SKILL_BYTES];
  r[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
  r[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
  r[CONST_SKILL_TYPE_BYTE] = 17;
  const uint32_t concise = 4321, full = 4322;
  std::memcpy(r + CONST_SKILL_CONCISE_BYTE, &concise, 4);
  std::memcpy(r + CONST_SKILL_FULL_BYTE, &full, 4);
  // The two values differ, so the text depends on the rank range and a wrong top rank can be
  // noticed.
  const int32_t low = 0, high = 15;
  std::memcpy(r + CONST_SKILL_VALUES_BYTE, &low, 4);
  std::memcpy(r + CONST_SKILL_VALUES_BYTE + 4, &high, 4);
  // The flag chooses the concise text; an attribute skill spans ranks 0..12.
  EXPECT_EQ(std::u16string(GmApiSkillDescription(kSkill, 1)),
            std::u16string(GmSkillGetDescription(kSkill, 0, 12, 1)));
  EXPECT_EQ(std::u16string(GmApiSkillDescription(kSkill, 0)),
            std::u16string(GmSkillGetDescription(kSkill, 0, 12, 0)));
  // Guards the comparisons above: if ranks 12 and 15 gave the same text, they would pass whichever
  // top rank was chosen.
  EXPECT_NE(std::u16string(GmApiSkillDescription(kSkill, 0)),
            std::u16string(GmSkillGetDescription(kSkill, 0, 15, 0)));
  // A title-track skill spans ranks 0..15.
  r[CONST_SKILL_TITLE_BYTE] = 6;
  EXPECT_EQ(std::u16string(GmApiSkillDescription(kSkill, 0)),
            std::u16string(GmSkillGetDescription(kSkill, 0, 15, 0)));
}

}  // namespace
