// The skill capture dialog (see gmskcapture.h).
#include "krz/ui/game/gmskcapture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/gmsklistops.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

// Turns one server offer into a window of child frames and sends back at most one reply. OnCreate
// copies the offer out of the create parameter, builds and fills the children, and only then
// registers for the two notices, so their handlers find the children in place. From there the
// skill list holds the state: its selection and entry flags decide, through UpdateButton and again
// at the click, whether a skill can be captured. Each reply goes through Answer, which m_answered
// limits to one.
constexpr uint32_t kStyleButton = 0x220000;
constexpr uint32_t kStyleBossItem = 0x80000;
constexpr int32_t kTextStyleBody = 8;
constexpr float kBossInset = 20;
// List notifications and button clicks.
constexpr uint32_t kNotifySelection = 8, kNotifyClicked = 6;

// The offered skills are not kept as a member. After OnCreate the skill list is their only record,
// which is why OnOwned and the capture click query that child.
class SkCapture : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    // Ids below FRAME_MSG_EX are left to other handling, and so is a message that comes while the
    // frame has no instance stored, since capture could not be used then.
    if (hdr->msgId < FRAME_MSG_EX || !hdr->param || !*hdr->param) return false;
    auto* capture = UiCtlInstanceGet<SkCapture>(hdr);
    *result = 0;
    switch (hdr->msgId) {
      case CHAR_NOTICE_SKILL_COPY_ADDED:
        if (param) capture->OnOwned(static_cast<const CharNoticeSkillCopyAdded*>(param)->skill);
        return true;
      case CHAR_NOTICE_53:
        // The offer ended: nothing to answer.
        FrameDestroy(capture->m_frameId);
        return true;
      default:
        return false;
    }
  }

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_SKILL_COPY_ADDED);
    FrameUnregisterMessage(m_frameId, CHAR_NOTICE_53);
  }
  void OnQueryClose(uintptr_t* reply) override {
    (void)reply;
    // Runs for both the close box and Cancel. If an answer has already gone out, this sends
    // nothing.
    Answer(0);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void UpdateButton();
  void OnOwned(uint32_t skill);
  // 0: the refusal (88); else the capture of that skill (89).
  void Answer(uint32_t skill);

  // Goes from false to true once and is never reset, as an instance serves a single offer.
  bool m_answered = false;
};

