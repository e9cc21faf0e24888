// Allegiance, target rules and the agent lists: display records, tracked agents,
// agent links and the removal of agents.
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclitext.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"

namespace {

constexpr uint32_t kTokenAnimal = 0x616E696D;
constexpr uint32_t kTokenNonCombatC = 0x6E6F6E63;
constexpr uint32_t kTokenNonCombatN = 0x6E6F6E6E;
constexpr uint32_t kMapGame = 1;
// The mission client's party enumeration ends with 0; a bound keeps a broken
// answer from looping.
constexpr unsigned kMaxTeamParties = 256;

// Calls proc for each party id listed for the team token, stopping at the first 0 or after
// kMaxTeamParties ids.
template <class Proc>
void ForEachTeamParty(uint32_t token, Proc proc) {
  for (unsigned index = 0; index < kMaxTeamParties; ++index) {
    uint32_t party = MissionCliGetTeamPartyId(token, index);
    if (!party) break;
    proc(party);
  }
}

// Finds a record by agent; the other two fields of the key are only filler. On a miss, index is
// the place where CharCliDisplayAdd inserts the new record.
CharDisplayRecord* DisplayFind(CharCliContext* context, uint32_t agent, unsigned* index) {
  return context->display.Find({agent, 0, 0}, index);
}

}  // namespace

// An agent without a definition gets token 0 instead of being asked for its team.
uint32_t CharCliAgentTeamToken(uint32_t agent) {
  uint32_t def;
  void* instance;
  return AgentGetDef(agent, &def, &instance) ? AgentGetTeamToken(agent) : 0;
}

void CharCliSetTeamToken(uint32_t token) { CharCliGetContext()->playerTeamToken = token; }

// The answer is relative to the token last given to CharCliSetTeamToken. Agents with another token
// become 2, 6 or 3 by the token alone; only those sharing it are sorted by player status and class
// flags.
uint32_t CharCliAgentGetAllegiance(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  CharCliAgentGrow(context, agent);
  uint32_t token = CharCliAgentTeamToken(agent);
  CCharacter* character = CharCliAgentGetChar(agent);
  bool player = character && character->IsPlayer();
  uint32_t flags = CharCliAgentGetBaseClassData(agent)[CHAR_CLASS_WORD_FLAGS];
  if (token != context->playerTeamToken) {
    if (token == kTokenAnimal) return 2;
    if (token == kTokenNonCombatC || token == kTokenNonCombatN) return 6;
    return 3;
  }
  // The order of these tests decides when several flags are set: 0x30 wins over 0x200, and 0x200
  // over 0x100, so flags 0x300 give 6.
  if (player || (flags & 0x30)) return 1;
  if (flags & 0x200) return 6;
  if (flags & 0x100) return 5;
  return 4;
}

// Of the values CharCliAgentGetAllegiance returns, only 3 is hostile. A value outside 1 to 6 also
// yields false here.
bool CharCliIsNonHostile(uint32_t allegiance) {
  return allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5 ||
         allegiance == 6;
}

