// The account edit wizard (ActEditProc, child 2 of the "Game" frame): offers
// the topics of account maintenance for the player's kind of account and
// hands the editing itself to the account management web page (URL 17); with
// style 0x2000 it shows the password-reset page instead. Its pages come from a
// page table and show by the current state of a UiInterfaceState of 24 states.
// It tells its parent 6 when it ends (after fading out over 0.25 s).
//
// The web page (ActEditWebProc, form "ActEditWeb") is its password-reset page;
// ActEditBtnResetProc the reset button. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/account/actwizard.h"

// The wizard's style choosing the password-reset page.
constexpr uint32_t ACT_EDIT_STYLE_PASSWORD_RESET = 0x2000;
constexpr uint32_t ACT_EDIT_STATES = 24;

// The states the wizard shows.
enum : uint32_t {
  ACT_EDIT_STATE_PASSWORD_RESET = 13,
  ACT_EDIT_STATE_TYPE_DEFAULT = 15,
  ACT_EDIT_STATE_NO_EDIT = 16,  // account kinds 10 and 12: nothing to edit here
  ACT_EDIT_STATE_TYPE_DEFAULT_B = 17,
  ACT_EDIT_STATE_TYPE_COIN_9 = 18,
  ACT_EDIT_STATE_TYPE_COIN = 19,
  ACT_EDIT_STATE_TYPE_COIN_B = 20,
  ACT_EDIT_STATE_TYPE_LINKED = 21,
};
// The edit topics (states 2..11) the topic buttons choose as the next state.
// They have no pages of their own: every one of them opens the account
// management web page, so which number stands for which topic shows nowhere.
enum : uint32_t {
  ACT_EDIT_TOPIC_FIRST = 2,
  ACT_EDIT_TOPIC_ACCOUNT_NAME = 2,  // the e-mail address the account is named by
  ACT_EDIT_TOPIC_PASSWORD = 3,
  ACT_EDIT_TOPIC_ADDRESS = 4,
  ACT_EDIT_TOPIC_LAST = 11,
};

// Page table rows (child codes).
enum : int32_t {
  ACT_EDIT_CHILD_BOTTOM_BAR = 3,        // "BottomBar"
  ACT_EDIT_CHILD_CANCEL = 7,            // "BtnCancel"
  ACT_EDIT_CHILD_NEXT = 10,             // "BtnNext": enabled only with a next state
  ACT_EDIT_CHILD_PREV = 11,             // "BtnPrev": no state here shows it
  ACT_EDIT_CHILD_RESET = 12,            // "BtnReset": enabled only with a next state
  ACT_EDIT_CHILD_TITLE = 13,            // "TopBarText"
  ACT_EDIT_CHILD_PASSWORD_RESET = 16,   // "PasswordReset": the web page
  ACT_EDIT_CHILD_TYPE_EXPLAIN = 17,     // "TypeExplainText"
  ACT_EDIT_CHILD_ACCOUNT_NAME_BTN = 18,  // "TypeAccountNameBtn"
  ACT_EDIT_CHILD_PASSWORD_BTN = 20,     // "TypePasswordBtn"
  ACT_EDIT_CHILD_ADDRESS_BTN = 21,      // "TypeAddressBtn"
  ACT_EDIT_CHILD_LINKED_EXPLAIN = 23,   // "VorlinkExplain": its link 1 opens URL 34
  ACT_EDIT_ROWS = 25,
};

// Notifications.
constexpr uint32_t ACT_EDIT_NOTIFY_ENDED = 6;   // to the parent, value 0
constexpr uint32_t ACT_EDIT_WEB_NOTIFY_SHOWN = 71;  // from the web page: value, a reply word's address

// The URLs the wizard opens (through UiLaunchUrl and the root's confirmation).
constexpr unsigned ACT_EDIT_URL_ACCOUNT = 17;
constexpr unsigned ACT_EDIT_URL_LINK = 34;

// The state for the wizard's style and the account kind (GcApiGetAccountKind).
uint32_t ActEditInitialState(uint32_t styles, uint32_t accountKind);
// A state's title text and form (asserted a state of the wizard).
uint32_t ActEditStateTitle(uint32_t state);
const wchar* ActEditStateForm(uint32_t state);

// The web page and the reset button.
uintptr_t ActEditWebProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t ActEditBtnResetProc(const FrameMsgHeader* hdr, void* param, void* reply);
constexpr uint32_t ACT_EDIT_WEB_BANNER_PARAM = 9;
constexpr uint32_t ACT_EDIT_EXPLAIN_BANNER_PARAM = 8;
enum : int32_t {
  ACT_EDIT_WEB_CHILD_TITLE = 1,  // "Title": text 97913
};
