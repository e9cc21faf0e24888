// Character records: monster classes, players and per-agent records, their
// names, groups and the queries the windows and the agent view read.
//
// Player ids, class indexes and agent ids come from the server and size these
// arrays: ids at or above CHAR_SERVER_ID_LIMIT (agents: the agents' own id
// limit) are refused with a log line, so a hostile id can neither wrap a count
// nor allocate gigabytes.
#include <cstdio>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/chardata.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"

namespace {

constexpr uint32_t kStringPlayerName = 2729;
constexpr uint32_t s_zeroData[CHAR_CLASS_WORDS] = {};

void Refuse(const char* op, const char* what, uint64_t id, const char* reason) {
  LogMsgA(2, "%s (%s %llu): %s", op, what, (unsigned long long)id, reason);
}

void ReplaceText(wchar** slot, wchar* text) {
  FREE(*slot);
  *slot = text;
}

void PlayerInit(CharPlayer* player) { *player = CharPlayer{}; }

void PlayerFree(CharPlayer* player) {
  FREE(player->codedName);
  FREE(player->name);
  CharIdListFree(&player->group.members);
}

void ClassFree(CharMonsterClass* record) {
  FREE(record->name);
  CharIdListFree(&record->partIds);
}

// Grows the player array to hold id; false (nothing changed) for an id the
// server may not use.
bool PlayerGrow(CharCliContext* context, uint64_t id) {
  if (id >= CHAR_SERVER_ID_LIMIT) return false;
  unsigned old = context->players.Count();
  if (id < old) return true;
  context->players.SetCount(unsigned(id + 1));
  for (unsigned n = old; n <= id; ++n) PlayerInit(&context->players[n]);
  return true;
}

CharPlayer* PlayerFind(CharCliContext* context, uint32_t id) {
  return id < context->players.Count() ? &context->players[id] : nullptr;
}

// The player record a setter changes, grown on demand; null (after a log line)
// for an id with base bits or beyond the limit.
CharPlayer* PlayerForSet(CharCliContext* context, const char* op, uint32_t id) {
  if (id & CHAR_CLASS_BASE_MASK) {
    Refuse(op, "player", id, "Player id has class base bits");
    return nullptr;
  }
  if (!PlayerGrow(context, id)) {
    Refuse(op, "player", id, "Player id out of range");
    return nullptr;
  }
  return &context->players[id];
}

// The player record a growing getter reads, grown on demand; null for an id
// beyond the limit, which grows nothing and is refused with one log line per
// getter and context (reads come often, and any id may come from the server).
CharPlayer* PlayerForRead(CharCliContext* context, const char* op, uint32_t id, uint32_t bit) {
  if (!PlayerGrow(context, id)) {
    if (!(context->playerReadsRefused & bit)) Refuse(op, "player", id, "Player id out of range");
    context->playerReadsRefused |= bit;
    return nullptr;
  }
  return &context->players[id];
}

bool ClassGrow(CharCliContext* context, uint64_t index) {
  if (index >= CHAR_SERVER_ID_LIMIT) return false;
  unsigned old = context->monsterClasses.Count();
  if (index < old) return true;
  context->monsterClasses.SetCount(unsigned(index + 1));
  for (unsigned n = old; n <= index; ++n) context->monsterClasses[n] = CharMonsterClass{};
  return true;
}

// A copy of the server's name with every character the text service cannot
// carry in a literal parameter (below STRING_CHAR_FIRST) replaced by U+FFFD.
wchar* PlayerCodedName(const wchar* name) {
  wchar* literal = StrDup(name);
  for (wchar* c = literal; *c; ++c)
    if (*c < STRING_CHAR_FIRST) *c = 0xFFFD;
  wchar* coded = StrDup(TextEncodeParams(kStringPlayerName, TEXT_PARAM_LITERAL_1, literal, 0));
  FREE(literal);
  return coded;
}

void PlayerSetNames(CharPlayer* player, const wchar* name) {
  if (!name) name = u"";
  ReplaceText(&player->name, StrDup(name));
  ReplaceText(&player->codedName, PlayerCodedName(name));
}

}  // namespace

