// The mission status and clock, held by the "MissionStatus" placement container (game view child 85).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmMissionStatusProc(const FrameMsgHeader* hdr, void* param, void* reply);
