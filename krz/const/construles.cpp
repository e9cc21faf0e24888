/*
 * Answers small game-rule questions from constant tables and plain arithmetic. Sealed decks of the
 * constant table pass through one path: SealedDrawPool reads a pool record, bounds its count and
 * ids, and hands it to the seeded draw. Both the membership test and the whole-deck builder use
 * that result, so they agree for a given seed. The weekly rotations come in an unsigned and a
 * signed form that share two tables and differ before the first week.
 */
#include "krz/const/construles.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/types.h"
#include "krz/const/constdata.h"

namespace {

// Per-profession card counts of 20-card sealed decks: game data. Until the real
// values are supplied these follow the rule for other deck sizes.
const uint8_t s_sealedCountA[CHAR_PROFESSIONS] = {0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
const uint8_t s_sealedCountB[CHAR_PROFESSIONS] = {0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

void CheckProfession(unsigned profession) {
  ASSERTMSG(profession != 0, "profession != CHAR_PROFESSION_NONE");
  ASSERT(profession < CHAR_PROFESSIONS);
}

const uint32_t s_rotationA[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
const uint32_t s_rotationB[6] = {28, 9, 14, 92, 6, 30};

// 222660 minutes are 22 weeks and 15 hours, so with minutes from 2001-01-01, a Monday, weeks turn
// on Mondays at 15:00. Below that start the unsigned difference wraps: 222659 gives 4294967295 /
// 10080 = 426088.
uint32_t Week(uint32_t minutes) { return (minutes - 222660u) / 10080u; }

}  // namespace

int32_t ConstSkillScale(int32_t level, int32_t base, int32_t max) {
  // The difference is widened to 64 bits and multiplied as a double, so neither step overflows an
  // int32_t. Level 12 from 20 to 5 gives -15 * 12 / 15 = -12, hence 8; a level above 15 runs on
  // past max.
  double step = double(int64_t(max) - base) * level / 15.0;
  int64_t result = int64_t(base) + std::llround(step);
  return result < 0 ? 0 : int32_t(result);
}

uint32_t ConstSkillGetConflictsOver(const uint8_t* records, unsigned count, unsigned skill,
                                    unsigned slot, const uint32_t bar[8]) {
  ASSERTMSG(skill < count, "skill < arrsize(s_skill)");
  const uint8_t* own = records + size_t(skill) * CONST_SKILL_BYTES;
  uint32_t ownFlags = LoadU32(own + CONST_SKILL_FLAGS_BYTE);
  uint8_t ownType = own[CONST_SKILL_TYPE_BYTE];
  uint32_t conflicts = 0;
  unsigned limited = 0;
  // Slots are walked from 7 down to 0, which decides who gets flagged among limited skills: the
  // first two met, in the highest slots, pass, and the third and later ones conflict. With limited
  // skills in slots 7, 5, 3 and 1, slots 3 and 1 are flagged, giving 0x0A.
  for (unsigned hotkey = 8; hotkey-- > 0;) {
    uint32_t other = bar[hotkey];
    ASSERTMSG(other < count, "hotkeySkills[hotkey] < arrsize(s_skill)");
    const uint8_t* rec = records + size_t(other) * CONST_SKILL_BYTES;
    uint32_t flags = LoadU32(rec + CONST_SKILL_FLAGS_BYTE);
    uint8_t type = rec[CONST_SKILL_TYPE_BYTE];
    bool conflict = false;
    // Unlike the elite and limited rules, this one also flags the target slot itself when it
    // already holds the skill.
    if (other == skill && !(ownFlags & CONST_SKILL_FLAG_DOUBLE)) conflict = true;
    if ((ownFlags & flags & CONST_SKILL_FLAG_ELITE) && hotkey != slot) conflict = true;
    // The increment stands last so that it runs just for limited skills outside the target slot;
    // moved forward it would count others.
    if ((ownFlags & flags & CONST_SKILL_FLAG_LIMITED) && hotkey != slot && ++limited >= 3)
      conflict = true;
    if ((ownType == 5 && type == 6) || (ownType == 6 && type == 5)) conflict = true;
    if (conflict) conflicts |= 1u << hotkey;
  }
  return conflicts;
}

uint32_t ConstSkillGetConflicts(unsigned skill, unsigned slot, const uint32_t bar[8]) {
  return ConstSkillGetConflictsOver(ConstSkillGetData(0), CONST_SKILLS, skill, slot, bar);
}

bool ConstSkillIsTargetType(unsigned type) {
  return type == 3 || type == 15 || type == 16 || type == 20;
}

bool ConstSealedDeckIsMap(unsigned map) { return map == 796 || (map >= 823 && map <= 836); }
bool ConstSealedDeckIsMapB(unsigned map) { return map >= 721 && map <= 725; }

unsigned ConstSealedDeckGetCountA(unsigned size, unsigned profession) {
  CheckProfession(profession);
  return size == 20 ? s_sealedCountA[profession] : size / 4;
}

unsigned ConstSealedDeckGetCountB(unsigned size, unsigned profession) {
  CheckProfession(profession);
  // Subtracting the same quotient keeps A + B equal to size: 25 splits into 6 and 19, where 25 * 3
  // / 4 would give 18.
  return size == 20 ? s_sealedCountB[profession] : size - size / 4;
}

unsigned ConstSealedDeckBuild(uint32_t seed, const ConstSkillPool* special, unsigned specialPools,
                              const ConstSkillPool& common, uint32_t* deck, unsigned capacity,
                              uint32_t setAside[2]) {
  ASSERT(specialPools <= 2);
  CRandom random(seed);
  unsigned skipped[2] = {~0u, ~0u};
  setAside[0] = setAside[1] = CONST_SKILLS;
  for (unsigned p = 0; p < specialPools; ++p) {
    // An empty pool must not reach the modulo, which would divide by zero. It also takes no random
    // number, so the next pool gets the first one.
    if (!special[p].count) continue;
    skipped[p] = random.Get() % special[p].count;
    // The drawn entry may itself be CONST_SKILLS; the deck then keeps all the pool's real skills.
    setAside[p] = special[p].skills[skipped[p]];
  }
  unsigned count = 0;
  auto add = [&](uint32_t skill) {
    if (skill == CONST_SKILLS) return;
    // Counting goes on past capacity, so the result may exceed what was written; a caller must
    // bound its reads of deck by capacity too.
    if (count < capacity) deck[count] = skill;
    ++count;
  };
  for (unsigned p = 0; p < specialPools; ++p)
    for (unsigned i = 0; i < special[p].count; ++i)
      if (i != skipped[p]) add(special[p].skills[i]);
  for (unsigned i = 0; i < common.count; ++i) add(common.skills[i]);
  return count;
}

bool ConstSealedDeckContains(const uint32_t* deck, unsigned count, uint32_t skill) {
  for (unsigned i = 0; i < count; ++i)
    if (deck[i] == skill) return true;
  return false;
}

namespace {

// One pool of the constant table drawn with the seed: the deck (the pool less
// its set-aside entry) and the set-aside skill (CONST_SKILLS for none).
struct SealedDraw {
  uint32_t deck[CONST_SEALED_POOL_SKILLS];
  unsigned count = 0;
  uint32_t setAside = CONST_SKILLS;
};
void SealedDrawPool(uint32_t seed, unsigned profession, bool elite, SealedDraw* draw) {
  const uint8_t* record = ConstSealedPoolGet(profession, elite ? 1 : 0);
  uint32_t skills[CONST_SEALED_POOL_SKILLS];
  unsigned n = LoadU32(record);
  // A count past the record is bad data: the record's entries are all there is.
  if (n > CONST_SEALED_POOL_SKILLS) n = CONST_SEALED_POOL_SKILLS;
  for (unsigned i = 0; i < n; ++i) {
    skills[i] = LoadU32(record + 4 + 4 * i);
    if (skills[i] > CONST_SKILLS) skills[i] = CONST_SKILLS;  // not a skill: skipped
  }
  const ConstSkillPool pool = {skills, n};
  const ConstSkillPool none = {nullptr, 0};
  uint32_t setAside[2];
  // The generator is seeded afresh for this pool, so its draw does not depend on which other pools
  // are drawn. n is at most the deck's capacity, so count can serve directly as the bound for
  // reading deck.
  draw->count = ConstSealedDeckBuild(seed, &pool, 1, none, draw->deck, CONST_SEALED_POOL_SKILLS,
                                     setAside);
  draw->setAside = setAside[0];
}

}  // namespace

bool ConstSealedDeckContainsSkill(uint32_t skill, uint32_t seed, unsigned profession, bool elite) {
  if (!seed) return true;
  SealedDraw draw;
  SealedDrawPool(seed, profession, elite, &draw);
  return ConstSealedDeckContains(draw.deck, draw.count, skill);
}

void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, unsigned count,
                          const bool switches[CONST_SEALED_DECK_SWITCHES], unsigned professions,
                          uint32_t flags) {
  ASSERT(out);
  ASSERT(switches);
  ASSERTMSG(professions <= CHAR_PROFESSIONS, "professions <= CHAR_PROFESSIONS");
  ASSERTMSG(flags == 0, "flags == 0");
  // Emptied ahead of the seed test, so seed 0 leaves an empty deck rather than the old contents.
  out->SetCount(0);
  if (!seed) return;
  for (unsigned profession = 0; profession < professions; ++profession) {
    // Reset for each profession; a kind whose switch is off keeps CONST_SKILLS and so adds nothing
    // below.
    uint32_t setAside[2] = {CONST_SKILLS, CONST_SKILLS};
    for (unsigned elite = 0; elite < 2; ++elite) {
      const unsigned sw = profession == 0 ? CONST_SEALED_SWITCH_COMMON + elite
                                          : CONST_SEALED_SWITCH_PLAIN + elite;
      if (!switches[sw]) continue;
      SealedDraw draw;
      SealedDrawPool(seed, profession, elite != 0, &draw);
      // count limits the drawn deck, not the set-aside skill: with count 1 and switch 4 on, a pool
      // of four skills yields one from the deck and the one set aside.
      const unsigned take = count && count < draw.count ? count : draw.count;
      for (unsigned i = 0; i < take; ++i) out->Add(draw.deck[i]);
      setAside[elite] = draw.setAside;
    }
    if (switches[CONST_SEALED_SWITCH_SET_ASIDE])
      for (uint32_t skill : setAside)
        if (skill != CONST_SKILLS) out->Add(skill);
  }
}

namespace {
// Column 0 stands for no profession; the accessors assert a non-zero index before reading.
const uint8_t s_appearanceLimit[11] = {0, 24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
const uint8_t s_appearanceLimitBySex[2][11] = {{0, 26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                               {0, 29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
const uint8_t s_appearanceLimit3[11] = {0, 22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
}  // namespace

uint32_t ConstCharGetAppearanceLimit(unsigned profession) {
  ASSERT(profession);
  ASSERT(profession < CHAR_PROFESSIONS);
  return s_appearanceLimit[profession];
}
uint32_t ConstCharGetAppearanceLimitBySex(unsigned profession, unsigned sex) {
  ASSERT(profession);
  ASSERT(profession < CHAR_PROFESSIONS);
  ASSERT(sex <= 1);
  return s_appearanceLimitBySex[sex][profession];
}
uint32_t ConstCharGetAppearanceLimit3(unsigned profession) {
  ASSERT(profession);
  ASSERT(profession < CHAR_PROFESSIONS);
  return s_appearanceLimit3[profession];
}

uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes) { return s_rotationA[Week(minutes) % 9]; }
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes) { return s_rotationB[Week(minutes) % 6]; }
uint32_t ConstCharGetWeeklyRotationA() { return ConstCharGetWeeklyRotationAAt(TimeGetMinutes()); }
uint32_t ConstCharGetWeeklyRotationB() { return ConstCharGetWeeklyRotationBAt(TimeGetMinutes()); }

namespace {
// The week's position in a cycle of n weeks, in 0..n-1 for any minute count.
unsigned RotationIndex(int64_t minutes, int64_t n) {
  // Signed arithmetic, unlike Week: 222659 gives offset -1, which truncates to week 0, is lowered
  // to -1 and wraps to the last index, 8 of 9 or 5 of 6.
  const int64_t offset = minutes - 222660;
  int64_t week = offset / 10080;
  if (offset % 10080 < 0) --week;  // floor, not truncation
  const int64_t index = week % n;
  return unsigned(index < 0 ? index + n : index);
}
}  // namespace

int64_t ConstMinutesOfFileTime(uint64_t fileTime) {
  // File times fit in 63 bits until the year 30828; minutes of 1601 on.
  const int64_t minutes = int64_t(fileTime / (60 * TIME_FILETIME_PER_SECOND));
  // Subtracting after the division rounds down before 2001 as well: one tick before the epoch
  // gives -1, where dividing a signed difference would give 0.
  return minutes - int64_t(TIME_EPOCH_MINUTES);
}
uint32_t ConstGetWeeklyRotationAAt(int64_t minutes) { return s_rotationA[RotationIndex(minutes, 9)]; }
uint32_t ConstGetWeeklyRotationBAt(int64_t minutes) { return s_rotationB[RotationIndex(minutes, 6)]; }
uint32_t ConstGetWeeklyRotationA() {
  return ConstGetWeeklyRotationAAt(ConstMinutesOfFileTime(TimeGetFileTime()));
}
uint32_t ConstGetWeeklyRotationB() {
  return ConstGetWeeklyRotationBAt(ConstMinutesOfFileTime(TimeGetFileTime()));
}

uint32_t ConstCharGetSlotMap(unsigned id) {
  ASSERT(id < 8);
  return 28 + id;
}

bool ConstIsNoneTag(uint32_t tag) { return tag == MakeTag("cnon") || tag == MakeTag("nnon"); }

unsigned ConstStoreMapType(unsigned kind, unsigned type) {
  // type matters for kind 2 alone.
  if (kind != 2) return 1;
  switch (type) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
  }
}

uint32_t ConstAccountGetFeatureText(unsigned accountFeature) {
  ASSERT(accountFeature < ACCOUNT_FEATURES);
  switch (accountFeature) {
    case 1: return 2073;
    case 2: case 44: return 2074;
    case 3: case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return CONST_STRING_NONE;
  }
}

uint32_t ConstAccountGetKindText(unsigned kind) {
  if (kind == 78) return 82404;
  return kind >= 79 && kind <= 97 ? 82405 : 81955;
}
uint32_t ConstAccountGetKindText2(unsigned kind) { return kind == 78 ? 82799 : 81953; }
uint32_t ConstAccountGetKindText3(unsigned kind) { return kind == 78 ? 82800 : 81954; }
uint32_t ConstAccountGetKindText4(unsigned kind) {
  switch (kind) {
    case 79: return 345011;
    case 80: return 344388;
    case 81: return 359267;
    case 82: return 359265;
    // Kinds without an entry give 0 here, not CONST_STRING_NONE as in ConstAccountGetFeatureText.
    default: return 0;
  }
}
