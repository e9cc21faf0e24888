// The skill monitor "SkillMonitor" (game view child 102).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmSkillMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply);
