// The friends window (see gmfriends.h).
#include "krz/ui/game/gmfriends.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/game/gmcharaction.h"
#include "krz/ui/uireauth.h"
#include "net/const/constfilterchat.h"
#include "net/gamelib/gmchattext.h"
#include "net/gamelib/gmname.h"

// Builds and runs a window that shows one of two panes: the friend list, or a prompt to log in
// again when the list cannot be used. The list pane holds a status panel and one frame per group,
// and each group holds a header, optional add edits and a nested list of rows. Requests travel up
// as notifications and end in calls on the friend list. Friend notices then come back to the list
// pane, which sends group messages down to move rows, apply limits and unlock edits. Rows and the
// rename dialog copy what they need from a record, because a record may vanish before its frame
// does. The table here is indexed by group number, so its entries must keep the order of the group
// constants.
const GmFriendsGroupInfo GM_FRIENDS_GROUP_INFO[GM_FRIENDS_GROUPS] = {
    {GM_FRIENDS_TEXT_GROUP_ONLINE, 0x6D},
    {GM_FRIENDS_TEXT_GROUP_OFFLINE, 0x2C},
    {GM_FRIENDS_TEXT_GROUP_IGNORED, 0xB2},
    {GM_FRIENDS_TEXT_GROUP_LOCAL_3, 0x0B},
    {GM_FRIENDS_TEXT_GROUP_LOCAL_4, 0x0B},
};

