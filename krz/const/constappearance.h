// Character appearance constants: how many choices each appearance slot offers
// per chapter, profession and sex, the hair and skin colour choices, and the
// split of a slot's value into a chapter and an index within it. Records are
// compiled in from data/tables.txt (see data/README.md).
#pragma once

#include <cstdint>

constexpr unsigned CHAR_APPEARANCES = 8;  // appearance slots of the packed word
constexpr unsigned CHAR_APPEARANCE_CHAPTERS = 3;
constexpr unsigned CHAR_APPEARANCE_COLOR_RACES = 4;  // colour rows: races 0..3
constexpr unsigned CONST_HAIR_COLORS = 243, CONST_SKIN_COLORS = 161;
constexpr unsigned CONST_COLOR_CHOICE_BYTES = 5;
// Appearance slots with counts: face, hair colour, hair style, skin colour.
enum : unsigned {
  CHAR_APPEARANCE_FACE = 0,
  CHAR_APPEARANCE_HAIR_COLOR = 1,
  CHAR_APPEARANCE_HAIR_STYLE = 2,
  CHAR_APPEARANCE_SKIN_COLOR = 7,
};

// The number of choices of an appearance slot that a chapter 0..2 adds for a
// profession 1..10 and sex; 0 for the slots without choices (asserted bounds).
unsigned ConstCharGetAppearanceCount(unsigned slot, unsigned chapter, unsigned profession,
                                     unsigned sex);
// The hair (skin) colour choices of a race 0..3, sex and profession 0..10: a
// run of *count five-byte records (null and 0 when the row has none).
const uint8_t* ConstColorHairGetChoices(unsigned race, unsigned sex, unsigned profession,
                                        unsigned* count);
const uint8_t* ConstColorSkinGetChoices(unsigned race, unsigned sex, unsigned profession,
                                        unsigned* count);
// Splits a slot's value into a chapter and the index within it: values below
// the chapter-0 count are chapter 0, the next ranges chapters 1 and 2, each as
// long as that chapter's count. A value that fits no chapter leaves *chapter
// as it is and gives index = value (0 for values of 32 and more). Answers
// whether the value fitted a chapter.
bool ConstCharGetAppearanceRemap(unsigned slot, uint32_t value, unsigned profession,
                                 unsigned sex, unsigned* index, unsigned* chapter);
// The remap for hair colours, hair styles (by sex) and skin colours.
void ConstCharHairColorChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter);
void ConstCharHairStyleChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter, unsigned sex);
void ConstCharSkinColorChapter(uint32_t value, unsigned profession, unsigned* index,
                               unsigned* chapter);

// --- Character creation
// The entry number (for ConstColorHairGetFlags / ConstColorSkinGetFlags) of a
// colour record returned by ConstColorHairGetChoices / ConstColorSkinGetChoices
// (or one of the records that follow it in the run): its offset in the list
// of its sex / 5.
unsigned ConstColorHairGetEntry(unsigned sex, const uint8_t* record);
unsigned ConstColorSkinGetEntry(unsigned sex, const uint8_t* record);
// The card text of a chapter 0..5 in creation (asserted bound).
uint32_t ConstChapterGetCardNameId(unsigned chapter);
// The card text of a profession 0..10 in creation (game data; asserted bound).
uint32_t ConstCharGetProfessionCardNameId(unsigned profession);
// The appearance value of the index-th choice (0..15) of a race 1..2 for a
// profession 0..10 (game data: one 16-value row per race, kind and profession;
// asserted bounds).
uint32_t ConstCharGetHairColorValue(unsigned index, unsigned race, unsigned profession);
uint32_t ConstCharGetHairStyleValue(unsigned index, unsigned race, unsigned profession,
                                    unsigned sex);
uint32_t ConstCharGetSkinColorValue(unsigned index, unsigned race, unsigned profession);
constexpr unsigned CONST_APPEARANCE_VALUE_CHOICES = 16;
constexpr unsigned CONST_APPEARANCE_VALUE_RECORDS = 8;  // race 1..2 x 4 kinds
constexpr unsigned CONST_APPEARANCE_VALUE_BYTES = CONST_APPEARANCE_VALUE_CHOICES * 11;
// Test seam: replaces the value table (8 records of 176 bytes, record
// (race - 1) x 4 + kind, kinds 0 hair colour, 1 hair style sex 0, 2 hair style
// sex 1, 3 skin colour; one byte per choice, 16 per profession 0..10) and the
// profession card table (11 32-bit ids); null restores the built-in one.
void ConstCreationOverrideForTest(const uint8_t* values, const uint8_t* professionCards);