void CharIdListAdd(CharIdList* list, uint32_t id, unsigned chunk) {
  if (list->count == list->alloc) {
    list->alloc += chunk;
    list->data = static_cast<uint32_t*>(REALLOC(list->data, list->alloc * sizeof(uint32_t)));
  }
  list->data[list->count++] = id;
}

void CharIdListRemoveAt(CharIdList* list, unsigned index) {
  ASSERT(index < list->count);
  list->data[index] = list->data[--list->count];
}

void CharIdListSet(CharIdList* list, unsigned count, const uint32_t* ids) {
  CharIdListFree(list);
  if (!count) return;
  list->data = static_cast<uint32_t*>(ALLOC(count * sizeof(uint32_t)));
  for (unsigned n = 0; n < count; ++n) list->data[n] = ids[n];
  list->count = list->alloc = count;
}

void CharIdListFree(CharIdList* list) {
  FREE(list->data);
  *list = CharIdList{};
}

// A coded string from the server, kept only when the text service accepts it:
// later nesting into built texts would otherwise assert. Empty is absent.
wchar* CharCliKeepCoded(const wchar* coded, const char* op, const char* what, uint64_t id) {
  if (!coded || !*coded) return nullptr;
  if (!TextValidateCoded(coded)) {
    Refuse(op, what, id, "Invalid coded text");
    return nullptr;
  }
  return StrDup(coded);
}

bool CharCliAgentGrow(CharCliContext* context, uint64_t agent) {
  if (agent >= AgentGetIdLimit()) return false;
  unsigned old = context->agents.Count();
  if (agent < old) return true;
  context->agents.SetCount(unsigned(agent + 1));
  for (unsigned n = old; n <= agent; ++n) context->agents[n] = CharAgentRecord{};
  return true;
}

void CharCliAgentRecordClear(CharAgentRecord* record) {
  FREE(record->name);
  *record = CharAgentRecord{};
}

void CharCliRecordsFree(CharCliContext* context) {
  for (CharAgentRecord& record : context->agents) FREE(record.name);
  context->agents.Free();
  for (CharMonsterClass& record : context->monsterClasses) ClassFree(&record);
  context->monsterClasses.Free();
  for (CharPlayer& player : context->players) PlayerFree(&player);
  context->players.Free();
}

const uint32_t* CharCliMonsterClassData(CharCliContext* context, uint32_t index) {
  return index < context->monsterClasses.Count() ? context->monsterClasses[index].data : s_zeroData;
}

// --- monster classes

void CharCliClassSetData(uint32_t classIndex, const uint32_t data[CHAR_CLASS_DATA_WORDS],
                         const wchar* codedName) {
  CharCliContext* context = CharCliGetContext();
  if (!ClassGrow(context, classIndex)) {
    Refuse("CharCliClassSetData", "class", classIndex, "Class index out of range");
    return;
  }
  CharMonsterClass& record = context->monsterClasses[classIndex];
  for (unsigned n = 0; n < CHAR_CLASS_WORDS; ++n) record.data[n] = data[n];
  ReplaceText(&record.name, CharCliKeepCoded(codedName, "CharCliClassSetData", "class", classIndex));
  CharIdListFree(&record.partIds);
}

void CharCliClassSetIds(uint32_t classIndex, unsigned count, const uint32_t* ids) {
  CharCliContext* context = CharCliGetContext();
  if (!ClassGrow(context, classIndex)) {
    Refuse("CharCliClassSetIds", "class", classIndex, "Class index out of range");
    return;
  }
  CharIdListSet(&context->monsterClasses[classIndex].partIds, count, ids);
}

// --- players

void CharCliPlayerSetName(uint32_t playerId, const wchar* name) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerSetName", playerId);
  if (!player) return;
  player->agent = 0;
  for (uint32_t& word : player->data) word = 0;
  PlayerSetNames(player, name);
}

