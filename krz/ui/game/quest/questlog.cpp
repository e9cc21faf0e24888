// The quest log, the floating window "Quest" (QuestFrameProc): the character's
// quests in groups with the current mission's objectives as one more entry,
// the selected one's details, the choice of the active quest and the abandon
// button with its question.
#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/quest/quest_internal.h"
#include "krz/ui/uimsgdlgbody.h"
#include "krz/ui/uitip.h"
#include "base/rtl/str.h"

namespace {

// The messages QuestFrameProc registers for. Each one has its own case in that procedure's second
// switch.
constexpr uint32_t kNotices[] = {CHAR_NOTICE_CHALLENGE_ADD, CHAR_NOTICE_CHALLENGE_REMOVE,
                                 CHAR_NOTICE_CHALLENGE_ACTIVE, CHAR_NOTICE_MISSION_LOG_ADD};
// The tool tip's placement: the owner's right edge, the tip's left edge.
constexpr uint32_t kTipOwnerPoint = FRAME_TIP_RIGHT, kTipPoint = FRAME_TIP_LEFT;
constexpr uint32_t kViewStyles = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;

struct QuestLog {
  // Holds what the details view shows, as set by Select. It can differ from the tag that was asked
  // for when the list does not hold that tag.
  QuestTag selected = QUEST_TAG_NONE;
};

QuestLog* LogOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<QuestLog*>(*hdr->param) : nullptr;
}

FrameId Child(FrameId log, int32_t code) { return FrameGetChild(log, code); }
// This is the view around the list, not the list page itself. Messages for QuestListProc are sent
// to the view, and notifications from it arrive under this child code.
FrameId List(FrameId log) { return Child(log, QUEST_LOG_CHILD_LIST); }

bool HasObjectives() {
  // Asks for the first entry only. An enumeration that ends at once means the mission has no
  // objectives.
  unsigned index = 0;
  return CharCliMissionLogEnum(&index) != CHAR_CHALLENGE_NONE;
}

void ListSend(FrameId log, uint32_t msg, const QuestTag& tag) {
  // The const_cast only fits the message's untyped parameter: QuestListProc reads the tag as
  // const.
  FrameSendMessage(List(log), msg, const_cast<QuestTag*>(&tag), nullptr);
}

void SetTip(FrameId button, uint32_t text) {
  // The tip's parameter is the coded text, passed with its size in bytes, and UiTipTextProc is the
  // procedure that shows it.
  const wchar* coded = TextEncode(text);
  FrameSetTip(button, 0, UiTipTextProc, coded, StrBytes(coded));
  FrameSetTipPlacement(button, kTipOwnerPoint, kTipPoint, {0, 0});
}

void UpdateAbandon(FrameId log, const QuestLog* s) {
  const FrameId button = Child(log, QUEST_LOG_CHILD_ABANDON);
  const QuestTag tag = s->selected;
  // Quest info is asked for only when the tag is a challenge. For the objectives entry or no
  // selection the flags stay 0 and the type test below hides the button.
  const uint32_t flags =
      tag.questType == QUEST_TYPE_CHALLENGE ? CharCliChallengeGetInfo(tag.id).flags : 0;
  // The enabled state is left as it was here. It does not matter while the button is hidden, and
  // each path that shows the button sets it again.
  if (tag.questType != QUEST_TYPE_CHALLENGE || (flags & QUEST_FLAG_MISSION_GROUP)) {
    FrameShow(button, 0);
    FrameClearTip(button);
    return;
  }
  FrameShow(button, 1);
  // The quest's own flag is tested before the map, so a quest that can never be abandoned says so
  // even outside an outpost, instead of suggesting that travelling to one would help.
  if (flags & QUEST_FLAG_NO_ABANDON) {
    FrameEnable(button, 0);
    SetTip(button, QUEST_TEXT_CANNOT_ABANDON);
  } else if (MissionCliGetMap() != MISSION_MAP_GATHER) {
    FrameEnable(button, 0);
    SetTip(button, QUEST_TEXT_ABANDON_OUTSIDE_OUTPOST);
  } else {
    FrameEnable(button, 1);
    FrameClearTip(button);
  }
}

