// A quest of the character's quest table in the quest log: its list entry
// (QuestChallengeEntryProc) and its detail pane (QuestChallengeDetailProc),
// which shows the task lines, the giver and map line and the description.
//
// The character client keeps a quest as a challenge record: its info gives
// {name, group name (the record's description), flags}; its details give
// {description (objective 1), task text (objective 2), giver's name (third
// text), map id (value)}.
#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// The map record's word of the map's name text.
constexpr unsigned kMapWordName = 29;

// State owned by one list entry, allocated on create and deleted on destroy. It keeps just the
// quest id; name and flags are read from the character client again at each query, so a changed
// record needs no copying here.
struct ChallengeEntry {
  uint32_t id = 0;
};

// State owned by one detail pane. The texts themselves live in the child controls, and this holds
// what is needed to fetch them again and to recognise the right decode reply.
struct ChallengeDetail {
  uint32_t id = 0;
  // Key of the latest task text request. Fill raises it each time it finds details, so the first
  // request carries 1, and a reply with another key is ignored.
  uint32_t decodeKey = 0;
};

// Gives null both when the message carries no data slot and when the slot holds 0, as it does
// after destroy. Callers must handle null before touching the state.
template <class T>
T* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// The create message's param points to a word that holds the address of the creator's QuestTag,
// hence the two steps. The tag is returned by value because the group passes the address of a
// local variable, which is gone once the entry is made.
QuestTag CreateTag(const void* param) {
  const auto* tag = reinterpret_cast<const QuestTag*>(*static_cast<const uintptr_t*>(param));
  ASSERTMSG(tag, "msg.createParam");
  ASSERTMSG(tag->questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
  return *tag;
}

// Returns coded text, not readable text: the control that receives it does the decoding. For a
// marked quest the coded name is nested as a segment of text 1121.
std::u16string CodedName(uint32_t id) {
  const CharChallengeInfo info = CharCliChallengeGetInfo(id);
  if (info.flags & QUEST_FLAG_MARKED)
    return TextEncodeParams(QUEST_TEXT_MARKED_NAME, TEXT_PARAM_SEGMENT_1, info.name, 0);
  return info.name;
}

// The coded name of a map, or empty for none (877) and for an id outside the
// map table (the server's).
std::u16string MapName(uint32_t map) {
  if (map >= CONST_MISSION_MAPS) return {};
  const uint8_t* record = ConstMissionGetClientData(map);
  uint32_t text = 0;
  // Word 29 starts at byte 4 * 29 = 116 of the record. Copying the bytes avoids any demand on the
  // record's alignment.
  std::memcpy(&text, record + 4 * kMapWordName, sizeof text);
  return TextEncode(text);
}

FrameId Child(FrameId pane, int32_t code) { return FrameGetChild(pane, code); }

// Writes the client's details into the three children. Returns false and leaves the pane untouched
// when the client has no details yet; the create handler then requests them, and the details
// notice runs this again.
bool Fill(FrameId pane, ChallengeDetail* s) {
  CharChallengeDetails details{};
  if (!CharCliChallengeGetDetails(s->id, &details)) return false;
  const FrameId giver = Child(pane, QUEST_CHALLENGE_CHILD_GIVER);
  // A missing giver name becomes an empty string, so the cases below need to test just for
  // emptiness.
  const std::u16string giverName = details.third ? details.third : u"";
  const std::u16string map = MapName(details.value);
  if (!giverName.empty() && !map.empty()) {
    CtlTextMlSetCodedText(giver, TextEncodeParams(QUEST_TEXT_GIVER_AND_MAP, TEXT_PARAM_SEGMENT_1,
                                                  giverName.c_str(), TEXT_PARAM_SEGMENT_1 + 1,
                                                  map.c_str(), 0));
    FrameShow(giver, 1);
  } else if (!giverName.empty() || !map.empty()) {
    // Exactly one of the two is non-empty here, so an empty giver name means the map name is the
    // one to show.
    const std::u16string& one = giverName.empty() ? map : giverName;
    CtlTextMlSetCodedText(giver, TextEncodeParams(QUEST_TEXT_GIVER_OR_MAP, TEXT_PARAM_SEGMENT_1,
                                                  one.c_str(), 0));
    FrameShow(giver, 1);
  } else {
    // Hiding the control also removes its height and both gaps around it, since the measure and
    // layout handlers test whether it is shown.
    FrameShow(giver, 0);
  }
  const FrameId description = Child(pane, QUEST_CHALLENGE_CHILD_DESCRIPTION);
  if (details.objective1 && details.objective1[0]) {
    CtlTextMlSetCodedText(description, details.objective1);
  } else {
    LogMsgA(2, "No description text found for challenge %u", s->id);
    CtlTextMlSetCodedText(description, TextEncode(QUEST_TEXT_EMPTY));
  }
  // The task text comes from the server: an empty one gives no task lines.
  const FrameId tasks = Child(pane, QUEST_CHALLENGE_CHILD_TASKS);
  // Raised before the test for empty text, so that a late reply to an earlier request cannot
  // refill a list that was just cleared.
  ++s->decodeKey;
  if (details.objective2 && details.objective2[0]) {
    // The result comes back as FRAME_MSG_DECODED_TEXT with this key. The old task lines stay in
    // place until then, as OnTaskText does the clearing.
    FrameDecodeText(pane, details.objective2, s->decodeKey);
  } else {
    CtlFrameListClear(tasks);
  }
  return true;
}

// Rebuilds all task lines from the decoded text, with item codes counting up from 0. For example
// "{s}Find it{sc}Return" gives an open line "Find it" with code 0 and a completed line "Return"
// with code 1. Null text counts as empty and leaves no lines.
void OnTaskText(FrameId pane, const wchar* text) {
  const FrameId tasks = Child(pane, QUEST_CHALLENGE_CHILD_TASKS);
  CtlFrameListClear(tasks);
  const size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
  int32_t code = 0;
  for (const QuestTaskPiece& piece : QuestTaskSplit(text, length)) {
    // The piece is already decoded, while a task line takes coded text, so it is wrapped as a
    // literal. Both this string and the record below last for one pass of the loop, which is
    // enough because the line copies them during creation.
    const std::u16string coded =
        TextEncodeParams(QUEST_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, piece.text.c_str(), 0);
    const QuestTaskCreate create{coded.c_str(), piece.completed ? 1u : 0u};
    CtlFrameListAddItem(tasks, 0, code++, QuestTaskProc, uintptr_t(&create));
  }
}

}  // namespace