void CharCliPlayerSetGroupValue(uint32_t playerId, uint32_t value) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerSetGroupValue", playerId);
  if (!player) return;
  player->group.leader = playerId;
  player->group.value = value;
  // A window may change the records during a broadcast: read the list afresh.
  for (unsigned n = 0; n < context->players[playerId].group.members.count; ++n) {
    uint32_t member = context->players[playerId].group.members.data[n];
    FrameBroadcast(CHAR_NOTICE_PLAYER_GROUP, (void*)(uintptr_t)member, nullptr);
  }
}

void CharCliPlayerSetGroup(uint32_t playerId, uint32_t leaderId) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerSetGroup", playerId);
  if (!player) return;
  if (player->leader == leaderId) return;
  if (leaderId && !PlayerForSet(context, "CharCliPlayerSetGroup", leaderId)) return;
  player = &context->players[playerId];  // the array may have moved
  if (CharPlayer* old = PlayerFind(context, player->leader)) {
    CharIdList& members = old->group.members;
    for (unsigned n = 0; n < members.count; ++n) {
      if (members.data[n] != playerId) continue;
      CharIdListRemoveAt(&members, n);
      break;
    }
  }
  player->leader = leaderId;
  if (leaderId) CharIdListAdd(&context->players[leaderId].group.members, playerId, 64);
  FrameBroadcast(CHAR_NOTICE_PLAYER_GROUP, (void*)(uintptr_t)playerId, nullptr);
}

void CharCliPlayerSetValue(uint32_t playerId, uint32_t value) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerSetValue", playerId);
  if (!player) return;
  player->value = value;
  CharNoticePlayerValue notice = {playerId, value};
  FrameBroadcast(CHAR_NOTICE_PLAYER_VALUE, &notice, nullptr);
}

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
  CharPlayer* player = PlayerForRead(CharCliGetContext(), "CharCliPlayerGetAgent", playerId, 1);
  return player ? player->agent : 0;
}

const uint32_t* CharCliPlayerGetData(uint32_t playerId) {
  // A transformed form's class (a server value) names a player id here.
  CharPlayer* player = PlayerForRead(CharCliGetContext(), "CharCliPlayerGetData", playerId, 2);
  return player ? player->data : s_zeroData;
}

const wchar* CharCliPlayerGetName(uint32_t playerId) {
  CharPlayer* player = PlayerFind(CharCliGetContext(), playerId);
  return player ? player->name : nullptr;
}

const wchar* CharCliPlayerGetCharName(uint32_t playerId) { return CharCliPlayerGetName(playerId); }

uint32_t CharCliPlayerGetValue(uint32_t playerId) {
  CharPlayer* player = PlayerFind(CharCliGetContext(), playerId);
  return player ? player->value : 0;
}

bool CharCliPlayerGetGroup(uint32_t playerId, CharGroupInfo* out) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerFind(context, playerId);
  ASSERTMSG(player, "index < m_count");
  CharPlayer* leader = PlayerFind(context, player->leader);
  ASSERTMSG(leader, "index < m_count");
  *out = {leader->group.leader, leader->group.value, leader->group.members.data,
          leader->group.members.count};
  return true;
}

const uint32_t* CharCliPlayerGetPartyRecord(uint32_t playerId) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerFind(context, playerId);
  CharPlayer* leader = player ? PlayerFind(context, player->leader) : nullptr;
  if (!leader || !leader->group.leader) return nullptr;
  context->partyRecord[0] = leader->group.leader;
  context->partyRecord[1] = leader->group.value;
  return context->partyRecord;
}

