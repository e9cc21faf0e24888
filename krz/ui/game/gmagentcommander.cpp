// The hero commander window and its buttons (see gmagentcommander.h).
#include "krz/ui/game/gmagentcommander.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmagentstatus.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmeffect.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmskbar.h"
#include "krz/ui/uitip.h"

namespace {

// Runs a window that shows one agent: portrait, skill bar, health, energy, effects and upkeeps,
// with three AI-mode buttons and a target button. The agent id enters by message at the window,
// which passes it on to its children. The buttons keep that id and look up the hero record afresh
// whenever they paint or refresh, so no copy of the record can go stale. A press sends a request
// to the character client, and notices about the hero make the buttons redraw. Buttons of one
// class share image lists that are counted by user.
constexpr uint32_t kMapOutpost = 0, kMapGame = 1;
constexpr uint32_t kHostileA = 2, kHostileB = 3;
// Children's styles.
constexpr uint32_t kButtonStyles = 0x100, kDollStyles = 0x2000, kEffectStyles = 0x4100,
                   kUpkeepStyles = 0x6100, kEnergyStyles = 0x90100, kHealthStyles = 0xa0100;
constexpr uint32_t kSkillBarStyles = SKILL_BAR_STYLE_SINGLE_ROW | SKILL_BAR_STYLE_USABLE | 0x100;
// The effect windows' messages: the agent and the icon size.
constexpr uint32_t kEffectMsgAgent = 70;
constexpr uint32_t kStatusMsgAgent = 70;
// The doll's view record {0, 0, 14} and its framing {3, immediately}.
constexpr GmDollInteraction kDollInteraction{0, 0, 14};
constexpr GmDollFrameView kDollView{3, 1};
// The notices the window follows.
constexpr uint32_t kWindowNotices[] = {AV_NOTICE_LEVEL, AV_NOTICE_PROFESSIONS, CHAR_NOTICE_AGENT_NAME,
                                       AGENT_COMMANDER_NOTICE_QUERY_OPEN,
                                       AGENT_COMMANDER_NOTICE_RENUMBERED};
// The buttons' art and layers.
constexpr ImgDims kImage{32, 32};
constexpr ImgDims kAiArt{128, 64}, kTargetArt{128, 32}, kHighlightArt{32, 32};
constexpr uint32_t kAiImages = 6, kTargetImages = 4;
constexpr uint32_t kImageLayer = 0, kHighlightLayer = 5;
constexpr float kSide = 32;
// The target button's images.
constexpr uint32_t kTargetImageHostile = 0, kTargetImageLocked = 1, kTargetImageDisabled = 2,
                   kTargetImageBundle = 3;
constexpr uint32_t kItemNameFlags = 0;

// A zero frame is skipped, so callers can pass the result of a child lookup or a creation without
// testing it. The value travels in the pointer itself and is read back with Value().
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  if (frame) FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}
void Broadcast(uint32_t notice, uint32_t value) {
  FrameBroadcast(notice, reinterpret_cast<void*>(uintptr_t{value}), nullptr);
}
// For messages whose parameter is the number itself; where it points to a record, FirstWord() is
// the one to use.
uint32_t Value(const void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }
// The first word of a notice record (null: 0).
uint32_t FirstWord(const void* param) { return param ? *static_cast<const uint32_t*>(param) : 0; }

// A null text removes the tip. Otherwise the coded text is handed over with its length in bytes.
void SetTextTip(FrameId frame, const wchar* coded) {
  if (!coded) {
    FrameClearTip(frame);
    return;
  }
  FrameSetTip(frame, 0, UiTipTextProc, coded, StrBytes(coded));
}

// A class-wide image list: made with the first button of its class, closed
// with the last.
struct SharedList {
  // Zero means that there is no art: users are still counted, but no list is made.
  uint32_t fileId;
  ImgDims art;
  uint32_t images;
  // Stays null without users or without art; painting tests it before drawing.
  HFrameImageList list = nullptr;
  unsigned users = 0;

