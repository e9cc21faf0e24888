// The world map (game view child 133): message 70 with 1 when shown, 0 when it starts to hide; notifies its parent with 6 to be hidden.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmMapWorldProc(const FrameMsgHeader* hdr, void* param, void* reply);
