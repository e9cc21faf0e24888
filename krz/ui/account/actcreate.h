// The account creation wizard (ActCreateProc, declared in actwizard.h; form
// "ActCreate-Base"): child 1 of the "Game" frame, opened when the login frame
// asks for a new account. It leads the player from an introduction page to the
// e-mail and password page and sends the request that creates the account at
// the authentication server. Its page sequence is a UiInterfaceState of 7
// states; the pages are made from a page table on first use and shown or
// hidden by state (hidden pages keep their contents). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/account/actwizard.h"

// The create parameter: const int32_t* territory (null or -1: 0).

// States and their title texts.
enum : uint32_t {
  ACT_CREATE_STATES = 7,
  ACT_CREATE_STATE_INTRO = 1,  // title 78: the introduction page, cancel
  ACT_CREATE_STATE_EMAIL = 2,  // title 76: the e-mail page, create, back
  // The e-mail page's next state while its input is valid: a marker that
  // enables the create button; the wizard never moves there.
  ACT_CREATE_STATE_VALID_MARKER = 3,
};
constexpr uint32_t ACT_CREATE_TITLE_INTRO = 78;
constexpr uint32_t ACT_CREATE_TITLE_EMAIL = 76;

// Children: the page table's rows (child code = row), then the dialogs.
enum : int32_t {
  ACT_CREATE_CHILD_BOTTOM_BAR = 0,   // "BottomBar", every state, layer -1
  ACT_CREATE_CHILD_EMAIL = 4,        // "Email": ActCrEmailProc, state 2, focus, border
  ACT_CREATE_CHILD_BTN_CANCEL = 6,   // "BtnCancel": state 1
  ACT_CREATE_CHILD_BTN_CREATE = 7,   // "BtnCreate": state 2, enabled with a next state
  ACT_CREATE_CHILD_INTRO = 8,        // "Login": ActCreateIntroProc, state 1, border
  ACT_CREATE_CHILD_BTN_NEXT = 10,    // "BtnNext": state 1, enabled with a next state
  ACT_CREATE_CHILD_BTN_PREV = 12,    // "BtnPrev": state 2
  ACT_CREATE_CHILD_TITLE = 13,       // "TopBarText": every state
  ACT_CREATE_PAGE_ROWS = 14,
  ACT_CREATE_CHILD_NET_CANCEL = 15,  // while the request runs
  ACT_CREATE_CHILD_ERROR = 17,       // error box of a failed request
  ACT_CREATE_CHILD_DONE = 18,        // message dialog after success
};

// Notification to the parent when the wizard ends (after success or cancel),
// value 0; the wizard then fades out over 0.25 s and destroys itself.
constexpr uint32_t ACT_CREATE_NOTIFY_DONE = 6;
constexpr uint32_t ACT_CREATE_TEXT_CREATED = 298;
// What the network-cancel dialog's cancel ends: request kind 0 (the creation).
constexpr uint32_t ACT_CREATE_REQUEST_KIND = 0;

// The introduction page (form "ActCreate-CreateLogin"): 1 "BorderCreate", 3
// "BtnCreate" (text 162), 6 "Header" (text 160, text style 8) and 4
// "ImgBanner" (art 192400, 512 x 64, layer 1). Its create button tells the
// wizard 6.
enum : int32_t {
  ACT_CREATE_INTRO_CHILD_BORDER = 1,
  ACT_CREATE_INTRO_CHILD_BTN_CREATE = 3,
  ACT_CREATE_INTRO_CHILD_BANNER = 4,
  ACT_CREATE_INTRO_CHILD_HEADER = 6,
};
constexpr uint32_t ACT_CREATE_INTRO_NOTIFY_CREATE = 6;
constexpr uint32_t ACT_CREATE_INTRO_BANNER_ART = 192400;
uintptr_t ActCreateIntroProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The create button: text 447, styles 0x4000 and 0x20000, over the product button.
uintptr_t ActCreateBtnCreateProc(const FrameMsgHeader* hdr, void* param, void* reply);
