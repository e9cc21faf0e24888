// The posse roster (see gmposseroster.h).
#include "krz/ui/game/gmposseroster.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/char/charcli.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmdoll.h"

namespace {

// Keeps a row of agent dolls, the player's and those of the player's own heroes, filled up to
// eight with empty ones, and one selected agent common to the open rosters. GmPosseRosterProc
// takes the frame's messages and the party's notices: a party notice rebuilds the row, a hero
// notice adds or drops one doll, and Pad then corrects the empty places and asks for a new layout.
// Clicks, messages and notices that choose an agent meet in Select, which tells the parent,
// recolours the dolls and broadcasts the change. Those calls run foreign handlers, so a roster may
// be gone when Select returns.
constexpr uint32_t kNotices[] = {PARTY_NOTICE_PARTY, PARTY_NOTICE_HERO_ADDED,
                                 PARTY_NOTICE_HERO_REMOVED, GM_POSSE_ROSTER_NOTICE_SELECTION};
// The own party in the party client's queries and notices.
constexpr uint32_t kOwnParty = 0;

struct GmPosseRoster {
  FrameId frameId = 0;
  uint32_t selected = 0;
};

// The selection every open roster shares, and the open rosters.
uint32_t sm_staticSelectedAgentId = 0;
uint32_t sm_instanceCount = 0;

GmPosseRoster* RosterOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmPosseRoster*>(*hdr->param) : nullptr;
}

// Agent 20 has the code 0x1000014, well clear of the places' codes 0 to 7; the click handler
// subtracts the same base to get the agent back.
int32_t DollCode(uint32_t agent) { return GM_POSSE_ROSTER_CHILD_DOLL_FIRST + int32_t(agent); }
bool IsDollCode(int32_t code) {
  return code >= GM_POSSE_ROSTER_CHILD_DOLL_FIRST && code < GM_POSSE_ROSTER_CHILD_DOLL_TERM;
}
// Agent ids the child codes can hold.
bool IsDollAgent(uint32_t agent) {
  // The codes leave room for 0x1000000 values, so the largest agent is 0xFFFFFF. Testing the
  // unsigned id before DollCode converts it keeps a large id from turning into a negative or
  // foreign code.
  return agent && agent < uint32_t(GM_POSSE_ROSTER_CHILD_DOLL_TERM - GM_POSSE_ROSTER_CHILD_DOLL_FIRST);
}
FrameId DollOf(const GmPosseRoster* s, uint32_t agent) {
  return IsDollAgent(agent) ? FrameGetChild(s->frameId, DollCode(agent)) : 0;
}

void SetBackground(FrameId doll, uint32_t color, uint32_t immediate) {
  const GmDollBackground background{color, immediate};
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SET_BACKGROUND, const_cast<GmDollBackground*>(&background),
                   nullptr);
}
void SetSelected(FrameId doll, bool selected) {
  SetBackground(doll, selected ? GM_POSSE_ROSTER_COLOR_SELECTED : GM_POSSE_ROSTER_COLOR_AGENT, 0);
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SELECT_HIGHLIGHT,
                   reinterpret_cast<void*>(uintptr_t{selected}), nullptr);
}
void SetStill(FrameId doll) {
  const GmDollInteraction interaction{0, 0, DOLL_VIEW_NONE};
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SET_INTERACTION,
                   const_cast<GmDollInteraction*>(&interaction), nullptr);
}

// The children in their row: the agents' dolls in the order made, then the
// empty places.
std::vector<FrameId> Row(const GmPosseRoster* s) {
  // Two lists are needed because sibling order can mix the kinds: a hero who joins late gets a
  // doll created after the places, yet it must stand before them.
  std::vector<FrameId> dolls, places;
  for (FrameId c = FrameGetRelative(s->frameId, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(s->frameId, FRAME_REL_NEXT_SIBLING, c)) {
    const int32_t code = FrameGetChildCode(c);
    if (IsDollCode(code)) dolls.push_back(c);
  }
  for (uint32_t place = 0; place < GM_POSSE_ROSTER_PLACES; ++place)
    if (const FrameId c = FrameGetChild(s->frameId, int32_t(place))) places.push_back(c);
  dolls.insert(dolls.end(), places.begin(), places.end());
  return dolls;
}

// Counts the dolls that exist and not the party's heroes, since AddDoll leaves out agents it
// cannot show and empty places must make up for those.
unsigned AgentDollCount(const GmPosseRoster* s) {
  unsigned n = 0;
  for (FrameId c = FrameGetRelative(s->frameId, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(s->frameId, FRAME_REL_NEXT_SIBLING, c))
    if (IsDollCode(FrameGetChildCode(c))) ++n;
  return n;
}

// The doll's size for a roster width and n places.
float DollSize(float width, unsigned n) {
  // n must not be 0; both callers check that first. With eight children a width of 200 gives 25
  // each, while 400 would give 50 and is held to 45.
  return std::min(GM_POSSE_ROSTER_DOLL_SIZE_MAX, width / float(n));
}

void AddDoll(GmPosseRoster* s, uint32_t agent) {
  // The agent ids come from the server: none (a hero whose agent the server
  // left 0), one the child codes cannot hold, or a second doll of one agent,
  // is logged and left out.
  if (!agent) {
    LOG_MSG_ONCE_A(2, "GmPosseRoster: a hero or player without an agent gets no doll");
    return;
  }
  if (!IsDollAgent(agent)) {
    LOG_MSG_ONCE_A(2, "GmPosseRoster: agent %u beyond the roster's child codes gets no doll", agent);
    return;
  }
  if (FrameGetChild(s->frameId, DollCode(agent))) {
    LOG_MSG_ONCE_A(2, "GmPosseRoster: agent %u has a doll already", agent);
    return;
  }
  const FrameId doll = FrameCreate(s->frameId, GM_POSSE_ROSTER_DOLL_STYLES, DollCode(agent),
                                   GmAgentDollProc, 0, nullptr);
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{agent}),
                   nullptr);
  SetStill(doll);
  const GmDollFrameView view{DOLL_VIEW_HEAD_COMPUTED, 1};
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_FRAME_VIEW, const_cast<GmDollFrameView*>(&view), nullptr);
  SetBackground(doll, GM_POSSE_ROSTER_COLOR_AGENT, 1);
  // A doll made for the agent already selected, as in a rebuild, has missed Select and must get
  // its highlight here.
  if (agent == s->selected) SetSelected(doll, true);
}

