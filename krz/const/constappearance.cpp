#include "krz/const/constappearance.h"

#include "base/rtl/assert.h"
#include "krz/const/constdata.h"

// The tables, generated from data/tables.txt (or the real data files).
extern const uint8_t g_constData_appearancecount[24 * 10];
extern const uint8_t g_constData_haircolorrow[4 * 22];
extern const uint8_t g_constData_haircolor[2 * 1216];
extern const uint8_t g_constData_skincolorrow[4 * 22];
extern const uint8_t g_constData_skincolor[2 * 808];

namespace {

constexpr unsigned kCountProfessions = 10;
// The sex-1 list lies this many bytes after the sex-0 one.
constexpr unsigned kHairListBytes = 1216, kSkinListBytes = 808;

// The count table's kind of an appearance slot; -1 for slots without choices.
int CountKind(unsigned slot) {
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
  if (race >= CHAR_APPEARANCE_CHAPTERS || !profession || profession >= CONST_CHAR_PROFESSIONS ||
      sex >= CHAR_APPEARANCE_SEXES)
    return nullptr;
  const unsigned n = ConstCharGetAppearanceCount(slot, race, profession, sex);
  const uint8_t* row = rows + race * 22 + profession * 2;
  const unsigned first = unsigned(row[0]) | unsigned(row[1]) << 8;
  ASSERTMSG(first + n <= entries, "first + count <= entries");
  if (!n || first + n > entries) return nullptr;
  *count = n;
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
  if (kind < 0 || chapter >= CHAR_APPEARANCE_CHAPTERS || !profession ||
      profession >= CONST_CHAR_PROFESSIONS || sex > 1)
    return 0;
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
  return false;
}

void ConstCharHairColorChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter) {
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