void Select(FrameId log, QuestLog* s, const QuestTag& tag, bool fromList) {
  // With fromList set the list has already made the selection, so it is not told again. Otherwise
  // the list is moved first and then asked what it really selected, and that answer is what the
  // rest of the method shows.
  QuestTag shown = tag;
  if (!fromList) {
    ListSend(log, QUEST_LIST_MSG_SELECT, tag);
    // A tag the list does not hold (a quest left out) shows nothing.
    FrameSendMessage(List(log), QUEST_LIST_MSG_GET_SELECTED, nullptr, &shown);
  }
  s->selected = shown;
  const FrameId details = Child(log, QUEST_LOG_CHILD_DETAILS);
  switch (shown.questType) {
    case QUEST_TYPE_CHALLENGE:
      // The content gets the address of a local, so the detail procedure has to copy the tag while
      // it is being created. The pointer is dead once Select returns.
      CtlViewSetContent(details, 0, QuestChallengeDetailProc, uintptr_t(&shown));
      break;
    case QUEST_TYPE_MISSION:
      CtlViewSetContent(details, 0, QuestMissionDetailProc, uintptr_t(&shown));
      break;
    case QUEST_TYPE_NONE:
      // No procedure means no page: the details view is emptied, which also takes away a pane that
      // could still ask for a removed quest.
      CtlViewSetContent(details, 0, nullptr, 0);
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'");
  }
  // Comes last because it reads s->selected, which was replaced above.
  UpdateAbandon(log, s);
}

// Runs only for selections the user makes in the list. Those made by Select with fromList false
// are kept quiet by the list's selecting flag, so they never send a request from here.
void OnListSelected(FrameId log, QuestLog* s, const QuestTag& tag) {
  // The details are built before the active quest is changed, so a request for missing details
  // goes out ahead of the request to make the quest active.
  Select(log, s, tag, true);
  if (tag.questType == QUEST_TYPE_MISSION) {
    CharCliChallengeClearActive();
  } else if (tag.questType == QUEST_TYPE_CHALLENGE) {
    uint32_t active = 0;
    // Choosing the quest that is already active sends nothing. With no active quest the first test
    // is true and the still zero id is not compared.
    if (!CharCliChallengeGetActive(&active, nullptr, nullptr) || active != tag.id)
      CharCliChallengeSetActive(tag.id);
  }
}

// Picks the entry shown when the window opens. An active quest with a marker comes first, then the
// objectives, and an active quest without a marker is taken only if there are no objectives.
void FirstSelection(FrameId log, QuestLog* s) {
  uint32_t active = 0;
  CharMapPosition marker{};
  const bool hasActive = CharCliChallengeGetActive(&active, &marker, nullptr);
  const bool objectives = HasObjectives();
  // A marker with both coordinates at INFINITY counts as none. With {INFINITY, INFINITY} and
  // objectives present the objectives are shown; with {1, 2} the active quest is.
  const bool hasMarker = marker.x != INFINITY || marker.y != INFINITY;
  if (hasActive && (hasMarker || !objectives)) {
    Select(log, s, {QUEST_TYPE_CHALLENGE, active}, false);
  } else if (objectives) {
    Select(log, s, QUEST_TAG_MISSION, false);
  } else {
    Select(log, s, QUEST_TAG_NONE, false);
  }
}

QuestTag QuestionTag(FrameId question) {
  // Stays QUEST_TAG_NONE if the question does not answer, and the callers then match no quest.
  QuestTag tag = QUEST_TAG_NONE;
  FrameSendMessage(question, QUEST_QUESTION_MSG_GET_TAG, nullptr, &tag);
  return tag;
}

void AskAbandon(FrameId log, QuestLog* s) {
  // The button is enabled in outposts only; a click that arrives after the
  // map changed updates it and asks nothing.
  if (MissionCliGetMap() != MISSION_MAP_GATHER || s->selected.questType != QUEST_TYPE_CHALLENGE) {
    UpdateAbandon(log, s);
    return;
  }
  // At most one question exists at a time. A second click replaces the open one, which may be
  // about another quest.
  if (const FrameId old = Child(log, QUEST_LOG_CHILD_QUESTION)) FrameDestroy(old);
  // Held in a local because the creation parameter is only a pointer to its characters.
  const std::u16string text = TextEncode(QUEST_TEXT_ABANDON_QUESTION);
  const FrameId question = FrameCreate(log, QUEST_LOG_QUESTION_STYLES, QUEST_LOG_CHILD_QUESTION,
                                       QuestLogDlgProc, uintptr_t(text.c_str()), nullptr);
  FrameAddClass(question, UiCtlDlgProc, 0);
  DlgMsgSetButtonText(question, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(QUEST_TEXT_YES));
  DlgMsgSetButtonText(question, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(QUEST_TEXT_NO));
  // The question copies the tag, so selecting another quest while it is open does not change which
  // one is abandoned.
  FrameSendMessage(question, QUEST_QUESTION_MSG_SET_TAG, &s->selected, nullptr);
}

