// A collapsible group of the quest log's list (QuestEntryGroupProc): a group
// header with the caption over a selectable list of entries, sorted guide
// quests first, then by decoded name. The expanded flag of each caption is
// kept for the life of the program.
#include <map>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// State owned by one group frame. The caption is a copy, because the create record is valid during
// creation only, and it doubles as the key of the expanded flag. The sort code is just stored and
// reported to whoever asks.
struct Group {
  std::u16string codedCaption;
  uint32_t sortCode = 0;
};

// The expanded flags by coded caption, for the program's life.
std::map<std::u16string, bool>& ExpandedTable() {
  // Built on first use and held outside the group frames, so a group made again with the same
  // caption opens or closes as it was left.
  static std::map<std::u16string, bool> table;
  return table;
}

Group* GroupOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Group*>(*hdr->param) : nullptr;
}

bool EntryIsGuide(FrameId entry) {
  // Starts at 0, so an entry that writes no reply counts as an ordinary quest.
  uint32_t guide = 0;
  FrameSendMessage(entry, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &guide);
  return guide != 0;
}
std::u16string EntryName(FrameId entry) {
  std::u16string name;
  FrameSendMessage(entry, QUEST_ENTRY_MSG_GET_NAME, nullptr, &name);
  return name;
}

// Guide quests first, then by decoded name.
bool EntryAfter(FrameId a, FrameId b) {
  const bool guideA = EntryIsGuide(a), guideB = EntryIsGuide(b);
  // True means that a belongs after b. If a is ordinary and b is a guide quest, guideB is true and
  // a goes behind it; in the reverse case the result is false.
  if (guideA != guideB) return guideB;
  // Equal names give false in both directions, so neither entry is said to belong after the other.
  return StrCmp(EntryName(a).c_str(), EntryName(b).c_str()) > 0;
}

FrameId Entries(FrameId group) { return FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES); }

// Goes from the list's selected item code to the entry frame and asks that frame for its tag, so
// the code never has to be turned back into a quest id. Without a selection the result is
// QUEST_TAG_NONE.
QuestTag SelectedTag(FrameId group) {
  int32_t code = 0;
  QuestTag tag = QUEST_TAG_NONE;
  const FrameId list = Entries(group);
  if (CtlFrameListGetSelection(list, &code))
    FrameSendMessage(CtlFrameListGetItemFrameId(list, code), QUEST_ENTRY_MSG_GET_TAG, nullptr, &tag);
  return tag;
}

// Shows or hides the list, stores the flag, then refreshes layout and size. The visibility has to
// change first, because a hidden list is skipped by the layout and measures 0. The entries are
// hidden, not removed.
void SetExpanded(FrameId group, const Group* s, bool expanded) {
  FrameShow(Entries(group), expanded ? 1 : 0);
  QuestGroupSetExpanded(s->codedCaption, expanded);
  FrameUpdateLayout(group);
  FrameUpdateSize(group);
}

}  // namespace

bool QuestGroupIsExpanded(const std::u16string& codedCaption) {
  // emplace leaves a stored flag alone and otherwise adds true, so asking about a new caption also
  // records it as expanded.
  auto [it, added] = ExpandedTable().emplace(codedCaption, true);
  (void)added;
  return it->second;
}
void QuestGroupSetExpanded(const std::u16string& codedCaption, bool expanded) {
  ExpandedTable()[codedCaption] = expanded;
}
void QuestGroupResetForTest() { ExpandedTable().clear(); }

