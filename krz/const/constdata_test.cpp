/*
 * Checks the game data look-ups in three ways: against literal values of the built-in tables, at
 * and past their bounds, and over records the tests write themselves. The helpers over records
 * take those directly, while the look-ups see them through ConstDataOverrideForTest. An installed
 * table is state shared with later tests, so every test that installs one also passes null for it
 * before ending. The listing searches keep their place in a cursor owned by the test, which must
 * be set to 0 before a new listing.
 */
#include "krz/const/constdata.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/rtl/endian.h"
#include "testing/testdir.h"

namespace {

// 3433 x 160 = 549280: changing the skill count or the record width stops the build here, so the
// table data has to change with it.
static_assert(CONST_SKILLS * CONST_SKILL_BYTES == 549280);
static_assert(CONST_WORLD_BYTES == 48 && CONST_STORE_BYTES == 44 && CONST_ATTRIB_BYTES == 20);

TEST(ConstData, GivenValues) {
  // The index is not the cost itself. The two agree for 0..10 only; from there index 11 gives 15,
  // index 17 gives 200 and index 18, the last, gives all ones.
  const uint32_t energy[CONST_ENERGIES] = {0,  1,  2,  3,  4,  5,  6,   7,   8,         9,
                                           10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF};
  for (unsigned i = 0; i < CONST_ENERGIES; ++i) EXPECT_EQ(ConstSkillGetEnergy(i), energy[i]);
  // The shift binds tighter than the or, so the first letter is the low byte: 'A' | 'F' << 8 is
  // 0x41 | 0x4600 = 0x4641.
  EXPECT_EQ(ConstCountryGetCode(0), 'A' | 'F' << 8);
  EXPECT_EQ(ConstCountryGetCode(3), 'A' | 'D' << 8);
  EXPECT_EQ(ConstCountryGetName(0), 203u);
  EXPECT_EQ(ConstStateGetCode(1), 'A' | 'K' << 8);
  EXPECT_EQ(ConstStateGetName(0), 40400u);
  EXPECT_EQ(ConstEmblemGetCount(), 174u);
  EXPECT_EQ(ConstEmblemGetUsableCount(), 172u);
}

// Passes mostly the first index past each table, to look-ups that must return a default where
// others assert. A caller may rely on these defaults, so turning one into an assertion is a change
// of contract.
TEST(ConstData, DefaultsInsteadOfAssertions) {
  EXPECT_EQ(ConstEmblemGetFileId(174), ConstEmblemGetFileId(0));
  // 25 falls in the gap between the kind ranges 1..24 and 100..102; 0 and 103 lie just outside the
  // two ends.
  EXPECT_EQ(ConstObserveGetKindText(25), CONST_STRING_NONE);
  EXPECT_EQ(ConstObserveGetKindText(0), CONST_STRING_NONE);
  EXPECT_EQ(ConstObserveGetKindText(103), CONST_STRING_NONE);
  EXPECT_EQ(ConstCountryGetCode(196), 0);
  EXPECT_EQ(ConstCountryGetName(196), CONST_STRING_NONE);
  EXPECT_EQ(ConstStateGetCode(61), 0);
  EXPECT_EQ(ConstStateGetName(61), CONST_STRING_NONE);
  uint32_t a, b, a0, b0;
  // Pattern 0 is read first because its pair is the expected fallback for index 9, the first index
  // past the patterns.
  ConstTabardGetPattern(0, &a0, &b0);
  ConstTabardGetPattern(9, &a, &b);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  EXPECT_NE(ConstTabardGetColor(32), nullptr);
  EXPECT_EQ(ConstCostumeGetHatPart(1, 0), 0u);
  ConstStreakGetPair(12, &a, &b);
  // The or is 0 only when both values are 0, so one check covers the pair.
  EXPECT_EQ(a | b, 0u);
}

TEST(ConstData, PlaceholderInvariants) {
  // Grid products equal the sizes of the worlds' map file lists.
  const unsigned chunks[7] = {512, 32, 192, 32, 192, 32, 128};
  const unsigned parchments[7] = {32, 2, 12, 8, 12, 8, 8};
  const unsigned satellites[7] = {8, 2, 4, 2, 4, 2, 8};
  // Only the product of each grid is fixed here, not its width and height separately.
  for (unsigned w = 0; w < 7; ++w) {
    ConstWorldGrid g = ConstWorldGetGrid(w);
    EXPECT_EQ(g.chunkCX * g.chunkCY, chunks[w]) << w;
    EXPECT_EQ(g.parchmentCX * g.parchmentCY, parchments[w]) << w;
    EXPECT_EQ(g.satelliteCX * g.satelliteCY, satellites[w]) << w;
  }
  // Every chunk of worlds 0..6 has its map files; worlds 7 and 8 have none.
  for (unsigned w = 0; w < 7; ++w) {
    ConstWorldGrid g = ConstWorldGetGrid(w);
    // CX - 1 and CY - 1 name the last cell, the largest pair the bounds admit. Testing the first
    // character requires a name that is not empty as well as a pointer that is not null.
    EXPECT_NE(ConstWorldMapGetChunkFile(w, g.chunkCX - 1, g.chunkCY - 1)[0], 0) << w;
    EXPECT_NE(ConstWorldMapGetParchmentFile(w, g.parchmentCX - 1, g.parchmentCY - 1)[0], 0) << w;
    EXPECT_NE(ConstWorldMapGetSatelliteFile(w, g.satelliteCX - 1, g.satelliteCY - 1)[0], 0) << w;
  }
  // World 0 has 512 chunks, so the numbering runs on from world to world: chunk (1, 0) of world 1
  // is 512 + 1 = 513. The string is built to compare text, not pointers.
  EXPECT_EQ(std::u16string(ConstWorldMapGetChunkFile(1, 1, 0)), u"MapChunk513");
  for (unsigned w : {7u, 8u}) {
    // 1000 is outside every grid above, so a null result without an assertion shows that the world
    // is ruled out before the coordinates are checked.
    EXPECT_EQ(ConstWorldMapGetChunkFile(w, 1000, 1000), nullptr);
    EXPECT_EQ(ConstWorldMapGetParchmentFile(w, 1000, 1000), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(w, 1000, 1000), nullptr);
  }
  // Every composite component list has records.
  unsigned count = 0;
  // Samples the list at the highest profession, sex, blit and component.
  EXPECT_NE(ConstCompositeGetComponents(10, 1, 5, 7, &count), nullptr);
  EXPECT_EQ(count, 1u);
  // Every key binds to itself by default, but Print Screen takes a screenshot.
  const uint32_t* keys = ConstKeyGetDefaults();
  // 174 is not one of the 117 key codes; it falls in the 128..297 range that ConstKeyInfoGet
  // names.
  for (unsigned k = 0; k < CONST_KEY_DEFAULTS; ++k) EXPECT_EQ(keys[k], k == 16 ? 174u : k);
}

TEST(ConstData, StartupIndexesAreSorted) {
  for (unsigned order = 0; order < 2; ++order) {
    // The orders run opposite to the letters: order 0 sorts by the B byte (41), order 1 by the A
    // byte (40).
    unsigned byte = order == 0 ? CONST_SKILL_SORT_B_BYTE : CONST_SKILL_SORT_A_BYTE;
    // Comparing each position with the one before is enough to prove the whole order. Equal bytes
    // are allowed, since many skills share a value.
    for (unsigned i = 1; i < CONST_SKILLS; ++i)
      EXPECT_LE(ConstSkillGetSorted(order, i - 1)[byte], ConstSkillGetSorted(order, i)[byte]);
  }
  // Every attribute id is found.
  for (unsigned i = 0; i < CONST_ATTRIBS; ++i) {
    // The cursor starts again for each id; one carried over would resume after the previous match.
    unsigned cursor = 0;
    EXPECT_NE(ConstAttribFindById(i, &cursor), CONST_ATTRIBS) << i;
  }
  // The category sizes must add up to the 100 store records, so a run left out, such as the last
  // one, makes the sum fall short.
  unsigned total = 0;
  for (unsigned c = 0; c < ConstStoreGetCategoryCount(); ++c) {
    ConstStoreCategory cat = ConstStoreGetCategory(c);
    total += unsigned(cat.end - cat.first);
  }
  EXPECT_EQ(total, CONST_STORE_RECORDS);
}

// Records of a given width with the byte at keyByte set.
std::vector<uint8_t> ByteKeyed(unsigned width, unsigned keyByte, std::vector<uint8_t> keys) {
  // The vector starts zeroed, so bytes other than the key and the record number are 0.
  std::vector<uint8_t> records(keys.size() * width);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The record number is written to byte 0 after the key, so keyByte must not be 0 or the key
    // would be lost.
    records[i * width + keyByte] = keys[i];
    records[i * width] = uint8_t(i);  // which record
  }
  return records;
}

