// The agent status bars "StatEnergy" and "StatHealth" (game view children 108, 109); message 70 names the agent.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmAgentStatusProc(const FrameMsgHeader* hdr, void* param, void* reply);
