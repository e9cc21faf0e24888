// The character selection screen (child 1 of the pregame frame, form
// "UiCharSelect"): the account's characters in the slots the player arranged,
// the selected character's information pane, the sort chooser and the
// buttons to play, create, edit the account and log out. It tells the pregame
// frame, by notifications, which model stands in which slot, which slot is
// selected and what the player chose.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Notifications to the pregame frame (FrameNotifyParent codes).
enum : uint32_t {
  UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT = 6,
  UI_CH_SELECT_NOTIFY_ADD_SLOT = 7,      // value: UiChSelectSlotRecord*
  UI_CH_SELECT_NOTIFY_CREATE_SLOT = 8,   // value: slot index
  UI_CH_SELECT_NOTIFY_CLEAR_SLOTS = 9,
  UI_CH_SELECT_NOTIFY_REMOVE = 10,       // value: const wchar* name
  UI_CH_SELECT_NOTIFY_BACK = 11,
  UI_CH_SELECT_NOTIFY_STORE = 12,
  UI_CH_SELECT_NOTIFY_RENAME = 13,       // value: UiChSelectRenameRecord*
  UI_CH_SELECT_NOTIFY_PLAY = 14,
  UI_CH_SELECT_NOTIFY_SELECT = 15,       // value: const wchar* name
  UI_CH_SELECT_NOTIFY_ACCOUNT_NAME = 16,
};

// Messages the pregame frame sends it.
enum : uint32_t {
  UI_CH_SELECT_MSG_GET_SELECTED = 70,  // reply: uint32_t slot (preset to -1)
  UI_CH_SELECT_MSG_PLAY_NAME = 71,     // param: const wchar* name: select it, then play
  UI_CH_SELECT_MSG_SELECTED_NAME = 72,  // param: const wchar* name or null (no notification)
  UI_CH_SELECT_MSG_REFRAMED = 73,
};
// The mission client's notice that the account's content data changed.
constexpr uint32_t UI_CH_SELECT_NOTICE_CONTENT = 0x10000006;
// The notice broadcast before a play request: {0, 0}.
constexpr uint32_t UI_CH_SELECT_NOTICE_PLAYING = 0x10000050;

// Children.
enum : int32_t {
  UI_CH_SELECT_CHILD_LOGOUT = 6,
  UI_CH_SELECT_CHILD_PLAY = 7,
  UI_CH_SELECT_CHILD_PLAY_NO_CHAR = 8,
  UI_CH_SELECT_CHILD_PURCHASE = 9,
  UI_CH_SELECT_CHILD_CREATE = 10,
  UI_CH_SELECT_CHILD_CREATE_NO_CHAR = 11,
  UI_CH_SELECT_CHILD_DELETE = 12,
  UI_CH_SELECT_CHILD_EDIT_ACCOUNT = 13,
  UI_CH_SELECT_CHILD_INFO = 14,
  UI_CH_SELECT_CHILD_DELETE_DIALOG = 15,
  UI_CH_SELECT_CHILD_RENAME = 16,
  UI_CH_SELECT_CHILD_STATUS = 17,
  UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG = 19,
  UI_CH_SELECT_CHILD_RENAME_DIALOG = 20,
  UI_CH_SELECT_CHILD_SELECTOR = 21,
  UI_CH_SELECT_CHILD_SLOT_COUNT = 22,
  UI_CH_SELECT_CHILD_SORT = 23,
  UI_CH_SELECT_CHILD_DELETE_CANCEL = 24,
  UI_CH_SELECT_CHILD_PLAY_CANCEL = 25,
  UI_CH_SELECT_CHILD_ERROR = 26,
};

// The slots: 2 + the count of account feature 1, at most 255 (the slot order
// preference keeps one character 1..255 per slot).
constexpr uint32_t UI_CH_SELECT_FEATURE_SLOTS = 1;
constexpr uint32_t UI_CH_SELECT_MAX_SLOTS = 255;
// Preferences: the sort order (enum 0: 0 slot order, 1 name order, 2 grouped)
// and the slot order (string 1).
constexpr unsigned UI_CH_SELECT_PREF_SORT = 0;
constexpr unsigned UI_CH_SELECT_PREF_SLOT_ORDER = 1;

class UiChModel;
// A character-list entry: its summary's byte count at byte 4, its name (20
// characters) at byte 24, its summary bytes at byte 64.
constexpr unsigned UI_CH_ENTRY_SUMMARY_COUNT = 4;
constexpr unsigned UI_CH_ENTRY_NAME = 24;
constexpr unsigned UI_CH_ENTRY_SUMMARY = 64;
constexpr unsigned UI_CH_ENTRY_SUMMARY_MAX = 64;
constexpr unsigned UI_CH_ENTRY_BYTES = UI_CH_ENTRY_SUMMARY + UI_CH_ENTRY_SUMMARY_MAX;

struct UiChSelectSlotRecord {
  const uint8_t* entry;  // UI_CH_ENTRY_BYTES bytes, or null
  UiChModel* model;      // or null
};

// The play record of notification 14.
struct UiChSelectPlayRecord {
  uint8_t id[16];
  wchar name[20];
  uint32_t summaryBytes;
  uint8_t summary[64];
  uint32_t status;  // the StatusOverride choice, 0..3
};
static_assert(sizeof(UiChSelectPlayRecord) == 128);

struct UiChSelectRenameRecord {
  wchar oldName[20];
  wchar newName[20];
};

uintptr_t UiChSelectFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
