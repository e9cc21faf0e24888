// The agent status control (see gmagentstatus.h).
#include "krz/ui/game/gmagentstatus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmagentstatusdot.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmcoreaction.h"
#include "krz/ui/game/gmview.h"

namespace {

// Shows one agent, or a player with its agent, as a row of bars, name, dot, core actions and ready
// mark; the creation styles decide which children exist. Messages and notices reach the frame's
// AgentStatus, which gathers dead, selected, hovered, gone and inactive in m_flags, and the
// Refresh methods turn those flags into colours, highlights and skins. Bar values are polled on
// the tick: the agent view's record goes through GmAgentStatusBarCompute, and SetBar sends the
// resulting integers to the bar. Children are looked up by code at each use, so a missing one is
// skipped.
constexpr uint32_t kMouseFlags = 17;
constexpr uint32_t kTextNumber = 4;
constexpr uint32_t kNameLayout = 0x10;
constexpr uint32_t kNoticeSelect = 0x100000B1, kNoticeSelectPlayer = 0x100000B2;
constexpr uint32_t kNotifySelected = 6;
constexpr uint32_t kOwnParty = 0;
// Skins and colour ids of the stat bar.
constexpr uint32_t kSkinInactive = 2, kSkinEnergy = 3, kSkinTeam = 5, kSkinNoData = 8,
                   kSkinReset = 9;
constexpr uint32_t kColorOwn = 8, kColorNoTeam = 7;
constexpr float kEnergyPipUnit = 0.33f, kHealthPipUnit = 2;
constexpr float kHealthScale = 0.8f;
// Bar record state flags.
constexpr uint32_t kRecordDead = 0x10, kRecordScaled = 0x20;

// The ready marks' shared image list.
HFrameImageList s_markList = nullptr;
// Number of living mark frames; s_markList exists for as long as this is above 0.
uint32_t s_markCount = 0;

// Turns NaN into 0 but lets infinities pass; the clamps and the saturating conversions below deal
// with those.
double Finite(float v) { return std::isnan(v) ? 0.0 : double(v); }
// NaN has to be replaced first, because std::clamp would hand it back unchanged.
double Clamp01(float v) { return std::clamp(Finite(v), 0.0, 1.0); }
// Cuts off the fraction and saturates at both ends, since casting a double outside the range of
// uint32_t is undefined. NaN gives 0.
uint32_t ToU32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}
uint32_t RoundU32(double v) { return ToU32(std::floor(v + 0.5)); }
// Rounds halves upwards, so 2.5 gives 3 and -2.5 gives -2. The limits are tested before the cast,
// which would be undefined outside the range of int32_t.
int32_t RoundI32(double v) {
  if (std::isnan(v)) return 0;
  v = std::floor(v + 0.5);
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

// For messages whose parameter is a plain number carried in the pointer; messages that take a
// record go through FrameSendMessage directly.
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// A bar's coded number as last encoded: the tick sends it again without a
// new encoding (and a scratch buffer of the encoder) while the number holds.
struct BarText {
  // A flag of its own is needed because 0 is a number that a bar can show.
  bool valid = false;
  uint32_t number = 0;
  wchar coded[24] = {};
};

// Gives the coded text of number, from the cache if it holds that number. Otherwise the result is
// the encoder's own scratch text, even when a copy has just been cached, so the caller must use it
// before anything else is encoded. A null cache means encoding on each call.
const wchar* NumberText(uint32_t number, BarText* cache) {
  if (cache && cache->valid && cache->number == number) return cache->coded;
  const wchar* text = TextEncodeParams(kTextNumber, 1, number, 0);
  if (cache) {
    const size_t length = text ? std::char_traits<wchar>::length(text) : 0;
    // The length must stay below 24 to leave room for the terminator. A longer or null text marks
    // the cache invalid, so the stale copy is not served and the next call encodes again.
    cache->valid = text && length < std::size(cache->coded);
    if (cache->valid) {
      cache->number = number;
      std::char_traits<wchar>::copy(cache->coded, text, length + 1);
    }
  }
  return text;
}

// GmAgentStatusSetBar with the bar's coded number kept in cache (optional).
void SetBar(FrameId bar, uint32_t skin, uint32_t colorId, const AvCharBarRecord* record,
            float pipUnit, uint32_t minimum, float scale, bool barMode, BarText* cache);

// The state of one status frame. It keeps just who is shown, the flags and the last coded numbers;
// bar values are read from the agent view at each refresh and not stored.
class AgentStatus : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnEnable(uintptr_t enabled) override;
  // OnCreate registers the tick only for frames with a bar style, so rows without bars are not
  // polled.
  void OnTick(const FrameMsgTick*) override { RefreshBars(); }
  void OnMouseDown(const FrameMsgMouse* msg) override;
  void OnMouseHover(uintptr_t over) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnMeasure(const FrameMsgMeasure* msg) override;

 private:
  uint32_t Styles() const;
  bool Has(uint32_t style) const { return (Styles() & style) != 0; }
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  bool BarMode() const { return Has(AGENT_STATUS_STYLE_BAR_MODE); }
  void ShowAgent(uint32_t agent, uint32_t player);
  void SetActive(bool active);
  void SetSelected(bool selected);
  void OnSelection(uint32_t manual);
  void DecideReadyMark();
  void RefreshReadyMark();
  void RefreshHighlights();
  void RefreshNameColor();
  void RefreshBars();
  void RefreshEnergy(FrameId bar);
  void RefreshHealth(FrameId bar);
  void Relayout();

  // 0 means that no agent is shown.
  uint32_t m_agent = 0;
  // Nonzero just when the row was set by player number. It then decides what the name child is
  // told, whether a ready mark is considered and which notice a click broadcasts.
  uint32_t m_player = 0;
  // AGENT_STATUS_FLAG bits. ShowAgent works them out again for each agent, except for INACTIVE,
  // which belongs to the row and stays.
  uint32_t m_flags = 0;
  // Keyed by the number and not by the agent, so they need no reset when the agent changes.
  BarText m_energyText, m_healthText;
};

