// The login frame (child 0 of the pregame frame). Its create parameter is the
// account name text (or 0).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Notifications to the pregame frame.
enum : uint32_t {
  ACT_FR_LOGIN_NOTIFY_DONE = 6,            // login finished
  ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT = 7,  // account creation
  ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT = 8,    // account edit
};

uintptr_t ActFrLoginProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Gives the login frame the password of the automatic login. The text is a
// secret: it is never logged.
void ActFrLoginSendPassword(FrameId frame, const wchar* password);
