// The game-account choice (frame name "ChooseAccount"): dialog 5 of the login
// frame (child code 15). It lists the game accounts that the portal login
// reports for the portal account, sorted by name, and lets the player pick
// one. An engine control instance with a layout. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  ACT_DLG_CHOOSE_ACCT_CHILD_TEXT = 0,     // multi-line text 88097 (link 1: the portal's web page)
  ACT_DLG_CHOOSE_ACCT_CHILD_LIST = 1,     // the scrolling list of accounts
  ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL = 2,   // text 24
  ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE = 3,   // text 173
};

// Notifications to the owner (the login frame).
enum : uint32_t {
  // Parameter: const wchar* (the chosen account name), valid during the
  // notification only.
  ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN = 6,
  ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCELLED = 7,
};

// Account names are copied bounded to this many characters plus a terminator.
constexpr unsigned ACT_DLG_CHOOSE_ACCT_NAME_CHARS = 64;
constexpr float ACT_DLG_CHOOSE_ACCT_ITEM_HEIGHT = 32.0f;
constexpr float ACT_DLG_CHOOSE_ACCT_BUTTON_WIDTH = 100.0f;
// The global notices the dialog subscribes to (and handles nothing of).
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTICE_B4 = 0x100000B4;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTICE_B9 = 0x100000B9;

// The dialog; its create parameter is not read.
uintptr_t ActDlgChooseAcctProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A list item: create parameter const wchar* (the account name, copied).
enum : uint32_t {
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_HOVER = 70,     // param: non-zero when hovered
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECT = 71,    // param: non-zero when selected
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME = 72,  // param: ActDlgChooseAcctItemName*
};
struct ActDlgChooseAcctItemName {
  wchar* buffer;
  unsigned chars;  // including the terminator
};
uintptr_t ActDlgChooseAcctItemProc(const FrameMsgHeader* hdr, void* param, void* reply);
