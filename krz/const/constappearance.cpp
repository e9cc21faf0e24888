/*
 * Answers look-ups in compiled-in character appearance tables: how many choices a slot offers,
 * where a row's hair or skin colour records lie, which chapter a slot value belongs to, and the
 * values and card texts used in character creation. The count table drives much of this: the
 * colour look-ups take their run length from it, and the chapter split adds its counts up. The
 * entry look-ups go the other way, from a colour record's address back to its number. Creation
 * values and profession cards are read through two file-wide override pointers, with the built-in
 * tables used while these are null.
 */
#include "krz/const/constappearance.h"

#include "base/rtl/assert.h"
#include "krz/const/constdata.h"

// The tables, generated from data/tables.txt (or the real data files).
extern const uint8_t g_constData_appearancecount[24 * 10];
// Each row table holds a two-byte start entry, low byte first, for 4 races by 11 professions. Sex
// is not part of the key, so both sexes share one start entry.
extern const uint8_t g_constData_haircolorrow[4 * 22];
extern const uint8_t g_constData_haircolor[2 * 1216];
extern const uint8_t g_constData_skincolorrow[4 * 22];
extern const uint8_t g_constData_skincolor[2 * 808];

namespace {

// Profession 0 has no column in the count table, so look-ups subtract 1 from the profession.
constexpr unsigned kCountProfessions = 10;
// The sex-1 list lies this many bytes after the sex-0 one.
constexpr unsigned kHairListBytes = 1216, kSkinListBytes = 808;

// The count table's kind of an appearance slot; -1 for slots without choices.
int CountKind(unsigned slot) {
  // The kinds run 0..3 while the slots are 0, 1, 2 and 7, so a slot can't index the count table
  // directly.
  switch (slot) {
    case CHAR_APPEARANCE_FACE: return 0;
    case CHAR_APPEARANCE_HAIR_COLOR: return 1;
    case CHAR_APPEARANCE_HAIR_STYLE: return 2;
    case CHAR_APPEARANCE_SKIN_COLOR: return 3;
    default: return -1;
  }
}

const uint8_t* ColorChoices(const uint8_t* rows, const uint8_t* lists, unsigned listBytes,
                            unsigned entries, unsigned slot, unsigned race, unsigned sex,
                            unsigned profession, unsigned* count) {
  ASSERTMSG(race < CHAR_APPEARANCE_COLOR_RACES, "race < arrsize(s_colorInfo)");
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
  ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex <= 1");
  *count = 0;
  // Race 3 and profession 0 pass the assertions above but have no choices. They must leave here,
  // because the count look-up below asserts on both.
  if (race >= CHAR_APPEARANCE_CHAPTERS || !profession || profession >= CONST_CHAR_PROFESSIONS ||
      sex >= CHAR_APPEARANCE_SEXES)
    return nullptr;
  const unsigned n = ConstCharGetAppearanceCount(slot, race, profession, sex);
  // A race takes 22 bytes, 11 professions of two bytes each: race 1, profession 2 reads bytes 26
  // and 27.
  const uint8_t* row = rows + race * 22 + profession * 2;
  const unsigned first = unsigned(row[0]) | unsigned(row[1]) << 8;
  ASSERTMSG(first + n <= entries, "first + count <= entries");
  // A run that would pass the end of the list is reported as empty, with *count still 0.
  if (!n || first + n > entries) return nullptr;
  *count = n;
  // The step between the sexes is the padded list length, not entries x 5 (1215 for hair). Entry
  // 57 of the sex-1 hair list lies 1216 + 57 x 5 = 1501 bytes in.
  return lists + sex * listBytes + first * CONST_COLOR_CHOICE_BYTES;
}

}  // namespace

