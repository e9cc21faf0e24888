// The re-authentication dialog (form "ActDlgAuth"): the only child (code 0)
// of the re-authentication frame that the UI shell's error box opens when a
// request fails because the authentication expired. The player enters the
// password again (the account name is fixed) and the login runs again through
// the portal login. The credentials are a secret: the record read from the
// login control is wiped once the login request holds its copy, and is never
// logged. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  ACT_DLG_AUTH_CHILD_TITLE = 0,       // "TxtTitle": text 343
  ACT_DLG_AUTH_CHILD_LOGIN = 1,       // "CtlLogin": the login control
  ACT_DLG_AUTH_CHILD_BTN_LOGIN = 2,   // "BtnLogin": text 344
  ACT_DLG_AUTH_CHILD_BTN_CANCEL = 3,  // "BtnCancel": text 345
  ACT_DLG_AUTH_CHILD_NET_CANCEL = 4,  // the network-cancel dialog while the login runs
  ACT_DLG_AUTH_CHILD_ERROR_5 = 5,     // error boxes of a failed login
  ACT_DLG_AUTH_CHILD_ERROR_6 = 6,
  ACT_DLG_AUTH_CHILD_ERROR_7 = 7,
};

// Notifications to the parent.
enum : uint32_t {
  ACT_DLG_AUTH_NOTIFY_DONE = 6,       // authenticated
  ACT_DLG_AUTH_NOTIFY_CANCELLED = 7,  // the player gave up
};

// The dialog; its create parameter is not read.
uintptr_t ActDlgAuthProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The dialog's neighbours in the mission, character and chat clients, which
// krz_ui does not link: the program links the object library
// krz_ui_account_calls (actdlgauthcalls.cpp), which installs the real ones as
// it loads; tests install their own. Without them the dialog offers the
// remembered character name and resets nothing.
struct ActDlgAuthCalls {
  // The local player's character in the current map, cut before a trailing
  // bracketed tag, into out (chars with the terminator); false when there is none.
  bool (*mapCharacterName)(wchar* out, unsigned chars);
  void (*resetChapterMasks)();
};
void ActDlgAuthSetCalls(const ActDlgAuthCalls* calls);