// Testing against all bits gives back the whole style word.
uint32_t AgentStatus::Styles() const { return FrameTestStyles(m_frameId, ~0u); }

// Builds the children the styles ask for, then calls ShowAgent to fill them; that order is needed
// because ShowAgent skips children it cannot find. Notices are registered last, as ShowAgent has
// by then read the current state itself.
void AgentStatus::OnCreate(const uintptr_t* createParam) {
  const uint32_t styles = Styles();
  const FrameId self = m_frameId;
  if (styles & AGENT_STATUS_STYLE_CORE_ACTIONS)
    FrameCreate(self, 0x100, AGENT_STATUS_CHILD_CORE_ACTIONS, GmCoreActionProc, 0, nullptr);
  if (!(styles & AGENT_STATUS_STYLE_BAR_MODE)) {
    uint32_t nameStyles = (styles & AGENT_STATUS_STYLE_NO_DOT) ? 0x1100u : 0x100u;
    if (styles & AGENT_STATUS_STYLE_FAINT) nameStyles |= 0x4000;
    if (styles & AGENT_STATUS_STYLE_FULL_RECORD) nameStyles |= 0x8000;
    const FrameId name =
        FrameCreate(self, nameStyles, AGENT_STATUS_CHILD_NAME, GmAgentNameProfProc, 0, nullptr);
    Send(name, GM_AGENT_LABEL_MSG_SET_LAYOUT, kNameLayout);
  }
  uint32_t barStyles = (styles & AGENT_STATUS_STYLE_THIN) ? 0x18100u : 0x8100u;
  if (styles & AGENT_STATUS_STYLE_FAINT) barStyles |= 0x20000;
  for (int32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
    const uint32_t wanted = code == AGENT_STATUS_CHILD_HEALTH ? AGENT_STATUS_STYLE_SHOW_HEALTH
                                                              : AGENT_STATUS_STYLE_SHOW_ENERGY;
    if (!(styles & wanted)) continue;
    const FrameId bar = FrameCreate(self, barStyles, code, UiCtlProgressStatProc, 0, nullptr);
    // The bar's full length must equal the range that GmAgentStatusBarCompute scales its values
    // to.
    Send(bar, CTL_PROGRESS_MSG_SET_MAX, AGENT_STATUS_BAR_RANGE);
    // Keeps the bars behind the name, the dot and the mark, which are laid over them.
    FrameSetLayer(bar, -1);
  }
  if (!(styles & (AGENT_STATUS_STYLE_BAR_MODE | AGENT_STATUS_STYLE_NO_DOT)))
    FrameCreate(self, 0x100, AGENT_STATUS_CHILD_DOT, GmAgentStatusDotProc, 0, nullptr);
  // The creation parameter, if present, points to the agent's number; without it the row starts
  // empty.
  ShowAgent(createParam ? uint32_t(*createParam) : 0, 0);
  if (styles & (AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY))
    FrameRegisterMessage(self, FRAME_MSG_TICK);
  for (uint32_t notice : {uint32_t(AV_NOTICE_VIEW_CREATED), uint32_t(AV_NOTICE_VIEW_DESTROYED),
                          uint32_t(AV_NOTICE_STATUS), uint32_t(AV_NOTICE_TARGETS)})
    FrameRegisterMessage(self, notice);
}

