// The change-of-e-mail dialog (form "ActCtlChangeEmail"): opened from the
// e-mail validation error dialog. The player types the new address twice and
// the password; the address is checked locally before the change request is
// sent under the network-cancel dialog. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  ACT_CTL_CHANGE_EMAIL_CHILD_TITLE = 0,       // "TxtTitle": text 310 with the account name
  ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1 = 1,      // "EditEmail1": the new address
  ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2 = 2,      // "EditEmail2": the new address again
  ACT_CTL_CHANGE_EMAIL_CHILD_PASS = 3,        // "EditPass": the password (masked)
  ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL1 = 4,  // "TxtEmail1": text 312
  ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL2 = 5,  // "TxtEmail2": text 313
  ACT_CTL_CHANGE_EMAIL_CHILD_TXT_PASS = 6,    // "TxtPass": text 172
  ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT = 7,      // "BtnSubmit": text 33, only with all three filled
  ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL = 8,      // "BtnCancel": text 24
  ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL = 9,  // network-cancel dialog while the request runs
  ACT_CTL_CHANGE_EMAIL_CHILD_ERROR = 10,      // error dialog or error box
};

// Notifications to the owner.
enum : uint32_t {
  // Value: const GcResultChangeEmail* {code 0, old address, new address},
  // valid during the notification.
  ACT_CTL_CHANGE_EMAIL_NOTIFY_CHANGED = 6,
  ACT_CTL_CHANGE_EMAIL_NOTIFY_CANCELLED = 7,
};

constexpr unsigned ACT_CTL_CHANGE_EMAIL_ADDRESS_CHARS = 64;  // terminator included
constexpr unsigned ACT_CTL_CHANGE_EMAIL_PASSWORD_CHARS = 101;
constexpr uint32_t ACT_CTL_CHANGE_EMAIL_TEXT_TITLE = 310;
constexpr uint32_t ACT_CTL_CHANGE_EMAIL_TEXT_BAD_ADDRESS = 1276;  // the tested copy, '#' marks
constexpr uint32_t ACT_CTL_CHANGE_EMAIL_TEXT_SAME_ADDRESS = 317;
constexpr uint32_t ACT_CTL_CHANGE_EMAIL_TEXT_MISMATCH = 316;
// The change request's kind (what the network-cancel dialog cancels).
constexpr uint32_t ACT_CTL_CHANGE_EMAIL_REQUEST_KIND = 2;

uintptr_t ActCtlChangeEmailProc(const FrameMsgHeader* hdr, void* param, void* reply);