namespace {

// The window's login-state notice (message 66 of this kind): one word, 1
// while the authentication connection is usable.
constexpr uint32_t kPostedLoginState = GC_NOTICE_LOGIN_STATE;
// The map record's word holding its name text.
constexpr unsigned kMapWordName = 29;
constexpr uint32_t kFilterLevel = 1;
// Used between the parts of a row and of the status panel. The layout and the measuring code both
// count it, so a gap added in one place has to be added in the other.
constexpr float kRowGap = 4;
constexpr float kDialogGap = 6;
// The window's client size before the player sizes it.
constexpr Vec2 kWindowSize = {300, 420};

// Creating the window asserts that this was zero, so one window at a time is expected. Destroying
// it decrements only a nonzero count, which keeps the unsigned value from wrapping.
uint32_t s_instanceCount = 0;

// Reads the frame's state pointer out of the word that hdr->param points at. It gives null without
// a word, or while the word is still 0, so procs handle creation and destruction first and pass
// other messages to the default proc when there is no state.
template <class T>
T* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// Turns plain text, such as a name, into coded text by passing it as a literal parameter, because
// the text controls here are filled through CtlTextSetCodedText.
std::u16string Literal(const wchar* text) {
  return TextEncodeParams(GM_FRIENDS_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text, 0);
}
// A null name becomes an empty string, so a notice without a name still gives a complete message.
std::u16string WithName(uint32_t textId, const wchar* name) {
  return TextEncodeParams(textId, TEXT_PARAM_LITERAL_1, name ? name : u"", 0);
}

// The text must already be coded: wrap a plain name with Literal first. The last parameter names
// the frame itself and is not shown text; only the status panel passes one.
FrameId MakeText(FrameId parent, uint32_t styles, int32_t code, const std::u16string& coded, uint32_t color,
                 const wchar* name = nullptr) {
  const FrameId text = FrameCreate(parent, styles, code, CtlTextProc, 0, name);
  CtlTextSetColor(text, &color);
  CtlTextSetCodedText(text, coded.c_str());
  return text;
}

FrameId MakeButton(FrameId parent, int32_t code, uint32_t textId) {
  const FrameId button = FrameCreate(parent, 0, code, UiCtlBtnProc, 0, nullptr);
  CtlBtnSetText(button, TextEncode(textId));
  return button;
}

// A missing or hidden frame measures 0 by 0. Layout and measuring code relies on this to add up
// optional children without testing each one, as with the hidden error text of the rename dialog.
// The height is left unlimited, so the result is what the frame wants at the given width.
Vec2 Natural(FrameId frame, float width) {
  if (!frame || !FrameIsShown(frame)) return {0, 0};
  return FrameCalcSize(frame, {width, FRAME_SIZE_UNLIMITED});
}

// Places the child with its top edge at top; returns the edge below it.
float PlaceTop(FrameId child, float x, float top, float width, float height) {
  // Frame positions name the bottom edge and y grows upward, so a layout starts at the client
  // height and works down. With top 100 and height 20 the child sits at y 80, and 80 is returned
  // as the next top. A missing child still uses up the height passed in, which is 0 when it comes
  // from Natural.
  if (child) FrameSetRect(child, {x, top - height}, {std::max(0.0f, width), std::max(0.0f, height)});
  return top - height;
}

// The map's name text, or 0 for no map. The id is the authentication
// server's, stored unchecked: one past the constant table counts as none.
uint32_t MapNameText(uint32_t mapId) {
  // The value for no map is tested before the range check, so a friend who is simply nowhere does
  // not cause a log line.
  if (mapId == GM_FRIENDS_NO_MAP) return 0;
  if (mapId >= CONST_MISSION_MAPS) {
    LOG_MSG_ONCE_A(2, "GmFriends: map id %u of a friend is out of range, shown without a location", mapId);
    return 0;
  }
  // The record is read as raw bytes in 4-byte words: word 29 starts at byte 116. The copy through
  // memcpy avoids any demand on the record's alignment.
  const uint8_t* record = ConstMissionGetClientData(mapId);
  if (!record) return 0;
  uint32_t text = 0;
  std::memcpy(&text, record + 4 * kMapWordName, sizeof text);
  return text;
}

// Carries a plain number in the pointer parameter of a message. The receiver must cast it back and
// never dereference it; GmFriendsGroupProc does so for its limits, remove and re-enable messages,
// while its add message carries a real pointer.
void SendValue(FrameId frame, uint32_t msg, uintptr_t value) {
  FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// ------------------------------------------------------------------ the rows

struct Row {
  // Also the row's item code in the rows list, which is how a later change or removal finds the
  // row.
  uint32_t id = 0;
  // Fixed for the life of the row. When a person changes group, the old row is removed and a new
  // one is created in the other group.
  uint32_t group = 0;
  uint32_t status = 0;
  // A copy, compared with the live record before an action runs. The sort function also reads it
  // through a pointer into this struct, so such a pointer is good only while the row exists.
  wchar friendName[FRIEND_NAME_CHARS] = {};
  wchar characterName[FRIEND_NAME_CHARS] = {};
};

// The hover colour wins over the group colour. GmFriendsRowProc calls this again with false when
// the mouse leaves, which restores the group's own colour.
uint32_t RowNameColor(uint32_t group, bool over) {
  if (over) return GM_FRIENDS_COLOR_HOVER;
  if (group == GM_FRIENDS_GROUP_ONLINE) return GM_FRIENDS_COLOR_ONLINE;
  if (group == GM_FRIENDS_GROUP_OFFLINE) return GM_FRIENDS_COLOR_OFFLINE;
  return GM_FRIENDS_COLOR_OTHER;
}

// Tests bit 1 << action in the group's flags, after checking that the group is inside the table.
// For the first entry, 0x6D, action 1 tests 0x02 and gives false, while action 2 tests 0x04 and
// gives true.
bool GroupOffers(uint32_t group, uint32_t action) {
  return group < GM_FRIENDS_GROUPS && (GM_FRIENDS_GROUP_INFO[group].flags & (1u << action)) != 0;
}

// Builds the coded text of a row. Offline and ignored people show the friend name alone; the other
// groups may add a character name and a location.
std::u16string RowNameText(const FriendRecord& record, uint32_t group) {
  const bool details = group != GM_FRIENDS_GROUP_OFFLINE && group != GM_FRIENDS_GROUP_IGNORED;
  std::u16string coded;
  // The character name is added only when it is present and differs from the friend name, so the
  // same name is not shown twice. The comparison is StrCmp, not the StrCmpI used for sorting.
  if (details && record.characterName[0] && StrCmp(record.characterName, record.friendName) != 0)
    coded = TextEncodeParams(GM_FRIENDS_TEXT_NAME_AND_CHARACTER, TEXT_PARAM_LITERAL_1, record.friendName,
                             TEXT_PARAM_LITERAL_1 + 1, record.characterName, 0);
  else
    coded = Literal(record.friendName);
  if (details) {
    if (const uint32_t mapText = MapNameText(record.mapId)) {
      // The map name is a text id, so it is encoded first and passed as a segment parameter,
      // unlike the player names, which are literals.
      const std::u16string map = TextEncode(mapText);
      coded = TextAppendParams(coded.c_str(), GM_FRIENDS_TEXT_LOCATION, TEXT_PARAM_SEGMENT_1, map.c_str(), 0);
    }
  }
  return coded;
}

// The record of an id, or null. The friend list can be emptied without a
// notice (a new login starts it again), so a row or a dialog may outlive its
// record until the window is rebuilt: they look the id up before acting.
const FriendRecord* FindById(uint32_t id) {
  // The walk starts from cursor 0 and FriendGetNext moves it on until it returns null. The record
  // found belongs to the friend list, so callers use it at once and do not store the pointer.
  uint32_t cursor = 0;
  while (const FriendRecord* record = FriendGetNext(&cursor))
    if (record->id == id) return record;
  return nullptr;
}

// Carries out an action chosen on a row. The id must still be listed and must still belong to the
// same friend name: after the list has been started again, an id alone would not prove that it is
// the person shown in the row.
void RunAction(FrameId rowFrame, const Row& row, uint32_t action) {
  const FriendRecord* record = FindById(row.id);
  if (!record || StrCmp(record->friendName, row.friendName) != 0) {
    LOG_MSG_ONCE_A(2, "GmFriends: an action on a person no longer listed ignored");
    return;
  }
  switch (action) {
    case GM_FRIENDS_ACTION_WHISPER:
      // The whisper goes to the character name, not the friend name. The cast only fits the
      // untyped message parameter.
      FrameBroadcast(GM_FRIENDS_NOTICE_WHISPER, const_cast<wchar*>(row.characterName), nullptr);
      break;
    case GM_FRIENDS_ACTION_BEFRIEND:
      FriendSetCategory(row.id, FRIEND_CATEGORY_FRIEND);
      break;
    // Both actions take the person off the list altogether; un-ignoring someone does not make them
    // a friend.
    case GM_FRIENDS_ACTION_REMOVE:
    case GM_FRIENDS_ACTION_UNIGNORE:
      FriendRemove(row.id);
      break;
    case GM_FRIENDS_ACTION_IGNORE:
      FriendSetCategory(row.id, FRIEND_CATEGORY_IGNORED);
      break;
    // The notification climbs through the rows list and the items list, each wrapping it in a
    // record of its own, before OnItemNotify unwraps it and calls OpenRename.
    case GM_FRIENDS_ACTION_RENAME:
      // The group opens the dialog beside its list.
      FrameNotifyParent(rowFrame, GM_FRIENDS_ROW_NOTIFY_ACTION, action, row.id);
      break;
    default:
      break;
  }
}

// Puts the action button on the left, the status text on the right and the name in what remains,
// each centred vertically. The name is placed last because its width depends on the measured sizes
// of the other two.
void RowLayout(FrameId self, const FrameMsgRemeasured& m) {
  const FrameId button = FrameGetChild(self, GM_FRIENDS_ROW_CHILD_ACTION);
  const FrameId name = FrameGetChild(self, GM_FRIENDS_ROW_CHILD_NAME);
  const FrameId status = FrameGetChild(self, GM_FRIENDS_ROW_CHILD_STATUS);
  const float w = m.clientWidth, h = m.clientHeight;
  const Vec2 buttonSize = Natural(button, w);
  const Vec2 statusSize = Natural(status, w);
  if (button) FrameSetRect(button, {0, (h - buttonSize.y) / 2}, {buttonSize.x, buttonSize.y});
  if (status) FrameSetRect(status, {w - statusSize.x, (h - statusSize.y) / 2}, statusSize);
  // The gap counts only beside a part that has width. In a row 280 wide with a button of 16 and no
  // status text, left is 16 + 4 = 20 and right is 280, so the name gets 260.
  const float left = buttonSize.x + (buttonSize.x > 0 ? kRowGap : 0);
  const float right = w - statusSize.x - (statusSize.x > 0 ? kRowGap : 0);
  const Vec2 nameSize = Natural(name, std::max(0.0f, right - left));
  if (name) FrameSetRect(name, {left, (h - nameSize.y) / 2}, {std::max(0.0f, right - left), nameSize.y});
}

// ------------------------------------------------------------------ the groups

struct Group {
  // Index into GM_FRIENDS_GROUP_INFO, and also the number of this group's bit in the expanded
  // mask.
  uint32_t number = 0;
};

// Child 0 of a group is the frame list that holds its header, add edits and rows list. The rename
// dialog is a separate child of the group, outside that list.
FrameId Items(FrameId group) { return FrameGetChild(group, 0); }
// Gives 0 when the group has no such item. That is normal for the add edits, which exist only in
// groups whose flags ask for them.
FrameId GroupItem(FrameId group, int32_t code) {
  const FrameId items = Items(group);
  return items ? CtlFrameListGetItemFrameId(items, code) : 0;
}

// The sort function is given frame ids only, so the name is asked of the row by message. A row
// that gives no name counts as an empty string, which keeps the comparison valid.
const wchar* RowFriendName(FrameId row) {
  const wchar* name = nullptr;
  FrameSendMessage(row, GM_FRIENDS_ROW_MSG_GET_NAME, nullptr, &name);
  return name ? name : u"";
}
// True when a belongs after b, ignoring case. Equal names give false, so neither is said to come
// after the other.
bool RowAfter(FrameId a, FrameId b) { return StrCmpI(RowFriendName(a), RowFriendName(b)) > 0; }

// Brings a group's visible parts in line with the expanded mask, the enabled edits and the
// presence of rows. Call it after a change to any of these, as the add, remove, limits and toggle
// paths do.
void ShowGroup(FrameId self, const Group& g) {
  const FrameId items = Items(self);
  if (!items) return;
  const bool expanded = (GmFriendsGetExpanded() >> g.number) & 1;
  bool editEnabled = false;
  for (int32_t code : {GM_FRIENDS_GROUP_ITEM_ADD_FRIEND, GM_FRIENDS_GROUP_ITEM_ADD_IGNORE,
                       GM_FRIENDS_GROUP_ITEM_ROWS}) {
    const FrameId item = CtlFrameListGetItemFrameId(items, code);
    if (!item) continue;
    const bool enabled = FrameIsEnabled(item);
    // Counts an edit that is enabled even when the group is collapsed and the edit is hidden.
    // Without this, collapsing a group that has no rows would hide its header too, and it could
    // not be opened again.
    if (code != GM_FRIENDS_GROUP_ITEM_ROWS) editEnabled = editEnabled || enabled;
    CtlFrameListShowItem(items, code, enabled && expanded);
  }
  const FrameId rows = CtlFrameListGetItemFrameId(items, GM_FRIENDS_GROUP_ITEM_ROWS);
  const bool hasRows = rows && !CtlFrameListIsEmpty(rows);
  // A group with neither rows nor an enabled edit disappears with its header, since there is
  // nothing in it to see or do.
  const bool shown = hasRows || editEnabled;
  const FrameId parent = FrameGetParent(self);
  // When the parent is a list that knows this frame by its code, the list has to do the showing or
  // hiding. Otherwise the frame is shown directly; this function also runs inside the group's own
  // create message, before the call that adds it to the list has returned.
  if (parent && CtlFrameListGetItemFrameId(parent, FrameGetChildCode(self)) == self)
    CtlFrameListShowItem(parent, FrameGetChildCode(self), shown);
  else
    FrameShow(self, shown ? 1 : 0);
  // Showing or hiding items changes the height the group needs, so its own layout and its size are
  // both refreshed.
  FrameUpdateLayout(self);
  FrameUpdateSize(self);
}

// Adds a person's row to this group and then refreshes the group, which may have been hidden until
// now.
void AddRow(FrameId self, const Group& g, const FriendRecord& record) {
  const FrameId rows = GroupItem(self, GM_FRIENDS_GROUP_ITEM_ROWS);
  if (!rows) return;
  const int32_t code = int32_t(record.id);
  // A second add for the same id replaces the old row, so a group holds at most one row per id and
  // the new row shows the current data.
  if (CtlFrameListGetItemFrameId(rows, code)) CtlFrameListRemoveItem(rows, code);
  // This create record lives on the stack and points at the live friend record. The row copies
  // what it keeps during creation, so nothing in it may be used after the add call.
  const GmFriendsRowCreate create{&record, g.number};
  CtlFrameListAddItem(rows, 0, code, GmFriendsRowProc, uintptr_t(&create));
  ShowGroup(self, g);
}

// An id that is not in this group is ignored without a refresh, which lets the list pane send a
// removal to all groups.
void RemoveRow(FrameId self, const Group& g, uint32_t id) {
  const FrameId rows = GroupItem(self, GM_FRIENDS_GROUP_ITEM_ROWS);
  if (!rows || !CtlFrameListGetItemFrameId(rows, int32_t(id))) return;
  CtlFrameListRemoveItem(rows, int32_t(id));
  ShowGroup(self, g);
}

// Calls f for the add edits the group really has. A group without any is left alone, so the limits
// and re-enable messages can go to any group.
template <class F>
void ForEachEdit(FrameId self, F&& f) {
  for (int32_t code : {GM_FRIENDS_GROUP_ITEM_ADD_FRIEND, GM_FRIENDS_GROUP_ITEM_ADD_IGNORE})
    if (const FrameId edit = GroupItem(self, code)) f(edit);
}

// Enter in an add edit: the normalised name goes up to the list pane while
// the edit waits for the answer.
void SubmitName(FrameId self, FrameId edit) {
  wchar name[FRIEND_NAME_CHARS] = {};
  CtlEditGetText(edit, name, FRIEND_NAME_CHARS);
  if (!name[0]) return;
  GmNameNormalize(name);
  // Tested again because normalising may leave nothing of a name that was not empty before.
  if (!name[0]) return;
  // Locked before the request goes out. If the answer arrives inside the notification, it unlocks
  // the edit; locking afterwards would undo that and leave the edit stuck.
  CtlEditSetReadOnly(edit, true);
  // The pointer leads to the local buffer above, so the name must be used before the notification
  // returns. AddName does this within the same call.
  FrameNotifyParent(self, GM_FRIENDS_GROUP_NOTIFY_ADD_NAME, reinterpret_cast<uintptr_t>(name), 0);
}

// Clears the focus only when this edit has it. Re-enabling runs over all add edits, and an
// unconditional clear would take the focus away from some other frame.
void DropFocus(FrameId edit) {
  if (FrameHasFocus(edit)) FrameSetFocus(0);
}

void OnEditNotify(FrameId self, const FrameNotifyRecord& rec) {
  const FrameId edit = rec.childId;
  switch (rec.code) {
    case CTL_EDIT_NOTIFY_ENTER:
      // A read-only edit is still waiting for an answer, so pressing Enter again does not send the
      // name twice.
      if (!CtlEditIsReadOnly(edit)) SubmitName(self, edit);
      break;
    case CTL_EDIT_NOTIFY_ESCAPE:
      CtlEditSetText(edit, u"");
      DropFocus(edit);
      break;
    // Tab leaves the edit but keeps the typed text, while Escape discards it.
    case CTL_EDIT_NOTIFY_TAB:
      DropFocus(edit);
      break;
    default:
      break;
  }
}

// Opens the rename dialog in this group for the person with the given id, after closing an open
// one in any group. An id that is no longer listed opens nothing and leaves an existing dialog
// alone.
void OpenRename(FrameId self, uint32_t id) {
  const FriendRecord* record = FindById(id);
  if (!record) return;
  // One dialog in the whole list: the rename's answer does not say which
  // request it answers, so a second dialog would take the first one's.
  const FrameId page = FrameGetParent(self);
  for (uint32_t group = 0; page && group < GM_FRIENDS_GROUPS; ++group)
    if (const FrameId frame = CtlFrameListGetItemFrameId(page, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group)))
      if (const FrameId old = FrameGetChild(frame, GM_FRIENDS_GROUP_CHILD_RENAME)) FrameDestroy(old);
  // Covers the case where the loop did not reach this group, for example when it has no parent
  // list. After the loop has already destroyed the dialog there is nothing left to find here.
  if (const FrameId old = FrameGetChild(self, GM_FRIENDS_GROUP_CHILD_RENAME)) FrameDestroy(old);
  // The live record is passed by pointer; the dialog copies the id, guid and name from it during
  // creation.
  FrameCreate(self, 0, GM_FRIENDS_GROUP_CHILD_RENAME, GmFriendsRenameProc, uintptr_t(record), nullptr);
  FrameUpdateLayout(self);
  FrameUpdateSize(self);
}

// A notification of the items list (child 0): its items' notifications
// arrive as 6 with a copy of the item's record.
void OnItemNotify(FrameId self, Group& g, const FrameNotifyRecord& item) {
  switch (item.childCode) {
    case GM_FRIENDS_GROUP_ITEM_HEADER:
      if (item.code == UI_CTL_GROUPHEADER_NOTIFY_TOGGLED) {
        // The mask is shared by all groups, so only this group's bit may change. With a mask of
        // binary 00101, opening group 1 gives 00111, and closing group 2 gives 00001.
        const uint32_t bit = 1u << g.number, expanded = GmFriendsGetExpanded();
        GmFriendsSetExpanded(item.value1 ? (expanded | bit) : (expanded & ~bit));
        ShowGroup(self, g);
      }
      break;
    case GM_FRIENDS_GROUP_ITEM_ADD_FRIEND:
    case GM_FRIENDS_GROUP_ITEM_ADD_IGNORE:
      OnEditNotify(self, item);
      break;
    case GM_FRIENDS_GROUP_ITEM_ROWS:
      if (item.code == CTL_FRAMELIST_NOTIFY_ITEM && item.value1) {
        // The second unwrapping: item is the rows list's own notification, and its value1 points
        // at the record that the row sent.
        const auto& row = *reinterpret_cast<const FrameNotifyRecord*>(item.value1);
        if (row.code == GM_FRIENDS_ROW_NOTIFY_ACTION && row.value1 == GM_FRIENDS_ACTION_RENAME)
          OpenRename(self, uint32_t(row.value2));
      }
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ the list pane

FrameId Page(FrameId pane) { return CtlViewGetPageFrame(pane); }
// Item codes of groups are consecutive from GM_FRIENDS_ITEM_GROUP_FIRST, with the group number as
// offset. The notify handler of the list pane subtracts the same base to get the group back.
FrameId GroupFrame(FrameId pane, uint32_t group) {
  const FrameId page = Page(pane);
  return page ? CtlFrameListGetItemFrameId(page, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group)) : 0;
}

// Sends a record to the group that its category and status call for. A null record or a category
// without a group is skipped; a group that should exist but does not is an assertion.
void Place(FrameId pane, const FriendRecord* record) {
  if (!record) return;
  const uint32_t group = GmFriendsGroupOf(*record);
  if (group == GM_FRIENDS_GROUP_NONE) return;
  const FrameId groupFrame = GroupFrame(pane, group);
  ASSERTMSG(groupFrame, "groupFrame");
  FrameSendMessage(groupFrame, GM_FRIENDS_GROUP_MSG_ADD, const_cast<FriendRecord*>(record), nullptr);
}

// Every group is asked, because by the time a change notice arrives the record already holds its
// new data and no longer tells which group the row is in.
void Remove(FrameId pane, uint32_t id) {
  for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
    if (const FrameId frame = GroupFrame(pane, group)) SendValue(frame, GM_FRIENDS_GROUP_MSG_REMOVE, id);
}

// Enables an add edit while its category has room and disables it once the count reaches the
// maximum; ShowGroup then hides a disabled edit. The friends count covers a whole category, online
// and offline alike, though only the online group is sent that limit.
void ApplyLimits(FrameId pane) {
  if (const FrameId online = GroupFrame(pane, GM_FRIENDS_GROUP_ONLINE))
    SendValue(online, GM_FRIENDS_GROUP_MSG_LIMITS,
              FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND) < GM_FRIENDS_MAX_FRIENDS ? 1 : 0);
  if (const FrameId ignored = GroupFrame(pane, GM_FRIENDS_GROUP_IGNORED))
    SendValue(ignored, GM_FRIENDS_GROUP_MSG_LIMITS,
              FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED) < GM_FRIENDS_MAX_IGNORED ? 1 : 0);
}

