// The quest log's parts (the floating window "Quest", QuestFrameProc): the
// window (questlog), the grouped and sorted list (questlist), a collapsible
// group (questentrygroup), a list entry and its two kinds (questentry,
// questchallenge, questmission), the two detail panes (questchallenge,
// questmission) and one line of a pane (questtask). Interactive thread only.
//
// A quest tag names an entry: {QUEST_TYPE_CHALLENGE, quest id} for a quest of
// the character's quest table (a challenge of the character client), or
// {QUEST_TYPE_MISSION, -1} for the objectives of the current mission.
// Notifications carry a tag as value1 (type) and value2 (id).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

enum : uint32_t {
  QUEST_TYPE_CHALLENGE = 0,
  QUEST_TYPE_MISSION = 1,
  QUEST_TYPE_NONE = 2,
};
constexpr uint32_t QUEST_ID_NONE = 0xFFFFFFFF;

struct QuestTag {
  uint32_t questType;
  uint32_t id;
  bool operator==(const QuestTag& other) const {
    return questType == other.questType && id == other.id;
  }
};
constexpr QuestTag QUEST_TAG_NONE = {QUEST_TYPE_NONE, QUEST_ID_NONE};
constexpr QuestTag QUEST_TAG_MISSION = {QUEST_TYPE_MISSION, QUEST_ID_NONE};

// A challenge's item code inside its group is id + 0x80000000: quest ids at
// or above QUEST_ID_LIMIT (the server's) are logged and left out.
constexpr uint32_t QUEST_ITEM_CODE_CHALLENGE_FIRST = 0x80000000;
constexpr uint32_t QUEST_ID_LIMIT = 0x7FFFFFFF;
// Whether the list can hold the tag; a challenge id beyond the item codes is
// logged (severity 2) once per call and refused.
bool QuestTagIsListable(const QuestTag& tag);
int32_t QuestTagItemCode(const QuestTag& tag);

// Quest flags of the character client's challenge record.
enum : uint32_t {
  QUEST_FLAG_MARKED = 0x2,        // the name inside text 1121
  QUEST_FLAG_GUIDE = 0x4,         // listed first in its group
  QUEST_FLAG_NO_ABANDON = 0x8,
  QUEST_FLAG_MISSION_GROUP = 0x10,  // the mission group, no abandon button
  QUEST_FLAG_GROUP_1 = 0x20,
  QUEST_FLAG_GROUP_2 = 0x40,
};

// Text ids.
enum : uint32_t {
  QUEST_TEXT_EMPTY = 1,
  QUEST_TEXT_LITERAL = 8,
  QUEST_TEXT_YES = 23,
  QUEST_TEXT_NO = 24,
  QUEST_TEXT_ABANDON = 1117,
  QUEST_TEXT_ABANDON_QUESTION = 1118,
  QUEST_TEXT_ABANDON_OUTSIDE_OUTPOST = 1119,
  QUEST_TEXT_LABEL_QUESTS = 1120,
  QUEST_TEXT_MARKED_NAME = 1121,
  QUEST_TEXT_MISSION_ENTRY = 1122,
  QUEST_TEXT_GROUP_MISSION = 1123,
  QUEST_TEXT_GROUP_1 = 1124,
  QUEST_TEXT_GROUP_OTHER = 1125,
  QUEST_TEXT_GIVER_OR_MAP = 1126,
  QUEST_TEXT_GIVER_AND_MAP = 1127,
  QUEST_TEXT_LABEL_DETAILS = 1128,
  QUEST_TEXT_GROUP_2 = 71288,
  QUEST_TEXT_CANNOT_ABANDON = 73947,
};

