// The animation monitor "AnimMonitor" (game view child 0): answers notice 0x10000015 sent to it.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmAnimMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply);
