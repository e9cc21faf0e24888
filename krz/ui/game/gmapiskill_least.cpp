// Least form of GmApiSkillDescription for the tests of its callers until the
// game view's API builds it (to be replaced): the skill record's description
// text, with the flag as its first number parameter so that the concise and
// the full text differ.
#include "krz/ui/game/gmapiskill_least.h"

#include <cstring>

#include "engine/text/text.h"
#include "krz/const/constdata.h"

const wchar* GmApiSkillDescription(uint32_t skill, uint32_t flag) {
  uint32_t description = 0;
  memcpy(&description, ConstSkillGetData(skill) + CONST_SKILL_DESCRIPTION_BYTE, 4);
  return TextEncodeParams(description, TEXT_PARAM_NUMBER_1, flag, 0);
}
