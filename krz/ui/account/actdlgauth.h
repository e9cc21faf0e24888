// The authentication dialog "ActDlgAuth": asks the player to log in again
// (for an action that needs a fresh authentication) and tells its parent how
// it ended.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Notifications to the parent.
enum : uint32_t {
  ACT_DLG_AUTH_NOTIFY_DONE = 6,       // authenticated
  ACT_DLG_AUTH_NOTIFY_CANCELLED = 7,  // the player gave up
};

uintptr_t ActDlgAuthProc(const FrameMsgHeader* hdr, void* param, void* reply);