// Unlocks the add edits after an answer. With empty true the typed text is cleared as well; after
// an error it is false, so the player can correct the name and try again.
void Reenable(FrameId pane, bool empty) {
  for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
    if (const FrameId frame = GroupFrame(pane, group)) SendValue(frame, GM_FRIENDS_GROUP_MSG_REENABLE, empty ? 1 : 0);
}

void AddName(uint32_t group, const wchar* name) {
  // The group comes from an unsigned subtraction, so an item code below the first group wraps to a
  // huge number and is turned away by this range check.
  if (group >= GM_FRIENDS_GROUPS || !name || !name[0]) return;
  const uint32_t category = GmFriendsGroupCategory(group);
  // A person already listed under this name is moved to the category instead of being added again.
  // Typing an ignored person's name into the friends edit thus makes that person a friend.
  if (FriendRecord* record = FriendFindByName(name))
    FriendSetCategory(record->id, category);
  else
    FriendAdd(name, name, category);
}

// Fills a new list pane. The groups must be created before any record is placed, since Place
// asserts that the group frame exists, and the notices are registered last, when the groups they
// address are there.
void BuildList(FrameId pane) {
  const FrameId page = Page(pane);
  ASSERTMSG(page, "listFrame");
  CtlFrameListAddItem(page, 0, GM_FRIENDS_ITEM_STATUS, GmFriendsStatusProc, 0);
  for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
    CtlFrameListAddItem(page, 0, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group), GmFriendsGroupProc, group);
  uint32_t cursor = 0;
  while (const FriendRecord* record = FriendGetNext(&cursor)) Place(pane, record);
  ApplyLimits(pane);
  for (uint32_t notice : {uint32_t(FRIEND_NOTICE_ADDED), uint32_t(FRIEND_NOTICE_ERROR),
                          uint32_t(FRIEND_NOTICE_REMOVED), uint32_t(FRIEND_NOTICE_CHANGED)})
    FrameRegisterMessage(pane, notice);
}