// Each target type combines a few facts worked out up front: alive, self, friendly and the class
// flags. The caller must pass a nonzero agent and a type up to 19 other than 17, and a controlled
// character must exist. An agent without a character object is no valid target for any type.
bool CharCliIsValidTarget(uint32_t targetType, uint32_t targetAgent) {
  CharCliContext* context = CharCliGetContext();
  ASSERTMSG(targetAgent, "targetAgent");
  ASSERTMSG(context->playerControlledChar, "controlledAgent");
  ASSERTMSG(targetType != 17 && targetType <= 19, "No valid case for switch variable 'targetType'");
  CCharacter* target = CharCliAgentGetChar(targetAgent);
  if (!target) return false;
  bool alive = !(target->m_status & CHAR_STATUS_DEAD);
  bool self = targetAgent == context->playerControlledChar->m_agent;
  bool friendly = CharCliIsNonHostile(CharCliAgentGetAllegiance(targetAgent));
  uint32_t flags = CharCliAgentGetBaseClassData(targetAgent)[CHAR_CLASS_WORD_FLAGS];
  switch (targetType) {
    case 0:
      return alive && self;
    case 1:
      return alive;
    case 2:
      return alive && !self;
    case 3:
      return friendly && alive;
    case 4:
      return friendly && alive && !self;
    case 5:
    case 16:
      return !friendly && alive;
    // A dead party member other than oneself. Players are looked up by player id, other characters
    // by agent.
    case 6: {
      if (alive || self) return false;
      if (target->IsPlayer()) return PartyCliFindPlayer(0, target->PlayerId(), nullptr);
      return PartyCliFindMemberByAgent(0, targetAgent) != nullptr;
    }
    case 7: {  // a dead pet of the controlled character
      CharPet pet;
      return !alive && PetFindByAgent(targetAgent, &pet) &&
             pet.owner == context->playerControlledChar->m_agent;
    }
    case 8:
    case 10:
      return false;
    case 9:
      return alive && (flags & 0x200);
    case 11:
      // The skill bar offers any selected agent and the status comes from the
      // server: a live target is simply not valid.
      if (alive) return false;
      // Only a dead target gets this far; it also needs status bit 0x4 clear and class flag 0x8
      // set.
      return !(target->m_status & 0x4) && (flags & 0x8);
    case 12:
      return alive && target->IsPlayer();
    case 13:
      return alive && target->IsPlayer() && !self;
    case 14:
      return friendly && alive && (flags & 0x100);
    case 15:
      return friendly && !alive && !self;
    case 18:
      return friendly && alive && (flags & 0x4000);
    case 19:
      return alive && (flags & 0x4000);
    default:
      return false;
  }
}

// --- display records

void CharCliDisplayAdd(uint32_t agent, uint32_t teamToken, uint32_t classId) {
  CharCliContext* context = CharCliGetContext();
  unsigned index;
  // A repeated add keeps the first record, even if the team or class differs, and does not add the
  // agent to the parties again.
  if (DisplayFind(context, agent, &index)) return;
  context->display.InsertAt(index, {agent, teamToken, classId});
  // The record is kept on every map, but the parties hear of the agent only on this kind.
  if (MissionCliGetMap() != kMapGame) return;
  ForEachTeamParty(teamToken, [&](uint32_t party) { PartyCliAddAgent(agent, party); });
}

bool CharCliDisplayHas(uint32_t agent) {
  unsigned index;
  return DisplayFind(CharCliGetContext(), agent, &index) != nullptr;
}

bool CharCliIsPartyAgent(uint32_t agent) { return CharCliDisplayHas(agent); }

