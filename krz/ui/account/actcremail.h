// The e-mail and password page of the account creation wizard ("Email", form
// "ActCrEmail"): the new account's address and password, each typed twice. It
// checks all four fields on every change, marks each rule with a tick or a
// cross, and tells the wizard whether the input is complete (6) or not (7).
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "krz/ui/uiart.h"

// Children by child code.
enum : int32_t {
  ACT_CR_EMAIL_CHILD_EXPLAIN = 0,         // "EmailExplain": text 31429
  ACT_CR_EMAIL_CHILD_POLICY = 1,          // "EmailPolicyText": text 54, text style 8
  ACT_CR_EMAIL_CHILD_AGE = 2,             // "EmailAgeText": text 79267, text style 8
  ACT_CR_EMAIL_CHILD_EMAIL_TEXT = 3,      // "EmailText": text 55
  ACT_CR_EMAIL_CHILD_EMAIL = 4,           // "EmailEdit": at most 64 characters
  ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT = 5,  // "EmailVerifyText": text 56
  ACT_CR_EMAIL_CHILD_EMAIL_VERIFY = 6,    // "EmailVerifyEdit": at most 64 characters
  ACT_CR_EMAIL_CHILD_PASSWORD_TEXT = 7,   // "PasswordText": text 172
  ACT_CR_EMAIL_CHILD_PASSWORD = 8,        // "PasswordEdit": masked
  ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT = 9,  // "PasswordVerifyText": text 57
  ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY = 10,  // "PasswordVerifyEdit": masked
  ACT_CR_EMAIL_CHILD_BORDER = 11,         // "Border": panel border, ignores the mouse
  ACT_CR_EMAIL_CHILD_RULE_IMAGE = 12,     // 12..15: the rules' tick or cross
  ACT_CR_EMAIL_CHILD_RULE_TEXT = 17,      // 17..20: the rules' texts; a click focuses the field
};
constexpr uint32_t ACT_CR_EMAIL_RULES = 4;

// Class message 70: param ActCrEmailRecord*, filled with the address and the
// password (the caller wipes it).
constexpr uint32_t ACT_CR_EMAIL_MSG_GET_RECORD = 70;
constexpr unsigned ACT_CR_EMAIL_ADDRESS_CHARS = 64;    // terminator included
constexpr unsigned ACT_CR_EMAIL_PASSWORD_CHARS = 101;  // terminator included
struct ActCrEmailRecord {
  char16_t address[ACT_CR_EMAIL_ADDRESS_CHARS];
  char16_t password[ACT_CR_EMAIL_PASSWORD_CHARS];
};

// Notifications to the wizard after every change.
enum : uint32_t {
  ACT_CR_EMAIL_NOTIFY_VALID = 6,    // all four rules hold
  ACT_CR_EMAIL_NOTIFY_INVALID = 7,  // at least one fails
};

// The rule images: 4 images of 32 x 32 in a 64 x 64 art; 1 tick, 3 cross.
constexpr uint32_t ACT_CR_EMAIL_RULE_ART = UI_ART_RULE_MARKS;
enum : uint32_t { ACT_CR_EMAIL_IMAGE_HOLDS = 1, ACT_CR_EMAIL_IMAGE_FAILS = 3 };
// The banner class's parameter on this page.
constexpr uint32_t ACT_CR_EMAIL_BANNER = 4;

// The four rules, in order: the address has the shape of an address (at most
// 64 characters); the second address equals the first, case-sensitive, and the
// first holds; the password is long enough; the second password equals the
// first and the first holds.
void ActCrEmailEvaluate(const wchar* address, const wchar* addressAgain, const wchar* password,
                        const wchar* passwordAgain, bool holds[ACT_CR_EMAIL_RULES]);

uintptr_t ActCrEmailProc(const FrameMsgHeader* hdr, void* param, void* reply);