// ------------------------------------------------------------------ the window

void MakePane(FrameId window, bool usable) {
  // Both panes are removed, even when the state has not changed, so at most one exists afterwards.
  // A repeated login notice therefore builds a new list from the current records and drops stale
  // rows.
  for (int32_t code : {GM_FRIENDS_CHILD_LIST, GM_FRIENDS_CHILD_REAUTH})
    if (const FrameId old = FrameGetChild(window, code)) FrameDestroy(old);
  if (usable) {
    const CtlViewFrameParams page{0, CtlFrameListProc, 0};
    FrameCreate(window, GM_FRIENDS_LIST_VIEW_STYLES, GM_FRIENDS_CHILD_LIST, GmFriendsListProc, uintptr_t(&page),
                nullptr);
  } else {
    FrameCreate(window, 0, GM_FRIENDS_CHILD_REAUTH, UiReauthPromptProc, 0, nullptr);
  }
  FrameUpdateLayout(window);
}

// ------------------------------------------------------------------ the rename dialog

struct Rename {
  // Kept together with the guid in place of a record pointer. ConfirmRename needs both to match,
  // so the dialog cannot rename somebody else after the list has changed.
  uint32_t id = 0;
  uint8_t guid[16] = {};
  wchar friendName[FRIEND_NAME_CHARS] = {};
  // The new-name edit takes the focus once the dialog has its place.
  bool focusGiven = false;
};

FrameId RenameChild(FrameId self, int32_t code) { return FrameGetChild(self, code); }

// The text is set before the frame is shown, and the layout runs afterwards because RenameLayout
// gives the error a place only while it is shown.
void ShowError(FrameId self, const std::u16string& coded) {
  const FrameId error = RenameChild(self, GM_FRIENDS_RENAME_CHILD_ERROR);
  CtlTextSetCodedText(error, coded.c_str());
  FrameShow(error, 1);
  FrameUpdateLayout(self);
}

