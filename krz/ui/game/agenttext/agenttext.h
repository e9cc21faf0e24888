// The texts over agents: start and end with the game view, the per-frame
// placement that keeps them from overlapping.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

void AgentTextStartup();
void AgentTextShutdown();
// Lays out every text over an agent for this frame.
void AtAvoidUpdateAll();
