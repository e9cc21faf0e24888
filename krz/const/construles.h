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

// The sealed decks of a seed over the pools of the constant table
// (ConstSealedPoolGet; our reading of game data that no source spells out).
// The deck of one profession (0: the skills of no profession) and kind (plain
// or elite) is its pool drawn by ConstSealedDeckBuild above with the pool as
// its one special pool: every entry but the one set aside.
//
// Whether the deck of (seed, profession, elite) holds the skill; any skill is
// held when the seed is 0 (no sealed deck).
bool ConstSealedDeckContainsSkill(uint32_t skill, uint32_t seed, unsigned profession, bool elite);
// The five switches of a whole deck (flag preferences 73..77).
constexpr unsigned CONST_SEALED_DECK_SWITCHES = 5;
enum : unsigned {
  CONST_SEALED_SWITCH_COMMON = 0,        // the plain skills of no profession
  CONST_SEALED_SWITCH_COMMON_ELITE = 1,  // the elites of no profession
  CONST_SEALED_SWITCH_PLAIN = 2,         // the professions' plain skills
  CONST_SEALED_SWITCH_ELITE = 3,         // the professions' elites
  CONST_SEALED_SWITCH_SET_ASIDE = 4,     // each pool's set-aside skill joins too
};
// Empties `out` and, for a non-zero seed, fills it with the whole deck of
// professions 0..professions-1 (at most CHAR_PROFESSIONS): for each, its plain
// then its elite deck as the switches allow, at most `count` skills of each
// pool (0: all of them), then its set-aside skills when switch 4 is on. No
// flag is known yet: `flags` must be 0.
template <class T>
class TArray;
void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, unsigned count,
                          const bool switches[CONST_SEALED_DECK_SWITCHES], unsigned professions,
                          uint32_t flags);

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