// Runs on each change of the new name. It passes the text through validation and the chat filter,
// compares the result with what was typed, marks the characters that differ and enables OK only
// when nothing was altered and the name is not empty.
void CheckNewName(FrameId self) {
  const FrameId edit = RenameChild(self, GM_FRIENDS_RENAME_CHILD_NEW);
  wchar name[FRIEND_NAME_CHARS] = {};
  CtlEditGetText(edit, name, FRIEND_NAME_CHARS);
  wchar copy[FRIEND_NAME_CHARS] = {};
  unsigned failures = 0;
  const int checked =
      GmChatTextValidate(copy, name, FRIEND_NAME_CHARS, unsigned(GcApiGetTerritory()), true, &failures);
  wchar checkedCopy[FRIEND_NAME_CHARS];
  // Keeps the text as it was after validation, because the filter below works on copy in place.
  // The difference between the two stages later decides which message is shown.
  std::memcpy(checkedCopy, copy, sizeof copy);
  ConstChatFilterApply(copy, kFilterLevel);
  const unsigned length = StrLen(name), copied = StrLen(copy);
  uint32_t marks[FRIEND_NAME_CHARS] = {};
  // A difference in length alone counts as a change, which also covers a result longer than the
  // typed name, where the loop might mark nothing.
  bool changed = copied != length;
  for (unsigned i = 0; i < length; ++i) {
    // A typed character is marked when the result has another one at that index or ends before it.
    // Typed abcd with a result of ab* gives the marks 0, 0, 1, 1.
    marks[i] = i >= copied || copy[i] != name[i] ? 1 : 0;
    changed = changed || marks[i];
  }
  const FrameId ok = RenameChild(self, GM_FRIENDS_RENAME_CHILD_OK);
  if (!changed) {
    CtlEditSetMarks(edit, 0, nullptr);
    // The layout is refreshed only when an error was really on show, so ordinary typing does not
    // move anything.
    if (const FrameId error = RenameChild(self, GM_FRIENDS_RENAME_CHILD_ERROR); FrameIsShown(error)) {
      FrameShow(error, 0);
      FrameUpdateLayout(self);
    }
    FrameEnable(ok, name[0] ? 1 : 0);
    return;
  }
  CtlEditSetMarks(edit, length, marks);
  FrameEnable(ok, 0);
  // If validation failed or altered the text, the name is reported as rejected. If it came through
  // validation intact, the chat filter made the change and the other message is used.
  const bool rejected = checked != GM_RESULT_OK || StrCmp(checkedCopy, name) != 0;
  ShowError(self, WithName(rejected ? GM_FRIENDS_TEXT_RENAME_REJECTED : GM_FRIENDS_TEXT_RENAME_FILTERED, name));
}

void ConfirmRename(FrameId self, Rename* s) {
  // The person may have gone since the dialog opened.
  static const uint8_t kNoGuid[16] = {};
  if (std::memcmp(s->guid, kNoGuid, sizeof kNoGuid) == 0) return;
  const FriendRecord* record = FriendFindByGuid(s->guid);
  // The guid finds the person and the id must still agree. If either fails, the click does
  // nothing.
  if (!record || record->id != s->id) return;
  wchar name[FRIEND_NAME_CHARS] = {};
  CtlEditGetText(RenameChild(self, GM_FRIENDS_RENAME_CHILD_NEW), name, FRIEND_NAME_CHARS);
  if (!name[0]) return;
  // Disabled before the request, so an answer that comes inside FriendRename can enable them again
  // without being overruled. The whole dialog stays locked until the renamed notice arrives.
  for (int32_t code : {GM_FRIENDS_RENAME_CHILD_NEW, GM_FRIENDS_RENAME_CHILD_OK, GM_FRIENDS_RENAME_CHILD_CANCEL})
    FrameEnable(RenameChild(self, code), 0);
  FriendRename(s->id, name);
}

// Works down from the top edge through the two label and edit pairs and the error, while the
// buttons stand at the bottom. RenameMeasure has to count the same parts and gaps, or they would
// overlap.
void RenameLayout(FrameId self, const FrameMsgRemeasured& m) {
  const float w = m.clientWidth;
  float top = m.clientHeight;
  for (const auto& [labelCode, editCode] :
       {std::pair{GM_FRIENDS_RENAME_CHILD_LABEL_CURRENT, GM_FRIENDS_RENAME_CHILD_CURRENT},
        std::pair{GM_FRIENDS_RENAME_CHILD_LABEL_NEW, GM_FRIENDS_RENAME_CHILD_NEW}}) {
    const FrameId label = RenameChild(self, labelCode), edit = RenameChild(self, editCode);
    top = PlaceTop(label, 0, top, w, Natural(label, w).y);
    top = PlaceTop(edit, 0, top, w, Natural(edit, w).y) - kDialogGap;
  }
  const FrameId error = RenameChild(self, GM_FRIENDS_RENAME_CHILD_ERROR);
  if (FrameIsShown(error)) PlaceTop(error, 0, top, w, Natural(error, w).y);
  const FrameId ok = RenameChild(self, GM_FRIENDS_RENAME_CHILD_OK);
  const FrameId cancel = RenameChild(self, GM_FRIENDS_RENAME_CHILD_CANCEL);
  const Vec2 okSize = Natural(ok, w / 2), cancelSize = Natural(cancel, w / 2);
  FrameSetRect(cancel, {w - cancelSize.x, 0}, cancelSize);
  // OK stands to the left of Cancel, which is flush right. With a width of 300, Cancel 80 wide and
  // OK 60 wide, Cancel starts at 220 and OK at 300 - 80 - 6 - 60 = 154; a narrow dialog stops OK
  // at 0.
  FrameSetRect(ok, {std::max(0.0f, w - cancelSize.x - kDialogGap - okSize.x), 0}, okSize);
}

Vec2 RenameMeasure(FrameId self, float w) {
  float h = 0;
  for (int32_t code : {GM_FRIENDS_RENAME_CHILD_LABEL_CURRENT, GM_FRIENDS_RENAME_CHILD_CURRENT,
                       GM_FRIENDS_RENAME_CHILD_LABEL_NEW, GM_FRIENDS_RENAME_CHILD_NEW,
                       GM_FRIENDS_RENAME_CHILD_ERROR})
    h += Natural(RenameChild(self, code), w).y;
  // One gap after each of the two edits, as RenameLayout leaves them. The hidden error adds
  // nothing, and the buttons add the height of the taller one.
  h += 2 * kDialogGap;
  h += std::max(Natural(RenameChild(self, GM_FRIENDS_RENAME_CHILD_OK), w / 2).y,
                Natural(RenameChild(self, GM_FRIENDS_RENAME_CHILD_CANCEL), w / 2).y);
  return {w, h};
}

// ------------------------------------------------------------------ the status panel