// Heights are measured from the bottom, so top falls with each part placed: list label, list, the
// row with the details label and the button, then the details down to 0.
void Layout(FrameId log, const FrameMsgRemeasured& m) {
  const float w = m.clientWidth;
  const FrameId label = Child(log, QUEST_LOG_CHILD_LABEL_LIST);
  float top = QuestPlaceTop(label, 0, m.clientHeight, w, QuestMeasureHeight(label, w));
  top -= QUEST_LOG_GAP_LABEL;
  const FrameId button = Child(log, QUEST_LOG_CHILD_ABANDON);
  const FrameId details = Child(log, QUEST_LOG_CHILD_DETAILS);
  const Vec2 buttonSize = FrameCalcSize(button, {w, FRAME_SIZE_UNLIMITED});
  const FrameId label5 = Child(log, QUEST_LOG_CHILD_LABEL_DETAILS);
  // The row is as tall as the taller of its two parts, so neither reaches into the details below.
  const float rowHeight = std::max(buttonSize.y, QuestMeasureHeight(label5, w));
  // What the list and the details share. If the label leaves 500 and the gaps and the row take
  // 100, rest is 400: the list gets 400 * QUEST_LOG_LIST_SHARE and the details what is left. The
  // clamp keeps a window that is too small from giving a negative height.
  const float rest = std::max(0.0f, top - QUEST_LOG_GAP_LIST - rowHeight - QUEST_LOG_GAP_ROW);
  const float listHeight = rest * QUEST_LOG_LIST_SHARE;
  top = QuestPlaceTop(List(log), 0, top, w, listHeight) - QUEST_LOG_GAP_LIST;
  // The label gives way to the button: at a width of 300 and a button of 80 it gets 220, and never
  // less than 0.
  QuestPlaceTop(label5, 0, top, std::max(0.0f, w - buttonSize.x), rowHeight);
  QuestPlaceTop(button, w - buttonSize.x, top, buttonSize.x, buttonSize.y);
  top -= rowHeight + QUEST_LOG_GAP_ROW;
  QuestPlaceTop(details, 0, top, w, std::max(0.0f, top));
}

void Create(FrameId log) {
  const FrameId button = FrameCreate(log, QUEST_LOG_ABANDON_STYLES, QUEST_LOG_CHILD_ABANDON, UiCtlBtnProc, 0, nullptr);
  CtlBtnSetText(button, TextEncode(QUEST_TEXT_ABANDON));
  // The list is created as the view's page here, so the caller can fill it as soon as Create
  // returns.
  const CtlViewFrameParams page{0, QuestListProc, 0};
  const FrameId view = FrameCreate(log, kViewStyles, QUEST_LOG_CHILD_LIST, UiCtlViewProc, uintptr_t(&page), nullptr);
  FrameAddClass(view, UiCtlPanelProc, 0);
  for (const auto& [code, text] : {std::pair{QUEST_LOG_CHILD_LABEL_LIST, QUEST_TEXT_LABEL_QUESTS},
                                   std::pair{QUEST_LOG_CHILD_LABEL_DETAILS, QUEST_TEXT_LABEL_DETAILS}}) {
    const FrameId label = FrameCreate(log, 0, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(label, QUEST_LOG_LABEL_TEXT_STYLE);
    const uint32_t color = QUEST_LOG_LABEL_COLOR;
    CtlTextSetColor(label, &color);
    CtlTextSetCodedText(label, TextEncode(text));
  }
  // Created without a page; Select puts the detail pane in and takes it out.
  FrameCreate(log, kViewStyles, QUEST_LOG_CHILD_DETAILS, UiCtlViewProc, 0, nullptr);
}

}  // namespace

