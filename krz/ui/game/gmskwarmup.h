// The skill warm-up bar "SkillWarmup" (game view child 104).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmSkillWarmupProc(const FrameMsgHeader* hdr, void* param, void* reply);
