// The skill bar "SkillBar" (game view child 101); message 71 names the agent.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmSkBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