TEST(ConstData, StoreCategoriesFromRecords) {
  // Sorted, the keys are 1, 1, 1, 3, 3, 7: three runs of 3, 2 and 1 records.
  std::vector<uint8_t> records = ByteKeyed(CONST_STORE_BYTES, 4, {3, 1, 3, 7, 1, 1});
  const uint8_t* sorted[6];
  ConstSortByByte(records.data(), 6, CONST_STORE_BYTES, 4, sorted);
  // Six records can give at most six categories, and the closing pair of nulls needs a seventh
  // place.
  ConstStoreCategory cats[7];
  // A wrong count ends the test here, because the loop below reads three entries that would
  // otherwise be unset.
  ASSERT_EQ(ConstCutCategories(sorted, 6, 4, cats), 3u);
  const struct {
    uint8_t key;
    unsigned size;
  } expect[3] = {{1, 3}, {3, 2}, {7, 1}};
  for (unsigned c = 0; c < 3; ++c) {
    EXPECT_EQ(unsigned(cats[c].end - cats[c].first), expect[c].size);
    for (auto p = cats[c].first; p != cats[c].end; ++p) EXPECT_EQ((*p)[4], expect[c].key);
  }
  EXPECT_EQ(cats[3].first, nullptr);
  EXPECT_EQ(cats[3].end, nullptr);
}

