// The re-authentication prompt: a small panel standing in for content that
// needs a valid authentication while the account's has lapsed. It explains the
// situation and offers a button that opens the re-authentication frame.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  UI_REAUTH_CHILD_BUTTON = 0,
  UI_REAUTH_CHILD_TEXT = 1,
  UI_REAUTH_CHILD_FRAME = 2,  // made on demand (UiErrorAuthCreate)
};

uintptr_t UiReauthPromptProc(const FrameMsgHeader* hdr, void* param, void* reply);
