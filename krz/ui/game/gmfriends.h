// The friends window, the floating window "Friends": the player's own name
// and online status, and the people of the friend list in five groups (online
// friends, offline friends, ignored people and two lists the friend client
// keeps itself), each person with the actions the group allows and two groups
// with an edit to add a name. The list lives in the friend client, which keeps
// it in step with the authentication server; the window reads it when made
// and follows the friend notices. A small dialog renames a person.
//
// The window exists at most once. The groups' expanded mask is process-wide
// and outlives the window (GmFriendsResetState restores it). Interactive
// thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/friend/friendcli.h"

// The window's panes: the list, or the re-authentication prompt while the
// authentication connection is not usable.
enum : int32_t {
  GM_FRIENDS_CHILD_LIST = 0,
  GM_FRIENDS_CHILD_REAUTH = 1,
};
// The list pane's items (of its frame list): the status panel, then the groups
// 0..4 as items 2..6.
enum : int32_t {
  GM_FRIENDS_ITEM_STATUS = 0,
  GM_FRIENDS_ITEM_GROUP_FIRST = 2,
};
constexpr uint32_t GM_FRIENDS_LIST_VIEW_STYLES = 0x20080;

// The groups.
constexpr uint32_t GM_FRIENDS_GROUPS = 5;
constexpr uint32_t GM_FRIENDS_GROUP_NONE = GM_FRIENDS_GROUPS;
enum : uint32_t {
  GM_FRIENDS_GROUP_ONLINE = 0,
  GM_FRIENDS_GROUP_OFFLINE = 1,
  GM_FRIENDS_GROUP_IGNORED = 2,
  GM_FRIENDS_GROUP_LOCAL_3 = 3,
  GM_FRIENDS_GROUP_LOCAL_4 = 4,
};
// Group flags: bits 0..5 the actions offered on the group's rows (bit n =
// action n), then the add edits.
enum : uint32_t {
  GM_FRIENDS_GROUP_ACTIONS = 0x3F,
  GM_FRIENDS_GROUP_ADD_FRIEND = 0x40,
  GM_FRIENDS_GROUP_ADD_IGNORE = 0x80,
};
struct GmFriendsGroupInfo {
  uint32_t caption;  // text id
  uint32_t flags;
};
extern const GmFriendsGroupInfo GM_FRIENDS_GROUP_INFO[GM_FRIENDS_GROUPS];
// The add edits are enabled while fewer records of their type exist.
constexpr uint32_t GM_FRIENDS_MAX_FRIENDS = 100;
constexpr uint32_t GM_FRIENDS_MAX_IGNORED = 20;
// All groups expanded.
constexpr uint32_t GM_FRIENDS_EXPANDED_ALL = 0x1F;

// The actions of a row's action button (and of the double click when the
// group offers action 0).
enum : uint32_t {
  GM_FRIENDS_ACTION_WHISPER = 0,  // notice 0x10000090 with the character name
  GM_FRIENDS_ACTION_BEFRIEND = 1,  // FriendSetCategory(id, 1)
  GM_FRIENDS_ACTION_REMOVE = 2,    // FriendRemove(id)
  GM_FRIENDS_ACTION_IGNORE = 3,    // FriendSetCategory(id, 2)
  GM_FRIENDS_ACTION_UNIGNORE = 4,  // FriendRemove(id)
  GM_FRIENDS_ACTION_RENAME = 5,    // the rename dialog
  GM_FRIENDS_ACTIONS = 6,
};
constexpr uint32_t GM_FRIENDS_NOTICE_WHISPER = 0x10000090;  // const wchar* character name

// The group of a record: type 1 by status (1..3 online, anything else
// offline), types 2..4 their groups, GM_FRIENDS_GROUP_NONE for any other.
uint32_t GmFriendsGroupOf(const FriendRecord& record);
// The friend category of a group (groups 0 and 1 are friends).
uint32_t GmFriendsGroupCategory(uint32_t group);

// The process-wide state: the expanded mask (bit n = group n), kept in an
// object of its own (gmfriendsstate.cpp).
uint32_t GmFriendsGetExpanded();
void GmFriendsSetExpanded(uint32_t mask);
// Restores the expanded mask to all groups; the game UI context calls it.
void GmFriendsResetState();
// Windows alive (0 or 1).
uint32_t GmFriendsInstanceCount();

// A group's children (items of its frame list) and the rename dialog.
enum : int32_t {
  GM_FRIENDS_GROUP_ITEM_ADD_FRIEND = 1,
  GM_FRIENDS_GROUP_ITEM_ADD_IGNORE = 2,
  GM_FRIENDS_GROUP_ITEM_ROWS = 3,
  GM_FRIENDS_GROUP_ITEM_HEADER = 4,
  GM_FRIENDS_GROUP_CHILD_RENAME = 5,
};
constexpr uint32_t GM_FRIENDS_ADD_EDIT_STYLES = 0x92E000;
// The group's class messages.
enum : uint32_t {
  GM_FRIENDS_GROUP_MSG_ADD = 70,       // const FriendRecord*: a row (item code = the record id)
  GM_FRIENDS_GROUP_MSG_LIMITS = 71,    // value: enables (1) or disables (0) the add edits
  GM_FRIENDS_GROUP_MSG_REMOVE = 72,    // value: the id whose row goes, when present
  GM_FRIENDS_GROUP_MSG_REENABLE = 73,  // value: the add edits take input again; 1 also empties them
};
// The group's notification to the list pane: a name to add (value1 the
// normalised name, valid during the call).
constexpr uint32_t GM_FRIENDS_GROUP_NOTIFY_ADD_NAME = 20;