TEST(ConstData, KeyedSearchListsEveryEntryOfAKey) {
  const uint32_t keys[] = {2, 5, 5, 5, 9, 12};
  std::vector<uint8_t> records(6 * 20);
  const uint8_t* sorted[6];
  for (unsigned i = 0; i < 6; ++i) {
    StoreU32(&records[i * 20], keys[i]);
    // The second word tells records of equal key apart: the three with key 5 carry 101, 102 and
    // 103.
    StoreU32(&records[i * 20 + 4], 100 + i);
    // The keys are already ascending, so the pointers need no sorting before the search.
    sorted[i] = &records[i * 20];
  }
  struct {
    uint32_t key;
    // Covers a run in the middle, the first and last records, a gap between keys (3), and keys
    // below (1) and above (13) them all.
    std::vector<uint32_t> found;
  } cases[] = {{5, {101, 102, 103}}, {2, {100}}, {12, {105}}, {3, {}}, {1, {}}, {13, {}}};
  for (auto& c : cases) {
    unsigned cursor = 0;
    std::vector<uint32_t> found;
    while (const uint8_t* r = ConstFindKeyed(sorted, 6, c.key, &cursor)) {
      found.push_back(LoadU32(r + 4));
      // A cursor that failed to advance would return the same record for ever; more than six hits
      // ends the test instead.
      ASSERT_LE(found.size(), 6u);
    }
    EXPECT_EQ(found, c.found) << c.key;
  }
  // The public searches give their none values.
  unsigned cursor = 0;
  EXPECT_EQ(ConstAttribFindById(0xFFFFFFFF, &cursor), CONST_ATTRIBS);
  cursor = 0;
  EXPECT_EQ(ConstFeatFind(0xFFFFFFFF, &cursor), nullptr);
  cursor = 0;
  // Both calls share one cursor: the first finds the record, the second must go on from there and
  // stop at the end of the table.
  EXPECT_NE(ConstFeatFind(209, &cursor), nullptr);  // the placeholder's last key
  EXPECT_EQ(ConstFeatFind(209, &cursor), nullptr);  // past entry 208
}

