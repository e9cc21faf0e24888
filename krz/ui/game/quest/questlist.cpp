// The quest log's list (QuestListProc): a frame list of groups (its child
// 0), one group per sort code and group name, sorted by sort code, then by
// decoded caption; one selected entry across all groups.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// Counted in 4-byte words from the start of a map's client data: CurrentMapName reads the text id
// at byte 4 * 29 = 116.
constexpr unsigned kMapWordName = 29;

struct List {
  // The groups keep their own selections as well. Select, OnGroupSelected and OnGroupCleared bring
  // this copy into step, and QUEST_LIST_MSG_GET_SELECTED answers from it without asking a group.
  QuestTag selected = QUEST_TAG_NONE;
  // Set while the list moves the selection itself: the groups' reports of
  // it are not passed on to the window.
  bool selecting = false;
};

constexpr int32_t kChildGroups = 0;

// The state pointer lives in the frame's param slot. The result is null when there is no slot or
// the slot is still zero, as it is again after FRAME_MSG_DESTROY.
List* ListOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<List*>(*hdr->param) : nullptr;
}

uint32_t SortCode(FrameId group) {
  uint32_t code = 0;
  FrameSendMessage(group, QUEST_GROUP_MSG_GET_SORT_CODE, nullptr, &code);
  return code;
}
// The message picks the form: the decoded caption is for sorting, the coded one for recognising a
// group.
std::u16string Caption(FrameId group, uint32_t msg) {
  std::u16string caption;
  FrameSendMessage(group, msg, nullptr, &caption);
  return caption;
}

// Sort code first, then the decoded caption.
bool GroupAfter(FrameId a, FrameId b) {
  // Numbers decide before any text is fetched, so a group with sort code 1 stands ahead of one
  // with 3 whatever their captions say. Only equal codes compare captions.
  const uint32_t sa = SortCode(a), sb = SortCode(b);
  if (sa != sb) return sa > sb;
  return StrCmp(Caption(a, QUEST_GROUP_MSG_GET_CAPTION).c_str(),
                Caption(b, QUEST_GROUP_MSG_GET_CAPTION).c_str()) > 0;
}

// The group of a tag: its sort code and coded caption.
struct GroupKey {
  // Both parts must match for two quests to share a group, so one region name can head a group
  // under sort code 2 and another under 3.
  uint32_t sortCode;
  std::u16string caption;
};

std::u16string CurrentMapName() {
  const uint32_t map = MissionCliGetMapId();
  // The range check has to come before the client data is addressed, since the map id is used as
  // an index there. An id outside the table gives the empty text.
  if (map >= CONST_MISSION_MAPS) return TextEncode(QUEST_TEXT_EMPTY);
  uint32_t text = 0;
  // Copied byte by byte, because the position inside the client data need not be aligned for a
  // 32-bit read.
  std::memcpy(&text, ConstMissionGetClientData(map) + 4 * kMapWordName, sizeof text);
  return TextEncode(text);
}

GroupKey KeyOf(const QuestTag& tag) {
  switch (tag.questType) {
    case QUEST_TYPE_MISSION:
      return {0, TextEncodeParams(QUEST_TEXT_GROUP_MISSION, TEXT_PARAM_SEGMENT_1, CurrentMapName().c_str(), 0)};
    case QUEST_TYPE_CHALLENGE: {
      // A missing or empty description becomes the coded empty text, so the captions built from it
      // below always get a valid parameter.
      const CharChallengeInfo info = CharCliChallengeGetInfo(tag.id);
      const std::u16string group =
          info.description && info.description[0] ? info.description : TextEncode(QUEST_TEXT_EMPTY);
      // The flags are tested in order and the first match wins: a quest with both
      // QUEST_FLAG_GROUP_1 and QUEST_FLAG_GROUP_2 gets sort code 1. Quests of the mission group
      // take the very key of the objectives entry, so they land in the same group as it.
      if (info.flags & QUEST_FLAG_MISSION_GROUP)
        return KeyOf(QUEST_TAG_MISSION);
      if (info.flags & QUEST_FLAG_GROUP_1) return {1, TextEncode(QUEST_TEXT_GROUP_1)};
      if (info.flags & QUEST_FLAG_GROUP_2)
        return {2, TextEncodeParams(QUEST_TEXT_GROUP_2, TEXT_PARAM_SEGMENT_1, group.c_str(), 0)};
      return {3, TextEncodeParams(QUEST_TEXT_GROUP_OTHER, TEXT_PARAM_SEGMENT_1, group.c_str(), 0)};
    }
    default:
      ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'");
      return {3, {}};
  }
}

