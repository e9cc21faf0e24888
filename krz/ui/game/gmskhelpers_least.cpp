// LEAST FORM, replaced by the skill text helpers' issue: the skill's name text
// (word 37 of its record) in place of its description.
#include "krz/ui/game/gmskhelpers.h"

#include <cstring>

#include "engine/text/text.h"
#include "krz/const/constdata.h"

const wchar* GmSkillGetDescription(uint32_t skillId, uint32_t, uint32_t, uint32_t) {
  const uint8_t* record = ConstSkillGetData(skillId);
  uint32_t nameId = 0;
  std::memcpy(&nameId, record + CONST_SKILL_NAME_BYTE, sizeof nameId);
  return TextEncode(nameId);
}
