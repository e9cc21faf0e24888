// Small game rules shared by the interface and the module clients: skill
// scaling and skill-bar conflicts, sealed-deck maps, weekly rotations, tags,
// store display types and account texts.
#pragma once

#include <cstdint>

// --- Skills
// base + (max - base) * level / 15, rounded to the nearest; negative gives 0.
int32_t ConstSkillScale(int32_t level, int32_t base, int32_t max);
// Bit i set when bar slot i conflicts with placing the skill into `slot`.
uint32_t ConstSkillGetConflicts(unsigned skill, unsigned slot, const uint32_t bar[8]);
// The same over any skill records (width CONST_SKILL_BYTES).
uint32_t ConstSkillGetConflictsOver(const uint8_t* records, unsigned count, unsigned skill,
                                    unsigned slot, const uint32_t bar[8]);
bool ConstSkillIsTargetType(unsigned type);

// --- Sealed decks
constexpr unsigned CHAR_PROFESSIONS = 11;  // 0 = none
bool ConstSealedDeckIsMap(unsigned map);
bool ConstSealedDeckIsMapB(unsigned map);
unsigned ConstSealedDeckGetCountA(unsigned size, unsigned profession);
unsigned ConstSealedDeckGetCountB(unsigned size, unsigned profession);

// A deck drawn from skill pools with the generator seeded by `seed`: from each
// special pool (up to two) one entry at position random mod size is set aside;
// the pools' other entries and then the common pool's make the deck, skipping
// CONST_SKILLS (no skill). Returns the deck size; at most `capacity` are
// written. setAside[i] is CONST_SKILLS for a missing or empty pool.
struct ConstSkillPool {
  const uint32_t* skills;
  unsigned count;
};
unsigned ConstSealedDeckBuild(uint32_t seed, const ConstSkillPool* special, unsigned specialPools,
                              const ConstSkillPool& common, uint32_t* deck, unsigned capacity,
                              uint32_t setAside[2]);
bool ConstSealedDeckContains(const uint32_t* deck, unsigned count, uint32_t skill);

// --- Appearance: fixed per-profession counts (professions 1..10).
uint32_t ConstCharGetAppearanceLimit(unsigned profession);
uint32_t ConstCharGetAppearanceLimitBySex(unsigned profession, unsigned sex);
uint32_t ConstCharGetAppearanceLimit3(unsigned profession);

// --- Weekly rotations: week w = (minutes - 222660) / 10080, unsigned (minutes
// since 2001-01-01, TimeGetMinutes).
uint32_t ConstCharGetWeeklyRotationA();
uint32_t ConstCharGetWeeklyRotationB();
uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes);
// The login screen's weekly rotations: week w = floor((minutes - 222660) /
// 10080) with minutes counted from 2001-01-01 00:00 UTC (negative before it),
// and the value at w mod 9 (A) or w mod 6 (B), the remainder taken in 0..n-1
// so that a clock before the first week still reads inside the table.
uint32_t ConstGetWeeklyRotationA();
uint32_t ConstGetWeeklyRotationB();
uint32_t ConstGetWeeklyRotationAAt(int64_t minutes);
uint32_t ConstGetWeeklyRotationBAt(int64_t minutes);
// Whole minutes since 2001-01-01 00:00 UTC of a file time, rounded down
// (negative before 2001).
int64_t ConstMinutesOfFileTime(uint64_t fileTime);
// Ids 0..7 map to 28..35; a larger id is fatal ("id < 8").
uint32_t ConstCharGetSlotMap(unsigned id);
// True for the team tokens "cnon" and "nnon" (MakeTag order).
bool ConstIsNoneTag(uint32_t tag);

// --- Store display and account texts
unsigned ConstStoreMapType(unsigned kind, unsigned type);
constexpr unsigned ACCOUNT_FEATURES = 132;
uint32_t ConstAccountGetFeatureText(unsigned accountFeature);
// Account kinds 78..97.
uint32_t ConstAccountGetKindText(unsigned kind);
uint32_t ConstAccountGetKindText2(unsigned kind);
uint32_t ConstAccountGetKindText3(unsigned kind);
uint32_t ConstAccountGetKindText4(unsigned kind);
