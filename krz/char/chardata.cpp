// Character data tables: see chardata.h.
#include "krz/char/chardata.h"

#include <cmath>

#include "base/rtl/assert.h"

namespace {

// Each row is {slot, shift, width}, and a row's position must equal its slot number because
// SlotData indexes by slot and asserts the match. The widths add up to 32 and the fields do not
// overlap: slot 6 takes bit 0, slot 5 bits 1..4, slot 7 bits 5..9, and so on up to slot 4 at bits
// 30..31.
constexpr CharAppearanceSlot s_appearanceSlot[CHAR_APPEARANCE_SLOTS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4},
    {4, 30, 2}, {5, 1, 4},  {6, 0, 1},  {7, 5, 5},
};

// Points to raise an attribute from level i to i + 1; level 12 cannot be raised.
constexpr uint32_t s_attribPoints[CHAR_ATTRIB_LEVEL_MAX + 1] = {
    1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 0xFFFFFFFF,
};

constexpr uint32_t s_trainingCost[] = {
    50,  60,  70,  80,  90,  100, 125, 150, 175, 200,  250,
    300, 350, 400, 475, 550, 625, 700, 800, 900, 1000,
};

constexpr unsigned kRequirementSwitch = 22;     // the linear formula from here on
constexpr uint32_t kLinearFrom = 182600;        // its requirement
constexpr uint64_t kLinearStep = 15000;
// Chosen so that both formulas meet at the switch: 15000 * 22 - 147400 = 182600, and (300 * 22 +
// 1700) * 22 = 182600.
constexpr uint64_t kLinearOffset = 147400;

const CharAppearanceSlot& SlotData(unsigned slot) {
  ASSERTMSG(slot < CHAR_APPEARANCE_SLOTS, "slot < arrsize(s_appearanceSlot)");
  const CharAppearanceSlot& data = s_appearanceSlot[slot];
  ASSERTMSG(data.slot == slot, "data.slot == slot");
  return data;
}

uint32_t SlotMask(const CharAppearanceSlot& data) {
  return uint32_t((uint64_t(1) << data.width) - 1);
}

// In 64 bits: the experience comes from the server, and for the largest skill
// counts the next requirement no longer fits 32 bits.
uint64_t Requirement(uint64_t skills) {
  // Going from s to s + 1 skills takes 600 * s + 2000 experience: 2000 for the first, 2600 for the
  // second.
  if (skills < kRequirementSwitch) return (300 * skills + 1700) * skills;
  return kLinearStep * skills - kLinearOffset;
}

}  // namespace

uint32_t CharDataAppearanceEncode(unsigned slot, uint32_t value) {
  const CharAppearanceSlot& data = SlotData(slot);
  return (value & SlotMask(data)) << data.shift;
}

uint32_t CharDataAppearanceDecode(unsigned slot, uint32_t word) {
  const CharAppearanceSlot& data = SlotData(slot);
  return (word >> data.shift) & SlotMask(data);
}

uint32_t CharDataAttribGetRefund(unsigned level) {
  ASSERTMSG(level <= CHAR_ATTRIB_LEVEL_MAX, "level < arrsize(s_attribPoints)");
  // The refund is the price of the step that led to this level, so level 3 gives back
  // s_attribPoints[2] = 3.
  return level ? s_attribPoints[level - 1] : 0;
}

uint32_t CharDataAttribGetCost(unsigned level) {
  ASSERTMSG(level <= CHAR_ATTRIB_LEVEL_MAX, "level < arrsize(s_attribPoints)");
  return s_attribPoints[level];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
  uint64_t requirement = Requirement(skills);
  return requirement > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(requirement);
}

void CharDataExperienceGetRange(uint32_t experience, uint32_t* current, uint32_t* next) {
  uint64_t skills;
  if (experience >= kLinearFrom) {
    // Inverse of the linear formula, rounded down: 182600 gives 330000 / 15000 = 22.
    skills = (uint64_t(experience) + kLinearOffset) / kLinearStep;
  } else {
    // Positive root of 300s² + 1700s = experience, with 2890000 = 1700². For 4600 the root is
    // 2900, and (2900 - 1700) / 600 = 2.
    double root = std::sqrt(1200.0 * experience + 2890000.0);
    skills = uint64_t(std::floor((root - 1700.0) / 600.0));
    // Floating-point rounding can put the floor one off at a boundary, so the integer formula
    // decides. Requirement(0) is 0, so a count of 0 is never decremented.
    if (Requirement(skills) > experience)
      --skills;
    else if (Requirement(skills + 1) <= experience)
      ++skills;
  }
  uint64_t low = Requirement(skills);
  uint64_t high = Requirement(skills + 1);
  ASSERTMSG(experience >= low, "experience >= CharDataExperienceGetSkillRequirement(skills)");
  ASSERTMSG(experience < high, "experience < CharDataExperienceGetSkillRequirement(skills + 1)");
  *current = uint32_t(low);
  *next = high > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(high);
}

uint32_t CharDataSkillGetTrainingCost(unsigned index) {
  constexpr unsigned count = sizeof(s_trainingCost) / sizeof(s_trainingCost[0]);
  return s_trainingCost[index < count ? index : count - 1];
}
