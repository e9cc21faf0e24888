// The effect displays "Effects" (game view child 75) and "SkillUpkeep" (child 103); message 70 names the agent.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmEffectWindowProc(const FrameMsgHeader* hdr, void* param, void* reply);