void AgentStatus::OnDestroy() {}

// A disabled row gives up all its mouse flags, so it takes neither clicks nor hover.
void AgentStatus::OnEnable(uintptr_t enabled) {
  if (enabled)
    FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
  else
    FrameSetMouseFlags(m_frameId, 0, ~0u);
}

// The one way to change who is shown, used by creation and by both set messages. It may be called
// again with the same agent: the flags and children are then brought up to date without resetting
// the bars to the neutral look.
void AgentStatus::ShowAgent(uint32_t agent, uint32_t player) {
  // 1. A new agent starts from the neutral look on every shown bar.
  if (agent != m_agent) {
    for (int32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
      if (const FrameId bar = Child(code)) {
        Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, kColorOwn);
        Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, kSkinReset);
      }
  }
  // 2. The flags of the new agent; inactivity stays.
  m_agent = agent;
  m_player = player;
  // Everything but INACTIVE is dropped here and derived again below, so no dead or selected state
  // carries over from the previous agent.
  uint32_t flags = m_flags & AGENT_STATUS_FLAG_INACTIVE;
  // 0x10 is the same dead bit that kRecordDead and AV_NOTICE_STATUS use.
  if (agent && AvHasCharData(agent) && (AvGetCharFlags(agent) & 0x10))
    flags |= AGENT_STATUS_FLAG_DEAD;
  if (agent && AvSelectGetManualTarget() == agent) flags |= AGENT_STATUS_FLAG_SELECTED;
  if (FrameIsMouseOver(m_frameId)) flags |= AGENT_STATUS_FLAG_MOUSE_OVER;
  if (Has(AGENT_STATUS_STYLE_TRACK_PRESENCE) && !AvValidate(agent)) flags |= AGENT_STATUS_FLAG_GONE;
  m_flags = flags;
  // 3. The children.
  RefreshHighlights();
  RefreshNameColor();
  if (const FrameId actions = Child(AGENT_STATUS_CHILD_CORE_ACTIONS))
    Send(actions, GM_CORE_ACTION_MSG_SET_AGENT, agent);
  if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME)) {
    // A player is named by its number and not by its agent, so the name child looks it up as a
    // player.
    if (player)
      Send(name, GM_AGENT_LABEL_MSG_SET_PLAYER, player);
    else
      Send(name, GM_AGENT_LABEL_MSG_SET_AGENT, agent);
  }
  if (const FrameId dot = Child(AGENT_STATUS_CHILD_DOT)) {
    Send(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, agent);
    FrameShow(dot, (m_flags & AGENT_STATUS_FLAG_INACTIVE) ? 0 : 1);
  }
  if (player) DecideReadyMark();
  // 4.
  FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
  // SELECTED was already set above from the same manual target, so this call mostly matters for
  // the note that OnSelection sends to the parent on an outpost.
  OnSelection(AvSelectGetManualTarget());
  RefreshBars();
  // Comes last because the layout depends on the agent's type and on whether the dot is shown,
  // both settled above.
  Relayout();
}

// Gives the row a ready mark if its player is in the own party, is not the local player, and the
// client is on an outpost and not observing. The mark is rebuilt on each call, and the toggle
// notice is registered just while there is one.
void AgentStatus::DecideReadyMark() {
  // The old mark goes first, so that a new one never meets a sibling with the same child code.
  if (const FrameId old = Child(AGENT_STATUS_CHILD_READY_MARK)) FrameDestroy(old);
  // The party client addresses the own party as index 0.
  unsigned position = 0;
  const bool wanted = PartyCliFindPlayer(kOwnParty, m_player, &position) &&
                      m_player != MissionCliGetPlayerId() && MissionCliGetMap() == 0 &&
                      !MissionCliIsObserver();
  if (!wanted) {
    FrameUnregisterMessage(m_frameId, PARTY_NOTICE_PLAYER_TOGGLE);
    return;
  }
  const FrameId mark = FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_READY_MARK,
                                   GmAgentStatusMarkProc, 0, nullptr);
  FrameSetLayer(mark, 1);
  FrameRegisterMessage(m_frameId, PARTY_NOTICE_PLAYER_TOGGLE);
  // The notice reports later toggles only, so the present state has to be read once here.
  RefreshReadyMark();
}