  void Acquire() {
    // The count rises before either early return, so that each Release has its Acquire even
    // without art. The first user sees 0 and goes on to load; the second sees 1 and leaves.
    if (users++ || !fileId) return;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(fileId, path);
    list = FrameImageListCreateFromArt(2, 7, 18, kImage, art, path, images);
  }
  void Release() {
    // The first test keeps the unsigned count from wrapping below zero. With two users, the first
    // release leaves 1 and returns, and the second reaches 0 and closes the list.
    if (!users || --users) return;
    HandleCloseSafe(list);
    list = nullptr;
  }
};

SharedList s_aiImages{AGENT_COMMANDER_AI_ART, kAiArt, kAiImages};
SharedList s_aiHighlight{AGENT_COMMANDER_HIGHLIGHT_ART, kHighlightArt, 1};
SharedList s_targetImages{AGENT_COMMANDER_TARGET_ART, kTargetArt, kTargetImages};
SharedList s_targetHighlight{AGENT_COMMANDER_HIGHLIGHT_ART, kHighlightArt, 1};

// The 32 x 32 square centred in the button.
FrameRect CentredSquare(const FrameMsgPaint* paint) {
  // A width of 40 gives x = 4 and a square from 4 to 36. A button narrower than 32 gives a
  // negative x, and the square reaches past both sides equally.
  const float x = (paint->clientWidth - kSide) / 2, y = (paint->clientHeight - kSide) / 2;
  return {x, y, x + kSide, y + kSide};
}

// Draws just the layers marked invalid: bit 0 for the image, bit 5 for the highlight. Whether the
// highlight appears is decided by the mouse position at paint time, so a hover change must
// invalidate the frame.
void PaintButton(FrameId frame, const FrameMsgPaint* paint, const SharedList& images, uint32_t image,
                 const SharedList& highlight) {
  const FrameRect square = CentredSquare(paint);
  if ((paint->invalid & (1u << kImageLayer)) && images.list)
    FrameContentAddImage(frame, square, images.list, image, kImageLayer, nullptr);
  if ((paint->invalid & (1u << kHighlightLayer)) && highlight.list && FrameIsMouseOver(frame))
    FrameContentAddImage(frame, square, highlight.list, 0, kHighlightLayer, nullptr);
}

// ---------------------------------------------------------------- AI-mode button

class AiButton : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  // Both lists are acquired here and released in OnDestroy; an unmatched call would close a list
  // too early or keep it for good.
  void OnCreate(const uintptr_t*) override { s_aiImages.Acquire(), s_aiHighlight.Acquire(); }
  void OnDestroy() override { s_aiImages.Release(), s_aiHighlight.Release(); }
  void OnPaint(const FrameMsgPaint* paint) override {
    PaintButton(m_frameId, paint, s_aiImages, Image(), s_aiHighlight);
  }
  // Image 2 x mode + selected: the hero record's mode, which changes when the
  // server confirms, not when the button is pressed.
  uint32_t Image() const {
    // Without an agent or a hero record the button shows its unselected image.
    const CharHeroActive* hero = m_agent ? CharCliHeroFindByAgent(m_agent) : nullptr;
    // For mode 1 this gives image 2, or 3 while the hero's record also has mode 1.
    return 2 * m_mode + (hero && hero->aiMode == m_mode ? 1 : 0);
  }
  void OnMouseDown(const FrameMsgMouse* msg) override {
    if (msg->button != FRAME_MOUSE_BUTTON_LEFT) return;
    // Nothing changes locally: the button redraws when CHAR_NOTICE_HERO_AI_MODE arrives for this
    // hero.
    if (m_agent && CharCliHeroFindByAgent(m_agent)) CharCliHeroSetAiMode(m_agent, m_mode);
  }
  // The highlight is painted from the mouse state, so entering and leaving both need a repaint.
  void OnMouseHover(uintptr_t) override { FrameInvalidate(m_frameId); }

 private:
  // Zero means no agent, in which case presses and hero notices are ignored.
  uint32_t m_agent = 0;
  uint32_t m_mode = 0;
};

