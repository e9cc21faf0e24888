// The damage monitor "DamageMonitor" (game view child 14).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmDmgMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply);