// No message says where the standing comes from. The program's reading: the
// standing is the player's relation to the local player as the group messages
// (0xB0) tell it, so that the players of the local player's own group (its
// party in an outpost) take the friendly player colour.
const uint32_t* CharCliPlayerGetStandingRecord(uint32_t playerId) {
  constexpr uint32_t kStandingLocal = 0, kStandingGroup = 1, kStandingOther = 2;
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = playerId ? PlayerFind(context, playerId) : nullptr;
  if (!player) return nullptr;
  const uint32_t localId = MissionCliGetPlayerId();
  CharPlayer* local = PlayerFind(context, localId);
  // The local player's group is its leader's; without a leader it may lead
  // one itself.
  const uint32_t group = local && local->leader ? local->leader : localId;
  uint32_t standing = kStandingOther;
  if (playerId == localId)
    standing = kStandingLocal;
  else if (localId && (player->leader == group || playerId == group))
    standing = kStandingGroup;
  context->standingRecord[0] = playerId;
  context->standingRecord[1] = standing;
  return context->standingRecord;
}

uint32_t CharCliPlayerFindByName(const wchar* name) {
  if (!name) return 0;
  CharCliContext* context = CharCliGetContext();
  for (unsigned id = 1; id < context->players.Count(); ++id) {
    const wchar* own = context->players[id].name;
    if (own && StrCmp(own, name) == 0) return id;
  }
  return 0;
}

void CharCliSetPlayerName(const wchar* codedName) {
  CharCliContext* context = CharCliGetContext();
  ReplaceText(&context->localPlayerName,
              CharCliKeepCoded(codedName, "CharCliSetPlayerName", "player", context->localPlayerId));
}

const wchar* CharCliGetPlayerName() { return CharCliGetContext()->localPlayerName; }

// No message carries the switch and no setting sets it: the program keeps it
// off, so the own character shows its guild tag as every other player does.
bool CharCliGetOwnTagFlag() { return false; }

bool CharCliIsPvpCharacter() {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerFind(context, context->localPlayerId);
  if (!context->localPlayerId || !player) return false;
  return (player->data[CHAR_CLASS_WORD_FLAGS] & 0x800) != 0;
}

const uint32_t* CharCliClassGetData(uint32_t classId) {
  CharCliContext* context = CharCliGetContext();
  uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
  switch (classId & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE:
      return CharCliMonsterClassData(context, index);
    case CHAR_CLASS_PLAYER_BASE:
      return CharCliPlayerGetData(index);
    default:
      ASSERTMSG(false, "No valid case for switch variable 'baseClass'");
      return s_zeroData;
  }
}

// --- per-agent records

void CharCliAgentSetColor(uint32_t agent, uint32_t color) {
  CharCliContext* context = CharCliGetContext();
  if (!CharCliAgentGrow(context, agent)) {
    Refuse("CharCliAgentSetColor", "agent", agent, "Agent id out of range");
    return;
  }
  context->agents[agent].color = color;
}

void CharCliAgentSetName(uint32_t agent, const wchar* codedName) {
  CharCliContext* context = CharCliGetContext();
  if (!CharCliAgentGrow(context, agent)) {
    Refuse("CharCliAgentSetName", "agent", agent, "Agent id out of range");
    return;
  }
  wchar* copy = CharCliKeepCoded(codedName, "CharCliAgentSetName", "agent", agent);
  wchar*& name = context->agents[agent].name;
  bool changed = !name || !copy || StrCmp(name, copy) != 0;
  if (!name && !copy) changed = false;
  ReplaceText(&name, copy);
  unsigned index;
  if (changed && context->display.Find({agent, 0, 0}, &index)) {
    CharNoticeAgentName notice = {agent, name};
    FrameBroadcast(CHAR_NOTICE_AGENT_NAME, &notice, nullptr);
  }
}

static CharAgentRecord* AgentRecordForQuery(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  return agent < context->agents.Count() ? &context->agents[agent] : nullptr;
}

uint32_t CharCliAgentGetDialog(uint32_t agent) {
  CharAgentRecord* record = AgentRecordForQuery(agent);
  return record ? record->dialog : 0;
}

uint32_t CharCliAgentGetDialogButton(uint32_t agent, unsigned id) {
  ASSERTMSG(id < 5, "id < 5");
  CharAgentRecord* record = AgentRecordForQuery(agent);
  return record ? record->buttons[id] : 0;
}

