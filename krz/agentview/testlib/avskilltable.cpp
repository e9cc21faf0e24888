// A skill table of the test's own for the character view's skill tests (a
// unit of its own: the constant data header and the model object header
// each define the texture slot count).
#include <bit>
#include <vector>

#include "base/rtl/endian.h"
#include "krz/agentview/testlib/avskilltable.h"
#include "krz/const/constdata.h"

namespace {
std::vector<uint8_t>& Table() {
  static std::vector<uint8_t> table;
  return table;
}
}  // namespace

void AvTestSkillsInstall() {
  std::vector<uint8_t>& t = Table();
  t.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
  for (unsigned n = 0; n < CONST_SKILLS; ++n)
    for (unsigned e = 0; e < CONST_SKILL_EFFECT_COUNT; ++e)
      StoreU32(t.data() + size_t(n) * CONST_SKILL_BYTES + CONST_SKILL_EFFECTS_BYTE + 4 * e,
               CONST_EFFECT_NONE);
  ConstDataOverrideForTest(CONST_TABLE_SKILL, t.data());
}

void AvTestSkillsRemove() { ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr); }

void AvTestSkillSet(unsigned skill, uint32_t type, float activation, uint32_t flags,
                    uint32_t streak) {
  uint8_t* r = Table().data() + size_t(skill) * CONST_SKILL_BYTES;
  r[CONST_SKILL_TYPE_BYTE] = uint8_t(type);
  StoreU32(r + CONST_SKILL_FLAGS_BYTE, flags);
  StoreU32(r + CONST_SKILL_ACTIVATION_BYTE, std::bit_cast<uint32_t>(activation));
  r[CONST_SKILL_STREAK_BYTE] = uint8_t(streak);
}