TEST(ConstDataDeath, BoundsOfEachGroup) {
  // The second argument spells out the condition expected to fail, so rewording an assertion in a
  // look-up means changing it here too.
  EXPECT_ASSERTS(ConstSkillGetData(3433), "index < arrsize(s_skill)");
  EXPECT_ASSERTS(ConstSkillGetEnergy(19), "index < arrsize(s_energyTable)");
  EXPECT_ASSERTS(ConstWorldGetData(9), "index < arrsize(s_worldData)");
  EXPECT_ASSERTS(ConstItemGetDyeRecord(14, 0), "color < ITEM_COLORS");
  EXPECT_ASSERTS(ConstItemGetDyeRecord(0, 50), "material < ITEM_MATERIALS");
  EXPECT_ASSERTS(ConstStoreGetCategory(ConstStoreGetCategoryCount()), "category < s_categories");
  EXPECT_ASSERTS(ConstAttribGetNameId(51), "index < arrsize(s_attrib)");
  EXPECT_ASSERTS(ConstTournamentGetTicketText(32), "ticketType < arrsize(s_ticketName)");
  EXPECT_ASSERTS(ConstWorldMapGetChunkFile(9, 0, 0), "world < WORLDS");
  // Here and in the satellite check one coordinate is out of range while the other stays 0, so the
  // failing condition is certain.
  EXPECT_ASSERTS(ConstWorldMapGetChunkFile(0, 32, 0), "chunk.x < worldData.chunkCX");
  EXPECT_ASSERTS(ConstWorldMapGetSatelliteFile(0, 0, 2), "chunk.y < worldData.satelliteCY");
  EXPECT_ASSERTS(ConstChapterGetNameId(6), "chapter < CHAPTERS");
  EXPECT_EQ(ConstChapterGetInfoNameId(0), 2153u);
  EXPECT_EQ(ConstChapterGetInfoNameId(3), 40926u);
  EXPECT_EQ(ConstChapterGetInfoNameId(5), 72578u);
  EXPECT_ASSERTS(ConstChapterGetInfoNameId(6), "chapter < CHAPTERS");
  EXPECT_ASSERTS(ConstCharGetMedalText(0), "missionMedal != CHAR_MISSION_MEDAL_NONE");
  EXPECT_ASSERTS(ConstCharGetProfessionAbbrevId(11), "profession < arrsize(s_charProfessionAbbrev)");
  unsigned count;
  EXPECT_ASSERTS(ConstCompositeGetComponents(0, 2, 0, 0, &count), "sex < CHAR_APPEARANCE_SEXES");
  EXPECT_ASSERTS(ConstCompositeGetBlitFormat(6), "blitId < arrsize(s_format)");
  // Sets count from 1. For set 0 the unsigned set - 1 wraps to the largest value, so a single
  // comparison rejects both 0 and sets past the end; for hat set 60 it is 59 < 59.
  EXPECT_ASSERTS(ConstCostumeGetBodyFileId(0), "set - 1 < COSTUME_BODY_COUNT");
  EXPECT_ASSERTS(ConstCostumeGetHatFileId(60), "set - 1 < COSTUME_HAT_COUNT");
  uint32_t second;
  // Chapters run 1..5 here, with separate conditions for 0 and for values above the count.
  EXPECT_ASSERTS(ConstItemGetStarter(0, 1, 0, &second), "chapter");
  EXPECT_ASSERTS(ConstItemGetStarter(6, 1, 0, &second), "chapter <= MISSION_CHAPTER_COUNT");
  EXPECT_ASSERTS(ConstItemGetStarter(1, 1, 6, &second), "type < ITEM_STARTER_TYPES");
  const uint8_t* service;
  EXPECT_ASSERTS(ConstGuildGetService(15, &service, &second), "service < GUILD_SERVICES");
  EXPECT_ASSERTS(ConstColorHairGetFlags(243), "index < arrsize(s_flags)");
  // 298 - 128 = 170, one past the last of the 170 entries for inputs 128..297.
  EXPECT_ASSERTS(ConstKeyInfoGet(298, 0), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
}

}  // namespace

namespace {
void Put32(uint8_t* to, uint32_t value) {
  // Writes the low byte first, as the tables are little-endian, whatever the byte order of the
  // machine.
  for (int k = 0; k < 4; ++k) to[k] = uint8_t(value >> (8 * k));
}
}  // namespace