// The challenge kind of a list entry. It names QuestEntryProc as its base, answers the questions
// that the base sends to its own frame, and leaves the look, the mouse and the layout to the base
// through FrameDefProc.
uintptr_t QuestChallengeEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto* s = StateOf<ChallengeEntry>(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = QuestEntryProc;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      s = new ChallengeEntry;
      s->id = CreateTag(param).id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameRegisterMessage(hdr->frameId, CHAR_NOTICE_CHALLENGE_MARKER);
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // This comes back here as QUEST_ENTRY_MSG_GET_CODED_NAME, so the state must already be
      // stored, and the base must have had its create message, since it makes the name control
      // that is filled.
      FrameSendMessage(hdr->frameId, QUEST_ENTRY_MSG_REFRESH_NAME, nullptr, nullptr);
      return result;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // With the slot cleared, a message that still arrives finds no state and takes the default
      // path instead of using freed memory.
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case QUEST_ENTRY_MSG_GET_TAG:
      if (reply) *static_cast<QuestTag*>(reply) = {QUEST_TYPE_CHALLENGE, s->id};
      return 0;
    case QUEST_ENTRY_MSG_GET_CODED_NAME:
      if (reply) *static_cast<std::u16string*>(reply) = CodedName(s->id);
      return 0;
    case QUEST_ENTRY_MSG_KIND_IS_GUIDE:
      if (reply)
        *static_cast<uint32_t*>(reply) = (CharCliChallengeGetInfo(s->id).flags & QUEST_FLAG_GUIDE) ? 1 : 0;
      return 0;
    case CHAR_NOTICE_CHALLENGE_MARKER:
      // The notice reaches every entry registered for it, so each compares ids. A refreshed name
      // is decoded again, which in turn makes the group sort this entry again.
      if (static_cast<const CharNoticeChallenge*>(param)->id == s->id)
        FrameSendMessage(hdr->frameId, QUEST_ENTRY_MSG_REFRESH_NAME, nullptr, nullptr);
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// The detail pane stacks task lines, giver line and description from the top down. The measure and
// layout handlers compute the same stack separately, so a change to a gap or to the order must be
// made in both.
uintptr_t QuestChallengeDetailProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto* s = StateOf<ChallengeDetail>(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      s = new ChallengeDetail;
      s->id = CreateTag(param).id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameCreate(self, QUEST_CHILD_STYLES, QUEST_CHALLENGE_CHILD_TASKS, CtlFrameListProc, 0, nullptr);
      // Created hidden, because whether there is a giver or a map to name is known only once Fill
      // has the details.
      const FrameId giver = FrameCreate(self, QUEST_CHILD_STYLES | FRAME_STYLE_HIDDEN, QUEST_CHALLENGE_CHILD_GIVER,
                                        CtlTextMlProc, 0, nullptr);
      const uint32_t color = QUEST_CHALLENGE_GIVER_COLOR;
      CtlTextMlSetTextColor(giver, &color);
      FrameCreate(self, QUEST_CHILD_STYLES, QUEST_CHALLENGE_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
      // Registered before the request below, so that its answer cannot arrive unheard.
      FrameRegisterMessage(self, CHAR_NOTICE_CHALLENGE_DETAILS);
      FrameRegisterMessage(self, FRAME_MSG_LANGUAGE);
      // Without details the pane starts with empty children and is filled when
      // CHAR_NOTICE_CHALLENGE_DETAILS names this id.
      if (!Fill(self, s)) CharCliChallengeRequestInfo(s->id);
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
    case CHAR_NOTICE_CHALLENGE_DETAILS:
      if (static_cast<const CharNoticeChallenge*>(param)->id == s->id) {
        // A details notice for this id implies that the client now holds them, so a failed Fill
        // here breaks an assumption, unlike at creation.
        const bool set = Fill(self, s);
        ASSERTMSG(set, "set");
      }
      return 0;
    case FRAME_MSG_LANGUAGE:
      // The task lines hold literal text decoded in the former language, so they have to be
      // decoded anew. A false result needs no handling: details that are still to come will fill
      // the pane through their notice.
      Fill(self, s);
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_DECODED_TEXT: {
      const auto* m = static_cast<const FrameMsgDecodedText*>(param);
      // After two quick fills the key is 2, so the reply to request 1 is dropped and cannot
      // overwrite the newer text.
      if (m->key == s->decodeKey) OnTaskText(self, m->text);
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      const float w = m->clientWidth, font = FrameGetFontHeight(self);
      const FrameId tasks = Child(self, QUEST_CHALLENGE_CHILD_TASKS);
      // y grows upward, so the stack starts at clientHeight and each call returns the bottom edge,
      // from which the next child hangs.
      float top = QuestPlaceTop(tasks, 0, m->clientHeight, w, QuestMeasureHeight(tasks, w));
      const FrameId giver = Child(self, QUEST_CHALLENGE_CHILD_GIVER);
      if (FrameIsShown(giver)) {
        // One font height is left above and below the giver line. With client height 200, font 10,
        // tasks 50 and giver 20, the tasks end at 150, the giver spans 140 to 120 and the
        // description starts at 110.
        top = QuestPlaceTop(giver, 0, top - font, w, QuestMeasureHeight(giver, w)) - font;
      }
      const FrameId description = Child(self, QUEST_CHALLENGE_CHILD_DESCRIPTION);
      QuestPlaceTop(description, 0, top, w, QuestMeasureHeight(description, w));
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      const float w = m->width, font = FrameGetFontHeight(self);
      float h = QuestMeasureHeight(Child(self, QUEST_CHALLENGE_CHILD_TASKS), w);
      const FrameId giver = Child(self, QUEST_CHALLENGE_CHILD_GIVER);
      // The same two gaps as in the layout. With tasks 50, font 10 and giver 20 this reaches 90
      // before the description is added, which matches the layout's distance from 200 down to 110.
      if (FrameIsShown(giver)) h += font + QuestMeasureHeight(giver, w) + font;
      h += QuestMeasureHeight(Child(self, QUEST_CHALLENGE_CHILD_DESCRIPTION), w);
      if (m->result) *m->result = {w, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
