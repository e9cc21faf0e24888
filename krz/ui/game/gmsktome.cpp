// The skill tome dialog (see gmsktome.h).
#include "krz/ui/game/gmsktome.h"

#include <algorithm>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/gmsklistops.h"
#include "krz/ui/game/gmwindowprocs.h"

// Lets the player learn a skill from a tome: it lists the account's unlocked skills that match the
// tome's profession and elite kind, and uses the item with the selected one. The dialog copies the
// tome's record when made, then fills its list, and refills it when skill notices arrive. It
// closes itself when the tome leaves the inventory or the character no longer has the profession.
// A tome that fails the check here gets a hidden frame without children, and m_shown keeps the
// other handlers away from them.
bool GmSkTomeIsValid(const GmSkTomeCreate& tome) {
  if (tome.profession < CONST_CHAR_PROFESSIONS) return true;
  LOG_MSG_ONCE(2, u"GmSkTome: tome profession %u out of range, not shown", tome.profession);
  return false;
}

namespace {

constexpr uint32_t kStyleButton = 0x20100;
constexpr float kButtonWidth = 100;
constexpr uintptr_t kListMode78 = uintptr_t(-3), kListMode79 = 2;
constexpr uint32_t kTimerRefused = 1;
// List notifications and button clicks.
constexpr uint32_t kNotifySelection = 8, kNotifyClicked = 6;

// Registering and unregistering both walk this table, so they stay paired. A notice added here
// also needs a case in OnFrameMsg, or it goes unhandled.
constexpr uint32_t kNotices[] = {CHAR_NOTICE_SKILL_COPY_ADDED, CHAR_NOTICE_SKILLS_OWNED,
                                 CHAR_NOTICE_SKILL_COPY_REMOVED, ACCOUNT_NOTICE_SKILL_ADDED,
                                 ACCOUNT_NOTICE_SKILLS, CHAR_NOTICE_PROFESSION, ITEM_NOTICE_TAKEN_OUT};

class SkTome : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    // Lower message numbers are left to the base handling, and without an instance there is
    // nothing to call.
    if (hdr->msgId < FRAME_MSG_EX || !hdr->param || !*hdr->param) return false;
    auto* tome = UiCtlInstanceGet<SkTome>(hdr);
    *result = 0;
    switch (hdr->msgId) {
      case CHAR_NOTICE_SKILL_COPY_ADDED:
      case CHAR_NOTICE_SKILLS_OWNED:
      case CHAR_NOTICE_SKILL_COPY_REMOVED:
      case ACCOUNT_NOTICE_SKILL_ADDED:
      case ACCOUNT_NOTICE_SKILLS:
        // A refused dialog is registered for these notices as well but has no list to fill.
        if (tome->m_shown) tome->Fill();
        return true;
      case CHAR_NOTICE_PROFESSION:
        if (param) tome->OnProfession(*static_cast<const CharNoticeProfession*>(param));
        return true;
      case ITEM_NOTICE_TAKEN_OUT:
        // Other items taken out do not matter; the dialog goes when its own tome does.
        if (param && static_cast<const ItemNoticeSlot*>(param)->item == tome->m_tome.item)
          FrameDestroy(tome->m_frameId);
        // The tome object must not be used from here on, as the frame may just have been
        // destroyed.
        return true;
      default:
        return false;
    }
  }

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override {
    for (uint32_t notice : kNotices) FrameUnregisterMessage(m_frameId, notice);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnTimer(const FrameMsgTimer* msg) override {
    if (msg && msg->code == kTimerRefused) FrameDestroy(m_frameId);
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void Fill();
  void UpdateButton();
  void OnProfession(const CharNoticeProfession& notice);

  GmSkTomeCreate m_tome = {};
  // True once the record is accepted. Handlers that reach for the children test it first, since a
  // refused dialog has none.
  bool m_shown = false;
};

void SkTome::OnCreate(const uintptr_t* createParam) {
  ASSERTMSG(createParam && *createParam, "createParam");
  m_tome = *reinterpret_cast<const GmSkTomeCreate*>(*createParam);
  const FrameId self = m_frameId;
  // Registered before the record is judged, so OnDestroy has a matching registration to undo for a
  // refused dialog too.
  for (uint32_t notice : kNotices) FrameRegisterMessage(self, notice);
  // The item is tested first, so a record without one is refused without the profession being
  // logged.
  if (!m_tome.item || !GmSkTomeIsValid(m_tome)) {
    // Its maker still uses the frame: it goes on the first timer.
    FrameShow(self, 0);
    FrameSetTimer(self, kTimerRefused, 0);
    return;
  }
  m_shown = true;
  FrameCreate(self, kStyleButton, GM_SKTOME_CHILD_LEARN, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(GM_SKTOME_TEXT_LEARN)), u"BtnLearn");
  FrameCreate(self, kStyleButton, GM_SKTOME_CHILD_CANCEL, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(GM_SKTOME_TEXT_CANCEL)), u"BtnCancel");
  const FrameId list = FrameCreate(self, 0, GM_SKTOME_CHILD_LIST, SkillListProc, 0, u"SkillList");
  GmSkListSend(list, SKILL_LIST_MSG_MODE_A, kListMode78);
  GmSkListSend(list, SKILL_LIST_MSG_MODE_B, kListMode79);
  GmSkListSend(list, SKILL_LIST_MSG_AGENT, CharCliAgentGetControlled());
  // Kept in a string of its own so that the name stays valid while TextEncodeParams builds the
  // caption from it.
  const std::u16string profession = TextEncode(ConstCharGetProfessionNameId(m_tome.profession));
  const wchar* caption = TextEncodeParams(m_tome.elite ? GM_SKTOME_TEXT_CAPTION_ELITE : GM_SKTOME_TEXT_CAPTION,
                                         TEXT_PARAM_SEGMENT_1, profession.c_str(), 0);
  FrameSendMessage(list, SKILL_LIST_MSG_CAPTION, const_cast<wchar*>(caption), nullptr);
  const FrameId text = FrameCreate(self, 0, GM_SKTOME_CHILD_TEXT, CtlTextMlProc, 0, u"TxtBody");
  CtlTextMlSetCodedText(text, TextEncode(GM_SKTOME_TEXT_BODY));
  Fill();
}

