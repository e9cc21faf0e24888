// The store: child 4 of the "Game" frame, opened from character selection
// over the pregame. It tells its parent 6 when it closes.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create parameter (a pointer to it, valid while the store is created):
// the character-select screen's three words.
struct StoreParam {
  uint32_t words[3];
};

uintptr_t StoreProc(const FrameMsgHeader* hdr, void* param, void* reply);
