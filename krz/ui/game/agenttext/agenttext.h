// The texts over agents: start and end with the game view, the per-frame
// placement that keeps them from overlapping, and the party marker frame.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

void AgentTextStartup();
void AgentTextShutdown();
// Lays out every text over an agent for this frame.
void AtAvoidUpdateAll();
// The party marker over an agent (game view child 0x4000000 + agent id).
uintptr_t AtPartyFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