// Window children.
enum : int32_t {
  QUEST_LOG_CHILD_ABANDON = 0,
  QUEST_LOG_CHILD_QUESTION = 1,
  QUEST_LOG_CHILD_LIST = 3,
  QUEST_LOG_CHILD_LABEL_LIST = 4,
  QUEST_LOG_CHILD_LABEL_DETAILS = 5,
  QUEST_LOG_CHILD_DETAILS = 6,
};
constexpr uint32_t QUEST_LOG_ABANDON_STYLES = 0x20100;
constexpr uint32_t QUEST_LOG_QUESTION_STYLES = 0x89000;
constexpr uint32_t QUEST_LOG_LABEL_COLOR = 0xFFFFEAB8;
constexpr int32_t QUEST_LOG_LABEL_TEXT_STYLE = 8;
// Layout gaps from the top: below label 4, below the list, below the row.
constexpr float QUEST_LOG_GAP_LABEL = 4, QUEST_LOG_GAP_LIST = 4, QUEST_LOG_GAP_ROW = 5;
constexpr float QUEST_LOG_LIST_SHARE = 0.4f;

// The abandon question's class messages.
enum : uint32_t {
  QUEST_QUESTION_MSG_GET_TAG = 80,  // reply QuestTag
  QUEST_QUESTION_MSG_SET_TAG = 81,  // const QuestTag*
};

// Messages of the list (QuestListProc).
enum : uint32_t {
  QUEST_LIST_MSG_ADD = 70,           // const QuestTag*
  QUEST_LIST_MSG_GET_SELECTED = 71,  // reply QuestTag ({2, -1} when none)
  QUEST_LIST_MSG_REMOVE = 72,        // const QuestTag*
  QUEST_LIST_MSG_SELECT = 73,        // const QuestTag* ({2, ...} clears the selection)
};
// Notifications of the list to the window.
enum : uint32_t {
  QUEST_LIST_NOTIFY_CLEARED = 6,
  QUEST_LIST_NOTIFY_SELECTED = 7,  // tag
};

// The group's create record (copied during creation).
struct QuestGroupCreate {
  const wchar* codedCaption;
  uint32_t sortCode;
};
// Messages of a group.
enum : uint32_t {
  QUEST_GROUP_MSG_CLEAR_SELECTION = 70,
  QUEST_GROUP_MSG_SELECT_FIRST = 71,  // when none is selected
  QUEST_GROUP_MSG_ADD = 72,           // const QuestTag*
  QUEST_GROUP_MSG_IS_EMPTY = 73,      // reply uint32_t
  QUEST_GROUP_MSG_GET_CAPTION = 74,   // reply std::u16string* (decoded)
  QUEST_GROUP_MSG_GET_SELECTED = 75,  // reply QuestTag ({2, -1} when none)
  QUEST_GROUP_MSG_GET_SORT_CODE = 76,  // reply uint32_t
  QUEST_GROUP_MSG_REMOVE = 77,        // const QuestTag*
  QUEST_GROUP_MSG_SELECT = 78,        // const QuestTag*
  QUEST_GROUP_MSG_GET_CODED_CAPTION = 79,  // reply std::u16string*
};
// Notifications of a group to the list.
enum : uint32_t {
  QUEST_GROUP_NOTIFY_CLEARED = 6,
  QUEST_GROUP_NOTIFY_SELECTED = 7,  // tag
  QUEST_GROUP_NOTIFY_RESORT = 8,    // the caption arrived or changed: sort this group again
};
enum : int32_t {
  QUEST_GROUP_CHILD_HEADER = 0,
  QUEST_GROUP_CHILD_ENTRIES = 1,
};

// Messages of an entry (74, 76 and 77 belong to the entry kind).
enum : uint32_t {
  QUEST_ENTRY_MSG_IS_GUIDE = 72,      // reply uint32_t
  QUEST_ENTRY_MSG_GET_NAME = 73,      // reply std::u16string* (decoded)
  QUEST_ENTRY_MSG_GET_TAG = 74,       // reply QuestTag
  QUEST_ENTRY_MSG_REFRESH_NAME = 75,
  QUEST_ENTRY_MSG_GET_CODED_NAME = 76,  // reply std::u16string*
  QUEST_ENTRY_MSG_KIND_IS_GUIDE = 77,   // reply uint32_t
};
// The entry's notification to its list (reaching the group as an item
// notification): its name arrived or changed.
constexpr uint32_t QUEST_ENTRY_NOTIFY_RESORT = 8;
enum : int32_t {
  QUEST_ENTRY_CHILD_SELECTION = 0,  // "Selection", layer -1
  QUEST_ENTRY_CHILD_NAME = 1,       // "TxtName"
};
constexpr uint32_t QUEST_ENTRY_NAME_STYLES = 0x2000;
constexpr uint32_t QUEST_ENTRY_NAME_EFFECTS = 64;
constexpr uint32_t QUEST_ENTRY_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t QUEST_ENTRY_COLOR = 0xFFF0F0F0;