void Pad(GmPosseRoster* s) {
  const unsigned n = AgentDollCount(s);
  // The test keeps the unsigned subtraction from wrapping when there are more than eight dolls.
  // With 3 dolls empty is 5: places 0 to 4 are kept or made and 5 to 7 destroyed.
  const unsigned empty = n < GM_POSSE_ROSTER_PLACES ? GM_POSSE_ROSTER_PLACES - n : 0;
  for (uint32_t place = 0; place < GM_POSSE_ROSTER_PLACES; ++place) {
    FrameId doll = FrameGetChild(s->frameId, int32_t(place));
    if (place >= empty) {
      if (doll) FrameDestroy(doll);
      continue;
    }
    if (!doll) {
      doll = FrameCreate(s->frameId, GM_POSSE_ROSTER_EMPTY_STYLES, int32_t(place), GmAgentDollProc,
                         0, nullptr);
      SetStill(doll);
      SetBackground(doll, GM_POSSE_ROSTER_COLOR_EMPTY, 1);
    }
    FrameShow(doll, 1);
  }
  FrameUpdateLayout(s->frameId);
}

uint32_t PlayerAgent() { return CharCliPlayerGetAgent(MissionCliGetPlayerId()); }

void Select(GmPosseRoster* s, uint32_t agent) {
  if (agent == s->selected) return;
  const uint32_t old = s->selected;
  const FrameId frameId = s->frameId;
  // Stored before the calls below, so a handler that asks for the selection gets the new agent and
  // one that selects it again returns at once.
  s->selected = agent;
  if (old) {
    FrameNotifyParent(frameId, GM_POSSE_ROSTER_NOTIFY_SELECTED, agent, 0);
    // The parent's handler may have destroyed this roster and with it s, so the check uses the id
    // copied beforehand.
    if (!FrameIsValid(frameId)) return;
    if (const FrameId doll = DollOf(s, old)) SetSelected(doll, false);
  }
  if (agent)
    if (const FrameId doll = DollOf(s, agent)) SetSelected(doll, true);
  if (agent != sm_staticSelectedAgentId) {
    // Set before the broadcast: rosters that receive it call Select with this value, find the
    // shared selection already equal and send no second broadcast.
    sm_staticSelectedAgentId = agent;
    FrameBroadcast(GM_POSSE_ROSTER_NOTICE_SELECTION, reinterpret_cast<void*>(uintptr_t{agent}),
                   nullptr);
  }
}

void Rebuild(GmPosseRoster* s) {
  for (FrameId c = FrameGetRelative(s->frameId, FRAME_REL_FIRST_CHILD, 0); c;) {
    const FrameId next = FrameGetRelative(s->frameId, FRAME_REL_NEXT_SIBLING, c);
    if (IsDollCode(FrameGetChildCode(c))) FrameDestroy(c);
    c = next;
  }
  const uint32_t localPlayer = MissionCliGetPlayerId();
  const uint32_t player = PlayerAgent();
  AddDoll(s, player);
  const unsigned heroes = PartyCliGetHeroCount(kOwnParty);
  for (unsigned i = 0; i < heroes; ++i) {
    const PartyHeroEntry* hero = PartyCliGetHero(kOwnParty, i);
    ASSERTMSG(hero, "partyHero");
    if (hero->ownerPlayerId == localPlayer) AddDoll(s, hero->agentId);
  }
  // A selected hero who is no longer in the party has no doll after the rebuild, so the selection
  // falls back to the player's agent.
  if (!DollOf(s, s->selected)) Select(s, player);
  if (!FrameIsValid(s->frameId)) return;
  Pad(s);
}