// Runs one group: a header that folds it and a selectable list of entries. Requests from the quest
// list arrive as QUEST_GROUP_MSG messages and are mapped to item codes; events of the two children
// come in as notifications and go up as QUEST_GROUP_NOTIFY codes.
uintptr_t QuestEntryGroupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Group* s = GroupOf(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create =
          reinterpret_cast<const QuestGroupCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create && create->codedCaption, "staticData");
      s = new Group;
      s->codedCaption = create->codedCaption;
      s->sortCode = create->sortCode;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // Header and list both start from this one value, so the header's open state agrees with the
      // list's visibility.
      const bool expanded = QuestGroupIsExpanded(s->codedCaption);
      const FrameId header = FrameCreate(self, QUEST_CHILD_STYLES, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                         uintptr_t(s->codedCaption.c_str()), nullptr);
      UiCtlGroupHeaderSetOpen(header, expanded);
      const FrameId list = FrameCreate(self, QUEST_CHILD_STYLES | (expanded ? 0u : uint32_t(FRAME_STYLE_HIDDEN)), QUEST_GROUP_CHILD_ENTRIES,
                                       CtlFrameListSelectionProc, 0, nullptr);
      // Set while the list is still empty, so every entry added later is subject to this order.
      CtlFrameListSetSortFunc(list, EntryAfter);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) {
    // Class registration messages come without a frame; the group's own need its data.
    ASSERTMSG(hdr->msgId < FRAME_MSG_EX, "staticData");
    return FrameDefProc(hdr, param, reply);
  }
  const FrameId list = Entries(self);
  switch (hdr->msgId) {
    case QUEST_GROUP_MSG_CLEAR_SELECTION:
      CtlFrameListClearSelection(list);
      return 0;
    case QUEST_GROUP_MSG_SELECT_FIRST: {
      int32_t code = 0;
      // An existing selection is kept; this message only fills in a missing one.
      if (CtlFrameListGetSelection(list, &code)) return 0;
      FrameId first = 0;
      CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
      // In an empty group first stays 0 and nothing gets selected.
      if (first) CtlFrameListSelectItem(list, code);
      return 0;
    }
    case QUEST_GROUP_MSG_ADD: {
      const QuestTag tag = *static_cast<const QuestTag*>(param);
      // Quest id 5 becomes item code 0x80000005, which is negative as int32_t. The id range is not
      // checked here, so callers pass only tags that QuestTagIsListable accepts.
      const int32_t code = QuestTagItemCode(tag);
      // Adding a tag that is already listed does nothing, so one quest cannot appear twice in a
      // group.
      if (CtlFrameListGetItemFrameId(list, code)) return 0;
      const FrameProc proc =
          tag.questType == QUEST_TYPE_CHALLENGE ? QuestChallengeEntryProc : QuestMissionEntryProc;
      // The entry receives the address of the local tag, which is valid only during this call, so
      // an entry kind has to copy what it needs while it is being created.
      FrameSetMouseFlags(CtlFrameListAddItem(list, 0, code, proc, uintptr_t(&tag)),
                         FRAME_MOUSE_FLAGS_DEFAULT, 0);
      return 0;
    }
    case QUEST_GROUP_MSG_IS_EMPTY:
      if (reply) *static_cast<uint32_t*>(reply) = CtlFrameListIsEmpty(list) ? 1 : 0;
      return 0;
    case QUEST_GROUP_MSG_GET_CAPTION: {
      TArray<wchar> name;
      FrameSendMessage(FrameGetChild(self, QUEST_GROUP_CHILD_HEADER), UI_CTL_GROUPHEADER_MSG_GET_NAME,
                       &name, nullptr);
      // An empty array yields an empty string without reading its data pointer.
      if (reply) *static_cast<std::u16string*>(reply) = name.Count() ? name.Data() : u"";
      return 0;
    }
    case QUEST_GROUP_MSG_GET_CODED_CAPTION:
      if (reply) *static_cast<std::u16string*>(reply) = s->codedCaption;
      return 0;
    case QUEST_GROUP_MSG_GET_SELECTED:
      if (reply) *static_cast<QuestTag*>(reply) = SelectedTag(self);
      return 0;
    case QUEST_GROUP_MSG_GET_SORT_CODE:
      if (reply) *static_cast<uint32_t*>(reply) = s->sortCode;
      return 0;
    case QUEST_GROUP_MSG_REMOVE: {
      const int32_t code = QuestTagItemCode(*static_cast<const QuestTag*>(param));
      // A tag that is not in this group is ignored, so the sender need not know which group holds
      // it. Selecting below works the same way.
      if (CtlFrameListGetItemFrameId(list, code)) CtlFrameListRemoveItem(list, code);
      return 0;
    }
    case QUEST_GROUP_MSG_SELECT: {
      const int32_t code = QuestTagItemCode(*static_cast<const QuestTag*>(param));
      if (CtlFrameListGetItemFrameId(list, code)) CtlFrameListSelectItem(list, code);
      return 0;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == QUEST_GROUP_CHILD_HEADER) {
        if (rec->code == UI_CTL_GROUPHEADER_NOTIFY_TOGGLED) {
          // The header sends its new open state in value1, and the list and the stored flag follow
          // it.
          SetExpanded(self, s, rec->value1 != 0);
          return 0;
        }
        if (rec->code == UI_CTL_GROUPHEADER_NOTIFY_DECODED) {
          // The decoded caption arrives after creation, so the parent has to place this group
          // again once it is known.
          FrameNotifyParent(self, QUEST_GROUP_NOTIFY_RESORT, 0, 0);
          return 0;
        }
      } else if (rec->childCode == QUEST_GROUP_CHILD_ENTRIES) {
        switch (rec->code) {
          case CTL_FRAMELIST_NOTIFY_SELECTED:
            // The tag is read back from the list's current selection, since the parent identifies
            // quests by tag and not by item code.
            QuestNotifyTag(self, QUEST_GROUP_NOTIFY_SELECTED, SelectedTag(self));
            return 0;
          case CTL_FRAMELIST_NOTIFY_UNSELECTED:
            FrameNotifyParent(self, QUEST_GROUP_NOTIFY_CLEARED, 0, 0);
            return 0;
          case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto* item = reinterpret_cast<const FrameNotifyRecord*>(rec->value1);
            // value1 carries the address of the entry's own notification, whose childCode is the
            // item code of that entry. Only this one item is placed again.
            if (item && item->code == QUEST_ENTRY_NOTIFY_RESORT) CtlFrameListSortItem(list, item->childCode);
            return 0;
          }
          default:
            break;
        }
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      const float w = m->clientWidth;
      const FrameId header = FrameGetChild(self, QUEST_GROUP_CHILD_HEADER);
      const float top = QuestPlaceTop(header, 0, m->clientHeight, w, QuestMeasureHeight(header, w));
      // The list hangs from the header's bottom edge. A collapsed list is not placed, and
      // expanding it requests a new layout.
      if (FrameIsShown(list)) QuestPlaceTop(list, 0, top, w, QuestMeasureHeight(list, w));
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // A hidden list measures 0, so no test is needed here: with a header of 20 and entries of 60
      // the group is 80 high when expanded and 20 when collapsed.
      const float h = QuestMeasureHeight(FrameGetChild(self, QUEST_GROUP_CHILD_HEADER), m->width) +
                      QuestMeasureHeight(list, m->width);
      if (m->result) *m->result = {m->width, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
