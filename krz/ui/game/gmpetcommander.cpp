// The pet commander window and its buttons (see gmpetcommander.h).
#include "krz/ui/game/gmpetcommander.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/ui/game/gmagentcommander.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmagentstatus.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmeffect.h"
#include "krz/ui/uitip.h"

namespace {

constexpr uint32_t kButtonStyles = 0x100, kDollStyles = 0x2000, kEffectStyles = 0x4100,
                   kUpkeepStyles = 0x6100, kHealthStyles = 0xa0100;
// Both effect windows and the health child take the pet's agent id under this number, as the
// message parameter itself and not through a pointer.
constexpr uint32_t kEffectMsgAgent = 70, kStatusMsgAgent = 70;
constexpr float kIconSize = 26;
constexpr GmDollInteraction kDollInteraction{0, 0, 14};
constexpr GmDollFrameView kDollView{3, 1};
// Lies outside the AI modes, so Press refuses to send it and no button compares equal to it and
// paints as selected.
constexpr uint32_t kNoMode = UINT32_MAX;
constexpr uint32_t kNoName = 704;
constexpr uint32_t kTextLocked = 56286, kTextHostile = 56285, kTextNoTarget = 56287;
// A 128 x 64 art holds 4 x 2 = 8 cells of 32 x 32; the button list takes six of them, a plain and
// a selected image for each of three icons.
constexpr ImgDims kImage{32, 32}, kArt{128, 64}, kHighlightArt{32, 32};
constexpr uint32_t kImageLayer = 0, kHighlightLayer = 5;
constexpr float kSide = 32;

// Notices such as the pet's removal carry their 32-bit value in the pointer itself, so it is
// converted and must not be dereferenced.
uint32_t Value(const void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }
// A null frame is skipped, which lets OnCreate pass on the result of Child() without testing it.
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  if (frame) FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}
void Broadcast(uint32_t notice, uint32_t value) {
  FrameBroadcast(notice, reinterpret_cast<void*>(uintptr_t{value}), nullptr);
}

// The buttons' class-wide image lists.
HFrameImageList s_buttonImageList = nullptr;
HFrameImageList s_highlightImageList = nullptr;
// Counts the live buttons of all windows: the first one creates both lists and the last one closes
// them.
unsigned s_buttons = 0;

HFrameImageList MakeList(uint32_t fileId, ImgDims art, uint32_t images) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return FrameImageListCreateFromArt(2, 7, 18, kImage, art, path, images);
}

// ---------------------------------------------------------------- the button

class PetButton : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnDestroy(const FrameMsgHeader*) {
    // The test for zero keeps the unsigned count from wrapping. The handles are nulled after
    // closing because Paint tests them and the next first button creates new ones.
    if (s_buttons && --s_buttons == 0) {
      HandleCloseSafe(s_buttonImageList);
      HandleCloseSafe(s_highlightImageList);
      s_buttonImageList = s_highlightImageList = nullptr;
    }
  }

 private:
  // A button holds neither the pet nor the lock. It asks its window each time, and
  // PetCommander::OnMessage answers under FRAME_MSG_NOTIFY through the result word.
  uintptr_t Ask(uint32_t code, uintptr_t value = 0) const {
    return FrameNotifyParent(m_frameId, code, value, 0);
  }
  void Press();
  void Paint(const FrameMsgPaint* paint);
  void RefreshTip();
  void RefreshEnable();

  uint32_t m_mode = 0;
};

void PetButton::OnCreate(const FrameMsgHeader*, uintptr_t createParam) {
  if (s_buttons++ == 0) {
    s_buttonImageList = MakeList(PET_COMMANDER_BUTTON_ART, kArt, 6);
    s_highlightImageList = MakeList(PET_COMMANDER_HIGHLIGHT_ART, kHighlightArt, 1);
  }
  // The window gives its codes 0..2; anything else is taken as mode 0.
  m_mode = createParam < CHAR_AI_MODES ? uint32_t(createParam) : 0;
  FrameSetTip(m_frameId, 0, UiTipTextProc, TextEncode(PET_COMMANDER_TEXT_MODE_FIRST + m_mode),
              StrBytes(TextEncode(PET_COMMANDER_TEXT_MODE_FIRST + m_mode)));
  // Only the mode-0 button's tip and enabled state depend on the selected target, so the other two
  // do not listen.
  if (m_mode == 0) FrameRegisterMessage(m_frameId, AV_NOTICE_TARGETS);
}