// Messages below FRAME_MSG_EX return false and are not handled here. All others return true, even
// unknown ones, with result 0 unless a case sets it.
bool AiButton::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  // The parameter word can be empty, so it is tested before the instance is fetched; a message
  // without an instance ends with result 0.
  AiButton* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<AiButton>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case AGENT_COMMANDER_MSG_SET_AGENT:
      s->m_agent = Value(param);
      FrameInvalidate(s->m_frameId);
      break;
    case AGENT_COMMANDER_MSG_SET_MODE: {
      const uint32_t mode = Value(param);
      // The window gives its own codes 0..2; anything else keeps mode 0.
      if (mode >= CHAR_AI_MODES) break;
      s->m_mode = mode;
      // The tip texts lie in a row in mode order, so mode 2 takes the id
      // AGENT_COMMANDER_TEXT_AI_FIRST + 2.
      SetTextTip(s->m_frameId, TextEncode(AGENT_COMMANDER_TEXT_AI_FIRST + mode));
      FrameInvalidate(s->m_frameId);
      break;
    }
    case AGENT_COMMANDER_MSG_GET_IMAGE:
      *result = s->Image();
      break;
    case CHAR_NOTICE_HERO_AI_MODE: {
      const auto* hero = static_cast<const CharHeroActive*>(param);
      // The notice is about one hero, so buttons of other agents skip the repaint.
      if (hero && s->m_agent && hero->agent == s->m_agent) FrameInvalidate(s->m_frameId);
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- target button

class TargetButton : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  // No agent is set yet at this point, so the closing Refresh() leaves the button disabled and
  // without a tip until SetAgent() runs.
  void OnCreate(const uintptr_t*) override {
    s_targetImages.Acquire(), s_targetHighlight.Acquire();
    for (uint32_t notice : {uint32_t(AV_NOTICE_VIEW_CREATED), uint32_t(AV_NOTICE_TARGETS),
                            uint32_t(CHAR_NOTICE_BUNDLE_EQUIPPED), uint32_t(CHAR_NOTICE_BUNDLE_REMOVED),
                            uint32_t(CHAR_NOTICE_HERO_TARGET)})
      FrameRegisterMessage(m_frameId, notice);
    Refresh();
  }
  void OnDestroy() override { s_targetImages.Release(), s_targetHighlight.Release(); }
  void OnPaint(const FrameMsgPaint* paint) override {
    PaintButton(m_frameId, paint, s_targetImages, Image(), s_targetHighlight);
  }
  void OnMouseDown(const FrameMsgMouse* msg) override;
  void OnMouseHover(uintptr_t) override { FrameInvalidate(m_frameId); }

  void SetAgent(uint32_t agent) {
    m_agent = agent;
    Refresh();
  }
  // Recomputes all that depends on the hero, its bundle and the current target. The enabled state
  // matters to the picture too, since Image() reads it back from the frame when painting.
  void Refresh() {
    FrameEnable(m_frameId, Enabled() ? 1 : 0);
    RefreshTip();
    FrameInvalidate(m_frameId);
  }
  void RefreshTip();
  uint32_t Agent() const { return m_agent; }
  // Zero stands both for a hero without a lock and for an agent without a hero record.
  uint32_t LockedTarget() const {
    const CharHeroActive* hero = m_agent ? CharCliHeroFindByAgent(m_agent) : nullptr;
    return hero ? hero->targetAgent : 0;
  }

 private:
  bool Enabled() const;
  uint32_t m_agent = 0;

 public:
  uint32_t Image() const;
};