unsigned ConstCharGetAppearanceCount(unsigned slot, unsigned chapter, unsigned profession,
                                     unsigned sex) {
  ASSERTMSG(slot < CHAR_APPEARANCES, "appearance < CHAR_APPEARANCES");
  ASSERTMSG(chapter < CHAR_APPEARANCE_CHAPTERS, "chapter < 3");
  ASSERT(profession);
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERTMSG(sex <= 1, "sex <= 1");
  const int kind = CountKind(slot);
  // Repeats the asserted bounds so that the table read stays in range even if execution goes on
  // past a failed assertion.
  if (kind < 0 || chapter >= CHAR_APPEARANCE_CHAPTERS || !profession ||
      profession >= CONST_CHAR_PROFESSIONS || sex > 1)
    return 0;
  // Order is kind, then sex, then chapter. Hair style (kind 2), sex 1, chapter 2 is record 12 + 3
  // + 2 = 17; profession 9 then reads byte 178.
  const unsigned record = unsigned(kind) * 6 + sex * 3 + chapter;
  return g_constData_appearancecount[record * kCountProfessions + profession - 1];
}

const uint8_t* ConstColorHairGetChoices(unsigned race, unsigned sex, unsigned profession,
                                        unsigned* count) {
  return ColorChoices(g_constData_haircolorrow, g_constData_haircolor, kHairListBytes,
                      CONST_HAIR_COLORS, CHAR_APPEARANCE_HAIR_COLOR, race, sex, profession,
                      count);
}

const uint8_t* ConstColorSkinGetChoices(unsigned race, unsigned sex, unsigned profession,
                                        unsigned* count) {
  return ColorChoices(g_constData_skincolorrow, g_constData_skincolor, kSkinListBytes,
                      CONST_SKIN_COLORS, CHAR_APPEARANCE_SKIN_COLOR, race, sex, profession,
                      count);
}

// Walks the chapters in order, with start as the sum of the counts already passed. With counts 8,
// 8 and 16, value 7 gives chapter 0 index 7, value 8 gives chapter 1 index 0, and value 31 gives
// chapter 2 index 15. A chapter with count 0 matches nothing and is passed over.
bool ConstCharGetAppearanceRemap(unsigned slot, uint32_t value, unsigned profession,
                                 unsigned sex, unsigned* index, unsigned* chapter) {
  uint32_t start = 0;
  for (unsigned c = 0; c < CHAR_APPEARANCE_CHAPTERS; ++c) {
    const unsigned n = ConstCharGetAppearanceCount(slot, c, profession, sex);
    if (value >= start && value - start < n) {
      *chapter = c;
      *index = value - start;
      return true;
    }
    start += n;
  }
  *index = value < 32 ? value : 0;
  // *chapter has not been written on this path, so the caller must set it before the call.
  return false;
}

void ConstCharHairColorChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter) {
  // No sex comes in, so the sex-0 counts decide the split.
  ConstCharGetAppearanceRemap(CHAR_APPEARANCE_HAIR_COLOR, value, profession, 0, index, chapter);
}

void ConstCharHairStyleChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter, unsigned sex) {
  ConstCharGetAppearanceRemap(CHAR_APPEARANCE_HAIR_STYLE, value, profession, sex, index, chapter);
}

void ConstCharSkinColorChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter) {
  ConstCharGetAppearanceRemap(CHAR_APPEARANCE_SKIN_COLOR, value, profession, 0, index, chapter);
}

extern const uint8_t g_constData_appearancevalue[CONST_APPEARANCE_VALUE_RECORDS *
                                                 CONST_APPEARANCE_VALUE_BYTES];
extern const uint8_t g_constData_professioncard[CONST_CHAR_PROFESSIONS * 4];

