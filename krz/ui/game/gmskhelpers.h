// Skill text and rule helpers shared by the in-game windows: a skill's coded
// description, type line, attribute name and quarter-second times, its rank
// for an agent and whether it may be used on the current map. They keep no
// state. Coded results live in the text encoder's per-thread scratch buffers
// (valid until the next TextRecycleBuffers); helpers that nest texts copy
// each part into a buffer of their own first.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Text ids the helpers use.
enum : uint32_t {
  GM_SKILL_TEXT_NONE = 1,             // shows nothing
  GM_SKILL_TEXT_UNKNOWN_TYPE = 3,     // a type without a line of its own
  GM_SKILL_TEXT_NUMBER = 4,           // {1: number}
  GM_SKILL_TEXT_LITERAL = 8,          // {7: literal}
  GM_SKILL_TEXT_RANGE = 859,          // {1: low, 2: high}
  GM_SKILL_TEXT_LAYOUT = 876,         // {10: type line, 11: description, 12: requirement}
  GM_SKILL_TEXT_LAYOUT_UNTYPED = 877, // {10: description, 11: requirement}
  GM_SKILL_TEXT_ATTRIBUTE = 878,      // {10: attribute name}
  GM_SKILL_TEXT_TITLE = 97702,        // {10: title name}
};
// Skill flags the helpers read.
enum : uint32_t {
  SKILLFLAG_TOUCH = 0x2,
  SKILLFLAG_ELITE = 0x4,
  SKILLFLAG_HALF_RANGE = 0x8,
  SKILLFLAG_PVP_LIMITED = 0x80000,
  SKILLFLAG_USE_LINKED = 0x400000,
  SKILLFLAG_ALT_TYPE_LINE = 0x800000,
  SKILLFLAG_PVP_BARRED = 0x2000000,
};
// The fraction characters of quarter seconds: none, 1/4, 1/2, 3/4.
extern const wchar FRACTION_WCHAR_LUT[4];
// Flag preference of the concise descriptions ("CheckSkillDescriptionUseConciseText").
constexpr unsigned GM_SKILL_PREF_CONCISE = 50;

// The coded description of a skill for a rank range (concise or full text).
const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t rankLow, uint32_t rankHigh,
                                   uint32_t concise);
// The agent's rank 0..15 in the skill's attribute (the title tier for
// title-track skills).
uint32_t GmSkillGetRank(uint32_t skillId, uint32_t agentId);
// The coded description of the skill at one rank, concise or full by flag
// preference 50.
const wchar* GmSkillGetDescriptionAtRank(uint32_t skillId, uint32_t rank);
// The coded description of the skill over its ranks 0 to its top rank (12, or
// 15 for title-track skills), concise or full by flag preference 50.
const wchar* GmSkillGetMaxRankDescription(uint32_t skillId);
// Empties the buffer and writes one value's coded text for the rank range:
// one number or a range, green when the value grows with rank.
void GmSkillFormatValueRange(TArray<wchar>* text, int32_t rank0Value, int32_t rank15Value,
                             uint32_t rankLow, uint32_t rankHigh);
// The text id of the skill's type line (1 for none); plain drops the touch,
// elite and half-range forms.
uint32_t GmSkillGetTypeTextId(uint32_t skillId, bool plain);
// The coded plain type line.
const wchar* GmSkillGetTypeText(uint32_t skillId);
// The two tables of the type line (flags already cleared as the line wants).
uint32_t GmSkillGetTypeTextIdByType(uint32_t type, uint32_t flags, uint32_t skillId);
uint32_t GmSkillGetAttackTypeTextId(uint32_t attackCompat, uint32_t comboState, uint32_t flags,
                                    uint32_t skillId);
// The coded name of the skill's attribute; text 1 for none.
const wchar* GmSkillGetAttributeText(uint32_t skillId);
// The skill's activation time in seconds.
float GmSkillGetActivationTime(uint32_t skillId);
// Whether the skill may be used on the current map (skill 0 always may).
bool GmSkillIsAllowedHere(uint32_t skillId);
// The coded text of a non-negative time in quarter seconds.
const wchar* GmSkillFormatQuarters(float seconds);