void StatusLayout(FrameId self, const FrameMsgRemeasured& m) {
  const float w = m.clientWidth;
  const FrameId name = FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_NAME);
  const FrameId label = FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_LABEL);
  const FrameId list = FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_LIST);
  const float top = PlaceTop(name, 0, m.clientHeight, w, Natural(name, w).y) - kRowGap;
  const Vec2 labelSize = Natural(label, w / 2);
  const Vec2 listSize = Natural(list, w / 2);
  const float rowHeight = std::max(labelSize.y, listSize.y);
  // Centres the label in the shared row. With top 100, a row height of 24 and a label height of 16
  // it sits at 100 - 24 + 4 = 80.
  FrameSetRect(label, {0, top - rowHeight + (rowHeight - labelSize.y) / 2}, labelSize);
  const float listLeft = labelSize.x + kRowGap;
  FrameSetRect(list, {listLeft, top - rowHeight}, {std::max(0.0f, w - listLeft), rowHeight});
}

}  // namespace

// Decides which group shows a record; Place relies on it. A category it does not know gives no
// group, so such a record is not listed.
uint32_t GmFriendsGroupOf(const FriendRecord& record) {
  switch (record.category) {
    case FRIEND_CATEGORY_FRIEND:
      // Statuses 1..3 are online; 0 and 4 offline, and so is any other value
      // the authentication server sends.
      return record.status >= 1 && record.status <= 3 ? GM_FRIENDS_GROUP_ONLINE : GM_FRIENDS_GROUP_OFFLINE;
    case FRIEND_CATEGORY_IGNORED:
      return GM_FRIENDS_GROUP_IGNORED;
    case FRIEND_CATEGORY_LOCAL_3:
      return GM_FRIENDS_GROUP_LOCAL_3;
    case FRIEND_CATEGORY_LOCAL_4:
      return GM_FRIENDS_GROUP_LOCAL_4;
    default:
      return GM_FRIENDS_GROUP_NONE;
  }
}

// The way back from a group to the category to store. Online and offline both give the friend
// category, because that distinction comes from the status and not from the category.
uint32_t GmFriendsGroupCategory(uint32_t group) {
  switch (group) {
    case GM_FRIENDS_GROUP_ONLINE:
    case GM_FRIENDS_GROUP_OFFLINE:
      return FRIEND_CATEGORY_FRIEND;
    case GM_FRIENDS_GROUP_IGNORED:
      return FRIEND_CATEGORY_IGNORED;
    case GM_FRIENDS_GROUP_LOCAL_3:
      return FRIEND_CATEGORY_LOCAL_3;
    case GM_FRIENDS_GROUP_LOCAL_4:
      return FRIEND_CATEGORY_LOCAL_4;
    default:
      return FRIEND_CATEGORY_NONE;
  }
}

uint32_t GmFriendsInstanceCount() { return s_instanceCount; }