// Works out the mode and target to request, tells the window the new lock, then sends the target
// and the mode. For pet 70 with stored mode 2 and foe 40 selected, the first press on mode 0 sends
// target 40 and mode 0; the second finds 40 already locked and sends target 0 and mode 2. Buttons
// 1 and 2 leave target at 0, so pressing them also releases a lock.
void PetButton::Press() {
  // 1.
  const auto pet = uint32_t(Ask(PET_COMMANDER_NOTIFY_PET));
  if (!pet) return;
  // 2.
  uint32_t mode = m_mode, target = 0;
  // 3. Mode 0 locks onto the selected foe; a second press on it (or one with
  // nothing selected) releases the lock and keeps the mode shown before.
  if (m_mode == 0) {
    target = AvSelectGetTarget();
    const auto locked = uint32_t(Ask(PET_COMMANDER_NOTIFY_LOCKED));
    if (!target || target == locked) {
      // Value 0 asks for the stored mode. The shown mode reads 0 while a target is locked, so
      // asking for that would lose the mode to return to.
      mode = uint32_t(Ask(PET_COMMANDER_NOTIFY_MODE, 0));
      target = 0;
    }
  }
  // 4.
  Ask(PET_COMMANDER_NOTIFY_SET_LOCKED, target);
  // 5. A window that never learnt the pet's mode has none to send back.
  CharCliHeroFlagAgent(pet, target);
  // The lock and the target request have already gone out here; an unknown mode holds back only
  // the mode request.
  if (mode < CHAR_AI_MODES)
    CharCliHeroSetAiMode(pet, mode);
  else
    LOG_MSG_ONCE_A(2, "GmHeroCommander: pet %u has no stored AI mode (%u) to restore", pet, mode);
}

void PetButton::Paint(const FrameMsgPaint* paint) {
  // Each content layer has its own bit in the invalid mask, so a layer that is still valid is not
  // added a second time.
  if ((paint->invalid & (1u << kImageLayer)) && s_buttonImageList) {
    // Value 1 asks for the shown mode, which makes button 0 the selected one during a lock
    // whatever mode is stored.
    const auto shown = uint32_t(Ask(PET_COMMANDER_NOTIFY_MODE, 1));
    const uint32_t selected = shown == m_mode ? 1 : 0;
    // Images come in pairs, plain then selected: mode 1 selected is 2 * 1 + 1 = 3, mode 2 plain is
    // 2 * 2 + 0 = 4.
    FrameContentAddImage(m_frameId, paint->clientRect, s_buttonImageList, 2 * AI_MODE_ICONS[m_mode] + selected,
                         kImageLayer, nullptr);
  }
  if ((paint->invalid & (1u << kHighlightLayer)) && s_highlightImageList && FrameIsMouseOver(m_frameId))
    FrameContentAddImage(m_frameId, paint->clientRect, s_highlightImageList, 0, kHighlightLayer, nullptr);
  // The window reports lock and mode changes by invalidating the buttons, so painting is also the
  // moment to bring the mode-0 tip up to date.
  RefreshTip();
}

// Picks one of three texts for the mode-0 button. The target in the pet's record comes first, then
// a hostile selection, then the text without a target; the window's own lock is not consulted.
// With no record the previous tip stays.
void PetButton::RefreshTip() {
  if (m_mode != 0) return;
  const auto pet = uint32_t(Ask(PET_COMMANDER_NOTIFY_PET));
  if (!pet) {
    FrameClearTip(m_frameId);
    return;
  }
  CharPet record = {};
  if (!CharCliPetFind(pet, &record)) return;
  const wchar* name = GmAgentCommanderAgentName(pet);
  constexpr uint32_t kPet = TEXT_PARAM_SEGMENT_1, kTarget = TEXT_PARAM_SEGMENT_1 + 1;
  const wchar* tip;
  const uint32_t target = AvSelectGetTarget();
  if (record.targetAgent)
    tip = TextEncodeParams(kTextLocked, kPet, name, kTarget, GmAgentCommanderAgentName(record.targetAgent), 0);
  else if (GmIsHostileCharacter(target))
    tip = TextEncodeParams(kTextHostile, kPet, name, kTarget, GmAgentCommanderAgentName(target), 0);
  else
    tip = TextEncodeParams(kTextNoTarget, kPet, name, 0);
  FrameSetTip(m_frameId, 0, UiTipTextProc, tip, StrBytes(tip));
}

