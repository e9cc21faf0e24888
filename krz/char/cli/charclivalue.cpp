// Agent value updates: turning toward a source and the controlled character's
// queries.
#include "krz/char/cli/charclivalue.h"

#include <cmath>

#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"

void CharCliTurnToward(CCharacter* character, uint32_t agent) {
  if (!AgentIsValid(agent) || (character->m_flags & CCharacter::FLAG_CLASS_BIT12)) return;
  Vec2 from, to;
  AgentGetPosition2d(&from, character->m_agent);
  AgentGetPosition2d(&to, agent);
  float dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0 && dy == 0) return;
  AgentRotate(character->m_agent, std::atan2(dy, dx), CHAR_TURN_TOWARD_RATE, 0);
}

Vec2 CharCliGetControlledDirection() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  if (!character) return Vec2{0, 0};
  return Vec2{character->m_desiredDir[0], character->m_desiredDir[1]};
}

bool CharCliControlledHadRecentEvent() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  return character && character->m_eventTime &&
         TimeDiff(AgentGetSyncTime(), character->m_eventTime) < int32_t(CHAR_RECENT_EVENT_MS);
}

bool CharCliIsControlledHeld() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  return character && character->IsHeld();
}