void OnHeroLeft(GmPosseRoster* s, const PartyNoticeHeroRemoved& n) {
  if (n.party != kOwnParty || n.ownerPlayerId != MissionCliGetPlayerId()) return;
  // The server's word: a hero the roster has no doll of only pads the row.
  const FrameId doll = DollOf(s, n.heroAgentId);
  if (!doll) {
    LOG_MSG_ONCE_A(2, "GmPosseRoster: hero agent %u left without a doll", n.heroAgentId);
    Pad(s);
    return;
  }
  if (n.heroAgentId == s->selected) {
    // Select can end in this roster's destruction, which frees s; the copied id allows the check
    // without touching it.
    const FrameId frameId = s->frameId;
    Select(s, CharCliAgentGetControlled());
    if (!FrameIsValid(frameId)) return;
  }
  // Looked up again since the handlers run by Select may have rebuilt the row, which leaves the
  // earlier doll id stale.
  FrameDestroy(DollOf(s, n.heroAgentId));
  Pad(s);
}

void Layout(const GmPosseRoster* s, const FrameMsgRemeasured& m) {
  const std::vector<FrameId> row = Row(s);
  if (row.empty() || m.clientWidth <= 0) return;
  const float size = DollSize(m.clientWidth, unsigned(row.size()));
  const float height = GM_POSSE_ROSTER_DOLL_ASPECT * size;
  float x = 0;
  for (FrameId c : row) {
    FrameSetRect(c, {x, m.clientHeight - height}, {size, height});
    x += size;
  }
}

}  // namespace

uint32_t GmPosseRosterGetSharedSelection() { return sm_staticSelectedAgentId; }

uintptr_t GmPosseRosterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  GmPosseRoster* s = RosterOf(hdr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!obj");
      s = new GmPosseRoster;
      s->frameId = hdr->frameId;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // A later roster takes over the selection in force and does not reset it to the controlled
      // agent.
      if (sm_instanceCount++ == 0) sm_staticSelectedAgentId = CharCliAgentGetControlled();
      ASSERTMSG(sm_staticSelectedAgentId, "sm_staticSelectedAgentId");
      s->selected = sm_staticSelectedAgentId;
      Rebuild(s);
      // Registered after Rebuild, so a selection broadcast sent while the row is first built does
      // not come back to this roster.
      for (uint32_t id : kNotices) FrameRegisterMessage(hdr->frameId, id);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      if (s) {
        delete s;
        *hdr->param = 0;
        ASSERT(sm_instanceCount);
        if (--sm_instanceCount == 0) sm_staticSelectedAgentId = 0;
      }
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case GM_POSSE_ROSTER_MSG_GET_SELECTED:
      ASSERTMSG(s->selected, "selectedAgentId");
      if (reply) *static_cast<uint32_t*>(reply) = s->selected;
      return 0;
    case GM_POSSE_ROSTER_MSG_SELECT:
      Select(s, uint32_t(value));
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* note = static_cast<const FrameNotifyRecord*>(param);
      if (note->code == GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN && note->value1 == 0 &&
          IsDollCode(note->childCode)) {
        Select(s, uint32_t(note->childCode - GM_POSSE_ROSTER_CHILD_DOLL_FIRST));
        return 0;
      }
      if (note->code == GM_AGENT_DOLL_NOTIFY_MOUSE_OVER) {
        FrameSendMessage(note->childId, GM_AGENT_DOLL_MSG_DRAG_HIGHLIGHT,
                         reinterpret_cast<void*>(note->value1), nullptr);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED:
      Layout(s, *static_cast<const FrameMsgRemeasured*>(param));
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // The default runs first so that the row's own size, written below, is what stays in the
      // result. With eight children a width of 400 gives 360 by 67.5.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const unsigned n = unsigned(Row(s).size());
      if (n && m->width > 0 && m->result) {
        const float size = DollSize(m->width, n);
        *m->result = {float(n) * size, GM_POSSE_ROSTER_DOLL_ASPECT * size};
      }
      return result;
    }
    case PARTY_NOTICE_PARTY:
      Rebuild(s);
      return 0;
    case PARTY_NOTICE_HERO_ADDED: {
      const auto* n = static_cast<const PartyNoticeHero*>(param);
      if (n && n->hero && n->party == kOwnParty && n->hero->ownerPlayerId == MissionCliGetPlayerId()) {
        AddDoll(s, n->hero->agentId);
        Pad(s);
      }
      return 0;
    }
    case PARTY_NOTICE_HERO_REMOVED:
      if (param) OnHeroLeft(s, *static_cast<const PartyNoticeHeroRemoved*>(param));
      return 0;
    case GM_POSSE_ROSTER_NOTICE_SELECTION:
      // Takes the shared value and not the notice's parameter, so if a handler changed the
      // selection during the broadcast the latest agent is used.
      Select(s, sm_staticSelectedAgentId);
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