// Enables the mode-0 button when a press has something to act on: a target in the pet's record,
// which can be released, or a hostile selection, which can be locked. A selected friend with no
// recorded target leaves it disabled.
void PetButton::RefreshEnable() {
  const auto pet = uint32_t(Ask(PET_COMMANDER_NOTIFY_PET));
  CharPet record = {};
  const bool enabled = pet && CharCliPetFind(pet, &record) &&
                       (record.targetAgent || GmIsHostileCharacter(AvSelectGetTarget()));
  FrameEnable(m_frameId, enabled ? 1 : 0);
  RefreshTip();
  FrameInvalidate(m_frameId);
}

bool PetButton::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT) {
        // The frame id is copied first because the requests made by Press may end in this frame's
        // destruction, and the object with it. After Press only the local copy is read until the
        // frame proves valid.
        const FrameId self = m_frameId;
        Press();
        if (FrameIsValid(self)) *result = FrameDefProc(hdr, param, reply);
        return true;
      }
      return false;
    }
    case PET_COMMANDER_BUTTON_MSG_PRESS:
      Press();
      return true;
    case FRAME_MSG_MOUSE_OVER:
      // The highlight is drawn only while the mouse is over the frame, so a hover change needs a
      // repaint.
      FrameInvalidate(m_frameId);
      return false;
    case FRAME_MSG_PAINT:
      Paint(static_cast<const FrameMsgPaint*>(param));
      *result = FrameDefProc(hdr, param, reply);
      return true;
    case FRAME_MSG_MEASURE: {
      const auto* measure = static_cast<const FrameMsgMeasure*>(param);
      // The wish is a fixed 32 x 32 whatever space is offered; the window's Layout sets its own
      // side length.
      if (measure && measure->result) *measure->result = Vec2{kSide, kSide};
      return true;
    }
    case AV_NOTICE_TARGETS:
      if (m_mode == 0) RefreshEnable();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- the window

class PetCommander : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void UpdateTitle();
  // All three are redrawn because a change takes the selected image from one button and gives it
  // to another; each asks for the shown mode again as it paints.
  void RedrawButtons() {
    for (int32_t code = 0; code < 3; ++code)
      if (const FrameId button = Child(PET_COMMANDER_CHILD_BUTTON_FIRST + code)) FrameInvalidate(button);
  }
  void Layout(float w, float h);
  void StoreMode(uint32_t mode) {
    // The server's field: a mode a later press could not send back is not kept.
    if (mode >= CHAR_AI_MODES) {
      LOG_MSG_ONCE_A(2, "GmHeroCommander: pet %u AI mode %u ignored", m_pet, mode);
      return;
    }
    m_mode = mode;
  }

  // Set once in OnCreate; notices about other agents are filtered against it.
  uint32_t m_pet = 0;
  // The last valid mode from the pet's record or a mode notice. It stands still while a target is
  // locked, so that a release can restore it.
  uint32_t m_mode = kNoMode;
  // Agent id of the locked target, 0 for none. Both a button press and the server's target notice
  // write it.
  uint32_t m_locked = 0;
};

void PetCommander::OnCreate(const FrameMsgHeader*, uintptr_t createParam) {
  const FrameId self = m_frameId;
  m_pet = uint32_t(createParam);
  // The child code doubles as the create parameter, so button 0 carries mode 0, and so on up to 2.
  for (int32_t code = 0; code < 3; ++code)
    FrameCreate(self, kButtonStyles, PET_COMMANDER_CHILD_BUTTON_FIRST + code, GmPetCommanderButtonProc,
                uintptr_t(code), nullptr);
  const FrameId doll = FrameCreate(self, kDollStyles, PET_COMMANDER_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_SET_INTERACTION, const_cast<GmDollInteraction*>(&kDollInteraction),
                   nullptr);
  FrameCreate(self, kEffectStyles, PET_COMMANDER_CHILD_EFFECTS, GmEffectWindowProc, 0, nullptr);
  FrameCreate(self, kHealthStyles, PET_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, 0, nullptr);
  FrameCreate(self, kUpkeepStyles, PET_COMMANDER_CHILD_UPKEEPS, GmEffectWindowProc, 0, nullptr);
  Send(Child(PET_COMMANDER_CHILD_EFFECTS), kEffectMsgAgent, m_pet);
  Send(Child(PET_COMMANDER_CHILD_HEALTH), kStatusMsgAgent, m_pet);
  Send(Child(PET_COMMANDER_CHILD_UPKEEPS), kEffectMsgAgent, m_pet);
  Send(doll, GM_AGENT_DOLL_MSG_SET_AGENT, m_pet);
  FrameSendMessage(doll, GM_AGENT_DOLL_MSG_FRAME_VIEW, const_cast<GmDollFrameView*>(&kDollView), nullptr);
  UpdateTitle();
  // The pet may have gone between the party window's click and now: the
  // window then waits for the mode notices.
  CharPet record = {};
  if (CharCliPetFind(m_pet, &record))
    StoreMode(record.aiMode);
  else
    LOG_MSG_ONCE_A(2, "GmHeroCommander: pet %u has no record", m_pet);
  for (uint32_t notice : {uint32_t(CHAR_NOTICE_PET_RENAMED), uint32_t(CHAR_NOTICE_PET_REMOVED),
                          uint32_t(CHAR_NOTICE_PET_AI_MODE), uint32_t(CHAR_NOTICE_PET_TARGET),
                          uint32_t(PET_COMMANDER_NOTICE_QUERY_OPEN)})
    FrameRegisterMessage(self, notice);
  // Sent last: the children exist and the open query is registered, so a listener can question the
  // window at once.
  Broadcast(PET_COMMANDER_NOTICE_OPENED, m_pet);
}