// A bundle or a lock is enough by itself, since the press then drops or releases it. Without
// either, there must be a current target that is a hostile character.
bool TargetButton::Enabled() const {
  if (MissionCliGetMap() != kMapGame || !m_agent) return false;
  const CharHeroActive* hero = CharCliHeroFindByAgent(m_agent);
  if (!hero) return false;
  // Tested before the current target, so that a lock can be released with nothing selected.
  if (CharCliAgentGetBundle(m_agent) || hero->targetAgent) return true;
  const uint32_t target = AvSelectGetTarget();
  return target && AgentIsValid(target) && GmAgentIsHostileCharacter(target);
}

// The order sets the priority: the disabled image wins over all, then a carried bundle hides the
// lock.
uint32_t TargetButton::Image() const {
  if (!FrameIsEnabled(m_frameId)) return kTargetImageDisabled;
  if (m_agent && CharCliAgentGetBundle(m_agent)) return kTargetImageBundle;
  return LockedTarget() ? kTargetImageLocked : kTargetImageHostile;
}

// The first case that fits sets the tip, so the order counts: a bundle comes before the outpost
// text, and a lock before the current target. The text is built from names at this moment, hence
// it must be rebuilt when a name or target changes.
void TargetButton::RefreshTip() {
  const CharHeroActive* hero = m_agent ? CharCliHeroFindByAgent(m_agent) : nullptr;
  if (!hero) {
    FrameClearTip(m_frameId);
    return;
  }
  const wchar* heroName = GmAgentCommanderAgentName(m_agent);
  // Two neighbouring segment tags, one for each name. The parameter lists below are pairs of tag
  // and value, closed by a 0.
  constexpr uint32_t kHero = TEXT_PARAM_SEGMENT_1, kOther = TEXT_PARAM_SEGMENT_1 + 1;
  if (const uint32_t bundle = CharCliAgentGetBundle(m_agent)) {
    // The server may equip an item whose details it never sent: no name then.
    const wchar* item = ItemCliValidate(bundle) && ItemCliHasDetail(bundle)
                            ? ItemCliGetName(bundle, kItemNameFlags, 1)
                            : nullptr;
    if (!item) item = TextEncode(AGENT_COMMANDER_TEXT_NO_NAME);
    SetTextTip(m_frameId, TextEncodeParams(AGENT_COMMANDER_TEXT_BUNDLE, kHero, heroName, kOther, item, 0));
    return;
  }
  if (MissionCliGetMap() == kMapOutpost) {
    SetTextTip(m_frameId, TextEncodeParams(AGENT_COMMANDER_TEXT_OUTPOST, kHero, heroName, 0));
    return;
  }
  if (hero->targetAgent) {
    SetTextTip(m_frameId, TextEncodeParams(AGENT_COMMANDER_TEXT_LOCKED, kHero, heroName, kOther,
                                           GmAgentCommanderAgentName(hero->targetAgent), 0));
    return;
  }
  const uint32_t target = AvSelectGetTarget();
  // The same test as in Enabled(), so the hostile text appears for the targets that enable the
  // button.
  if (target && AgentIsValid(target) && GmAgentIsHostileCharacter(target)) {
    SetTextTip(m_frameId, TextEncodeParams(AGENT_COMMANDER_TEXT_HOSTILE, kHero, heroName, kOther,
                                           GmAgentCommanderAgentName(target), 0));
    return;
  }
  SetTextTip(m_frameId, TextEncodeParams(AGENT_COMMANDER_TEXT_NO_TARGET, kHero, heroName, 0));
}

void TargetButton::OnMouseDown(const FrameMsgMouse* msg) {
  if (msg->button != FRAME_MOUSE_BUTTON_LEFT || !m_agent) return;
  // 1. A carried bundle is dropped.
  if (CharCliAgentGetBundle(m_agent)) {
    // The player's own character and a hero need different requests, and the window can show
    // either.
    if (m_agent == CharCliAgentGetControlled())
      CharCliDropBundle();
    else
      CharCliHeroUnflag(m_agent);
  } else {
    // 2. The hero's lock is released, or it locks onto the current target.
    const CharHeroActive* hero = CharCliHeroFindByAgent(m_agent);
    // An agent without a hero record has no lock to change, so nothing is sent.
    if (!hero) return;
    // Target 0 releases the lock. With a lock on agent 77 the press sends 0; without one it sends
    // the current target.
    CharCliHeroFlagAgent(m_agent, hero->targetAgent ? 0 : AvSelectGetTarget());
  }
  // 3.
  FrameInvalidate(m_frameId);
}