// The unlocked skills of the tome's profession and kind, in id order; the
// selection survives the refill.
void SkTome::Fill() {
  const FrameId list = Child(GM_SKTOME_CHILD_LIST);
  const SkillListSelection saved = GmSkListGetSelection(list);
  GmSkListSend(list, SKILL_LIST_MSG_CLEAR, 0);
  const CBitArray& unlocked = AccountCliSkillUnlockGetBits();
  // The bit array and the skill table can differ in length, and the shorter one bounds the loop.
  // With 3433 skills, 108 words give 3456 bits and are cut to 3433, while 100 words stop at 3200.
  const unsigned bits = std::min(unlocked.Words() * 32u, CONST_SKILLS);
  // Starts at 1 because skill 0 means "no skill" in the selection tests.
  for (unsigned skill = 1; skill < bits; ++skill) {
    if (!unlocked.TestBit(skill)) continue;
    const uint8_t* record = ConstSkillGetData(skill);
    if (record[CONST_SKILL_PROFESSION_BYTE] != m_tome.profession) continue;
    const bool elite = (LoadU32(record + CONST_SKILL_FLAGS_BYTE) & CONST_SKILL_FLAG_ELITE) != 0;
    // Both sides are reduced to bool first, so any non-zero elite value in the record matches an
    // elite skill.
    if (elite != (m_tome.elite != 0)) continue;
    const uint32_t flags = CharCliSkillInventoryGetCopies(skill) ? GM_SKLIST_FLAGS_OWNED : 0;
    GmSkListAdd(list, {skill, flags});
  }
  GmSkListSend(list, SKILL_LIST_MSG_RESTORE, saved.scroll);
  // A refill can change what is selected or its flags, so the learn button is worked out again.
  UpdateButton();
}