// Challenge detail pane children.
enum : int32_t {
  QUEST_CHALLENGE_CHILD_TASKS = 0,
  QUEST_CHALLENGE_CHILD_DESCRIPTION = 1,
  QUEST_CHALLENGE_CHILD_GIVER = 2,
};
constexpr uint32_t QUEST_CHALLENGE_GIVER_COLOR = 0xFFFFEAB8;
// The mission detail pane's child: the frame list of objective lines, item
// code = objective id.
enum : int32_t { QUEST_MISSION_CHILD_TASKS = 0 };

// Task line: its create record (copied during creation), messages and look.
struct QuestTaskCreate {
  const wchar* codedText;  // must not be empty
  uint32_t completed;
};
enum : uint32_t {
  QUEST_TASK_MSG_SET_COMPLETED = 70,  // value
  QUEST_TASK_MSG_SET_TEXT = 71,       // const wchar* coded
};
constexpr uint32_t QUEST_TASK_STYLE_NO_BULLET = 0x1000;
enum : int32_t {
  QUEST_TASK_CHILD_BULLET = 0,
  QUEST_TASK_CHILD_TEXT = 1,
};
constexpr uint32_t QUEST_TASK_COLOR_COMPLETED = 0xFFA0A0A0;
constexpr uint32_t QUEST_TASK_COLOR_OPEN = 0xFFF0F0F0;
constexpr uint32_t QUEST_TASK_EFFECTS_COMPLETED = 128;

// One piece of a decoded task text.
struct QuestTaskPiece {
  std::u16string text;  // without its token
  bool completed;
};
// Cuts a decoded task text before every "{" after the first character; a
// piece that begins with "{sc}" is completed, one with "{s}" open (the token
// dropped, either case); other pieces are open and kept whole. Empty text
// gives no pieces.
std::vector<QuestTaskPiece> QuestTaskSplit(const wchar* text, size_t length);

// Styles of the parts' children whose size follows their content: a change
// re-measures and re-lays out their parent.
constexpr uint32_t QUEST_CHILD_STYLES = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;

// The procedures.
uintptr_t QuestListProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestEntryGroupProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestChallengeEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestMissionEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestChallengeDetailProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestMissionDetailProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestTaskProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t QuestLogDlgProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The groups' expanded flags, kept for the process by coded caption: true
// (expanded) for a caption not seen yet.
bool QuestGroupIsExpanded(const std::u16string& codedCaption);
void QuestGroupSetExpanded(const std::u16string& codedCaption, bool expanded);
// Test hook: forgets every stored flag.
void QuestGroupResetForTest();

// Helpers shared by the parts.
inline QuestTag QuestTagOf(const FrameNotifyRecord& rec) {
  return {uint32_t(rec.value1), uint32_t(rec.value2)};
}
inline uintptr_t QuestNotifyTag(FrameId child, uint32_t code, const QuestTag& tag) {
  return FrameNotifyParent(child, code, tag.questType, tag.id);
}
// The decoded text of a multi-line text control.
std::u16string QuestDecodedText(FrameId textMl);
// Layout helper: the height a child measures at the width (0 for none or a
// hidden one).
float QuestMeasureHeight(FrameId child, float width);
// Places a child with its top at `top` (y upward); returns the bottom.
float QuestPlaceTop(FrameId child, float x, float top, float width, float height);