// An unset toggle hides the mark but keeps the frame, ready for the next notice.
void AgentStatus::RefreshReadyMark() {
  if (const FrameId mark = Child(AGENT_STATUS_CHILD_READY_MARK))
    FrameShow(mark, PartyCliIsPlayerToggled(kOwnParty, m_player) ? 1 : 0);
}

void AgentStatus::SetActive(bool active) {
  const bool wasActive = !(m_flags & AGENT_STATUS_FLAG_INACTIVE);
  if (active == wasActive) return;
  // Flipping the bit is right only because of the early return above: here the wanted state is
  // known to differ from the current one.
  m_flags ^= AGENT_STATUS_FLAG_INACTIVE;
  if (const FrameId dot = Child(AGENT_STATUS_CHILD_DOT)) FrameShow(dot, active ? 1 : 0);
  if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
    Send(name, GM_AGENT_LABEL_MSG_SET_SHOWN, active ? 1 : 0);
  // An inactive row still takes the mouse on an outpost; elsewhere it loses its mouse flags.
  if (active || MissionCliGetMap() == 0)
    FrameSetMouseFlags(m_frameId, kMouseFlags, 0);
  else
    FrameSetMouseFlags(m_frameId, 0, ~0u);
  RefreshBars();
  RefreshHighlights();
  RefreshNameColor();
}

// Changes the look of this row alone; neither the selection nor the parent is told. The
// set-selected message can therefore mark a row whose agent is not the manual target.
void AgentStatus::SetSelected(bool selected) {
  m_flags = selected ? (m_flags | AGENT_STATUS_FLAG_SELECTED) : (m_flags & ~AGENT_STATUS_FLAG_SELECTED);
  RefreshHighlights();
  RefreshNameColor();
}

// On an outpost a selection elsewhere keeps the row selected.
void AgentStatus::OnSelection(uint32_t manual) {
  // The test of m_agent keeps an empty row from matching when nothing is selected and both numbers
  // are 0.
  const bool selected = m_agent && manual == m_agent;
  const bool outpost = MissionCliGetMap() == 0;
  // For a selected row of agent 7, a manual target of 9 ends here on an outpost and leaves the row
  // marked; on other maps it goes on and unmarks it.
  if (!selected && outpost) return;
  const bool was = (m_flags & AGENT_STATUS_FLAG_SELECTED) != 0;
  if (selected != was) SetSelected(selected);
  // Sent even if the row was already selected, so the parent hears of each matching selection.
  if (selected && outpost) FrameNotifyParent(m_frameId, kNotifySelected, 1, 0);
}

