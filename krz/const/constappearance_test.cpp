// The appearance counts, colour choice rows and the chapter split of a value.
#include "krz/const/constappearance.h"

#include <cstring>

#include <gtest/gtest.h>

#include "testing/testdir.h"

namespace {

TEST(ConstAppearance, CountsPerSlotChapterProfessionAndSex) {
  struct Case {
    unsigned slot, chapter, profession, sex, count;
  } cases[] = {
      {CHAR_APPEARANCE_FACE, 0, 1, 0, 9},        {CHAR_APPEARANCE_FACE, 0, 1, 1, 16},
      {CHAR_APPEARANCE_FACE, 2, 9, 0, 10},       {CHAR_APPEARANCE_FACE, 2, 10, 1, 9},
      {CHAR_APPEARANCE_FACE, 1, 6, 1, 8},        {CHAR_APPEARANCE_HAIR_COLOR, 0, 4, 1, 11},
      {CHAR_APPEARANCE_HAIR_COLOR, 1, 7, 0, 7},  {CHAR_APPEARANCE_HAIR_COLOR, 2, 10, 0, 16},
      {CHAR_APPEARANCE_HAIR_STYLE, 0, 3, 0, 12}, {CHAR_APPEARANCE_HAIR_STYLE, 0, 3, 1, 10},
      {CHAR_APPEARANCE_HAIR_STYLE, 2, 9, 1, 13}, {CHAR_APPEARANCE_SKIN_COLOR, 0, 6, 0, 9},
      {CHAR_APPEARANCE_SKIN_COLOR, 1, 8, 1, 7},  {CHAR_APPEARANCE_SKIN_COLOR, 0, 7, 0, 0},
      {3, 0, 1, 0, 0},                           {5, 2, 10, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConstCharGetAppearanceCount(c.slot, c.chapter, c.profession, c.sex), c.count)
        << c.slot << " " << c.chapter << " " << c.profession << " " << c.sex;
}

TEST(ConstAppearance, ColorRowsHoldTheirCountsAndChangeNothing) {
  // Every row of races 0..2 lies inside its sex's list, rows end to end, and
  // each placeholder record unpacks to no change.
  for (unsigned sex = 0; sex < 2; ++sex) {
    const uint8_t* hairEnd = nullptr;
    for (unsigned race = 0; race < 3; ++race)
      for (unsigned prof = 1; prof < 11; ++prof) {
        unsigned n = 99;
        const uint8_t* hair = ConstColorHairGetChoices(race, sex, prof, &n);
        EXPECT_EQ(n, ConstCharGetAppearanceCount(CHAR_APPEARANCE_HAIR_COLOR, race, prof, sex));
        if (!n) {
          EXPECT_EQ(hair, nullptr);
          continue;
        }
        if (hairEnd) {
          EXPECT_EQ(hair, hairEnd) << race << " " << prof;
        }
        hairEnd = hair + n * CONST_COLOR_CHOICE_BYTES;
        const uint8_t identity[5] = {128, 64, 0, 64, 128};
        for (unsigned k = 0; k < n; ++k)
          EXPECT_EQ(memcmp(hair + k * 5, identity, 5), 0);
        const uint8_t* skin = ConstColorSkinGetChoices(race, sex, prof, &n);
        EXPECT_EQ(n, ConstCharGetAppearanceCount(CHAR_APPEARANCE_SKIN_COLOR, race, prof, sex));
        if (n) {
          EXPECT_EQ(memcmp(skin, identity, 5), 0);
        }
      }
  }
  // The sex-1 lists lie 1216 and 808 bytes after the sex-0 ones.
  unsigned n0, n1;
  EXPECT_EQ(ConstColorHairGetChoices(1, 1, 2, &n1) - ConstColorHairGetChoices(1, 0, 2, &n0), 1216);
  EXPECT_EQ(ConstColorSkinGetChoices(2, 1, 9, &n1) - ConstColorSkinGetChoices(2, 0, 9, &n0), 808);
  // Profession 0 and race 3 have no choices.
  EXPECT_EQ(ConstColorHairGetChoices(3, 0, 1, &n0), nullptr);
  EXPECT_EQ(n0, 0u);
  EXPECT_EQ(ConstColorSkinGetChoices(0, 1, 0, &n0), nullptr);
  EXPECT_EQ(n0, 0u);
}

TEST(ConstAppearance, ValuesSplitIntoChapters) {
  struct Case {
    unsigned slot;
    uint32_t value;
    unsigned profession, sex, chapterIn;
    bool fits;
    unsigned chapter, index;
  } cases[] = {
      // Profession 1 hair colours: 8 core, 8 in chapter 1, 16 in chapter 2.
      {CHAR_APPEARANCE_HAIR_COLOR, 7, 1, 0, 2, true, 0, 7},
      {CHAR_APPEARANCE_HAIR_COLOR, 8, 1, 0, 2, true, 1, 0},
      {CHAR_APPEARANCE_HAIR_COLOR, 16, 1, 0, 0, true, 2, 0},
      {CHAR_APPEARANCE_HAIR_COLOR, 31, 1, 0, 0, true, 2, 15},
      // Past every chapter: the chapter stays, the index is the value (0 from 32).
      {CHAR_APPEARANCE_HAIR_COLOR, 32, 1, 0, 1, false, 1, 0},
      {CHAR_APPEARANCE_SKIN_COLOR, 30, 1, 0, 2, false, 2, 30},
      // Professions 7 and 8 have no core: every value goes to chapter 1.
      {CHAR_APPEARANCE_HAIR_COLOR, 0, 7, 0, 0, true, 1, 0},
      {CHAR_APPEARANCE_SKIN_COLOR, 6, 8, 0, 0, true, 1, 6},
      // Professions 9 and 10: past the core is chapter 2.
      {CHAR_APPEARANCE_HAIR_STYLE, 12, 9, 1, 0, true, 2, 12},
      {CHAR_APPEARANCE_HAIR_STYLE, 10, 10, 1, 0, true, 2, 10},
      // Hair styles count by sex.
      {CHAR_APPEARANCE_HAIR_STYLE, 9, 1, 0, 0, true, 1, 0},
      {CHAR_APPEARANCE_HAIR_STYLE, 9, 1, 1, 0, true, 0, 9},
      {CHAR_APPEARANCE_HAIR_STYLE, 0xFFFFFFFF, 1, 1, 2, false, 2, 0},
  };
  for (const Case& c : cases) {
    unsigned index = 77, chapter = c.chapterIn;
    EXPECT_EQ(ConstCharGetAppearanceRemap(c.slot, c.value, c.profession, c.sex, &index, &chapter),
              c.fits)
        << c.slot << " " << c.value;
    EXPECT_EQ(chapter, c.chapter) << c.slot << " " << c.value;
    EXPECT_EQ(index, c.index) << c.slot << " " << c.value;
  }
  unsigned index, chapter = 0;
  ConstCharHairStyleChapter(9, 1, &index, &chapter, 1);
  EXPECT_EQ(chapter * 100 + index, 9u);
  ConstCharHairColorChapter(9, 1, &index, &chapter);
  EXPECT_EQ(chapter * 100 + index, 101u);
  ConstCharSkinColorChapter(8, 2, &index, &chapter);
  EXPECT_EQ(chapter * 100 + index, 101u);
}

TEST(ConstAppearanceDeath, Bounds) {
  unsigned n;
  EXPECT_ASSERTS(ConstCharGetAppearanceCount(8, 0, 1, 0), "appearance < CHAR_APPEARANCES");
  EXPECT_ASSERTS(ConstCharGetAppearanceCount(0, 3, 1, 0), "chapter < 3");
  EXPECT_ASSERTS(ConstCharGetAppearanceCount(0, 0, 0, 0), "profession");
  EXPECT_ASSERTS(ConstCharGetAppearanceCount(0, 0, 11, 0), "profession < CHAR_PROFESSIONS");
  EXPECT_ASSERTS(ConstCharGetAppearanceCount(0, 0, 1, 2), "sex <= 1");
  EXPECT_ASSERTS(ConstColorHairGetChoices(4, 0, 1, &n), "race < arrsize(s_colorInfo)");
  EXPECT_ASSERTS(ConstColorSkinGetChoices(0, 0, 11, &n), "profession < arrsize(s_colorInfo[0])");
}

// The entry number of a choice row's first record is its offset in its sex's
// list / 5, so the flags of the row's choices are read from that entry on.
TEST(ConstAppearance, ColorEntryOfARow) {
  struct Case {
    unsigned race, sex, profession;
  };
  for (const Case c : {Case{0, 0, 1}, Case{0, 1, 2}, Case{1, 0, 7}, Case{2, 1, 10}, Case{2, 0, 9}}) {
    unsigned n = 0;
    const uint8_t* hair = ConstColorHairGetChoices(c.race, c.sex, c.profession, &n);
    ASSERT_TRUE(hair && n);
    const unsigned hairEntry = ConstColorHairGetEntry(c.sex, hair);
    // The same row of the other sex starts at the same entry.
    unsigned m = 0;
    EXPECT_EQ(ConstColorHairGetEntry(1 - c.sex, ConstColorHairGetChoices(c.race, 1 - c.sex, c.profession, &m)),
              hairEntry);
    EXPECT_EQ(ConstColorHairGetEntry(c.sex, hair + 5 * (n - 1)), hairEntry + n - 1);
    EXPECT_LE(hairEntry + n, CONST_HAIR_COLORS);
    const uint8_t* skin = ConstColorSkinGetChoices(c.race, c.sex, c.profession, &n);
    ASSERT_TRUE(skin && n);
    EXPECT_LE(ConstColorSkinGetEntry(c.sex, skin) + n, CONST_SKIN_COLORS);
  }
  // Known answers of the placeholder rows: race 1 profession 2 starts at 57
  // (hair) and 51 (skin); race 0 profession 1 at 0.
  unsigned n;
  EXPECT_EQ(ConstColorHairGetEntry(1, ConstColorHairGetChoices(1, 1, 2, &n)), 57u);
  EXPECT_EQ(ConstColorSkinGetEntry(0, ConstColorSkinGetChoices(1, 0, 2, &n)), 51u);
  EXPECT_EQ(ConstColorSkinGetEntry(1, ConstColorSkinGetChoices(0, 1, 1, &n)), 0u);
}

TEST(ConstAppearance, CreationTexts) {
  const uint32_t cards[] = {41844, 41845, 41846, 41847, 57896, 72577};
  for (unsigned c = 0; c < 6; ++c) EXPECT_EQ(ConstChapterGetCardNameId(c), cards[c]);
  uint8_t records[11 * 4] = {};
  for (unsigned p = 0; p < 11; ++p) {
    records[p * 4] = uint8_t(p);
    records[p * 4 + 2] = 1;  // 65536 + p
  }
  ConstCreationOverrideForTest(nullptr, records);
  EXPECT_EQ(ConstCharGetProfessionCardNameId(0), 65536u);
  EXPECT_EQ(ConstCharGetProfessionCardNameId(10), 65546u);
  ConstCreationOverrideForTest(nullptr, nullptr);
  EXPECT_EQ(ConstCharGetProfessionCardNameId(10), 0u);
}

// Each (race, kind, profession) row is its own: dropped-in records are read
// at (race - 1) x 4 + kind, 16 bytes per profession.
TEST(ConstAppearance, CreationValues) {
  // Placeholder: the index itself.
  EXPECT_EQ(ConstCharGetHairColorValue(5, 1, 3), 5u);
  EXPECT_EQ(ConstCharGetSkinColorValue(15, 2, 10), 15u);
  static uint8_t values[CONST_APPEARANCE_VALUE_RECORDS * CONST_APPEARANCE_VALUE_BYTES];
  for (unsigned r = 0; r < CONST_APPEARANCE_VALUE_RECORDS; ++r)
    for (unsigned p = 0; p < 11; ++p)
      for (unsigned i = 0; i < 16; ++i)
        values[r * CONST_APPEARANCE_VALUE_BYTES + p * 16 + i] = uint8_t(r * 30 + p * 2 + (i & 1));
  ConstCreationOverrideForTest(values, nullptr);
  EXPECT_EQ(ConstCharGetHairColorValue(1, 1, 3), 0u * 30 + 6 + 1);
  EXPECT_EQ(ConstCharGetHairStyleValue(0, 1, 4, 0), 1u * 30 + 8);
  EXPECT_EQ(ConstCharGetHairStyleValue(0, 1, 4, 1), 2u * 30 + 8);
  EXPECT_EQ(ConstCharGetSkinColorValue(3, 1, 0), 3u * 30 + 1);
  EXPECT_EQ(ConstCharGetHairColorValue(0, 2, 10), 4u * 30 + 20);
  EXPECT_EQ(ConstCharGetSkinColorValue(2, 2, 9), 7u * 30 + 18);
  ConstCreationOverrideForTest(nullptr, nullptr);
}

TEST(ConstAppearanceDeath, CreationBounds) {
  EXPECT_ASSERTS(ConstChapterGetCardNameId(6), "chapter < arrsize(s_chapterCard)");
  EXPECT_ASSERTS(ConstCharGetProfessionCardNameId(11), "profession < arrsize(s_professionCard)");
  EXPECT_ASSERTS(ConstCharGetHairColorValue(16, 1, 1), "index < CHAR_APPEARANCE_CHOICES");
  EXPECT_ASSERTS(ConstCharGetSkinColorValue(0, 0, 1), "race && race < CHAR_RACES");
  EXPECT_ASSERTS(ConstCharGetHairStyleValue(0, 1, 1, 2), "sex <= 1");
}

}  // namespace