void SkCapture::OnCreate(const uintptr_t* createParam) {
  ASSERTMSG(createParam && *createParam, "createParam");
  // The parameter is a pointer to a slot that holds the notice's address, hence the two steps.
  const auto& offer = *reinterpret_cast<const CharNoticeAccum52*>(*createParam);
  // The lists live in the character client's store while the notice runs:
  // what the dialog keeps is copied now.
  std::vector<uint32_t> bosses, skills;
  if (offer.list1) bosses.assign(offer.list1, offer.list1 + offer.count1);
  if (offer.list0)
    for (uint32_t i = 0; i < offer.count0; ++i) {
      const uint32_t skill = offer.list0[i];
      // Skill 0 is dropped as well as ids from CONST_SKILLS upwards. The order of the remaining
      // skills is kept.
      if (skill && skill < CONST_SKILLS)
        skills.push_back(skill);
      else
        LOG_MSG_ONCE(2, u"GmSkCapture: offered skill %u out of range, left out", skill);
    }
  if (bosses.empty()) LOG_MSG_ONCE(2, u"GmSkCapture: an offer without bosses");

  const FrameId self = m_frameId;
  FrameCreate(self, kStyleButton, GM_SKCAPTURE_CHILD_CAPTURE, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(GM_SKCAPTURE_TEXT_CAPTURE)), u"BtnCapture");
  FrameCreate(self, kStyleButton, GM_SKCAPTURE_CHILD_CANCEL, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(TextEncode(GM_SKCAPTURE_TEXT_CANCEL)), u"BtnCancel");
  const FrameId bossList = FrameCreate(self, 0, GM_SKCAPTURE_CHILD_BOSSES, CtlFrameListProc, 0, u"Bosses");
  int32_t code = 0;
  for (uint32_t boss : bosses) {
    // Items get the codes 0, 1, 2 and so on in the order of the offer.
    const FrameId item = CtlFrameListAddItem(bossList, kStyleBossItem, code++, CtlTextMlProc, 0);
    const wchar* name = CharCliAgentGetName(boss);
    // A missing or badly coded name leaves an empty row, so the list still has one row for each
    // boss.
    CtlTextMlSetCodedText(item, name && TextValidateCoded(name) ? name : u"");
  }
  const FrameId list = FrameCreate(self, 0, GM_SKCAPTURE_CHILD_LIST, SkillListProc, 0, u"SkillList");
  GmSkListSend(list, SKILL_LIST_MSG_MODE_A, 0);
  GmSkListSend(list, SKILL_LIST_MSG_MODE_B, 0);
  GmSkListSend(list, SKILL_LIST_MSG_AGENT, CharCliAgentGetControlled());
  // The caption names the player's professions.
  const uint32_t agent = CharCliPlayerGetAgent(MissionCliGetPlayerId());
  // Without an agent both professions are 0, which leads to the caption with one profession.
  const uint32_t primary = agent ? CharCliAgentGetPrimaryProfession(agent) : 0;
  const uint32_t secondary = agent ? CharCliAgentGetSecondaryProfession(agent) : 0;
  // Returns an owned copy, so the first name does not depend on the text encoder's result while
  // the second is encoded. A profession outside the table gives an empty name.
  auto professionName = [](uint32_t profession) {
    return std::u16string(profession < CONST_CHAR_PROFESSIONS
                              ? TextEncode(ConstCharGetProfessionNameId(profession))
                              : u"");
  };
  const std::u16string first = professionName(primary);
  const wchar* caption = nullptr;
  if (secondary && secondary < CONST_CHAR_PROFESSIONS) {
    const std::u16string second = professionName(secondary);
    caption = TextEncodeParams(GM_SKCAPTURE_TEXT_CAPTION_TWO, TEXT_PARAM_SEGMENT_1, first.c_str(),
                               TEXT_PARAM_SEGMENT_1 + 1, second.c_str(), 0);
  } else {
    caption = TextEncodeParams(GM_SKCAPTURE_TEXT_CAPTION_ONE, TEXT_PARAM_SEGMENT_1, first.c_str(), 0);
  }
  FrameSendMessage(list, SKILL_LIST_MSG_CAPTION, const_cast<wchar*>(caption), nullptr);
  bool anyNew = false;
  for (uint32_t skill : skills) {
    // Holding at least one copy counts as owned. With three skills offered and one owned, anyNew
    // ends up true and the status is text 865.
    const bool owned = CharCliSkillInventoryGetCopies(skill) != 0;
    anyNew |= !owned;
    GmSkListAdd(list, {skill, owned ? GM_SKLIST_FLAGS_OWNED : 0});
  }
  const FrameId body = FrameCreate(self, 0, GM_SKCAPTURE_CHILD_TEXT, CtlTextMlProc, 0, u"TxtBody");
  FrameSetTextStyle(body, kTextStyleBody);
  CtlTextMlSetCodedText(body, TextEncode(GM_SKCAPTURE_TEXT_BODY));
  const FrameId status = FrameCreate(self, 0, GM_SKCAPTURE_CHILD_STATUS, CtlTextMlProc, 0, u"TxtStatus");
  // The empty case has to be tested first: with no skills anyNew is false too, and the status
  // would claim that all are owned. It also covers an offer whose skills were all left out above.
  CtlTextMlSetCodedText(status, TextEncode(skills.empty() ? GM_SKCAPTURE_TEXT_NONE_OFFERED
                                           : anyNew       ? GM_SKCAPTURE_TEXT_OFFERED
                                                          : GM_SKCAPTURE_TEXT_ALL_OWNED));
  // Sets the button's first state, so it needs both the list and the button to exist. With nothing
  // selected the button is disabled.
  UpdateButton();
  FrameRegisterMessage(self, CHAR_NOTICE_SKILL_COPY_ADDED);
  FrameRegisterMessage(self, CHAR_NOTICE_53);
}

void SkCapture::UpdateButton() {
  const SkillListSelection selected = GmSkListGetSelection(Child(GM_SKCAPTURE_CHILD_LIST));
  // Bit 0 of the entry flags marks a skill that can't be captured. Owned entries carry 3, and 3 &
  // 1 is 1, so they disable the button; a new skill has flags 0 and enables it.
  FrameEnable(Child(GM_SKCAPTURE_CHILD_CAPTURE), selected.skill && !(selected.flags & 1) ? 1 : 0);
}

void SkCapture::OnOwned(uint32_t skill) {
  const FrameId list = Child(GM_SKCAPTURE_CHILD_LIST);
  // The notice comes for any skill gained, so one that is not in this offer is ignored.
  if (!skill || !GmSkListHolds(list, skill)) return;
  // The entry's flags are changed by removing it and adding it again as owned. The button is then
  // refreshed, because the selected entry may be the one replaced.
  GmSkListSend(list, SKILL_LIST_MSG_REMOVE, skill);
  GmSkListAdd(list, {skill, GM_SKLIST_FLAGS_OWNED});
  UpdateButton();
}