TEST(ConstDataSeam, AttributesOfAProfessionInIdOrder) {
  // The look-ups use this buffer while it is installed, so it must stay alive until null is
  // passed.
  static uint8_t records[CONST_ATTRIBS * CONST_ATTRIB_BYTES] = {};
  // Records out of id order: record i holds id 50 - i.
  for (uint32_t i = 0; i < CONST_ATTRIBS; ++i) {
    uint8_t* r = records + i * CONST_ATTRIB_BYTES;
    uint32_t id = 50 - i;
    Put32(r, id);
    // Ids 0, 3, 6 up to 48 belong to profession 4 and the rest to none (11).
    Put32(r + 12, id % 3 == 0 ? 4 : 11);
    Put32(r + 16, id == 9 ? 1 : 0);
  }
  ConstDataOverrideForTest(CONST_TABLE_ATTRIB, records);
  std::vector<uint32_t> ids;
  unsigned cursor = 0;
  // 51 can end the listing because the ids stop at 50. Ascending ids are expected although the
  // records lie in descending order, so the listing must follow the sorted index, not the table.
  for (uint32_t id; (id = ConstAttribEnumByProfession(4, &cursor)) != CONST_ATTRIBS;) ids.push_back(id);
  std::vector<uint32_t> expected;
  for (uint32_t id = 0; id < CONST_ATTRIBS; id += 3) expected.push_back(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ConstAttribEnumByProfession(4, &cursor), CONST_ATTRIBS);  // stays at the end
  EXPECT_EQ(ConstAttribGetProfession(50), 4u);  // by record: record 50 holds id 0
  EXPECT_EQ(ConstAttribGetFlags(41), 1u);       // record 41 holds id 9
  ConstDataOverrideForTest(CONST_TABLE_ATTRIB, nullptr);
  // The cursor is at the end of the last listing and must be reset, or the empty result below
  // would prove nothing. The built-in table gives profession 4 no attributes.
  cursor = 0;
  EXPECT_EQ(ConstAttribEnumByProfession(4, &cursor), CONST_ATTRIBS);  // the built-in table again
}

TEST(ConstDataSeam, CostumeSetsByFileIdAndTheirAuras) {
  static uint8_t bodies[COSTUME_BODY_COUNT * 180] = {};
  // Set s is record s - 1 and its file id is the first word, so 2 x 180 is the start of set 3. The
  // 180 must match the width of the built-in records.
  Put32(bodies + 2 * 180, 77);  // set 3
  Put32(bodies + 4 * 180, 77);  // set 5: the first wins
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, bodies);
  EXPECT_EQ(ConstCostumeFindBodySet(77, 0), 3u);
  EXPECT_EQ(ConstCostumeFindBodySet(78, 0), 0u);
  // Most records here have file id 0, so without a rule for key 0 this search would return set 1.
  EXPECT_EQ(ConstCostumeFindBodySet(0, 0), 0u);  // key 0 matches no set
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, nullptr);
  EXPECT_EQ(ConstCostumeFindHatSet(0, 0), 0u);
  EXPECT_EQ(ConstCostumeGetBodyAura(1), CONST_AURAS);
  EXPECT_EQ(ConstCostumeGetHatAura(COSTUME_HAT_COUNT), CONST_AURAS);
  static uint8_t auras[COSTUME_HAT_COUNT * 4] = {};
  // Entry 4 belongs to set 5, as sets count from 1.
  Put32(auras + 4 * 4, 12);
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_HAT_AURA, auras);
  EXPECT_EQ(ConstCostumeGetHatAura(5), 12u);
  ConstDataOverrideForTest(CONST_TABLE_COSTUME_HAT_AURA, nullptr);
}

// Sets count from 1, so both 0 and count + 1 are tried; attributes count from 0, so CONST_ATTRIBS
// itself is the first bad index.
TEST(ConstDataSeamDeathTest, CostumeAuraSetsOutOfRange) {
  EXPECT_DEATH(ConstCostumeGetBodyAura(0), "");
  EXPECT_DEATH(ConstCostumeGetBodyAura(COSTUME_BODY_COUNT + 1), "");
  EXPECT_DEATH(ConstCostumeGetHatAura(0), "");
  EXPECT_DEATH(ConstCostumeGetHatAura(COSTUME_HAT_COUNT + 1), "");
  EXPECT_DEATH(ConstAttribGetProfession(CONST_ATTRIBS), "");
  EXPECT_DEATH(ConstAttribGetFlags(CONST_ATTRIBS), "");
}