uintptr_t QuestLogDlgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Null before FRAME_MSG_CREATE has run and after FRAME_MSG_DESTROY, which is why both tag
  // messages test it.
  auto* tag = hdr->param ? reinterpret_cast<QuestTag*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    // Makes UiMsgDlgBodyProc the base of this class, so this procedure only adds the remembered
    // tag to an ordinary message dialog.
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiMsgDlgBodyProc;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE:
      *hdr->param = reinterpret_cast<uintptr_t>(new QuestTag(QUEST_TAG_NONE));
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_DESTROY:
      delete tag;
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    case QUEST_QUESTION_MSG_GET_TAG:
      if (tag && reply) *static_cast<QuestTag*>(reply) = *tag;
      return 0;
    case QUEST_QUESTION_MSG_SET_TAG:
      if (tag) *tag = *static_cast<const QuestTag*>(param);
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t QuestFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  QuestLog* s = LogOf(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      s = new QuestLog;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // The children come first, because filling the list and making the first selection both send
      // messages to them.
      Create(self);
      unsigned index = 0;
      for (uint32_t id; (id = CharCliChallengeEnum(&index)) != CHAR_CHALLENGE_NONE;)
        ListSend(self, QUEST_LIST_MSG_ADD, {QUEST_TYPE_CHALLENGE, id});
      if (HasObjectives()) ListSend(self, QUEST_LIST_MSG_ADD, QUEST_TAG_MISSION);
      // Must follow the filling: the list can select only entries it already holds.
      FirstSelection(self, s);
      // Registered last, so the window asks for notices only once its children, its list and its
      // selection are in place.
      for (uint32_t notice : kNotices) FrameRegisterMessage(self, notice);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case CHAR_NOTICE_CHALLENGE_ADD: {
      const QuestTag tag{QUEST_TYPE_CHALLENGE, static_cast<const CharNoticeChallenge*>(param)->id};
      // The entry has to be in the list before Select asks for it. In the other order the list
      // would find nothing and the details would be emptied.
      ListSend(self, QUEST_LIST_MSG_ADD, tag);
      Select(self, s, tag, false);
      return 0;
    }
    case CHAR_NOTICE_CHALLENGE_REMOVE: {
      const QuestTag tag{QUEST_TYPE_CHALLENGE, static_cast<const CharNoticeId*>(param)->id};
      const FrameId question = Child(self, QUEST_LOG_CHILD_QUESTION);
      // Only a question about this very quest is closed; one about another quest stays open.
      if (question && QuestionTag(question) == tag) FrameDestroy(question);
      // The selection is not touched here. If the removed entry was the selected one, the list
      // reports QUEST_LIST_NOTIFY_CLEARED, and that case below empties the details and updates the
      // button.
      ListSend(self, QUEST_LIST_MSG_REMOVE, tag);
      return 0;
    }
    case CHAR_NOTICE_CHALLENGE_ACTIVE:
      Select(self, s, {QUEST_TYPE_CHALLENGE, static_cast<const CharNoticeChallenge*>(param)->id}, false);
      return 0;
    case CHAR_NOTICE_MISSION_LOG_ADD:
      ListSend(self, QUEST_LIST_MSG_ADD, QUEST_TAG_MISSION);
      // New objectives never take the selection from a quest that is being shown; they fill only
      // an empty one.
      if (s->selected.questType == QUEST_TYPE_NONE) Select(self, s, QUEST_TAG_MISSION, false);
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == QUEST_LOG_CHILD_LIST) {
        if (rec->code == QUEST_LIST_NOTIFY_CLEARED) {
          // Passed as coming from the list, which has already dropped the selection itself.
          Select(self, s, QUEST_TAG_NONE, true);
          return 0;
        }
        if (rec->code == QUEST_LIST_NOTIFY_SELECTED) {
          OnListSelected(self, s, QuestTagOf(*rec));
          return 0;
        }
      } else if (rec->childCode == QUEST_LOG_CHILD_ABANDON && rec->code == CTL_BTN_NOTIFY_CLICKED) {
        AskAbandon(self, s);
        return 0;
      } else if (rec->childCode == QUEST_LOG_CHILD_QUESTION && rec->code == DLG_MSG_NOTIFY_BTN5) {
        // Button 5 is the one AskAbandon labels Yes. The quest comes from the question's own tag,
        // not from the present selection, and it stays in the list until its removal notice
        // arrives.
        const QuestTag tag = QuestionTag(rec->childId);
        if (tag.questType == QUEST_TYPE_CHALLENGE) CharCliChallengeAbandon(tag.id);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED:
      Layout(self, *static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