bool TargetButton::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  TargetButton* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<TargetButton>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case AGENT_COMMANDER_MSG_SET_AGENT:
      s->SetAgent(Value(param));
      break;
    case AGENT_COMMANDER_MSG_GET_IMAGE:
      *result = s->Image();
      break;
    case AV_NOTICE_VIEW_CREATED:
      // The locked target's name can be read only once its view exists, so a tip made earlier
      // holds the placeholder name. Image and enabled state do not depend on the view, so the tip
      // alone is rebuilt.
      if (s->m_agent && Value(param) && Value(param) == s->LockedTarget()) s->RefreshTip();
      break;
    case AV_NOTICE_TARGETS:
      // The current target feeds both the enabled state and the tip, so this needs the full
      // refresh and no test of the agent.
      s->Refresh();
      break;
    case CHAR_NOTICE_BUNDLE_EQUIPPED:
    case CHAR_NOTICE_BUNDLE_REMOVED:
      // These notices carry a record that begins with the agent id. A null record reads as 0 and
      // is stopped by the test of m_agent.
      if (s->m_agent && FirstWord(param) == s->m_agent) s->Refresh();
      break;
    case CHAR_NOTICE_HERO_TARGET: {
      const auto* hero = static_cast<const CharHeroActive*>(param);
      if (hero && s->m_agent && hero->agent == s->m_agent) s->Refresh();
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- the window

class AgentCommander : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t*) override;
  // Tells the listeners which agent's window is closing; the mirror of the notice sent at the end
  // of ShowAgent().
  void OnQueryClose(uintptr_t*) override { Broadcast(AGENT_COMMANDER_NOTICE_CLOSED, m_agent); }
  void OnResized(const FrameMsgRemeasured* msg) override;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void ShowAgent(uint32_t agent);
  void UpdateTitle();

  // Zero until the first agent is set; the notice handlers test for it so that an empty record
  // never matches.
  uint32_t m_agent = 0;
};

// Creates the children without an agent; ShowAgent() hands it to them later. Positions are not set
// here either, but in OnResized().
void AgentCommander::OnCreate(const uintptr_t*) {
  const FrameId self = m_frameId;
  for (int32_t code = AGENT_COMMANDER_CHILD_AI_FIRST; code < AGENT_COMMANDER_CHILD_AI_FIRST + 3; ++code) {
    const FrameId button = FrameCreate(self, kButtonStyles, code, GmAgentCommanderAiButtonProc, 0, nullptr);
    // The mode is the child code's distance from the first AI code, so the three buttons get 0, 1
    // and 2.
    Send(button, AGENT_COMMANDER_MSG_SET_MODE, uint32_t(code - AGENT_COMMANDER_CHILD_AI_FIRST));
  }
  const FrameId doll = FrameCreate(self, kDollStyles, AGENT_COMMANDER_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SET_INTERACTION, const_cast<GmDollInteraction*>(&kDollInteraction),
                   nullptr);
  FrameCreate(self, kEffectStyles, AGENT_COMMANDER_CHILD_EFFECTS, GmEffectWindowProc, 0, nullptr);
  // The map is read once, at creation, so the deck builder button stays as it was chosen for the
  // life of the window.
  const uint32_t barStyles = kSkillBarStyles | (MissionCliGetMap() == kMapOutpost
                                                    ? uint32_t(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)
                                                    : 0u);
  FrameCreate(self, barStyles, AGENT_COMMANDER_CHILD_SKILL_BAR, GmSkBarProc, 0, nullptr);
  FrameCreate(self, kEnergyStyles, AGENT_COMMANDER_CHILD_ENERGY, GmAgentStatusProc, 0, nullptr);
  FrameCreate(self, kHealthStyles, AGENT_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, 0, nullptr);
  FrameCreate(self, kButtonStyles, AGENT_COMMANDER_CHILD_TARGET, GmAgentCommanderTargetButtonProc, 0, nullptr);
  FrameCreate(self, kUpkeepStyles, AGENT_COMMANDER_CHILD_UPKEEPS, GmEffectWindowProc, 0, nullptr);
  for (uint32_t notice : kWindowNotices) FrameRegisterMessage(self, notice);
}

