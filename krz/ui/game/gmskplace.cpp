// The skill place dialog and its slot icons' class (see gmskplace.h).
#include "krz/ui/game/gmskplace.h"

#include <cstdio>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlframeborder.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/controls/skillcard.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/gmtipskill.h"
#include "krz/ui/game/gmwindowprocs.h"

// ---------------------------------------------------------------- slot icons

namespace {

// The tip's placement: the owner's flags, the tip's flags and the offset.
constexpr uint32_t kTipOwnerFlags = 12, kTipFlags = 3;
constexpr Vec2 kTipOffset{-4, -4};
// A hovered icon grows by this share of its size on every side.
constexpr float kHoverGrow = 0.1f;
constexpr int32_t kHoverLayer = 1;

// Per-icon state, held through the class's own frame parameter: made on FRAME_MSG_CREATE, deleted
// on FRAME_MSG_DESTROY, and set by the mouse for the next paint to read.
struct SlotIcon {
  bool hovered = false;
};

// Gives null when the frame has no parameter or the parameter is still 0, so callers test the
// result before using it.
SlotIcon* IconOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SlotIcon*>(*hdr->param) : nullptr;
}

}  // namespace

// Sits on top of SkillImageProc on each slot icon. It reacts to a message and then passes it down
// to the lower class, so the image still sees the skill, mouse and paint messages handled here.
uintptr_t GmSkillPlaceSlotIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId frame = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      *hdr->param = reinterpret_cast<uintptr_t>(new SlotIcon);
      FrameSetTipPlacement(frame, kTipOwnerFlags, kTipFlags, kTipOffset);
      break;
    case FRAME_MSG_DESTROY:
      // The parameter is zeroed after the delete, so a later message finds no state instead of a
      // dangling pointer.
      delete IconOf(hdr);
      *hdr->param = 0;
      break;
    case FRAME_MSG_MOUSE_OVER: {
      SlotIcon* icon = IconOf(hdr);
      if (!icon) break;
      // The message parameter is a plain flag: non-zero when the mouse enters, 0 when it leaves.
      icon->hovered = reinterpret_cast<uintptr_t>(param) != 0;
      FrameSetLayer(frame, icon->hovered ? kHoverLayer : 0);
      // The hover state changes the painted size, so the icon has to be painted again both on
      // entering and on leaving.
      FrameInvalidate(frame);
      break;
    }
    case FRAME_MSG_PAINT: {
      const SlotIcon* icon = IconOf(hdr);
      if (!icon || !icon->hovered || !param) break;
      // The lower classes paint into the grown rectangle.
      FrameMsgPaint grown = *static_cast<const FrameMsgPaint*>(param);
      FrameRect& r = grown.clientRect;
      // A 44 unit wide icon gets dx = 4.4 and is painted 52.8 wide around the same centre. The
      // frame's own rectangle is untouched; a copy of the paint record carries the grown one.
      const float dx = (r.x1 - r.x0) * kHoverGrow, dy = (r.y1 - r.y0) * kHoverGrow;
      r = {r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy};
      return FrameDefProc(hdr, &grown, reply);
    }
    case SKILL_IMAGE_MSG_SKILL: {
      const uint32_t skill = uint32_t(reinterpret_cast<uintptr_t>(param));
      // Skill 0 is an empty slot and an id from CONST_SKILLS up has no table entry; both take the
      // tip away.
      if (skill && skill < CONST_SKILLS) {
        const TipSkillMsgCreate create{skill, 0, TipSkillMsgCreate::POWER_AGENT,
                                       CharCliAgentGetControlled(), 0};
        FrameSetTip(frame, 0, GmTipSkillProc, &create, sizeof create);
      } else {
        FrameClearTip(frame);
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------- the dialog

namespace {

constexpr int32_t kTextStyleTitle = 8;
constexpr uint32_t kStyleEquip = 0x24000, kStyleCancel = 0x20000;
constexpr uint32_t kBorderClassCard = 2;
// The timer that closes a dialog refused while it was made.
constexpr uint32_t kTimerRefused = 1;
constexpr float kChosenGap = 2;
constexpr int32_t kNoSlot = -1;

// Passes a number in the message's pointer parameter and drops the reply. A frame id of 0 is
// skipped, so a child that was not found needs no test at the call.
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  if (frame) FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// One instance per dialog. OnCreate builds the children, a click on a slot goes through Choose,
// and the dialog ends in Answer, either from the equip button, from a close, or at once for a
// refused skill. The hotkey notice refreshes the icons meanwhile and leaves the choice as it is.
class SkPlace : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    // Both parameter tests come first because UiCtlInstanceGet needs an instance, and a message
    // can come when there is none.
    if (hdr->msgId == CHAR_NOTICE_HOTKEY && hdr->param && *hdr->param) {
      UiCtlInstanceGet<SkPlace>(hdr)->ShowBar();
      *result = 0;
      return true;
    }
    // Writes the choice to the caller's reply and returns 1, the value GmSkPlaceGetChosenForTest
    // takes as proof that the slot was filled in.
    if (hdr->msgId == kMsgChosenForTest && hdr->param && *hdr->param && reply) {
      *static_cast<int32_t*>(reply) = UiCtlInstanceGet<SkPlace>(hdr)->m_chosen;
      *result = 1;
      return true;
    }
    (void)param;
    return false;
  }
  static constexpr uint32_t kMsgChosenForTest = 0x7001;

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override { FrameUnregisterMessage(m_frameId, CHAR_NOTICE_HOTKEY); }
  void OnQueryClose(uintptr_t* reply) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnTimer(const FrameMsgTimer* msg) override;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  FrameId Text(int32_t code, const wchar* name, uint32_t text);
  void ShowBar();
  void Choose(int32_t slot);
  void Answer(int32_t slot);

  uint32_t m_skill = 0;
  int32_t m_chosen = kNoSlot;
  // Set by the first Answer and never cleared, so the several ways to end the dialog cannot send a
  // second request.
  bool m_answered = false;
};

FrameId SkPlace::Text(int32_t code, const wchar* name, uint32_t text) {
  const FrameId child = FrameCreate(m_frameId, 0, code, CtlTextProc, 0, name);
  CtlTextSetCodedText(child, TextEncode(text));
  return child;
}

void SkPlace::OnCreate(const uintptr_t* createParam) {
  ASSERTMSG(createParam && *createParam, "createParam");
  // The record lives on the notice's stack: what is kept is copied now.
  const GmSkPlaceCreate create = *reinterpret_cast<const GmSkPlaceCreate*>(*createParam);
  const FrameId self = m_frameId;
  // Skill 3433 is the first id refused. The compare is unsigned, so 0xFFFFFFFF is refused too.
  if (create.skill >= CONST_SKILLS) {
    // An id the skill table does not hold: the question is answered "none"
    // now and the dialog goes on its first timer (its maker still uses it).
    LOG_MSG_ONCE(2, u"GmSkPlace: skill %u out of range, answered none", create.skill);
    FrameShow(self, 0);
    // This also sets m_answered, so a close before the timer fires sends nothing more.
    Answer(kNoSlot);
    FrameSetTimer(self, kTimerRefused, 0);
    // No children exist on this path and m_skill stays 0; the frame just waits, hidden, for
    // OnTimer.
    return;
  }
  m_skill = create.skill;
  const bool learned = create.learned != 0;
  const uint32_t controlled = CharCliAgentGetControlled();

  FrameSetTextStyle(Text(GM_SKPLACE_CHILD_TITLE, u"TxtTitle", GM_SKPLACE_TEXT_TITLE), kTextStyleTitle);
  Text(GM_SKPLACE_CHILD_LEARNED, u"TxtLearned",
       learned ? GM_SKPLACE_TEXT_LEARNED : GM_SKPLACE_TEXT_LEARNED_NOT_OWNED);
  const FrameId card = FrameCreate(self, 0, GM_SKPLACE_CHILD_INFO, SkillCardProc, 0, u"SkillInfo");
  FrameAddClass(card, UiCtlFrameBorderProc, kBorderClassCard);
  Send(card, SKILL_CARD_MSG_AGENT, controlled);
  Send(card, SKILL_CARD_MSG_SKILL, m_skill);
  Text(GM_SKPLACE_CHILD_NO_ROOM, u"TxtNoRoom",
       learned ? GM_SKPLACE_TEXT_NO_ROOM : GM_SKPLACE_TEXT_NO_ROOM_NOT_OWNED);
  if (learned) Text(GM_SKPLACE_CHILD_LATER, u"TxtLater", GM_SKPLACE_TEXT_LATER);
  const FrameId equip =
      FrameCreate(self, kStyleEquip, GM_SKPLACE_CHILD_EQUIP, UiCtlBtnProc,
                  reinterpret_cast<uintptr_t>(
                      TextEncode(learned ? GM_SKPLACE_TEXT_EQUIP : GM_SKPLACE_TEXT_EQUIP_NOT_OWNED)),
                  u"BtnEquip");
  // Equip has no slot to send yet; Choose enables it with the first pick.
  FrameEnable(equip, 0);
  FrameCreate(self, kStyleCancel, GM_SKPLACE_CHILD_CANCEL, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(
                  TextEncode(learned ? GM_SKPLACE_TEXT_CANCEL : GM_SKPLACE_TEXT_CANCEL_NOT_OWNED)),
              u"BtnCancel");
  const FrameId border = FrameCreate(self, 0, GM_SKPLACE_CHILD_BORDER, UiCtlFrameBorderProc, 0, u"IconBorder");
  FrameSetMouseFlags(border, 0, ~0u);
  // Made hidden because it has no place until a slot is chosen; Choose sets its rectangle and
  // shows it.
  const FrameId chosen =
      FrameCreate(self, FRAME_STYLE_HIDDEN, GM_SKPLACE_CHILD_NEW_SKILL, SkillImageProc, 0, nullptr);
  Send(chosen, SKILL_IMAGE_MSG_AGENT, controlled);
  Send(chosen, SKILL_IMAGE_MSG_SKILL, m_skill);
  // Codes count from slot 0 and names from 1: slot 0 is code 9 and "SkillIcon1", slot 7 is code 16
  // and "SkillIcon8". OnChildNotify gets the slot back by subtracting the first code, so the codes
  // must stay contiguous.
  for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
    wchar name[16];
    char narrow[16];
    const int n = std::snprintf(narrow, sizeof narrow, "SkillIcon%u", slot + 1);
    // The bound includes n itself, which copies the terminating zero along with the characters.
    for (int i = 0; i <= n; ++i) name[i] = wchar(narrow[i]);
    const FrameId icon =
        FrameCreate(self, 0, GM_SKPLACE_CHILD_SLOT_FIRST + int32_t(slot), SkillImageProc, 0, name);
    // The class must be on before ShowBar sends the skills, since it sets the tool tip from that
    // same message.
    FrameAddClass(icon, GmSkillPlaceSlotIconProc, 0);
    Send(icon, SKILL_IMAGE_MSG_AGENT, controlled);
  }
  ShowBar();
  FrameSetForm(self, learned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
  FrameRegisterMessage(self, CHAR_NOTICE_HOTKEY);
}

// The slot icons show the controlled character's bar.
void SkPlace::ShowBar() {
  const uint32_t controlled = CharCliAgentGetControlled();
  for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
    // The zeros stand when no character is controlled, and the slot then shows as empty.
    uint32_t skill = 0, copy = 0;
    if (controlled) CharCliSkillBarGetSlot(controlled, slot, &skill, &copy);
    // An id outside the table is shown as an empty slot, which also clears the icon's tip.
    if (skill >= CONST_SKILLS) skill = 0;
    Send(Child(GM_SKPLACE_CHILD_SLOT_FIRST + int32_t(slot)), SKILL_IMAGE_MSG_SKILL, skill);
  }
}