// Passes hover as state A and selection as state B to the bars that exist, and does nothing
// without the highlight style.
void AgentStatus::RefreshHighlights() {
  if (!Has(AGENT_STATUS_STYLE_HIGHLIGHT)) return;
  for (int32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
    if (const FrameId bar = Child(code)) {
      Send(bar, UI_CTL_PROGRESS_STAT_MSG_STATE_A, (m_flags & AGENT_STATUS_FLAG_MOUSE_OVER) ? 1 : 0);
      Send(bar, UI_CTL_PROGRESS_STAT_MSG_STATE_B, (m_flags & AGENT_STATUS_FLAG_SELECTED) ? 1 : 0);
    }
}

// The first matching state wins, in the order inactive, dead, gone, selected: a dead agent that is
// also selected keeps the dead colour. Selection colours the name only with the highlight style.
void AgentStatus::RefreshNameColor() {
  const FrameId name = Child(AGENT_STATUS_CHILD_NAME);
  if (!name) return;
  uint32_t color = AGENT_STATUS_COLOR_NORMAL;
  if (m_flags & AGENT_STATUS_FLAG_INACTIVE)
    color = AGENT_STATUS_COLOR_INACTIVE;
  else if (m_flags & AGENT_STATUS_FLAG_DEAD)
    color = AGENT_STATUS_COLOR_DEAD;
  else if (m_flags & AGENT_STATUS_FLAG_GONE)
    color = AGENT_STATUS_COLOR_GONE;
  else if ((m_flags & AGENT_STATUS_FLAG_SELECTED) && Has(AGENT_STATUS_STYLE_HIGHLIGHT))
    color = AGENT_STATUS_COLOR_SELECTED;
  FrameSendMessage(name, GM_AGENT_LABEL_MSG_SET_HOVER_COLOR, &color, nullptr);
}

void AgentStatus::RefreshBars() {
  if (const FrameId bar = Child(AGENT_STATUS_CHILD_ENERGY)) RefreshEnergy(bar);
  if (const FrameId bar = Child(AGENT_STATUS_CHILD_HEALTH)) RefreshHealth(bar);
}

// An inactive row or an agent without character data gets an emptied bar, with a different skin
// for each. The minimum is 0, so a living agent's energy can read 0, unlike health.
void AgentStatus::RefreshEnergy(FrameId bar) {
  const bool barMode = BarMode();
  if (m_flags & AGENT_STATUS_FLAG_INACTIVE) {
    GmAgentStatusSetBar(bar, kSkinInactive, kColorOwn, nullptr, 0, 0, 0, barMode);
  } else if (m_agent && AvHasCharData(m_agent)) {
    AvCharBarRecord record;
    AvGetCharEnergyStats(m_agent, &record);
    SetBar(bar, kSkinEnergy, kColorOwn, &record, kEnergyPipUnit, 0, 0, barMode, &m_energyText);
  } else {
    GmAgentStatusSetBar(bar, kSkinNoData, kColorOwn, nullptr, 0, 0, 0, barMode);
  }
}

// Tries the cases in order: inactive, character data, the fixed full record, no data. The minimum
// of 1 keeps a living agent from reading 0: a fraction of 0.001 of 100 points is 0.1 and shows as
// 1, while a dead one shows 0 through its status bit.
void AgentStatus::RefreshHealth(FrameId bar) {
  const bool barMode = BarMode();
  if (m_flags & AGENT_STATUS_FLAG_INACTIVE) {
    GmAgentStatusSetBar(bar, kSkinInactive, kColorOwn, nullptr, 0, 0, 0, barMode);
    return;
  }
  if (m_agent && AvHasCharData(m_agent)) {
    AvCharBarRecord record;
    AvGetCharStats(m_agent, &record);
    if (Has(AGENT_STATUS_STYLE_TEAM_HEALTH)) {
      // The team colour is read from the view; an agent without one has none.
      const uint32_t color = AvValidate(m_agent) ? AvGetCharTeamColor(m_agent) : kColorNoTeam;
      SetBar(bar, kSkinTeam, color, &record, kHealthPipUnit, 1, 0, barMode, &m_healthText);
      return;
    }
    uint32_t skin = 5;
    // The first bit found decides: a status of 0x41 gives skin 7, although 0x1 is set too.
    if (record.status & 0x40)
      skin = 7;
    else if (record.status & 0x1)
      skin = 0;
    else if (record.status & 0x400)
      skin = 1;
    // A scale of 0 means unscaled; with the status bit the bar is shortened to 0.8 of its length.
    const float scale = (record.status & kRecordScaled) ? kHealthScale : 0;
    SetBar(bar, skin, kColorOwn, &record, kHealthPipUnit, 1, scale, barMode, &m_healthText);
    return;
  }
  // Without character data such a row draws from a fixed record instead of falling back to the
  // emptied bar.
  if (Has(AGENT_STATUS_STYLE_FULL_RECORD)) {
    const AvCharBarRecord full{1, 1, 0, 1, 0};
    SetBar(bar, kSkinTeam, kColorOwn, &full, kHealthPipUnit, 1, 0, barMode, &m_healthText);
    return;
  }
  GmAgentStatusSetBar(bar, kSkinNoData, kColorOwn, nullptr, 0, 0, 0, barMode);
}

// Turns a left press over the row into a select broadcast. The row does not mark itself here; that
// happens when the selection comes back as AV_NOTICE_TARGETS and reaches OnSelection.
void AgentStatus::OnMouseDown(const FrameMsgMouse* msg) {
  if (msg->button != FRAME_MOUSE_BUTTON_LEFT || !msg->over) return;
  const uint32_t dbl = msg->doubleClick & 1;
  uint32_t flags;
  if (BarMode()) {
    // In bar mode a double click adds its bit and FLAG_NO_INTERACT stays; in the other mode below,
    // a double click replaces FLAG_NO_INTERACT with FLAG_DBL_CLICK.
    flags = dbl | FLAG_DUE_TO_CLICK | FLAG_NO_INTERACT;
    const FrameId health = Child(AGENT_STATUS_CHILD_HEALTH);
    const FrameId energy = Child(AGENT_STATUS_CHILD_ENERGY);
    // With the action key held, a press on a bar row also sends call requests: one with code 0 for
    // a dead agent, otherwise one for each bar present, so a row with both bars sends two. The
    // select broadcast below follows in either case.
    if ((health || energy) && GmChatIsActionKeyHeld() && m_agent && AvHasCharData(m_agent)) {
      if (m_flags & AGENT_STATUS_FLAG_DEAD) {
        CharCliSendCallTarget(0, m_agent);
      } else {
        if (health) CharCliSendCallTarget(5, m_agent);
        if (energy) CharCliSendCallTarget(1, m_agent);
      }
    }
  } else {
    flags = dbl ? (FLAG_DBL_CLICK | FLAG_DUE_TO_CLICK) : (FLAG_DUE_TO_CLICK | FLAG_NO_INTERACT);
  }
  // The number and the notice must be chosen by the same test: a player number goes with
  // kNoticeSelectPlayer, an agent number with kNoticeSelect.
  UiMsgGameSelect select{flags, m_player ? m_player : m_agent};
  FrameBroadcast(m_player ? kNoticeSelectPlayer : kNoticeSelect, &select, nullptr);
  if (MissionCliGetMap() == 0) FrameNotifyParent(m_frameId, kNotifySelected, 1, 0);
}

void AgentStatus::OnMouseHover(uintptr_t over) {
  m_flags = over ? (m_flags | AGENT_STATUS_FLAG_MOUSE_OVER) : (m_flags & ~AGENT_STATUS_FLAG_MOUSE_OVER);
  // The name's colour does not depend on hover, so the bars alone are refreshed.
  RefreshHighlights();
}

// The normal row keeps the offered width and has a fixed height. The thin style takes 8 percent of
// the longer side as thickness: 200 x 30 gives 200 x 16, and 20 x 200 gives 16 x 200.
void AgentStatus::OnMeasure(const FrameMsgMeasure* msg) {
  float w = msg->width, h = msg->height;
  Vec2 size{w, AGENT_STATUS_HEIGHT};
  if (Has(AGENT_STATUS_STYLE_THIN)) {
    if (w >= h)
      size = {w, std::max(4.0f, std::min(h, w * 0.08f))};
    else
      size = {std::max(4.0f, std::min(w, h * 0.08f)), h};
  }
  // Looks at the children and not at the styles; this is the same condition under which OnResized
  // sets the strip apart.
  if (Child(AGENT_STATUS_CHILD_HEALTH) && Child(AGENT_STATUS_CHILD_ENERGY))
    size.y += AGENT_STATUS_ENERGY_STRIP;
  if (msg->result) *msg->result = size;
}

// Places the children in one rectangle that shrinks as it goes, so the order of the steps sets the
// layout. The bars come before the mark, dot and name, which share what is left and so lie over
// the bars.
void AgentStatus::OnResized(const FrameMsgRemeasured* msg) {
  FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
  const FrameId health = Child(AGENT_STATUS_CHILD_HEALTH);
  const FrameId energy = Child(AGENT_STATUS_CHILD_ENERGY);
  // 1. The core actions at the left, vertically centred.
  if (const FrameId actions = Child(AGENT_STATUS_CHILD_CORE_ACTIONS)) {
    FrameSetMargins(actions, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X, &r,
                    nullptr);
    FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &r);
  }
  // 2. The bars.
  if (health && energy) {
    FrameMarginsParams strip{FrameMarginsParams::INPUT_HEIGHT, 0, AGENT_STATUS_ENERGY_STRIP, 0, 0, 0, 0};
    // The energy strip takes its fixed height from the bottom of r first; health then fills the
    // rest. Placed first, health would cover the strip.
    FrameSetMargins(energy, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y,
                    &r, &strip);
    FrameSetMargins(health, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &r, nullptr);
  } else if (health || energy) {
    FrameSetMargins(health ? health : energy, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT,
                    &r, nullptr);
  }
  // 3. The mark at the left, the dot at the right.
  FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &r);
  FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &r);
  if (const FrameId mark = Child(AGENT_STATUS_CHILD_READY_MARK)) {
    FrameMarginsParams side{FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                            AGENT_STATUS_MARK_SIDE, AGENT_STATUS_MARK_SIDE, 0, 0, 0, 0};
    FrameSetMargins(mark, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X, &r,
                    &side);
  }
  const FrameId dot = Child(AGENT_STATUS_CHILD_DOT);
  // A hidden dot takes no room, which leaves its width to the name.
  if (dot && FrameIsShown(dot)) {
    FrameSetMargins(dot, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X, &r,
                    nullptr);
    FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &r);
  }
  // 4. The name row.
  if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME)) {
    // The view is validated before its type is read. Characters and full-record rows get the name
    // at the left, others in the centre.
    const bool character = m_agent && AvValidate(m_agent) &&
                           AvGetAgentType(m_agent) == IAgentView::VIEW_TYPE_CHAR;
    if (Has(AGENT_STATUS_STYLE_FULL_RECORD) || character) {
      FrameMarginsShrink(2, FRAME_MARGINS_LEFT, &r);
      FrameSetMargins(name, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &r, nullptr);
    } else {
      FrameSetMargins(name, FRAME_MARGINS_CENTER, &r, nullptr);
    }
  }
}