// The server's offer gets one answer.
void SkCapture::Answer(uint32_t skill) {
  if (m_answered) return;
  // Set before sending, so a close that arrives during the request can't add a refusal.
  m_answered = true;
  if (skill)
    CharCliSendRequest89(skill);
  else
    CharCliSendSkillCapture();
}

void SkCapture::OnChildNotify(const FrameNotifyRecord* rec) {
  if (!rec) return;
  switch (rec->childCode) {
    case GM_SKCAPTURE_CHILD_LIST:
      if (rec->code == kNotifySelection) UpdateButton();
      return;
    case GM_SKCAPTURE_CHILD_CAPTURE: {
      if (rec->code != kNotifyClicked) return;
      const SkillListSelection selected = GmSkListGetSelection(Child(GM_SKCAPTURE_CHILD_LIST));
      // The click checks the selection itself and does not rely on the button having been
      // disabled.
      if (!selected.skill || (selected.flags & 1)) return;
      // The answer goes out before the frame is destroyed, as this object must not be used
      // afterwards.
      Answer(selected.skill);
      FrameDestroy(m_frameId);
      return;
    }
    case GM_SKCAPTURE_CHILD_CANCEL:
      // Closing, unlike destroying, passes through OnQueryClose, and that is what sends the
      // refusal.
      if (rec->code == kNotifyClicked) FrameClose(m_frameId);
      return;
    default:
      return;
  }
}

// The buttons along the bottom (left and right), from the top the status
// text, the body text a font height lower and the boss list inset on its
// left; the skill list fills what is left above the buttons.
void SkCapture::OnResized(const FrameMsgRemeasured* msg) {
  if (!msg || msg->clientWidth <= 0 || msg->clientHeight <= 0) return;
  const float w = msg->clientWidth, h = msg->clientHeight;
  const float font = FrameGetFontHeight(m_frameId);
  const FrameId capture = Child(GM_SKCAPTURE_CHILD_CAPTURE), cancel = Child(GM_SKCAPTURE_CHILD_CANCEL);
  // Both buttons take the taller of the two heights, measured at their fixed width, so their tops
  // line up and the list can start there.
  const float buttonHeight =
      std::max(FrameCalcSize(capture, {GM_SKCAPTURE_BUTTON_WIDTH, FRAME_SIZE_UNLIMITED}).y,
               FrameCalcSize(cancel, {GM_SKCAPTURE_BUTTON_WIDTH, FRAME_SIZE_UNLIMITED}).y);
  FrameSetRect(capture, {0, 0}, {GM_SKCAPTURE_BUTTON_WIDTH, buttonHeight});
  FrameSetRect(cancel, {w - GM_SKCAPTURE_BUTTON_WIDTH, 0}, {GM_SKCAPTURE_BUTTON_WIDTH, buttonHeight});
  // Heights count up from the bottom edge, so top starts at h and moves down. With h 300, status
  // 20, font 12, body 40, bosses 30 and buttons 25, top goes 280, 268, 228, 198, and the list gets
  // 25 to 198, a height of 173.
  float top = h;
  auto place = [&](FrameId frame, float inset) {
    // The frame is measured at the width left after the inset, since wrapping depends on it. The
    // height is capped at the space left, so top can't fall below 0 and frames that no longer fit
    // get height 0.
    const float height = std::min(top, FrameCalcSize(frame, {w - inset, FRAME_SIZE_UNLIMITED}).y);
    FrameSetRect(frame, {inset, top - height}, {w - inset, height});
    top -= height;
  };
  place(Child(GM_SKCAPTURE_CHILD_STATUS), 0);
  top = std::max(0.0f, top - font);
  place(Child(GM_SKCAPTURE_CHILD_TEXT), 0);
  place(Child(GM_SKCAPTURE_CHILD_BOSSES), kBossInset);
  // When the texts reach down to the buttons the list gets height 0, not a negative one.
  FrameSetRect(Child(GM_SKCAPTURE_CHILD_LIST), {0, buttonHeight}, {w, std::max(0.0f, top - buttonHeight)});
}

}  // namespace

// The one function here with external linkage; its address also serves as the dialog's frame
// class, which the tests check with FrameHasClass.
uintptr_t GmSkCaptureProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<SkCapture>(hdr, param, reply);
}