void PetCommander::UpdateTitle() {
  uint32_t number = 0;
  // The query points at a local variable, so the answer must be written during the broadcast. If
  // nobody answers, the title shows number 0.
  GmPetNumberQuery query{m_pet, &number};
  FrameBroadcast(PET_COMMANDER_NOTICE_QUERY_NUMBER, &query, nullptr);
  // The server's name goes into the title as a coded text: one that is not
  // (a hostile or broken server) shows as no name.
  CharPet record = {};
  const bool known = CharCliPetFind(m_pet, &record) && record.name;
  if (known && !TextValidateCoded(record.name))
    LOG_MSG_ONCE_A(2, "GmHeroCommander: pet %u name is not a coded text", m_pet);
  const wchar* name = known && TextValidateCoded(record.name) ? record.name : TextEncode(kNoName);
  FrameSetTitle(m_frameId, TextEncodeParams(PET_COMMANDER_TEXT_TITLE, TEXT_PARAM_NUMBER_1, number,
                                            TEXT_PARAM_SEGMENT_1, name, 0));
}

// The origin is at the bottom left and y grows upwards. In a 300 x 100 window the portrait spans x
// 3 to 103, the area beside it is 96 high, the buttons have side 96 - 16 - 4 = 76 with their top
// at 98, and the health bar's top is at 98 - 76 - 2 = 20.
void PetCommander::Layout(float w, float h) {
  using P = FrameMarginsParams;
  FrameRect r{0, 0, w, h};
  // 1. The portrait, a square of the full height, at the top left.
  FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &r);
  if (const FrameId doll = Child(PET_COMMANDER_CHILD_DOLL)) {
    const float side = r.y1 - r.y0;
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, side, side, 0, 0, 0, 0};
    FrameSetMargins(doll, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X, &r, &p);
  }
  // 2. The buttons at the top left, 0, 1, 2.
  FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &r);
  // Placing each button moves the left edge of r to the right; the saved copy gives the health bar
  // its full width back.
  const FrameRect before = r;
  // Clamped because a window less than 24 units high would give a negative side: height 20 leaves
  // 16 - 16 - 4 = -4, which becomes 0.
  const float side = std::max(0.0f, r.y1 - r.y0 - 16 - 4);
  for (int32_t code = 0; code < 3; ++code) {
    const FrameId button = Child(PET_COMMANDER_CHILD_BUTTON_FIRST + code);
    if (!button) continue;
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, side, side, 0, 0, 0, 0};
    FrameSetMargins(button, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X, &r, &p);
  }
  // 3. The health bar under them, across the width beside the portrait.
  FrameMarginsShrink(side + 2, FRAME_MARGINS_TOP, &r);
  r.x0 = before.x0;
  r.x1 = before.x1;
  if (const FrameId health = Child(PET_COMMANDER_CHILD_HEALTH))
    FrameSetMargins(health, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH, &r, nullptr);
  // 4. The upkeeps 9 units below the window, the effects 3 units below them.
  float top = -9;
  for (int32_t code : {PET_COMMANDER_CHILD_UPKEEPS, PET_COMMANDER_CHILD_EFFECTS}) {
    const FrameId icons = Child(code);
    // A missing child leaves top as it is, so the next one moves up into its place.
    if (!icons) continue;
    // The effect window reads its icon size as a 32-bit float through the pointer.
    float size = kIconSize;
    FrameSendMessage(icons, GM_EFFECT_MSG_SET_ICON_SIZE, &size, nullptr);
    // The icon size must be set before measuring, since the measured height positions this child
    // and the one below it.
    const Vec2 measured = FrameCalcSize(icons, {w, FRAME_SIZE_UNLIMITED});
    FrameSetRect(icons, {0, top - measured.y}, {measured.x, measured.y});
    // With upkeeps measured 26 high, they span y -35 to -9 and top becomes -9 - 29 = -38, the
    // upper edge of the effects.
    top -= measured.y + 3;
  }
}