uintptr_t GmFriendsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s_instanceCount++, "!s_instanceCount++");
      // The first pane follows the current state of the friend list; later ones follow the
      // login-state notice handled below.
      MakePane(self, GcApiIsFriendListAvailable());
      FrameRegisterMessage(self, FRAME_MSG_POSTED_DATA);
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_DESTROY:
      if (s_instanceCount) --s_instanceCount;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_POSTED_DATA: {
      const auto* posted = static_cast<const FrameMsgPostedData*>(param);
      if (posted && posted->words[0] == kPostedLoginState) {
        // Starts at 0, so a notice with no data or too little of it leads to the login prompt, not
        // to a list built on an unknown state.
        uint32_t usable = 0;
        if (posted->data && posted->words[2] >= sizeof usable) std::memcpy(&usable, posted->data, sizeof usable);
        MakePane(self, usable != 0);
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // The preferred size is cut to what is offered: an offer of 250 by 600 gives 250 by 420.
      if (m->result) *m->result = {std::min(kWindowSize.x, m->width), std::min(kWindowSize.y, m->height)};
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      for (int32_t code : {GM_FRIENDS_CHILD_LIST, GM_FRIENDS_CHILD_REAUTH})
        if (const FrameId pane = FrameGetChild(self, code))
          FrameSetRect(pane, {0, 0}, {m->clientWidth, m->clientHeight});
      return FrameDefProc(hdr, param, reply);
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t GmFriendsListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlViewProc;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      // The default handling runs first because BuildList needs the view's page frame and asserts
      // that it exists.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      BuildList(self);
      return result;
    }
    case FRIEND_NOTICE_ADDED:
      if (param) Place(self, static_cast<const FriendNoticeRecord*>(param)->record);
      ApplyLimits(self);
      Reenable(self, true);
      return 0;
    // An error changes no rows or counts, so only the edits are unlocked, with their text kept.
    case FRIEND_NOTICE_ERROR:
      Reenable(self, false);
      return 0;
    case FRIEND_NOTICE_REMOVED:
      if (param) Remove(self, static_cast<const FriendNoticeId*>(param)->id);
      ApplyLimits(self);
      Reenable(self, true);
      return 0;
    case FRIEND_NOTICE_CHANGED:
      if (param) {
        const FriendRecord* record = static_cast<const FriendNoticeChanged*>(param)->record;
        if (record) {
          // Removal must come before placing: Remove goes through all groups by id and would
          // otherwise delete the new row as well.
          Remove(self, record->id);
          Place(self, record);
        }
      }
      ApplyLimits(self);
      Reenable(self, true);
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      // The groups are items of the page list inside the view, so their notifications arrive
      // through the clip child as a list record wrapping the group's own.
      if (rec->childCode == CTL_VIEW_CHILD_CLIP && rec->code == CTL_FRAMELIST_NOTIFY_ITEM && rec->value1) {
        const auto& item = *reinterpret_cast<const FrameNotifyRecord*>(rec->value1);
        if (item.code == GM_FRIENDS_GROUP_NOTIFY_ADD_NAME) {
          AddName(uint32_t(item.childCode - GM_FRIENDS_ITEM_GROUP_FIRST), reinterpret_cast<const wchar*>(item.value1));
          return 0;
        }
      }
      return FrameDefProc(hdr, param, reply);
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t GmFriendsStatusProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const wchar* player = CharCliGetPlayerName();  // coded
      // The player's name is already coded and is used as it is; passing it through Literal would
      // treat the code as visible text. A null name shows as empty.
      const FrameId name = MakeText(self, 0, GM_FRIENDS_STATUS_CHILD_NAME, player ? player : u"",
                                    GM_FRIENDS_PLAYER_NAME_COLOR, u"CharName");
      FrameSetTextStyle(name, GM_FRIENDS_PLAYER_NAME_STYLE);
      MakeText(self, 0, GM_FRIENDS_STATUS_CHILD_LABEL, TextEncode(GM_FRIENDS_TEXT_STATUS_LABEL),
               GM_FRIENDS_COLOR_OTHER, u"StatusLabel");
      const FrameId list = FrameCreate(self, 0, GM_FRIENDS_STATUS_CHILD_LIST, UiCtlDropListProc, 0, u"StatusList");
      const uint32_t current = FriendGetPlayerStatus();
      // The entries are added in table order, so an entry's index is its place in
      // GM_FRIENDS_STATUS_ORDER and not the status value. If the current status is not in the
      // table, no entry is selected here.
      for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry)
        CtlDropListAddItem(list, TextEncode(GM_FRIENDS_STATUS_TEXT[entry]), GM_FRIENDS_STATUS_ORDER[entry]);
      for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry)
        if (GM_FRIENDS_STATUS_ORDER[entry] == current) CtlDropListSelect(list, int32_t(entry));
      FrameSetForm(self, u"FriendsListStatus");
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == GM_FRIENDS_STATUS_CHILD_LIST && rec->code == CTL_DROPLIST_NOTIFY_SELECTED) {
        // value1 is the index of the chosen entry. It is checked against the table size before the
        // lookup that turns it into a status.
        if (rec->value1 < FRIEND_STATUSES) FriendSetPlayerStatus(GM_FRIENDS_STATUS_ORDER[rec->value1]);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED:
      StatusLayout(self, *static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      const float w = m->width;
      // Mirrors StatusLayout: the name line, one gap, then the taller of the label and the list.
      const float h = Natural(FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_NAME), w).y + kRowGap +
                      std::max(Natural(FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_LABEL), w / 2).y,
                               Natural(FrameGetChild(self, GM_FRIENDS_STATUS_CHILD_LIST), w / 2).y);
      if (m->result) *m->result = {w, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// Owns the Group state and turns messages from the list pane into row and edit changes. Creation
// and destruction are handled in the first switch; the second needs the state to exist.
uintptr_t GmFriendsGroupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Group* g = StateOf<Group>(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const uintptr_t number = *static_cast<const uintptr_t*>(param);
      ASSERTMSG(number < GM_FRIENDS_GROUPS, "msg.createParam");
      g = new Group;
      g->number = uint32_t(number);
      *hdr->param = reinterpret_cast<uintptr_t>(g);
      const GmFriendsGroupInfo& info = GM_FRIENDS_GROUP_INFO[g->number];
      const FrameId items = FrameCreate(self, 0, 0, CtlFrameListProc, 0, nullptr);
      // Held in a local so that the pointer given to the header stays valid for the whole of its
      // creation.
      const std::u16string caption = TextEncode(info.caption);
      const FrameId header =
          CtlFrameListAddItem(items, 0, GM_FRIENDS_GROUP_ITEM_HEADER, UiCtlGroupHeaderProc, uintptr_t(caption.c_str()));
      UiCtlGroupHeaderSetOpen(header, (GmFriendsGetExpanded() >> g->number) & 1);
      for (const auto& [flag, code, hint] :
           {std::tuple{uint32_t(GM_FRIENDS_GROUP_ADD_FRIEND), GM_FRIENDS_GROUP_ITEM_ADD_FRIEND,
                       uint32_t(GM_FRIENDS_TEXT_HINT_FRIEND)},
            std::tuple{uint32_t(GM_FRIENDS_GROUP_ADD_IGNORE), GM_FRIENDS_GROUP_ITEM_ADD_IGNORE,
                       uint32_t(GM_FRIENDS_TEXT_HINT_IGNORE)}}) {
        if (!(info.flags & flag)) continue;
        const FrameId edit = CtlFrameListAddItem(items, GM_FRIENDS_ADD_EDIT_STYLES, code, UiCtlEditProc, 0);
        CtlEditSetMaxChars(edit, FRIEND_NAME_CHARS);
        CtlEditSetDefaultText(edit, TextEncode(hint));
      }
      // The rows sit in a list nested inside the items list, which lets them be sorted by name
      // without disturbing the header and the edits.
      const FrameId rows = CtlFrameListAddItem(items, 0, GM_FRIENDS_GROUP_ITEM_ROWS, CtlFrameListProc, 0);
      CtlFrameListSetSortFunc(rows, RowAfter);
      // No rows exist yet, so a group without an enabled edit starts hidden and appears with its
      // first row.
      ShowGroup(self, *g);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete g;
      // Clearing the word makes StateOf return null for a message that arrives later, which then
      // goes to the default handling.
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!g) return FrameDefProc(hdr, param, reply);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case GM_FRIENDS_GROUP_MSG_ADD:
      ASSERTMSG(param, "friendList");
      AddRow(self, *g, *static_cast<const FriendRecord*>(param));
      return 0;
    case GM_FRIENDS_GROUP_MSG_LIMITS:
      ForEachEdit(self, [&](FrameId edit) { FrameEnable(edit, value ? 1 : 0); });
      // Needed after the enabling, because the visibility of the edits, and perhaps of the whole
      // group, follows from their enabled state.
      ShowGroup(self, *g);
      return 0;
    case GM_FRIENDS_GROUP_MSG_REMOVE:
      RemoveRow(self, *g, uint32_t(value));
      return 0;
    case GM_FRIENDS_GROUP_MSG_REENABLE:
      ForEachEdit(self, [&](FrameId edit) {
        CtlEditSetReadOnly(edit, false);
        if (value) {
          CtlEditSetText(edit, u"");
          DropFocus(edit);
        }
      });
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == 0 && rec->code == CTL_FRAMELIST_NOTIFY_ITEM && rec->value1) {
        OnItemNotify(self, *g, *reinterpret_cast<const FrameNotifyRecord*>(rec->value1));
        return 0;
      }
      // The dialog handles its own buttons and edit, so whatever it still sends up stops here.
      if (rec->childCode == GM_FRIENDS_GROUP_CHILD_RENAME) return 0;
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      const float w = m->clientWidth;
      const FrameId items = Items(self);
      float top = PlaceTop(items, 0, m->clientHeight, w, Natural(items, w).y);
      // The dialog opens below the items, one gap apart; the measuring code below adds the same
      // gap only when the dialog exists.
      if (const FrameId dialog = FrameGetChild(self, GM_FRIENDS_GROUP_CHILD_RENAME))
        PlaceTop(dialog, 0, top - kDialogGap, w, Natural(dialog, w).y);
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      float h = Natural(Items(self), m->width).y;
      if (const FrameId dialog = FrameGetChild(self, GM_FRIENDS_GROUP_CHILD_RENAME))
        h += kDialogGap + Natural(dialog, m->width).y;
      if (m->result) *m->result = {m->width, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// Owns the Row state: a snapshot of one record, shown as an action button, a name and an optional
// status text. Actions go through RunAction, which checks the snapshot against the live list.
uintptr_t GmFriendsRowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Row* s = StateOf<Row>(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const GmFriendsRowCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create && create->record, "msg.createParam");
      const FriendRecord& record = *create->record;
      s = new Row;
      s->id = record.id;
      s->group = create->group;
      s->status = record.status;
      StrCopy(s->friendName, record.friendName, FRIEND_NAME_CHARS);
      StrCopy(s->characterName, record.characterName, FRIEND_NAME_CHARS);
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      GmCharActionCreate action{};
      // Keeps just the action bits of the group's flags, so the button is not handed the bits that
      // ask for add edits. A group outside the table offers no actions.
      action.mask = s->group < GM_FRIENDS_GROUPS ? GM_FRIENDS_GROUP_INFO[s->group].flags & GM_FRIENDS_GROUP_ACTIONS : 0;
      StrCopy(action.name, s->characterName, GM_CHAR_ACTION_NAME_CHARS);
      const FrameId button = FrameCreate(self, 0, GM_FRIENDS_ROW_CHILD_ACTION, GmCharActionProc, uintptr_t(&action), nullptr);
      ASSERTMSG(button, "actionButton");
      const uint32_t nameStyles = GroupOffers(s->group, GM_FRIENDS_ACTION_WHISPER) ? GM_FRIENDS_ROW_NAME_STYLES_WHISPER
                                                                                 : GM_FRIENDS_ROW_NAME_STYLES;
      const FrameId name = MakeText(self, nameStyles, GM_FRIENDS_ROW_CHILD_NAME, RowNameText(record, s->group),
                                    RowNameColor(s->group, false));
      ASSERTMSG(name, "nameText");
      // Only statuses 2 and 3 get a text. For the others the child does not exist, and RowLayout
      // gives its space to the name.
      if (s->status == 2 || s->status == 3)
        MakeText(self, 0, GM_FRIENDS_ROW_CHILD_STATUS,
                 TextEncode(s->status == 2 ? GM_FRIENDS_TEXT_STATUS_2 : GM_FRIENDS_TEXT_STATUS_3),
                 GM_FRIENDS_COLOR_OTHER);
      FrameSetMouseFlags(self, FRAME_MOUSE_FLAGS_DEFAULT, 0);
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
    case GM_FRIENDS_ROW_MSG_GET_NAME:
      if (reply) *static_cast<const wchar**>(reply) = s->friendName;
      return 0;
    case FRAME_MSG_INSETS:
      if (auto* insets = static_cast<FrameMsgInsets*>(reply)) *insets = {0, 1, 0, 1};
      return 0;
    case FRAME_MSG_MOUSE_OVER: {
      // For this message the parameter itself is the flag, nonzero while the mouse is over the
      // row, and is not a pointer to read from.
      const uint32_t color = RowNameColor(s->group, reinterpret_cast<uintptr_t>(param) != 0);
      CtlTextSetColor(FrameGetChild(self, GM_FRIENDS_ROW_CHILD_NAME), &color);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      // A double click is a shortcut for whispering, and only in groups that offer it; elsewhere
      // the click gets the default handling.
      if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && m->doubleClick &&
          GroupOffers(s->group, GM_FRIENDS_ACTION_WHISPER)) {
        RunAction(self, *s, GM_FRIENDS_ACTION_WHISPER);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == GM_FRIENDS_ROW_CHILD_ACTION && rec->code == GM_CHAR_ACTION_NOTIFY_CHOSEN) {
        const uint32_t action = uint32_t(rec->value1);
        // Only what the group offers: the button's menu has nothing else.
        if (action < GM_FRIENDS_ACTIONS && GroupOffers(s->group, action)) RunAction(self, *s, action);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED:
      RowLayout(self, *static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      float h = 0;
      // The row is as high as its tallest child; a missing status text counts as 0.
      for (int32_t code : {GM_FRIENDS_ROW_CHILD_ACTION, GM_FRIENDS_ROW_CHILD_NAME, GM_FRIENDS_ROW_CHILD_STATUS})
        h = std::max(h, Natural(FrameGetChild(self, code), m->width).y);
      if (m->result) *m->result = {m->width, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

// Runs one rename from typing to answer: CheckNewName enables OK, ConfirmRename locks the dialog
// and sends the request, and the renamed notice either closes the dialog or unlocks it with an
// error.
uintptr_t GmFriendsRenameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Rename* s = StateOf<Rename>(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlDlgProc;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      const auto* record = reinterpret_cast<const FriendRecord*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(record, "msg.createParam");
      s = new Rename;
      s->id = record->id;
      std::memcpy(s->guid, record->guid, sizeof s->guid);
      StrCopy(s->friendName, record->friendName, FRIEND_NAME_CHARS);
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // OK starts disabled because the new name is still empty; CheckNewName enables it once there
      // is a usable one.
      FrameEnable(MakeButton(self, GM_FRIENDS_RENAME_CHILD_OK, GM_FRIENDS_TEXT_OK), 0);
      MakeButton(self, GM_FRIENDS_RENAME_CHILD_CANCEL, GM_FRIENDS_TEXT_CANCEL);
      MakeText(self, 0, GM_FRIENDS_RENAME_CHILD_LABEL_CURRENT, TextEncode(GM_FRIENDS_TEXT_LABEL_CURRENT),
               GM_FRIENDS_COLOR_OTHER);
      const FrameId current = FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_CURRENT, UiCtlEditProc, 0, nullptr);
      CtlEditSetText(current, s->friendName);
      CtlEditSetReadOnly(current, true);
      MakeText(self, 0, GM_FRIENDS_RENAME_CHILD_LABEL_NEW, TextEncode(GM_FRIENDS_TEXT_LABEL_NEW),
               GM_FRIENDS_COLOR_OTHER);
      const FrameId edit = FrameCreate(self, 0, GM_FRIENDS_RENAME_CHILD_NEW, UiCtlEditProc, 0, nullptr);
      CtlEditSetMaxChars(edit, FRIEND_NAME_CHARS);
      const FrameId error = MakeText(self, 0, GM_FRIENDS_RENAME_CHILD_ERROR, u"", GM_FRIENDS_COLOR_ERROR);
      FrameShow(error, 0);
      FrameRegisterMessage(self, FRIEND_NOTICE_RENAMED);
      return result;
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
    case FRIEND_NOTICE_RENAMED: {
      const auto* notice = static_cast<const FriendNoticeRenamed*>(param);
      if (!notice) return 0;
      if (notice->error == 0) {
        // Destroying the frame deletes its state through the destroy message, so s must not be
        // touched afterwards and the handler returns at once.
        FrameDestroy(self);
        return 0;
      }
      // The edit and Cancel come back but OK does not, because the name in the edit has just been
      // refused. Changing the text runs CheckNewName, which decides about OK again.
      FrameEnable(RenameChild(self, GM_FRIENDS_RENAME_CHILD_NEW), 1);
      FrameEnable(RenameChild(self, GM_FRIENDS_RENAME_CHILD_CANCEL), 1);
      ShowError(self, WithName(CommCliGetResultText(notice->error), notice->newName));
      return 0;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == GM_FRIENDS_RENAME_CHILD_NEW && rec->code == CTL_EDIT_NOTIFY_CHANGED) {
        CheckNewName(self);
        return 0;
      }
      if (rec->childCode == GM_FRIENDS_RENAME_CHILD_OK && rec->code == CTL_BTN_NOTIFY_CLICKED) {
        ConfirmRename(self, s);
        return 0;
      }
      if (rec->childCode == GM_FRIENDS_RENAME_CHILD_CANCEL && rec->code == CTL_BTN_NOTIFY_CLICKED) {
        FrameDestroy(self);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      RenameLayout(self, *static_cast<const FrameMsgRemeasured*>(param));
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // Tried at each layout until the edit really has the focus, then not again, so a later
      // resize does not pull the focus back from where the player has moved it.
      if (!s->focusGiven) {
        const FrameId edit = RenameChild(self, GM_FRIENDS_RENAME_CHILD_NEW);
        FrameSetFocus(edit);
        s->focusGiven = FrameHasFocus(edit);
      }
      return result;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = RenameMeasure(self, m->width);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
