// The performance display "Perf" (game view child 7, only with the perf option).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmPerfProc(const FrameMsgHeader* hdr, void* param, void* reply);