template <class F>
void ForEachGroup(FrameId list, F&& f) {
  // The next sibling is read before f runs, because f may remove g from the list, as Remove does,
  // and g could then no longer lead on.
  for (FrameId g = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); g;) {
    const FrameId next = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, g);
    f(g);
    g = next;
  }
}

FrameId FindGroup(FrameId list, const GroupKey& key) {
  // Compares coded captions, which do not depend on the text being decoded yet. The walk cannot
  // stop early, so the test of found keeps the first match.
  FrameId found = 0;
  ForEachGroup(list, [&](FrameId g) {
    if (!found && SortCode(g) == key.sortCode && Caption(g, QUEST_GROUP_MSG_GET_CODED_CAPTION) == key.caption)
      found = g;
  });
  return found;
}

// The group's item code: the sort code for the first two groups, else a hash
// of the coded caption (the same region name lands in two groups under
// different captions), moved on past codes in use.
int32_t NewGroupCode(FrameId list, const GroupKey& key) {
  // Codes 0 and 1 are kept for the first two groups, so a hash of 0 or 1 moves up to at least 2. A
  // hash of 500 with 500 and 501 in use gives 502, and a step past the largest value wraps to 0
  // and goes on to 2.
  if (key.sortCode < 2) return int32_t(key.sortCode);
  uint32_t code = StrHash(key.caption.c_str());
  while (code < 2 || CtlFrameListGetItemFrameId(list, int32_t(code))) ++code;
  return int32_t(code);
}

void Add(FrameId list, const QuestTag& tag) {
  if (!QuestTagIsListable(tag)) return;
  const GroupKey key = KeyOf(tag);
  FrameId group = FindGroup(list, key);
  if (!group) {
    // The create record and the caption it points to are locals. They live until Add returns, so
    // the group may read them while it is being created but must copy what it keeps.
    const QuestGroupCreate create{key.caption.c_str(), key.sortCode};
    group = CtlFrameListAddItem(list, 0, NewGroupCode(list, key), QuestEntryGroupProc, uintptr_t(&create));
  }
  FrameSendMessage(group, QUEST_GROUP_MSG_ADD, const_cast<QuestTag*>(&tag), nullptr);
}