void AgentCommander::ShowAgent(uint32_t agent) {
  // Repeating the current agent sends nothing to the children and no notice. The same holds for
  // agent 0 in a new window, since m_agent starts at 0.
  if (agent == m_agent) return;
  // 1.
  m_agent = agent;
  // Reads m_agent, so it must come after the assignment.
  UpdateTitle();
  // 2. The children follow the agent.
  for (int32_t code : {int32_t{AGENT_COMMANDER_CHILD_EFFECTS}, int32_t{AGENT_COMMANDER_CHILD_ENERGY},
                       int32_t{AGENT_COMMANDER_CHILD_HEALTH}, int32_t{AGENT_COMMANDER_CHILD_UPKEEPS}})
    Send(Child(code), code == AGENT_COMMANDER_CHILD_ENERGY || code == AGENT_COMMANDER_CHILD_HEALTH
                          ? kStatusMsgAgent
                          : kEffectMsgAgent,
         agent);
  // The literals 0, 1 and 2 are the AI buttons' child codes and go together with a first AI code
  // of 0.
  for (int32_t code : {int32_t{AGENT_COMMANDER_CHILD_TARGET}, 0, 1, 2})
    Send(Child(code), AGENT_COMMANDER_MSG_SET_AGENT, agent);
  Send(Child(AGENT_COMMANDER_CHILD_SKILL_BAR), GM_SKBAR_MSG_SET_AGENT, agent);
  // 3. The portrait.
  if (const FrameId doll = Child(AGENT_COMMANDER_CHILD_DOLL)) {
    // The agent goes first, so that the framing below applies to the new figure and not to the one
    // before.
    Send(doll, GM_AGENT_DOLL_MSG_SET_AGENT, agent);
    FrameSendMessage(doll, GM_AGENT_DOLL_MSG_FRAME_VIEW, const_cast<GmDollFrameView*>(&kDollView), nullptr);
  }
  // 4. The hero's party entry shows its commander open.
  Broadcast(AGENT_COMMANDER_NOTICE_SHOWN, agent);
}

// Rebuilds the whole title from current data, so it can run again after any notice about the name,
// level, professions or number.
void AgentCommander::UpdateTitle() {
  // The professions without the level (a scratch text of its own) and the
  // name, both as segments of the title.
  const std::u16string professions = GmFormatAgentProfessionLevel(m_agent, GM_FORMAT_NO_LEVEL);
  const wchar* name = CharCliAgentGetName(m_agent);
  // The name becomes a segment inside another coded text, so a missing or malformed one is
  // replaced by the placeholder.
  if (!name || !TextValidateCoded(name)) name = TextEncode(AGENT_COMMANDER_TEXT_NO_NAME);
  constexpr uint32_t kProfession = TEXT_PARAM_SEGMENT_1, kName = TEXT_PARAM_SEGMENT_1 + 1;
  const wchar* title = nullptr;
  const CharHeroActive* hero = m_agent ? CharCliHeroFindByAgent(m_agent) : nullptr;
  const GmHeroCommander* entry = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
  // UINT32_MAX marks an entry without a number. Other indices count from 0 and are shown from 1,
  // so index 2 appears as 3.
  if (entry && entry->rosterIndex != UINT32_MAX) {
    title = TextEncodeParams(AGENT_COMMANDER_TEXT_HERO_TITLE, TEXT_PARAM_NUMBER_1, entry->rosterIndex + 1,
                             kProfession, professions.c_str(), kName, name, 0);
  } else {
    // Any other agent, and a hero the records do not number (yet).
    title = TextEncodeParams(AGENT_COMMANDER_TEXT_AGENT_TITLE, kProfession, professions.c_str(), kName,
                             name, 0);
  }
  FrameSetTitle(m_frameId, title);
}

