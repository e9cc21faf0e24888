// Character objects: construction, the factory, the agents' notices of
// creation, destruction, control and team changes, and the per-character values
// the server reports.
#include "krz/char/cli/charcliobj.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/chardata.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"

namespace {

constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;

bool DisplayHas(CharCliContext* context, uint32_t agent) {
  unsigned index;
  return context->display.Find({agent, 0, 0}, &index) != nullptr;
}

}  // namespace

CCharacter::CCharacter(uint32_t agent, uint32_t classId) : m_agent(agent), m_class(classId) {
  for (CharPathPoint& point : m_path) point = {INFINITY, INFINITY, 0, 0};
  // The per-agent state flags come with the per-agent state records.
  CharCliGetContext()->characters.Add(this);
}

CCharacter::~CCharacter() = default;

// The heading and velocity timers come with movement.
void CCharacter::OnTimer() { AgentTimerCancel(this); }

void CharCliCharacterCreate(uint32_t agent, uint32_t classId, uint32_t, AgentNotifyProc* outCallback,
                            void** outInstance, float outRadius[3], uint32_t outMask[3]) {
  *outInstance = new CCharacter(agent, classId);
  *outCallback = &CCharacter::OnAgentNotify;
  for (unsigned n = 0; n < 3; ++n) {
    outRadius[n] = 0;
    outMask[n] = 0;
  }
}

CCharacter* CharCliAgentGetChar(uint32_t agent) {
  uint32_t def;
  void* instance;
  if (!AgentGetDef(agent, &def, &instance) || def != KRZ_AGENTDEF_CHAR) return nullptr;
  return static_cast<CCharacter*>(instance);
}

void CCharacter::OnAgentNotify(const AgentNotice* notice) {
  auto* self = static_cast<CCharacter*>(notice->instance);
  ASSERTMSG(self, "targetChar");
  ASSERTMSG(notice->code == AGENT_NOTICE_CREATED || notice->agent == self->m_agent,
            "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
  switch (notice->code) {
    case AGENT_NOTICE_CREATED:
      self->OnCreate();
      break;
    case AGENT_NOTICE_REMOVED:
      self->OnDestroy();  // deletes self
      break;
    case AGENT_NOTICE_SERVER_EVENT:
      self->OnControlChange(notice->param);
      break;
    case AGENT_NOTICE_TEAM:
      AvCharSetAllegiance(self->m_agent, CharCliAgentGetAllegiance(self->m_agent));
      break;
    default:  // movement notices come with movement; rotation notices are not used
      break;
  }
}

void CCharacter::OnCreate() {
  CharCliContext* context = CharCliGetContext();
  Vec2 facing;
  AgentGetDirection(&facing, m_agent);
  m_desiredDir[0] = facing.x;
  m_desiredDir[1] = facing.y;
  // Player id 0 is never a player: it never matches an unset local player id.
  if (IsPlayer() && PlayerId() && PlayerId() == context->localPlayerId) {
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    // 0xF1 may arrive after the agent.
    if (context->playerTeamToken != AgentGetTeamToken(m_agent))
      LogMsgA(2, "CCharacter::OnCreate (agent %u): Team token differs from the player's", m_agent);
  }
  switch (m_class & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE: {
      uint32_t index = m_class & ~CHAR_CLASS_BASE_MASK;
      if (index >= context->monsterClasses.Count())
        LogMsgA(2, "CCharacter::OnCreate (agent %u): Monster class %u has no record", m_agent, index);
      AvCreateChar(m_agent, m_class);
      uint32_t classFlags = CharCliMonsterClassData(context, index)[CHAR_CLASS_WORD_FLAGS];
      if (classFlags & (1u << 4)) m_flags |= FLAG_CLASS_BIT4;
      if (classFlags & (1u << 5)) m_flags |= FLAG_CLASS_BIT5;
      if (classFlags & (1u << 12)) m_flags |= FLAG_CLASS_BIT12;
      if (MissionCliGetMap() == kMapGame && DisplayHas(context, m_agent)) m_flags |= FLAG_DISPLAYED;
      break;
    }
    case CHAR_CLASS_PLAYER_BASE:
      AvCreatePlayerChar(m_agent, m_class, PlayerId());
      break;
    default:  // the agents' message 0x20 carries the class id as the server sent it
      LogMsgA(2, "CCharacter::OnCreate (agent %u): Class 0x%x is not a character class", m_agent,
              m_class);
      break;
  }
}

void CCharacter::OnDestroy() {
  CharCliContext* context = CharCliGetContext();
  if (context->playerControlledChar == this) {
    context->playerControlledChar = nullptr;
    CharCliResetSentPosition(context);
  }
  if (!IsPlayer() && m_agent < context->agents.Count()) {
    bool keepForOutpost = (m_flags & FLAG_CLASS_BIT4) && MissionCliGetMap() == kMapOutpost;
    if (!keepForOutpost && !DisplayHas(context, m_agent))
      CharCliAgentRecordClear(&context->agents[m_agent]);
  }
  if (IsPlayer() && CharCliAgentTeamToken(m_agent) != context->playerTeamToken)
    AvCharDataReset(m_agent);
  AvDestroyAgent(m_agent);
  TArray<CCharacter*>& list = context->characters;
  for (unsigned n = 0; n < list.Count(); ++n) {
    if (list[n] != this) continue;
    list.RemoveAt(n);
    break;
  }
  delete this;
}

void CCharacter::OnControlChange(uint32_t flags) {
  CharCliContext* context = CharCliGetContext();
  bool control = flags & 1;
  if (control && !IsPlayer()) {
    LogMsgA(2, "CCharacter::OnControlChange (agent %u): Not a player character", m_agent);
    control = false;
  }
  // Control first, so the record read below is the new local player's.
  if (control) {
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    context->localPlayerId = PlayerId();
    if (context->playerTeamToken != AgentGetTeamToken(m_agent))
      LogMsgA(2, "CCharacter::OnControlChange (agent %u): Team token differs from the player's",
              m_agent);
  }
  if (flags & 2) {
    // The mission log is emptied here too once it exists.
    CharCliResetSentPosition(context);
    uint32_t look = CharCliPlayerGetData(context->localPlayerId)[CHAR_CLASS_WORD_LOOK];
    TextSetPlayerSex(CharDataAppearanceDecode(6, look));
  }
  if (flags & 2) FrameBroadcast(CHAR_NOTICE_CONTROL_LOST_LOG, nullptr, nullptr);
  if (control) FrameBroadcast(CHAR_NOTICE_CONTROLLED_PLAYER, (void*)(uintptr_t)PlayerId(), nullptr);
  AvSetFocusAgent(m_agent);
}

void CCharacter::SetEquippedItem(unsigned part, uint32_t item) {
  if (part >= CHAR_EQUIP_SLOTS) {
    LogMsgA(2, "CCharacter::SetEquippedItem (agent %u, part %u): No such part", m_agent, part);
    return;
  }
  m_equipment[part] = item;
  if (part != 0) return;
  // The item client asserts on an item it does not know.
  m_weaponType = item && ItemCliValidate(item) ? ItemCliGetData(item)->type : CHAR_WEAPON_NONE;
}

void CCharacter::SetEventValue(uint32_t type, float value) {
  if (type == 5 || type == 51 || type == 61) m_eventFloat = value;
}

// Releases every member; the character objects still listed are deleted (a
// queued timer leaves its queue as it dies). The agents' context, destroyed
// after this one, is not told.
void CharCliContextDestroy(CharCliContext* context) {
  while (context->characters.Count()) delete context->characters.Pop();
  context->characters.Free();
  context->playerControlledChar = nullptr;
}
