/*
 * These tests pin the character tables and formulas to literal values and to the relations between
 * them. The appearance test checks that the slots tile the 32-bit word, and the experience tests
 * check the requirement formula first and then use it to probe its inverse. Refund and cost are
 * compared level by level, since both read the same table. The inputs crowd around the edges: the
 * change of formula at 22 skills, the 32-bit limit and the first index past a table.
 */
#include "krz/char/chardata.h"

#include <gtest/gtest.h>

TEST(CharData, AppearanceSlots) {
  // Slot 6 is one bit wide at shift 0, so only the lowest bit of 0x3F survives; slot 2 is six bits
  // wide, hence 63.
  EXPECT_EQ(CharDataAppearanceEncode(6, 0x3F), 1u);
  EXPECT_EQ(CharDataAppearanceDecode(2, 0xFFFFFFFF), 63u);
  // The eight slots cover the word without overlap; a value round-trips masked
  // to its slot's width.
  uint32_t all = 0;
  for (unsigned slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot) {
    // Encoding all ones yields exactly the bits the slot occupies in the word.
    uint32_t mask = CharDataAppearanceEncode(slot, 0xFFFFFFFF);
    EXPECT_EQ(all & mask, 0u) << slot;
    all |= mask;
    uint32_t width = CharDataAppearanceDecode(slot, 0xFFFFFFFF);
    for (uint32_t value : {0u, 1u, 0x15u, 0xABCDu})
      EXPECT_EQ(CharDataAppearanceDecode(slot, CharDataAppearanceEncode(slot, value)),
                value & width) << slot;
  }
  EXPECT_EQ(all, 0xFFFFFFFFu);
  // Slot 3 sits at bits 20..23.
  EXPECT_EQ(CharDataAppearanceDecode(3, 0x00A00000), 0xAu);
}

TEST(CharData, SkillRequirements) {
  // 21 is the last count on the quadratic formula and 22 the first on the linear one. For 286341
  // the linear formula gives 4294967600, just above 0xFFFFFFFF.
  const struct { uint32_t skills, experience; } cases[] = {
      {0, 0}, {1, 2000}, {2, 4600}, {10, 47000}, {21, 168000}, {22, 182600}, {23, 197600},
      {286340, 4294952600u}, {286341, 0xFFFFFFFF},  // held when it does not fit
  };
  for (const auto& c : cases)
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(c.skills), c.experience) << c.skills;
}

TEST(CharData, ExperienceRanges) {
  const struct { uint32_t experience, current, next; } cases[] = {
      {0, 0, 2000},
      {1999, 0, 2000},
      {2000, 2000, 4600},
      {4599, 2000, 4600},
      {47000, 47000, 55000},
      {182599, 168000, 182600},
      {182600, 182600, 197600},
      {4294819895u, 4294817600u, 4294832600u},
      // Where experience + 147400 no longer fits 32 bits, and the next bound no
      // longer does either.
      {4294819896u, 4294817600u, 4294832600u},
      {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    uint32_t current = 1, next = 1;
    CharDataExperienceGetRange(c.experience, &current, &next);
    EXPECT_EQ(current, c.current) << c.experience;
    EXPECT_EQ(next, c.next) << c.experience;
  }
  // Every boundary of the square-root range lands on the right count.
  for (uint32_t skills = 0; skills <= 22; ++skills) {
    uint32_t at = CharDataExperienceGetSkillRequirement(skills), current, next;
    CharDataExperienceGetRange(at, &current, &next);
    EXPECT_EQ(current, at) << skills;
    if (skills) {
      // One point short of a boundary must still belong to the count below, whose next requirement
      // is this boundary.
      CharDataExperienceGetRange(at - 1, &current, &next);
      EXPECT_EQ(next, at) << skills;
    }
  }
}

TEST(CharData, AttributePointsAndTraining) {
  EXPECT_EQ(CharDataAttribGetRefund(0), 0u);
  EXPECT_EQ(CharDataAttribGetCost(0), 1u);
  EXPECT_EQ(CharDataAttribGetRefund(12), 20u);
  EXPECT_EQ(CharDataAttribGetCost(12), 0xFFFFFFFFu);
  uint32_t total = 0;
  for (unsigned level = 0; level < CHAR_ATTRIB_LEVEL_MAX; ++level) {
    total += CharDataAttribGetCost(level);
    EXPECT_EQ(CharDataAttribGetRefund(level + 1), CharDataAttribGetCost(level));
  }
  EXPECT_EQ(total, 97u);
  EXPECT_EQ(CharDataSkillGetTrainingCost(0), 50u);
  EXPECT_EQ(CharDataSkillGetTrainingCost(20), 1000u);
  EXPECT_EQ(CharDataSkillGetTrainingCost(35), 1000u);
  EXPECT_EQ(CharDataSkillGetTrainingCost(0xFFFFFFFF), 1000u);
}

// 8 and 13 are the first values out of range; level 12 is still a valid argument for both
// attribute functions.
TEST(CharDataDeathTest, SlotAndLevelOutOfRangeAreFatal) {
  EXPECT_DEATH(CharDataAppearanceEncode(8, 1), "");
  EXPECT_DEATH(CharDataAppearanceDecode(8, 1), "");
  EXPECT_DEATH(CharDataAttribGetCost(13), "");
  EXPECT_DEATH(CharDataAttribGetRefund(13), "");
}