// Lays out the children by cutting each one's share from the rectangle r, so the order of the
// steps decides the result. A missing child is skipped and its space goes to those that follow.
void AgentCommander::OnResized(const FrameMsgRemeasured* msg) {
  const float w = msg->clientWidth, h = msg->clientHeight;
  FrameRect r{0, 0, w, h};
  using P = FrameMarginsParams;
  // 1. The target button at the bottom left.
  float row = 0;
  if (const FrameId target = Child(AGENT_COMMANDER_CHILD_TARGET)) {
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, kSide, kSide, 0, 0, 0, 0};
    FrameSetMargins(target, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_ADVANCE_X, &r, &p);
    row = p.outHeight;
  }
  // 2. The skill bar along the bottom.
  FrameMarginsShrink(2, FRAME_MARGINS_LEFT, &r);
  float bar = 0;
  if (const FrameId skills = Child(AGENT_COMMANDER_CHILD_SKILL_BAR)) {
    P p{};
    FrameSetMargins(skills, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH, &r, &p);
    bar = p.outHeight;
  }
  // The taller of the two sets the row: a button of 32 and a bar of 50 reserve 50, plus the gap of
  // 3 below.
  row = std::max(row, bar);
  // 3.
  FrameMarginsShrink(row + 3, FRAME_MARGINS_BOTTOM, &r);
  FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &r);
  // 4. The portrait, a square of the remaining height.
  if (const FrameId doll = Child(AGENT_COMMANDER_CHILD_DOLL)) {
    // Taken after the bottom row was cut off, so a taller skill bar makes the portrait smaller.
    const float side = r.y1 - r.y0;
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, side, side, 0, 0, 0, 0};
    FrameSetMargins(doll, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X, &r, &p);
  }
  // 5. The AI-mode buttons at the right, 0, 1, 2 from left to right.
  FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &r);
  // A remaining height of 56 gives buttons of 52; below 4 the side stops at 0 instead of turning
  // negative.
  const float side = std::max(0.0f, r.y1 - r.y0 - 4);
  // Each button is placed at the right edge and then moves that edge inward, so the last mode has
  // to come first.
  for (int32_t code : {2, 1, 0}) {
    const FrameId button = Child(AGENT_COMMANDER_CHILD_AI_FIRST + code);
    if (!button) continue;
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, side, side, 0, 0, 0, 0};
    FrameSetMargins(button, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X, &r, &p);
  }
  // 6. Health above energy in what remains.
  FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &r);
  FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &r);
  const float half = (r.y1 - r.y0) / 2;
  // Health takes half the height and removes it from r; energy then fills whatever is left, so the
  // two cannot overlap.
  if (const FrameId health = Child(AGENT_COMMANDER_CHILD_HEALTH)) {
    P p{P::INPUT_HEIGHT, 0, half, 0, 0, 0, 0};
    FrameSetMargins(health, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r, &p);
  }
  if (const FrameId energy = Child(AGENT_COMMANDER_CHILD_ENERGY))
    FrameSetMargins(energy, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &r, nullptr);
  // 7. The upkeeps 9 units below the window, the effects 3 units below them.
  float top = -9;
  // Both windows lie above y = 0, stacked downward. Upkeep icons are capped at 26, while effect
  // icons take the skill bar's height: a bar of 50 gives 26 and 50.
  for (const auto& [code, size] : {std::pair{AGENT_COMMANDER_CHILD_UPKEEPS, std::min(bar, 26.0f)},
                                   std::pair{AGENT_COMMANDER_CHILD_EFFECTS, bar}}) {
    const FrameId icons = Child(code);
    if (!icons) continue;
    // The effect window reads its icon size as a 32-bit float through the pointer.
    float iconSize = size;
    FrameSendMessage(icons, GM_EFFECT_MSG_SET_ICON_SIZE, &iconSize, nullptr);
    // Measured after the new icon size was sent, as the size of the window depends on it. The
    // width is limited to this window's, the height is free.
    const Vec2 measured = FrameCalcSize(icons, {w, FRAME_SIZE_UNLIMITED});
    // The second coordinate is the lower edge. Upkeeps 26 high start at -35, top then becomes -38,
    // and effects 50 high start at -88.
    FrameSetRect(icons, {0, top - measured.y}, {measured.x, measured.y});
    top -= measured.y + 3;
  }
}