// The streak classes are the program's own values, not placeholders.
TEST(ConstData, StreakClassesHoldTheProgramsRows) {
  struct Row {
    unsigned index;
    uint32_t segments;
    float fade;
    uint32_t fileId;
    int8_t hue, saturation, brightness;
    uint8_t alpha;
  } rows[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},           {1, 128, 0.1f, 0, 0, -100, 100, 32},
      {3, 128, 0.3f, 0, 19, 0, -10, 128}, {7, 128, 0.2f, 85014, 91, 4, -7, 192},
      {9, 128, 1.5f, 9192, -120, -120, -120, 200}, {11, 128, 1.0f, 9192, -2, 120, 120, 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    const ConstStreakClass c = ConstStreakGetClass(row.index);
    EXPECT_EQ(c.segments, row.segments);
    // Exact comparison works because the fade is expected to be the same float literal, not a
    // computed value.
    EXPECT_EQ(c.fade, row.fade);
    EXPECT_EQ(c.fileId, row.fileId);
    // The record keeps the shifts as unsigned bytes. Without the cast a shift of -100 would read
    // as 156 and never match.
    EXPECT_EQ(int8_t(c.hue), row.hue);
    EXPECT_EQ(int8_t(c.saturation), row.saturation);
    EXPECT_EQ(int8_t(c.brightness), row.brightness);
    EXPECT_EQ(c.alpha, row.alpha);
  }
}