bool PetCommander::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  switch (hdr->msgId) {
    case FRAME_MSG_QUERY_CLOSE:
      Broadcast(PET_COMMANDER_NOTICE_CLOSED, m_pet);
      return false;
    case PET_COMMANDER_MSG_QUERY:
      // The reply pointer is optional; the pet is also returned as the result.
      if (reply) *static_cast<uint32_t*>(reply) = m_pet;
      *result = m_pet;
      return true;
    case FRAME_MSG_NOTIFY: {
      const auto* notify = static_cast<const FrameNotifyRecord*>(param);
      // Only child codes 0 to 2 are answered; notifications from the portrait, health and effect
      // children pass through unhandled.
      if (!notify || notify->childCode < PET_COMMANDER_CHILD_BUTTON_FIRST ||
          notify->childCode > PET_COMMANDER_CHILD_BUTTON_FIRST + 2)
        return false;
      switch (notify->code) {
        case PET_COMMANDER_NOTIFY_PET:
          *result = m_pet;
          return true;
        // With stored mode 2 and a locked target, value 1 yields 0, the shown mode, and value 0
        // yields 2, the stored one.
        case PET_COMMANDER_NOTIFY_MODE:
          *result = m_locked && notify->value1 ? 0 : m_mode;
          return true;
        case PET_COMMANDER_NOTIFY_LOCKED:
          *result = m_locked;
          return true;
        case PET_COMMANDER_NOTIFY_SET_LOCKED:
          // Taken over at once, before any notice from the server, so the buttons show the press
          // immediately.
          m_locked = uint32_t(notify->value1);
          RedrawButtons();
          return true;
        default:
          return false;
      }
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (msg) Layout(msg->clientWidth, msg->clientHeight);
      *result = FrameDefProc(hdr, param, reply);
      return true;
    }
    case CHAR_NOTICE_PET_REMOVED:
      if (Value(param) == m_pet) {
        // The object may be gone after this call, so nothing below it touches a member.
        FrameDestroy(m_frameId);
        return true;
      }
      return true;
    case CHAR_NOTICE_PET_AI_MODE: {
      const auto* notice = static_cast<const CharNoticeAgentValue*>(param);
      if (notice && notice->agent == m_pet) {
        // Locking sends mode 0 to the server; storing a mode reported during the lock would
        // overwrite the one the release has to restore.
        if (!m_locked) StoreMode(notice->value);
        RedrawButtons();
      }
      return true;
    }
    case CHAR_NOTICE_PET_TARGET: {
      const auto* notice = static_cast<const CharNoticeAgentValue*>(param);
      if (notice && notice->agent == m_pet) {
        // The server's target replaces whatever a press had set; 0 ends the lock.
        m_locked = notice->value;
        RedrawButtons();
      }
      return true;
    }
    case CHAR_NOTICE_PET_RENAMED:
      if (Value(param) == m_pet) UpdateTitle();
      return true;
    case PET_COMMANDER_NOTICE_QUERY_OPEN: {
      const auto* query = static_cast<const GmCommanderOpenQuery*>(param);
      // Written only on a match, so several open windows can hear the same query and the asker's
      // initial value stands if none shows that pet.
      if (query && query->open && query->agent == m_pet) *query->open = 1;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool GmIsHostileCharacter(uint32_t agent) { return GmAgentIsHostileCharacter(agent); }

uintptr_t GmPetCommanderWindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<PetCommander>(hdr, param, reply);
}
uintptr_t GmPetCommanderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return GmPetCommanderWindowProc(hdr, param, reply);
}
uintptr_t GmPetCommanderButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<PetButton>(hdr, param, reply);
}

// The count is tested along with both handles, so false means that no button is alive and neither
// list is held.
bool GmPetCommanderImageListsExistForTest() { return s_buttons || s_buttonImageList || s_highlightImageList; }