void SkPlace::Choose(int32_t slot) {
  // Without this a second click on the chosen slot would mark its icon and then, further down,
  // unmark it again as the previous choice.
  if (slot == m_chosen) return;
  const FrameId icon = Child(GM_SKPLACE_CHILD_SLOT_FIRST + slot);
  Send(icon, SKILL_IMAGE_MSG_CHOSEN, 1);
  // The new skill stands one icon height and a gap further along y.
  Vec2 pos{}, size{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(icon, &pos, &size, &parent, &flags);
  const FrameId skill = Child(GM_SKPLACE_CHILD_NEW_SKILL);
  // The new skill takes the icon's x and size. For an icon at y 40 that is 44 high, it goes to y
  // 86: 40 + 44 + 2.
  FrameSetRect(skill, {pos.x, pos.y + size.y + kChosenGap}, size);
  FrameShow(skill, 1);
  if (m_chosen != kNoSlot) Send(Child(GM_SKPLACE_CHILD_SLOT_FIRST + m_chosen), SKILL_IMAGE_MSG_CHOSEN, 0);
  FrameEnable(Child(GM_SKPLACE_CHILD_EQUIP), 1);
  m_chosen = slot;
}

// The server's question gets one answer.
void SkPlace::Answer(int32_t slot) {
  if (m_answered) return;
  m_answered = true;
  // kNoSlot is sent as 0xFFFFFFFF, the unsigned form of -1.
  CharCliSendRequest58(uint32_t(slot));
}

void SkPlace::OnQueryClose(uintptr_t* reply) {
  (void)reply;
  // Closing without equipping counts as "none", even with a slot chosen. After a refusal
  // m_answered is already set and nothing is sent.
  Answer(kNoSlot);
}

void SkPlace::OnTimer(const FrameMsgTimer* msg) {
  if (msg && msg->code == kTimerRefused) FrameDestroy(m_frameId);
}

void SkPlace::OnChildNotify(const FrameNotifyRecord* rec) {
  if (!rec) return;
  const int32_t code = rec->childCode;
  if (code >= GM_SKPLACE_CHILD_SLOT_FIRST &&
      code < GM_SKPLACE_CHILD_SLOT_FIRST + int32_t(CHAR_SKILL_HOTKEYS)) {
    // Slot icons pick on notification 5, while the two buttons below act on 6. Other notifications
    // from an icon end here.
    if (rec->code == 5) Choose(code - GM_SKPLACE_CHILD_SLOT_FIRST);
    return;
  }
  if (rec->code != 6) return;
  // The slot test repeats what the disabled button already ensures, so -1 cannot be sent as an
  // equip.
  if (code == GM_SKPLACE_CHILD_EQUIP && m_chosen != kNoSlot) {
    // The answer goes first: it needs this object's members, which must not be touched once the
    // frame is destroyed.
    Answer(m_chosen);
    FrameDestroy(m_frameId);
  } else if (code == GM_SKPLACE_CHILD_CANCEL) {
    // FrameClose, not FrameDestroy, because the close runs OnQueryClose, and that is where the -1
    // is sent.
    FrameClose(m_frameId);
  }
}

}  // namespace

uintptr_t GmSkPlaceProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<SkPlace>(hdr, param, reply);
}

bool GmSkPlaceGetChosenForTest(FrameId dialog, int32_t* slot) {
  // The class is checked before sending because the message number has its meaning in this
  // dialog's class alone.
  if (!FrameIsValid(dialog) || !FrameHasClass(dialog, GmSkPlaceProc)) return false;
  return FrameSendMessage(dialog, SkPlace::kMsgChosenForTest, nullptr, slot) == 1;
}