TEST(ConstData, CreationColours) {
  const uint32_t expected[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(ConstCreationColorGet(i), expected[i]) << i;
  // The largest unsigned index must also count as out of range, so arithmetic on it may not wrap
  // back into the table.
  EXPECT_EQ(ConstCreationColorGet(0xFFFFFFFFu), 0u);
}

// The skill, mission and title fields the skill windows read: every named
// field lies inside its record and no two overlap, so a record written field by
// field reads back each value unchanged through the test seam.
TEST(ConstDataSeam, SkillWindowFieldsReadBackThroughTheSeam) {
  // The value is held as raw bits whatever the field's type, and must fit in width bytes or the
  // read-back differs.
  struct Field {
    const char* name;
    unsigned byte, width;
    uint32_t value;
  };
  // 0x3F400000 is the float 0.75, and 0xFFFFFFFE in the first scaled value is -2 as a signed word,
  // so the top byte is exercised too.
  const Field skill[] = {
      {"flags", CONST_SKILL_FLAGS_BYTE, 4, 0x00800006},
      {"activation", CONST_SKILL_ACTIVATION_BYTE, 4, 0x3F400000},
      {"title", CONST_SKILL_TITLE_BYTE, 1, 40},
      {"chapter", CONST_SKILL_CHAPTER_BYTE, 1, 5},
      {"attribute", CONST_SKILL_ATTRIBUTE_BYTE, 1, 17},
      {"combo", CONST_SKILL_COMBO_BYTE, 1, 2},
      {"type", CONST_SKILL_TYPE_BYTE, 1, 14},
      {"profession", CONST_SKILL_PROFESSION_BYTE, 1, 8},
      {"adrenaline", CONST_SKILL_ADRENALINE_BYTE, 2, 0x1234},
      {"target", CONST_SKILL_TARGET_BYTE, 1, 9},
      {"recharge", CONST_SKILL_RECHARGE_BYTE, 4, 20},
      {"attackCompat", CONST_SKILL_ATTACK_COMPAT_BYTE, 4, 185},
      {"linked", CONST_SKILL_LINKED_BYTE, 4, 3000},
      {"value1.0", CONST_SKILL_VALUES_BYTE + 0, 4, 0xFFFFFFFE},
      {"value1.15", CONST_SKILL_VALUES_BYTE + 4, 4, 30},
      {"value2.0", CONST_SKILL_VALUES_BYTE + 8, 4, 5},
      {"value2.15", CONST_SKILL_VALUES_BYTE + 12, 4, 6},
      {"value3.0", CONST_SKILL_VALUES_BYTE + 16, 4, 7},
      {"value3.15", CONST_SKILL_VALUES_BYTE + 20, 4, 8},
      {"concise", CONST_SKILL_CONCISE_BYTE, 4, 40001},
      {"full", CONST_SKILL_FULL_BYTE, 4, 40002},
      {"name", CONST_SKILL_NAME_BYTE, 4, 40003},
  };
  const Field mission[] = {
      {"chapter", CONST_MISSION_CHAPTER_BYTE, 4, 3},
      {"type", CONST_MISSION_TYPE_BYTE, 4, 1},
      {"flags", CONST_MISSION_FLAGS_BYTE, 4, 0x40000},
      {"level", CONST_MISSION_LEVEL_BYTE, 4, 20},
      {"completion", CONST_MISSION_COMPLETION_BYTE, 4, 5},
      {"name", CONST_MISSION_NAME_BYTE, 4, 777},
  };
  // Writes the fields into one record, noting which field owns each byte, then reads them back
  // through the look-up. The reader is a plain function pointer, so the lambdas passed for it
  // cannot capture anything.
  auto check = [](const Field* fields, size_t n, unsigned width, uint8_t* record,
                  const uint8_t* (*read)()) {
    std::vector<int> owner(width, -1);
    for (size_t i = 0; i < n; ++i) {
      // A failed ASSERT returns from this lambda only, so the calling test still goes on to
      // restore the built-in table.
      ASSERT_LE(fields[i].byte + fields[i].width, width) << fields[i].name;
      for (unsigned b = 0; b < fields[i].width; ++b) {
        EXPECT_EQ(owner[fields[i].byte + b], -1)
            << fields[i].name << " overlaps field " << owner[fields[i].byte + b];
        owner[fields[i].byte + b] = int(i);
        record[fields[i].byte + b] = uint8_t(fields[i].value >> (8 * b));
      }
    }
    // Reading starts after all fields are written, so a field overwritten by a later one shows up.
    const uint8_t* r = read();
    for (size_t i = 0; i < n; ++i) {
      uint32_t got = 0;
      // The byte is widened before the shift, so a high bit in the fourth byte does not land in
      // the sign of an int.
      for (unsigned b = 0; b < fields[i].width; ++b) got |= uint32_t(r[fields[i].byte + b]) << (8 * b);
      EXPECT_EQ(got, fields[i].value) << fields[i].name;
    }
  };
  static uint8_t skills[CONST_SKILLS * CONST_SKILL_BYTES] = {};
  // The table is installed while still all zero and filled afterwards by check, so the look-up has
  // to read the caller's buffer in place.
  ConstDataOverrideForTest(CONST_TABLE_SKILL, skills);
  check(skill, std::size(skill), CONST_SKILL_BYTES, skills + 12 * CONST_SKILL_BYTES,
        [] { return ConstSkillGetData(12); });
  ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
  static uint8_t maps[CONST_MISSION_MAPS * CONST_MISSION_CLIENT_BYTES] = {};
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps);
  check(mission, std::size(mission), CONST_MISSION_CLIENT_BYTES,
        maps + 796 * CONST_MISSION_CLIENT_BYTES, [] { return ConstMissionGetClientData(796); });
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  static uint8_t titles[CONST_TITLES * CONST_TITLE_BYTES] = {};
  Put32(titles + 6 * CONST_TITLE_BYTES + CONST_TITLE_NAME_BYTE, 9123);
  ConstDataOverrideForTest(CONST_TABLE_TITLE, titles);
  EXPECT_EQ(LoadU32(ConstTitleGetClientData(6) + CONST_TITLE_NAME_BYTE), 9123u);
  ConstDataOverrideForTest(CONST_TABLE_TITLE, nullptr);
  // Title 6 has name id 0 in the built-in table, so 0 here shows that the override is gone.
  EXPECT_EQ(LoadU32(ConstTitleGetClientData(6) + CONST_TITLE_NAME_BYTE), 0u);
}

TEST(ConstDataSeam, SealedPoolsByProfessionAndKind) {
  static uint8_t pools[CONST_SEALED_POOLS * CONST_SEALED_POOL_BYTES] = {};
  // Profession 3, elite, is record 3 x 2 + 1 = 7. Only its count word is set, so the plain pool,
  // record 6, must still read 0.
  Put32(pools + (3 * 2 + 1) * CONST_SEALED_POOL_BYTES, 44);
  ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, pools);
  EXPECT_EQ(LoadU32(ConstSealedPoolGet(3, 1)), 44u);
  EXPECT_EQ(LoadU32(ConstSealedPoolGet(3, 0)), 0u);
  EXPECT_ASSERTS(ConstSealedPoolGet(11, 0), "profession < CHAR_PROFESSIONS");
  ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, nullptr);
  EXPECT_EQ(LoadU32(ConstSealedPoolGet(3, 1)), 0u);
}