void AgentStatus::Relayout() {
  FrameUpdateSize(m_frameId);
  FrameUpdateLayout(m_frameId);
}

// Handles the control's own messages and the notices. False leaves the lower, general frame
// messages to the virtual handlers; true means done, with a result of 0, also for unknown numbers.
bool AgentStatus::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
                             uintptr_t* result) {
  (void)reply;
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  // A frame can get messages while it has no instance, before creation or after destruction; these
  // are swallowed.
  AgentStatus* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<AgentStatus>(hdr) : nullptr;
  if (!s) return true;
  // Has a meaning only for messages that carry a plain number; the others read param as a pointer.
  const auto value = uint32_t(reinterpret_cast<uintptr_t>(param));
  switch (hdr->msgId) {
    case AGENT_STATUS_MSG_SET_AGENT:
      s->ShowAgent(value, 0);
      break;
    case AGENT_STATUS_MSG_SET_PLAYER:
      s->ShowAgent(CharCliPlayerGetAgent(value), value);
      break;
    case AGENT_STATUS_MSG_SET_ACTIVE:
      s->SetActive(value != 0);
      break;
    case AGENT_STATUS_MSG_SET_SELECTED:
      s->SetSelected(value != 0);
      break;
    case AGENT_STATUS_MSG_SET_NAME:
      if (const FrameId name = s->Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMessage(name, GM_AGENT_LABEL_MSG_SET_NAME, param, nullptr);
      break;
    case AGENT_STATUS_MSG_SET_PROFESSIONS:
      if (const FrameId name = s->Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMessage(name, GM_AGENT_LABEL_MSG_SET_PROFESSIONS, param, nullptr);
      break;
    case AV_NOTICE_VIEW_CREATED:
    case AV_NOTICE_VIEW_DESTROYED:
      if (s->Has(AGENT_STATUS_STYLE_TRACK_PRESENCE) && s->m_agent && value == s->m_agent) {
        if (hdr->msgId == AV_NOTICE_VIEW_CREATED)
          s->m_flags &= ~AGENT_STATUS_FLAG_GONE;
        else
          s->m_flags |= AGENT_STATUS_FLAG_GONE;
      }
      s->RefreshNameColor();
      break;
    case AV_NOTICE_STATUS: {
      const auto* n = static_cast<const AvNoticeStatus*>(param);
      // The changed mask must hold the dead bit, so notices about other status bits cost no
      // refresh.
      if (n && s->m_agent && n->agent == s->m_agent && (n->changed & 0x10)) {
        s->m_flags = (n->status & 0x10) ? (s->m_flags | AGENT_STATUS_FLAG_DEAD)
                                        : (s->m_flags & ~AGENT_STATUS_FLAG_DEAD);
        s->RefreshNameColor();
      }
      break;
    }
    case AV_NOTICE_TARGETS:
      if (const auto* n = static_cast<const AvNoticeTargets*>(param)) s->OnSelection(n->manualTarget);
      break;
    case PARTY_NOTICE_PLAYER_TOGGLE: {
      const auto* n = static_cast<const PartyNoticePlayer*>(param);
      // Party 0 is the own party, as in kOwnParty; toggles of other players leave this row's mark
      // alone.
      if (n && n->party == 0 && n->player && n->player->playerId == s->m_player)
        s->RefreshReadyMark();
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

// Turns a bar record into integers for the bar control. With value 0.8, fraction 0.5, maximum 100
// and no scale, the bar stands at 0.5 and its marker at 0.8 of the range, and bar mode gives the
// number 50. A scale of 0.8 moves the bar to 0.4 and the marker to 0.8.
GmAgentStatusBarValues GmAgentStatusBarCompute(const AvCharBarRecord& record, float pipUnit,
                                               uint32_t minimum, float scale, bool barMode) {
  GmAgentStatusBarValues out{};
  const double cap = Clamp01(record.value);
  // The current part never passes the cap, so the bar cannot run beyond its marker.
  const double cur = std::min(Clamp01(record.fraction), cap);
  const double maximum = double(record.maximum);
  if (barMode) {
    out.hasNumber = true;
    // The added 0.001 makes up for float error before the floor: 0.29 of 100 comes out just under
    // 29 and would otherwise show as 28. The dead bit gives 0 and overrides the minimum.
    out.number = (record.status & kRecordDead)
                     ? 0
                     : ToU32(std::floor(std::max(double(minimum), cur * maximum) + 0.001));
    const double unit = Finite(pipUnit);
    // Arrows are the rate in points divided by the unit: a rate of 0.02 with maximum 300 and unit
    // 2 gives 3, and -0.02 gives -3. A unit of 0 gives none and avoids the division.
    out.pips = unit != 0 ? RoundI32(Finite(record.pendingRate) * maximum / unit) : 0;
  }
  const double k = Finite(scale);
  // NaN has become 0 by now, so it counts as unscaled too.
  if (k <= 0) {
    out.value = RoundU32(cur * AGENT_STATUS_BAR_RANGE);
    out.cap = RoundU32(cap * AGENT_STATUS_BAR_RANGE);
  } else {
    out.value = RoundU32(cur * k * AGENT_STATUS_BAR_RANGE);
    // When scaled, the marker stands at the end of the shortened bar and the record's own cap no
    // longer sets it; that cap still limits cur.
    out.cap = RoundU32(k * AGENT_STATUS_BAR_RANGE);
  }
  return out;
}

// The entry for callers without a cache: in bar mode the number is encoded on each call.
void GmAgentStatusSetBar(FrameId bar, uint32_t skin, uint32_t colorId,
                         const AvCharBarRecord* record, float pipUnit, uint32_t minimum,
                         float scale, bool barMode) {
  SetBar(bar, skin, colorId, record, pipUnit, minimum, scale, barMode, nullptr);
}

namespace {

void SetBar(FrameId bar, uint32_t skin, uint32_t colorId, const AvCharBarRecord* record,
            float pipUnit, uint32_t minimum, float scale, bool barMode, BarText* cache) {
  // Without a record the bar is emptied, with the marker at the far end and no arrows. The colour
  // id passed in is not used; kColorOwn is sent instead.
  if (!record) {
    Send(bar, CTL_PROGRESS_MSG_SET_POS, 0);
    Send(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, 0);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, AGENT_STATUS_BAR_RANGE);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, 0);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, skin);
    Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, kColorOwn);
    return;
  }
  const GmAgentStatusBarValues v = GmAgentStatusBarCompute(*record, pipUnit, minimum, scale, barMode);
  // The coded number lives in the encoder's scratch or the cache; the bar
  // copies it.
  const wchar* text = v.hasNumber ? NumberText(v.number, cache) : nullptr;
  Send(bar, CTL_PROGRESS_MSG_SET_POS, v.value);
  // Outside bar mode the text is null, the same value that the emptied bar sends.
  FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT, const_cast<wchar*>(text), nullptr);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_MARKER, v.cap);
  // Widened as a signed value first, so that a negative arrow count keeps its sign inside the
  // pointer-sized parameter.
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_ARROWS, uintptr_t(intptr_t(v.pips)));
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, colorId);
  Send(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN, skin);
}

}  // namespace