// The agent must already have a display record; a missing one is an assertion failure, not a null
// result.
const uint32_t* CharCliDisplayGetClass(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  unsigned index;
  CharDisplayRecord* display = DisplayFind(context, agent, &index);
  ASSERTMSG(display, "display");
  ASSERTMSG(display->agent == agent, "display->agent == agent");
  // The class id is the server's (message 0xA9): another base reads as a
  // class without a record.
  if ((display->classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE) {
    LogMsgA(2, "CharCliDisplayGetClass (agent %u): Class 0x%x is not a monster class", agent,
            display->classId);
    return CharCliMonsterClassData(context, CHAR_SERVER_ID_LIMIT);
  }
  return CharCliMonsterClassData(context, display->classId & ~CHAR_CLASS_BASE_MASK);
}

// --- tracked agents and links

void CharCliTrackedAgentAdd(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  unsigned index;
  // An agent already in the list causes no second notice.
  if (context->trackedAgents.Find(agent, &index)) return;
  // Inserted before the broadcast, so a receiver that walks the list already finds the agent.
  context->trackedAgents.InsertAt(index, agent);
  CharNoticeAgent notice = {agent};
  FrameBroadcast(CHAR_NOTICE_TRACKED_ADD, &notice, nullptr);
}

// The caller starts *index at 0 and calls until 0 comes back; each hit moves the index on by one.
// The list should stay unchanged during the walk, since an insertion or removal shifts the entries
// under the index.
uint32_t CharCliTrackedAgentEnum(unsigned* index) {
  CharCliContext* context = CharCliGetContext();
  if (*index >= context->trackedAgents.Count()) return 0;
  return context->trackedAgents[(*index)++];
}

void CharCliAgentSetLink(uint32_t key, uint32_t value) {
  CharCliContext* context = CharCliGetContext();
  bool known = false;
  // There is no early exit: a key can have several records, and all of them must take the new
  // value.
  for (CharAgentLink& link : context->agentLinks)
    if (link.key == key) {
      link.value = value;
      known = true;
    }
  // Every link message appends: a server repeating it must not grow the list
  // without bound. Past the cap the existing records still take the value.
  if (context->agentLinks.Count() >= CHAR_ACCUM_LIMIT) {
    LogMsgA(2, "CharCliAgentSetLink (key %u): List full at %u entries; dropped", key,
            context->agentLinks.Count());
    // With the list full, a new key is dropped without a notice, while a known key has been
    // updated above and is still announced.
    if (!known) return;
  } else {
    context->agentLinks.Add({key, value});
  }
  CharNoticeAgentLink notice = {key, value};
  FrameBroadcast(CHAR_NOTICE_AGENT_LINK, &notice, nullptr);
}

uint32_t CharCliAgentGetLink(uint32_t key) {
  // The first match is enough because CharCliAgentSetLink writes the value into every record of
  // the key. A result of 0 can mean no record or a stored 0.
  for (const CharAgentLink& link : CharCliGetContext()->agentLinks)
    if (link.key == key) return link.value;
  return 0;
}

uint32_t CharCliGetCounter(uint32_t agent) { return CharCliAgentGetLink(agent); }

// --- removal

void CharCliAgentRemove(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  unsigned index;
  if (CharDisplayRecord* display = DisplayFind(context, agent, &index)) {
    // Copied out because the party calls below may change the table and leave the display pointer
    // stale.
    uint32_t token = display->teamToken;
    // Mirrors CharCliDisplayAdd: the same map test and the record's own token, so the agent is
    // taken out of that team's parties.
    if (MissionCliGetMap() == kMapGame)
      ForEachTeamParty(token, [&](uint32_t party) { PartyCliRemoveAgent(agent, party); });
    // The party client's notices may have changed the table: find the record again.
    if (DisplayFind(context, agent, &index)) context->display.RemoveAt(index);
  }
  // From here on the cleanup also runs for agents that never had a display record.
  AvCharDataReset(agent);
  // An agent beyond the end of the array has no record to clear, and the array is not grown for
  // it.
  if (agent < context->agents.Count()) CharCliAgentRecordClear(&context->agents[agent]);
  if (context->trackedAgents.Find(agent, &index)) {
    // Removed before the notice goes out, so receivers no longer find the agent in the list.
    context->trackedAgents.RemoveAt(index);
    CharNoticeAgent notice = {agent};
    FrameBroadcast(CHAR_NOTICE_TRACKED_REMOVE, &notice, nullptr);
  }
}

// Clears the agent's attribute, profession, buff, hero, pet and hot key state, which
// CharCliAgentRemove does not touch itself.
void CharCliAgentForget(uint32_t agent) {
  AttribStateRemove(agent);
  ProfessionRemove(agent);
  BuffStateRemove(agent);
  HeroRemoveAgent(agent);
  PetRemoveAgent(agent);
  HotKeyStateRemove(agent);
  TArray<CharAgentLink>& links = CharCliGetContext()->agentLinks;
  for (unsigned n = 0; n < links.Count(); ++n) {
    if (links[n].key != agent) continue;
    links[n] = links[links.Count() - 1];
    links.Cut(links.Count() - 1);
    return;
  }
}
