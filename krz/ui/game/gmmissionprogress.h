// The mission progress window "MissionProgress" (game view child 84).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmMissionProgressProc(const FrameMsgHeader* hdr, void* param, void* reply);
