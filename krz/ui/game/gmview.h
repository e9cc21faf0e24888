// The game view: child 6 of the "Game" frame, the world on screen (create
// parameter: the mission-connect flags).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmViewFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