uint32_t CharCliAgentGetDialogButtonLabel(uint32_t agent, unsigned id) {
  ASSERTMSG(id < 5, "id < 5");
  CharAgentRecord* record = AgentRecordForQuery(agent);
  return record ? record->labels[id] : 0;
}

// --- data table forwards

uint32_t CharCliAppearanceEncodeSlot(unsigned slot, uint32_t value) {
  return CharDataAppearanceEncode(slot, value);
}

uint32_t CharCliAppearanceDecodeSlot(unsigned slot, uint32_t word) {
  return CharDataAppearanceDecode(slot, word);
}

void CharCliExperienceGetLevel(uint32_t experience, uint32_t* level, uint32_t* progress) {
  CharDataExperienceGetRange(experience, level, progress);
}

// --- the words of the character summary

void CharCliSetSummaryWord(uint32_t chapter) {
  CharCliContext* context = CharCliGetContext();
  context->summaryChapter = chapter;
  context->summaryChapterKnown = true;
}

void CharCliForgetSummaryWord() {
  CharCliContext* context = CharCliGetContext();
  context->summaryChapter = 0;
  context->summaryChapterKnown = false;
}

bool CharCliGetSummaryWord(uint32_t* chapter) {
  CharCliContext* context = CharCliGetContext();
  if (!context->summaryChapterKnown) return false;
  *chapter = context->summaryChapter;
  return true;
}

uint32_t CharCliAgentGetControlled() {
  uint32_t playerId = MissionCliGetPlayerId();
  if (!playerId) return 0;
  if (playerId & CHAR_CLASS_BASE_MASK) return 0;
  return CharCliPlayerGetAgent(playerId);
}

const wchar* CharCliPlayerGetEncodedName(uint32_t playerId) {
  CharCliContext* context = CharCliGetContext();
  if (playerId && playerId == MissionCliGetPlayerId() && context->localPlayerName)
    return context->localPlayerName;
  CharPlayer* player = PlayerFind(context, playerId);
  return player ? player->codedName : nullptr;
}

// --- records that involve the agents and the agent view

namespace {

// Class data of a class id as the server gave it: a class of another base, or
// a monster class without a record, reads as eight zero words.
const uint32_t* ClassDataOf(CharCliContext* context, uint32_t classId) {
  uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
  switch (classId & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE:
      return CharCliMonsterClassData(context, index);
    case CHAR_CLASS_PLAYER_BASE: {
      CharPlayer* player = PlayerFind(context, index);
      return player ? player->data : s_zeroData;
    }
    default:
      return s_zeroData;
  }
}

}  // namespace

void CharCliPlayerSet(uint32_t playerId, uint32_t agent, const uint32_t data[CHAR_CLASS_DATA_WORDS],
                      const wchar* name) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerSet", playerId);
  if (!player) return;
  player->agent = agent;
  for (unsigned n = 0; n < CHAR_CLASS_WORDS; ++n) player->data[n] = data[n];
  player->data[CHAR_CLASS_WORD_FLAGS] |= 0x8;
  PlayerSetNames(player, name);
  if (agent)
    CharCliViewEvent(AV_CHAR_EVENT_MSG + 0x58, agent,
                     {CharArgU(player->data[5]), CharArgU(player->data[6])});
}

void CharCliPlayerRemove(uint32_t playerId) {
  CharCliContext* context = CharCliGetContext();
  CharPlayer* player = PlayerForSet(context, "CharCliPlayerRemove", playerId);
  if (!player) return;
  // Agent removal may still read the record.
  if (player->agent) CharCliAgentRemove(player->agent);
  player = &context->players[playerId];
  wchar* codedName = player->codedName;
  wchar* name = player->name;
  player->codedName = player->name = nullptr;
  PlayerFree(player);
  PlayerInit(player);
  player->codedName = codedName;
  player->name = name;
}

