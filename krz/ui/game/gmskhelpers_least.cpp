// LEAST FORM, replaced by the skill text helpers' issue: every skill's rank
// is 0 and its descriptions are its name text (word 37 of its record); the
// rank range and the concise flag (flag preference 50) are passed on as the
// full form passes them.
#include "krz/ui/game/gmskhelpers.h"

#include <cstring>

#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"

namespace {
constexpr unsigned kPrefConcise = 50;
constexpr uint32_t kRankTopAttribute = 12, kRankTopTitle = 15;
}  // namespace

const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t, uint32_t, uint32_t) {
  const uint8_t* record = ConstSkillGetData(skillId);
  uint32_t nameId = 0;
  std::memcpy(&nameId, record + CONST_SKILL_NAME_BYTE, sizeof nameId);
  return TextEncode(nameId);
}

uint32_t GmSkillGetRank(uint32_t, uint32_t) { return 0; }

const wchar* GmSkillGetDescriptionAtRank(uint32_t skillId, uint32_t rank) {
  return GmSkillGetDescription(skillId, rank, rank, PrefGetFlag(kPrefConcise));
}

const wchar* GmSkillGetMaxRankDescription(uint32_t skillId) {
  const uint8_t* record = ConstSkillGetData(skillId);
  const uint32_t top =
      record[CONST_SKILL_TITLE_BYTE] == CONST_SKILL_TITLE_NONE ? kRankTopAttribute : kRankTopTitle;
  return GmSkillGetDescription(skillId, 0, top, PrefGetFlag(kPrefConcise));
}
