// The e-mail validation error dialog: shown by the login frame when the login
// reports that the account's confirmation mail was rejected (status 2) or
// returned (3). The player can change the address, send the confirmation mail
// again, continue the login or log out. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  ACT_DLG_VALIDATION_CHILD_ACCOUNT = 0,   // text 334 with the account name
  ACT_DLG_VALIDATION_CHILD_CHANGE = 1,    // text 335: its link changes the address
  ACT_DLG_VALIDATION_CHILD_RESEND = 2,    // text 336: its link sends the mail again
  ACT_DLG_VALIDATION_CHILD_CONTINUE = 3,  // text 337: its link continues the login
  ACT_DLG_VALIDATION_CHILD_CANCEL = 4,    // button, text 24
  ACT_DLG_VALIDATION_CHILD_ERROR = 5,     // error box of a failed re-send
  ACT_DLG_VALIDATION_CHILD_NET_CANCEL = 6,  // network-cancel dialog while the re-send runs
};

// Notifications to the owner (no parameter).
enum : uint32_t {
  ACT_DLG_VALIDATION_NOTIFY_CHANGE = 6,
  ACT_DLG_VALIDATION_NOTIFY_CANCEL = 7,  // log out
  ACT_DLG_VALIDATION_NOTIFY_CONTINUE = 8,
  ACT_DLG_VALIDATION_NOTIFY_SENT = 9,    // the confirmation mail was sent again
};

// E-mail statuses the dialog is shown for.
enum : uint32_t {
  ACT_DLG_VALIDATION_REJECTED = 2,
  ACT_DLG_VALIDATION_RETURNED = 3,
};

constexpr uint32_t ACT_DLG_VALIDATION_TEXT_ACCOUNT = 334;
constexpr uint32_t ACT_DLG_VALIDATION_TEXT_CHANGE = 335;
constexpr uint32_t ACT_DLG_VALIDATION_TEXT_RESEND = 336;
constexpr uint32_t ACT_DLG_VALIDATION_TEXT_CONTINUE = 337;
constexpr uint32_t ACT_DLG_VALIDATION_TEXT_CANCEL = 24;
// The re-send's request kind (what the network-cancel dialog cancels).
constexpr uint32_t ACT_DLG_VALIDATION_REQUEST_KIND = 3;

// Create parameter: a const ActDlgLoginDone* {login result, e-mail status},
// read during the create only; the status must be 2 or 3.
uintptr_t ActDlgValidationErrorProc(const FrameMsgHeader* hdr, void* param, void* reply);