uintptr_t GmAgentStatusProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<AgentStatus>(hdr, param, reply);
}

// An image control that shows one image of the shared mark list. The list has to exist before
// CtlImageListProc handles creation and must outlive its handling of destruction.
uintptr_t GmAgentStatusMarkProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      if (s_markCount++ == 0) {
        wchar path[FILE_ID_MAX_PATH];
        FileIdToPath(AGENT_STATUS_MARK_ART, path);
        s_markList = FrameImageListCreateFromArt(2, 7, 18, {32, 32}, {128, 32}, path, 3);
      }
      // Stands in for the frame's own creation parameter; the record and its address are valid
      // only during the call below.
      const CtlImageListImage image{s_markList, AGENT_STATUS_MARK_IMAGE};
      uintptr_t create = reinterpret_cast<uintptr_t>(&image);
      // Without mouse flags the mark does not take presses meant for the row beneath it.
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      return CtlImageListProc(hdr, &create, reply);
    }
    case FRAME_MSG_DESTROY: {
      // The image control lets go first, because its image refers to the list that may be closed
      // next.
      const uintptr_t result = CtlImageListProc(hdr, param, reply);
      // The test for a nonzero count keeps the unsigned counter from wrapping below 0.
      if (s_markCount && --s_markCount == 0) {
        HandleCloseSafe(s_markList);
        s_markList = nullptr;
      }
      return result;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = Vec2{AGENT_STATUS_MARK_SIDE, AGENT_STATUS_MARK_SIDE};
      return 0;
    }
    default:
      return CtlImageListProc(hdr, param, reply);
  }
}

// Lets a test see that the list is closed together with the last mark.
bool GmAgentStatusMarkListExistsForTest() { return s_markList != nullptr; }