namespace {

// Borrowed pointers: the arrays behind them must outlive their use here.
const uint8_t* s_valueOverride = nullptr;
const uint8_t* s_cardOverride = nullptr;

// These kinds order the value table and differ from CountKind's: hair style takes two records, one
// per sex, and the face has none.
enum : unsigned { kValueHairColor = 0, kValueHairStyle0 = 1, kValueHairStyle1 = 2, kValueSkinColor = 3 };

uint32_t AppearanceValue(unsigned kind, unsigned index, unsigned race, unsigned profession) {
  ASSERTMSG(index < CONST_APPEARANCE_VALUE_CHOICES, "index < CHAR_APPEARANCE_CHOICES");
  ASSERTMSG(race >= 1 && race < CHAR_APPEARANCE_CHAPTERS, "race && race < CHAR_RACES");
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  // The 0 returned here can also be the value of a valid choice, so it doesn't mark a failure by
  // itself.
  if (index >= CONST_APPEARANCE_VALUE_CHOICES || race < 1 || race >= CHAR_APPEARANCE_CHAPTERS ||
      profession >= CONST_CHAR_PROFESSIONS)
    return 0;
  const uint8_t* table = s_valueOverride ? s_valueOverride : g_constData_appearancevalue;
  // Race 2, skin colour is record 4 + 3 = 7. With profession 9 and index 2 the byte read is 7 x
  // 176 + 9 x 16 + 2 = 1378.
  const unsigned record = (race - 1) * 4 + kind;
  return table[record * CONST_APPEARANCE_VALUE_BYTES + profession * CONST_APPEARANCE_VALUE_CHOICES +
               index];
}

// The sex must be the one the record was fetched with. A sex-1 hair record measured from the sex-0
// list lies at least 1216 bytes in, past the 1215 that hold entries, and fails the range check.
unsigned ColorEntry(const uint8_t* lists, unsigned listBytes, unsigned entries, unsigned sex,
                    const uint8_t* record) {
  ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex <= 1");
  const uint8_t* list = lists + (sex < CHAR_APPEARANCE_SEXES ? sex : 0) * listBytes;
  const ptrdiff_t offset = record - list;
  ASSERTMSG(offset >= 0 && size_t(offset) < size_t(entries) * CONST_COLOR_CHOICE_BYTES,
            "record in its list");
  if (offset < 0 || size_t(offset) >= size_t(entries) * CONST_COLOR_CHOICE_BYTES) return 0;
  return unsigned(offset) / CONST_COLOR_CHOICE_BYTES;
}

}  // namespace

unsigned ConstColorHairGetEntry(unsigned sex, const uint8_t* record) {
  return ColorEntry(g_constData_haircolor, kHairListBytes, CONST_HAIR_COLORS, sex, record);
}
unsigned ConstColorSkinGetEntry(unsigned sex, const uint8_t* record) {
  return ColorEntry(g_constData_skincolor, kSkinListBytes, CONST_SKIN_COLORS, sex, record);
}

uint32_t ConstChapterGetCardNameId(unsigned chapter) {
  static constexpr uint32_t kCards[] = {41844, 41845, 41846, 41847, 57896, 72577};
  ASSERTMSG(chapter < 6, "chapter < arrsize(s_chapterCard)");
  return chapter < 6 ? kCards[chapter] : 0;
}

uint32_t ConstCharGetProfessionCardNameId(unsigned profession) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_professionCard)");
  if (profession >= CONST_CHAR_PROFESSIONS) return 0;
  // Put together byte by byte, low byte first, so neither alignment nor host byte order matters:
  // 10, 0, 1, 0 gives 65546.
  const uint8_t* p = (s_cardOverride ? s_cardOverride : g_constData_professioncard) + profession * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t ConstCharGetHairColorValue(unsigned index, unsigned race, unsigned profession) {
  return AppearanceValue(kValueHairColor, index, race, profession);
}
uint32_t ConstCharGetHairStyleValue(unsigned index, unsigned race, unsigned profession,
                                    unsigned sex) {
  ASSERTMSG(sex <= 1, "sex <= 1");
  return AppearanceValue(sex ? kValueHairStyle1 : kValueHairStyle0, index, race, profession);
}
uint32_t ConstCharGetSkinColorValue(unsigned index, unsigned race, unsigned profession) {
  return AppearanceValue(kValueSkinColor, index, race, profession);
}

// Each call sets both pointers, so passing null for one table drops an earlier override of it.
void ConstCreationOverrideForTest(const uint8_t* values, const uint8_t* professionCards) {
  s_valueOverride = values;
  s_cardOverride = professionCards;
}