// A row's children.
enum : int32_t {
  GM_FRIENDS_ROW_CHILD_ACTION = 0,
  GM_FRIENDS_ROW_CHILD_NAME = 1,
  GM_FRIENDS_ROW_CHILD_STATUS = 2,
};
// A row's create parameter.
struct GmFriendsRowCreate {
  const FriendRecord* record;
  uint32_t group;
};
// A row's query: the friend name it shows (reply const wchar**).
constexpr uint32_t GM_FRIENDS_ROW_MSG_GET_NAME = 70;
// Its notification to the group: run an action (value1).
constexpr uint32_t GM_FRIENDS_ROW_NOTIFY_ACTION = 20;
constexpr uint32_t GM_FRIENDS_ROW_NAME_STYLES_WHISPER = 0xA0000;
constexpr uint32_t GM_FRIENDS_ROW_NAME_STYLES = 0xA0002;

// The status panel's children (form "FriendsListStatus").
enum : int32_t {
  GM_FRIENDS_STATUS_CHILD_NAME = 0,   // "CharName"
  GM_FRIENDS_STATUS_CHILD_LABEL = 1,  // "StatusLabel"
  GM_FRIENDS_STATUS_CHILD_LIST = 2,   // "StatusList"
};
// The status list's entries in list order: the player status of each.
constexpr uint32_t GM_FRIENDS_STATUS_ORDER[FRIEND_STATUSES] = {1, 3, 2, 0};
constexpr uint32_t GM_FRIENDS_STATUS_TEXT[FRIEND_STATUSES] = {494, 491, 492, 493};

// The rename dialog's children.
enum : int32_t {
  GM_FRIENDS_RENAME_CHILD_OK = 0,
  GM_FRIENDS_RENAME_CHILD_CANCEL = 1,
  GM_FRIENDS_RENAME_CHILD_LABEL_CURRENT = 2,
  GM_FRIENDS_RENAME_CHILD_CURRENT = 3,
  GM_FRIENDS_RENAME_CHILD_LABEL_NEW = 4,
  GM_FRIENDS_RENAME_CHILD_NEW = 5,
  GM_FRIENDS_RENAME_CHILD_ERROR = 6,
};

// Texts.
enum : uint32_t {
  GM_FRIENDS_TEXT_LITERAL = 8,  // {7: literal}
  GM_FRIENDS_TEXT_GROUP_ONLINE = 486,
  GM_FRIENDS_TEXT_GROUP_OFFLINE = 487,
  GM_FRIENDS_TEXT_GROUP_IGNORED = 488,
  GM_FRIENDS_TEXT_NAME_AND_CHARACTER = 489,  // {7: friend name, 8: character name}
  GM_FRIENDS_TEXT_STATUS_LABEL = 490,
  GM_FRIENDS_TEXT_STATUS_3 = 495,
  GM_FRIENDS_TEXT_STATUS_2 = 496,
  GM_FRIENDS_TEXT_HINT_FRIEND = 497,
  GM_FRIENDS_TEXT_HINT_IGNORE = 498,
  GM_FRIENDS_TEXT_RENAME_REJECTED = 715,  // {7: name}
  GM_FRIENDS_TEXT_RENAME_FILTERED = 1275,  // {7: name}
  GM_FRIENDS_TEXT_LOCATION = 2067,        // {10: the map's name}
  GM_FRIENDS_TEXT_OK = 445,
  GM_FRIENDS_TEXT_CANCEL = 444,
  GM_FRIENDS_TEXT_LABEL_CURRENT = 87531,
  GM_FRIENDS_TEXT_LABEL_NEW = 87532,
  GM_FRIENDS_TEXT_GROUP_LOCAL_3 = 59771,
  GM_FRIENDS_TEXT_GROUP_LOCAL_4 = 59772,
};
// Colours.
enum : uint32_t {
  GM_FRIENDS_COLOR_ONLINE = 0xFFFFEAB8,
  GM_FRIENDS_COLOR_OFFLINE = 0xFFA0A0A0,
  GM_FRIENDS_COLOR_OTHER = 0xFFF0F0F0,
  GM_FRIENDS_COLOR_HOVER = 0xFFFFF5DF,
  GM_FRIENDS_COLOR_ERROR = 0xFFFC423B,
};
constexpr uint32_t GM_FRIENDS_PLAYER_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t GM_FRIENDS_PLAYER_NAME_STYLE = 8;
// A friend's map id of none; one at or past the constant table's end
// (CONST_MISSION_MAPS) counts as none too.
constexpr uint32_t GM_FRIENDS_NO_MAP = 0;

// The floating window (control code 31).
uintptr_t GmFriendsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The list pane: a product scroll view whose page is the frame list of the
// status panel and the groups.
uintptr_t GmFriendsListProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The status panel.
uintptr_t GmFriendsStatusProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A group; the create parameter is the group number.
uintptr_t GmFriendsGroupProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A row; the create parameter is a GmFriendsRowCreate*.
uintptr_t GmFriendsRowProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The rename dialog; the create parameter is the record (const FriendRecord*).
uintptr_t GmFriendsRenameProc(const FrameMsgHeader* hdr, void* param, void* reply);