void Remove(FrameId list, const QuestTag& tag) {
  if (!QuestTagIsListable(tag)) return;
  // The tag goes to every group instead of the one KeyOf would name, so removal does not need the
  // quest's data to be still available. The selecting flag stays off here, so a group's report of
  // a lost selection reaches the window.
  ForEachGroup(list, [&](FrameId g) {
    FrameSendMessage(g, QUEST_GROUP_MSG_REMOVE, const_cast<QuestTag*>(&tag), nullptr);
    uint32_t empty = 0;
    // The group is asked only if it outlived the removal message. Otherwise empty stays 0 and no
    // item is removed.
    if (FrameIsValid(g)) FrameSendMessage(g, QUEST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
    if (empty) CtlFrameListRemoveItem(list, FrameGetChildCode(g));
  });
}

void Select(FrameId list, List* s, const QuestTag& tag) {
  // Reports the groups send during this walk are ignored, so the caller hears nothing back and has
  // to read the result with QUEST_LIST_MSG_GET_SELECTED.
  s->selecting = true;
  QuestTag found = QUEST_TAG_NONE;
  ForEachGroup(list, [&](FrameId g) {
    if (tag.questType != QUEST_TYPE_NONE)
      FrameSendMessage(g, QUEST_GROUP_MSG_SELECT, const_cast<QuestTag*>(&tag), nullptr);
    // What the group now holds decides, not what was asked: a group without the tag reports
    // something else and is cleared. If no group holds the tag, found stays QUEST_TAG_NONE.
    QuestTag selected = QUEST_TAG_NONE;
    FrameSendMessage(g, QUEST_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    if (selected == tag) {
      found = tag;
    } else {
      FrameSendMessage(g, QUEST_GROUP_MSG_CLEAR_SELECTION, nullptr, nullptr);
    }
  });
  s->selected = found;
  s->selecting = false;
}

void OnGroupSelected(FrameId self, List* s, FrameId group, const QuestTag& tag) {
  if (s->selecting) return;
  // Clearing the other groups makes them report too. Without the flag those reports would come
  // back through OnGroupCleared in the middle of the change.
  s->selecting = true;
  ForEachGroup(FrameGetChild(self, kChildGroups), [&](FrameId g) {
    if (g != group) FrameSendMessage(g, QUEST_GROUP_MSG_CLEAR_SELECTION, nullptr, nullptr);
  });
  s->selecting = false;
  // Stored before the parent is told, so a window that asks for the selection while handling the
  // notification gets the new tag.
  s->selected = tag;
  QuestNotifyTag(self, QUEST_LIST_NOTIFY_SELECTED, tag);
}

void OnGroupCleared(FrameId self, List* s, FrameId group) {
  if (s->selecting) return;
  QuestTag selected = QUEST_TAG_NONE;
  FrameSendMessage(group, QUEST_GROUP_MSG_GET_SELECTED, nullptr, &selected);
  // A group that still has a selected entry has not really lost it, so the report is dropped.
  if (selected.questType != QUEST_TYPE_NONE) return;
  s->selected = QUEST_TAG_NONE;
  FrameNotifyParent(self, QUEST_LIST_NOTIFY_CLEARED, 0, 0);
}

}  // namespace

uintptr_t QuestListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  List* s = ListOf(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      s = new List;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // The frame list has to exist before the first QUEST_LIST_MSG_ADD, and its sort function has
      // to be set before the first group is added.
      const FrameId groups = FrameCreate(self, QUEST_CHILD_STYLES, kChildGroups, CtlFrameListProc, 0, nullptr);
      CtlFrameListSetSortFunc(groups, GroupAfter);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  // Everything below uses the state, so messages outside the time between create and destroy go to
  // the default handling.
  if (!s) return FrameDefProc(hdr, param, reply);
  const FrameId groups = FrameGetChild(self, kChildGroups);
  switch (hdr->msgId) {
    case QUEST_LIST_MSG_ADD:
      Add(groups, *static_cast<const QuestTag*>(param));
      return 0;
    case QUEST_LIST_MSG_GET_SELECTED:
      if (reply) *static_cast<QuestTag*>(reply) = s->selected;
      return 0;
    case QUEST_LIST_MSG_REMOVE:
      Remove(groups, *static_cast<const QuestTag*>(param));
      return 0;
    case QUEST_LIST_MSG_SELECT:
      Select(groups, s, *static_cast<const QuestTag*>(param));
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* note = static_cast<const FrameNotifyRecord*>(param);
      // The groups' notifications arrive through the frame list as copies.
      if (note->childCode != kChildGroups || note->code != CTL_FRAMELIST_NOTIFY_ITEM)
        return FrameDefProc(hdr, param, reply);
      // The frame list hands over the group's own record by address in value1. In it childId is
      // the group's frame and childCode its item code in the frame list.
      const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(note->value1);
      switch (rec->code) {
        case QUEST_GROUP_NOTIFY_SELECTED:
          OnGroupSelected(self, s, rec->childId, QuestTagOf(*rec));
          return 0;
        case QUEST_GROUP_NOTIFY_CLEARED:
          OnGroupCleared(self, s, rec->childId);
          return 0;
        case QUEST_GROUP_NOTIFY_RESORT:
          // The order depends on the decoded caption, so a group whose sort key changed later asks
          // to be put in its place again.
          CtlFrameListSortItem(groups, rec->childCode);
          return 0;
        default:
          return 0;
      }
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      QuestPlaceTop(groups, 0, m->clientHeight, m->clientWidth, QuestMeasureHeight(groups, m->clientWidth));
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = {m->width, QuestMeasureHeight(groups, m->width)};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
