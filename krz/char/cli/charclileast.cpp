// Least forms of character client queries the agent view reads, marked for
// replacement when the character client keeps the records behind them.
#include "krz/char/charcli.h"

// The own guild tag is always shown.
bool CharCliGetOwnTagFlag() { return false; }

// An agent the character client keeps a display record for (message 0xA9)
// counts as one of the player's party agents.
bool CharCliIsPartyAgent(uint32_t agent) { return CharCliDisplayHas(agent); }

// Every player has standing 2 (the plain player colour).
const uint32_t* CharCliPlayerGetStandingRecord(uint32_t) {
  static const uint32_t kRecord[2] = {0, 2};
  return kRecord;
}

// A player's party record {player id, team word}: the player's group, whose
// value stands for the team word, until the character client keeps the
// record; null for a player in no group.
const uint32_t* CharCliPlayerGetPartyRecord(uint32_t playerId) {
  static uint32_t s_record[2];
  CharGroupInfo group;
  if (!CharCliPlayerGetGroup(playerId, &group)) return nullptr;
  s_record[0] = playerId;
  s_record[1] = group.value;
  return s_record;
}
