// Using a skill-bar slot of the controlled character with the right target. In
// a translation unit of its own: the game view's tests wrap it at link time.
#include "krz/ui/game/gmskilluse.h"

#include "base/rtl/assert.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/gmchatkey.h"

namespace {

// Target kinds the character client answers (17 has no case).
bool KindKnown(uint32_t kind) { return kind <= 19 && kind != 17; }

bool Accepts(uint32_t kind, uint32_t agent) {
  return agent && AvValidate(agent) && CharCliIsValidTarget(kind, agent);
}

}  // namespace

void GmSkillUseHotKey(uint32_t agent, uint32_t slot) {
  ASSERTMSG(agent, "agentId");
  ASSERTMSG(slot < 8, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
  uint32_t skill = 0, copy = 0;
  CharCliSkillBarGetSlot(agent, slot, &skill, &copy);
  if (!skill || skill >= CONST_SKILLS) return;
  const uint32_t held = GmChatIsActionKeyHeld() ? 1 : 0;
  const uint32_t kind = ConstSkillGetData(skill)[CONST_SKILL_TARGET_BYTE];
  if (kind == 0) {
    CharCliSkillUse(agent, slot, 0, held);
    return;
  }
  const uint32_t manual = AvSelectGetManualTarget();
  const bool manualShown = manual && AvValidate(manual);
  if (KindKnown(kind)) {
    if (manualShown && CharCliIsValidTarget(kind, manual)) {
      CharCliSkillUse(agent, slot, manual, held);
      return;
    }
    if (CharCliIsValidTarget(kind, agent)) {
      CharCliSkillUse(agent, slot, agent, held);
      return;
    }
    const uint32_t automatic = AvSelectGetAutoTarget();
    if (Accepts(kind, automatic)) {
      CharCliSkillUse(agent, slot, automatic, held);
      AvSelectSetTarget(automatic);
      return;
    }
  }
  CharCliSkillUse(agent, slot, manualShown ? manual : 0, held);
}