bool AgentCommander::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  AgentCommander* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<AgentCommander>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case AGENT_COMMANDER_MSG_SET_AGENT:
      s->ShowAgent(Value(param));
      break;
    case AV_NOTICE_LEVEL:
    case AV_NOTICE_PROFESSIONS:
    case CHAR_NOTICE_AGENT_NAME:
      // The record names the agent that changed, and changes of other agents leave the title
      // alone.
      if (s->m_agent && FirstWord(param) == s->m_agent) s->UpdateTitle();
      break;
    case AGENT_COMMANDER_NOTICE_QUERY_OPEN: {
      const auto* query = static_cast<const GmCommanderOpenQuery*>(param);
      // Answers by writing 1 into the asker's flag and leaves it untouched otherwise, so a window
      // showing another agent cannot erase a yes.
      if (query && query->open && s->m_agent && query->agent == s->m_agent) *query->open = 1;
      break;
    }
    case AGENT_COMMANDER_NOTICE_RENUMBERED:
      // Here the parameter is the agent id itself, not a record as in the notices above, so
      // Value() is needed instead of FirstWord().
      if (s->m_agent && Value(param) == s->m_agent) s->UpdateTitle();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// The checks build on each other: the view must exist before its type is asked, and it must be a
// character before its allegiance is read.
bool GmAgentIsHostileCharacter(uint32_t agent) {
  if (!agent || !AvValidate(agent) || AvGetAgentType(agent) != IAgentView::VIEW_TYPE_CHAR) return false;
  const uint32_t allegiance = AvGetCharAllegiance(agent);
  return allegiance == kHostileA || allegiance == kHostileB;
}

// Falls back to the placeholder text when the agent has no view, is not a character, or has a
// missing or malformed name, so callers can put the result straight into a title or tip.
const wchar* GmAgentCommanderAgentName(uint32_t agent) {
  if (agent && AvValidate(agent) && AvGetAgentType(agent) == IAgentView::VIEW_TYPE_CHAR)
    if (const wchar* name = CharCliAgentGetName(agent); name && TextValidateCoded(name)) return name;
  return TextEncode(AGENT_COMMANDER_TEXT_NO_NAME);
}

// The three procedures differ only in the class they name; each goes through the shared instance
// procedure, which works with that class's OnFrameMsg and handlers.
uintptr_t GmAgentCommanderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<AgentCommander>(hdr, param, reply);
}
uintptr_t GmAgentCommanderAiButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<AiButton>(hdr, param, reply);
}
uintptr_t GmAgentCommanderTargetButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<TargetButton>(hdr, param, reply);
}

// The user counts also reveal live buttons whose art gave no list. The highlight counts rise and
// fall together with the image counts, so they need no test of their own.
bool GmAgentCommanderImageListsExistForTest() {
  return s_aiImages.list || s_aiHighlight.list || s_targetImages.list || s_targetHighlight.list ||
         s_aiImages.users || s_targetImages.users;
}
