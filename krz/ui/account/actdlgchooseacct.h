// The game-account choice (frame name "ChooseAccount"): dialog 5 of the login
// frame (child code 15). It lists the game accounts that the portal login
// reports for the portal account, sorted by name, and lets the player pick
// one. An engine control instance with a layout. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/game/vendor/vnacctname.h"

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
// The dialog is centred on its owner at this size.
constexpr float ACT_DLG_CHOOSE_ACCT_WIDTH = 400.0f;
constexpr float ACT_DLG_CHOOSE_ACCT_HEIGHT = 300.0f;
// The portal's web page (URL id), opened by link 1 of the text.
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_URL = 10;
// The global notices the dialog subscribes to (and handles nothing of).
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTICE_B4 = 0x100000B4;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTICE_B9 = 0x100000B9;

// The dialog; its create parameter is not read.
uintptr_t ActDlgChooseAcctProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A list item: create parameter const wchar* (the account name, copied
// bounded to ACT_DLG_CHOOSE_ACCT_NAME_CHARS). Its children: 0 the selection
// frame (behind), 1 the name. Besides the frame list's 70 and 71 it answers
// the name query of the account-name order (72). Left mouse button down over
// it tells the list 7 (select me), or 8 on a double click.
enum : int32_t {
  ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION = 0,
  ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME = 1,
};
enum : uint32_t {
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_DESELECT = 70,  // the selected look off
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECT = 71,    // the selected look on
  ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME = VN_ACCT_NAME_MSG_GET,  // param: VnAcctNameQuery*
  ACT_DLG_CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK = 8,
};
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_COLOR = 0xFFF0F0F0;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED = 0xFFFFEAB8;
using ActDlgChooseAcctItemName = VnAcctNameQuery;
uintptr_t ActDlgChooseAcctItemProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The account the character client holds (the one logged in), which the
// choose button never offers again. The character client is not linked by
// krz_ui: the program links the object library krz_ui_account_calls
// (actdlgchooseacctcalls.cpp), which installs the real look-up as it loads;
// tests install their own. Without it every selection can be chosen.
struct ActDlgChooseAcctCalls {
  // Copies the name into out (chars with the terminator); false when none.
  bool (*loggedInAccount)(wchar* out, unsigned chars);
};
void ActDlgChooseAcctSetCalls(const ActDlgChooseAcctCalls* calls);
