// Constant character tables and formulas shared by the character client and the
// UI: the packed appearance word, attribute point costs, the experience each
// skill point needs and skill training costs. Pure functions, callable from any
// thread.
#pragma once

#include <cstdint>

// One slot of the packed appearance word (a u32 of eight slots).
struct CharAppearanceSlot {
  uint32_t slot;
  uint32_t shift;
  uint32_t width;
};
constexpr unsigned CHAR_APPEARANCE_SLOTS = 8;
// The highest attribute level; it cannot be raised.
constexpr unsigned CHAR_ATTRIB_LEVEL_MAX = 12;

// (value masked to the slot's width) shifted into the slot's place.
uint32_t CharDataAppearanceEncode(unsigned slot, uint32_t value);
// The slot's field of a packed word.
uint32_t CharDataAppearanceDecode(unsigned slot, uint32_t word);

// Points returned when an attribute at this level is lowered by one (0 at 0).
uint32_t CharDataAttribGetRefund(unsigned level);
// Points needed to raise an attribute at this level by one (0xFFFFFFFF at 12).
uint32_t CharDataAttribGetCost(unsigned level);

// The experience at which a character has earned this many skill points;
// 0xFFFFFFFF when it does not fit 32 bits.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements of the skill count the experience has reached and of the
// next one (the latter held at 0xFFFFFFFF when it does not fit 32 bits).
void CharDataExperienceGetRange(uint32_t experience, uint32_t* current, uint32_t* next);

// The skill trainer's cost in coins; the last value above the table.
uint32_t CharDataSkillGetTrainingCost(unsigned index);