void SkTome::UpdateButton() {
  const SkillListSelection selected = GmSkListGetSelection(Child(GM_SKTOME_CHILD_LIST));
  // Learning needs a selected skill whose flags lack the value 2: flags 0 or 1 enable the button,
  // 2 or 3 disable it.
  FrameEnable(Child(GM_SKTOME_CHILD_LEARN), selected.skill && !(selected.flags & 2) ? 1 : 0);
}

void SkTome::OnProfession(const CharNoticeProfession& notice) {
  if (notice.agent != CharCliAgentGetControlled()) return;
  // Either profession is enough. With a tome of profession 3, a change to 1/3 keeps the dialog and
  // a change to 1/4 closes it.
  if (notice.primary != m_tome.profession && notice.secondary != m_tome.profession)
    FrameDestroy(m_frameId);
}

void SkTome::OnChildNotify(const FrameNotifyRecord* rec) {
  if (!rec || !m_shown) return;
  switch (rec->childCode) {
    case GM_SKTOME_CHILD_LIST:
      if (rec->code == kNotifySelection) UpdateButton();
      return;
    case GM_SKTOME_CHILD_LEARN: {
      if (rec->code != kNotifyClicked) return;
      const SkillListSelection selected = GmSkListGetSelection(Child(GM_SKTOME_CHILD_LIST));
      // The selection is read afresh at the click and held to the same condition as in
      // UpdateButton, so the button's state alone is not relied on.
      if (!selected.skill || (selected.flags & 2)) return;
      // The tome may have gone without its notice: nothing to use then.
      if (ItemCliValidate(m_tome.item)) ItemCliUseWithSkill(m_tome.item, selected.skill);
      // The dialog closes whether or not the tome could still be used.
      FrameDestroy(m_frameId);
      return;
    }
    case GM_SKTOME_CHILD_CANCEL:
      if (rec->code == kNotifyClicked) FrameDestroy(m_frameId);
      return;
    default:
      return;
  }
}

// The buttons side by side along the bottom, the text along the top, the list
// between them, half a font height apart.
void SkTome::OnResized(const FrameMsgRemeasured* msg) {
  // An empty client area is skipped, as there is no room to lay out.
  if (!msg || !m_shown || msg->clientWidth <= 0 || msg->clientHeight <= 0) return;
  const float w = msg->clientWidth, h = msg->clientHeight;
  const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
  const FrameId learn = Child(GM_SKTOME_CHILD_LEARN), cancel = Child(GM_SKTOME_CHILD_CANCEL);
  // Both buttons take the taller one's height, so they line up and the list has a single lower
  // edge.
  const float buttonHeight =
      std::max(FrameCalcSize(learn, {kButtonWidth, FRAME_SIZE_UNLIMITED}).y,
               FrameCalcSize(cancel, {kButtonWidth, FRAME_SIZE_UNLIMITED}).y);
  // Here y counts up from the bottom edge, so 0 puts the buttons at the bottom and h - textHeight
  // puts the text at the top.
  FrameSetRect(learn, {0, 0}, {kButtonWidth, buttonHeight});
  FrameSetRect(cancel, {w - kButtonWidth, 0}, {kButtonWidth, buttonHeight});
  const FrameId text = Child(GM_SKTOME_CHILD_TEXT);
  // Capped at the client height so that a long text cannot push its own y below 0.
  const float textHeight = std::min(h, FrameCalcSize(text, {w, FRAME_SIZE_UNLIMITED}).y);
  FrameSetRect(text, {0, h - textHeight}, {w, textHeight});
  const float bottom = buttonHeight + gap, top = h - textHeight - gap;
  // For 460 x 340 with buttons 26 high, text 40 and gap 8, the list runs from y 34 to 292 and is
  // 258 high. In a window too low for all three its height stops at 0 instead of going negative.
  FrameSetRect(Child(GM_SKTOME_CHILD_LIST), {0, bottom}, {w, std::max(0.0f, top - bottom)});
}

}  // namespace

uintptr_t GmSkTomeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<SkTome>(hdr, param, reply);
}