void CharCliAgentSetOverrideClass(uint32_t agent, uint32_t classIndex) {
  CCharacter* character = CharCliAgentGetChar(agent);
  if (!character) {
    Refuse("CharCliAgentSetOverrideClass", "agent", agent, "Not a character");
    return;
  }
  if (classIndex >= CHAR_SERVER_ID_LIMIT) {
    Refuse("CharCliAgentSetOverrideClass", "agent", agent, "Class index out of range");
    return;
  }
  character->m_overrideClass = classIndex ? CHAR_CLASS_MONSTER_BASE + classIndex : 0;
  CharCliViewEvent(AV_CHAR_EVENT_MSG + 0xAD, agent, {CharArgU(character->m_overrideClass)});
}

const uint32_t* CharCliAgentGetClassData(uint32_t agent) {
  CCharacter* character = CharCliAgentGetChar(agent);
  return character ? ClassDataOf(CharCliGetContext(), character->EffectiveClass()) : s_zeroData;
}

const uint32_t* CharCliAgentGetBaseClassData(uint32_t agent) {
  CCharacter* character = CharCliAgentGetChar(agent);
  return character ? ClassDataOf(CharCliGetContext(), character->m_class) : s_zeroData;
}

uint32_t CharCliAgentGetColor(uint32_t agent) {
  CCharacter* character = CharCliAgentGetChar(agent);
  if (!character) return 0;
  CharCliContext* context = CharCliGetContext();
  if (character->IsPlayer()) return ClassDataOf(context, character->m_class)[CHAR_CLASS_WORD_COLOR];
  if (agent < context->agents.Count() && (context->agents[agent].color >> 24))
    return context->agents[agent].color;
  return ClassDataOf(context, character->EffectiveClass())[CHAR_CLASS_WORD_COLOR];
}

uint32_t CharCliAgentGetClassWord7(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  if (agent < context->agents.Count() && context->agents[agent].classWord7)
    return context->agents[agent].classWord7;
  return CharCliAgentGetClassData(agent)[CHAR_CLASS_WORD_7];
}

bool CharCliAgentGetSummaryWord(uint32_t agent, uint32_t* level) {
  // The agent view keeps the level as a byte: the same byte here.
  const uint32_t value = CharCliAgentGetClassWord7(agent) & 0xFF;
  if (!value) return false;
  *level = value;
  return true;
}

bool CharCliAgentEnumModelParts(uint32_t agent, unsigned* index, uint32_t* partId) {
  CCharacter* character = CharCliAgentGetChar(agent);
  if (!character) return false;
  uint32_t classId = character->EffectiveClass();
  if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE) return false;
  CharCliContext* context = CharCliGetContext();
  uint32_t classIndex = classId & ~CHAR_CLASS_BASE_MASK;
  if (classIndex >= context->monsterClasses.Count()) return false;
  const CharIdList& parts = context->monsterClasses[classIndex].partIds;
  while (*index < parts.count) {
    unsigned position = (*index)++;
    if (character->m_eventWord & (1u << (position % 32))) continue;
    *partId = parts.data[position];
    return true;
  }
  return false;
}

const wchar* CharCliAgentGetName(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  if (context->playerControlledChar && context->playerControlledChar->m_agent == agent &&
      context->localPlayerName)
    return context->localPlayerName;
  if (agent < context->agents.Count() && context->agents[agent].name) return context->agents[agent].name;
  // Active heroes are named from the hero table (pool records hold heroes of
  // the table only).
  if (const CharHeroActive* hero = HeroFindByAgent(agent))
    return TextEncode(LoadU32(ConstHeroGetClientData(hero->hero) + CONST_HERO_NAME_BYTE));
  CCharacter* character = CharCliAgentGetChar(agent);
  const wchar* name = nullptr;
  if (character) {
    uint32_t classId = character->EffectiveClass();
    uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
      if (index < context->monsterClasses.Count()) name = context->monsterClasses[index].name;
    } else if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE) {
      if (CharPlayer* player = PlayerFind(context, index)) name = player->codedName;
    }
  }
  // An unknown agent, one that is not a character, a class of no known kind
  // or a record without a name: string 3.
  return name ? name : TextEncode(3);
}
