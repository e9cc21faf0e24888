// The agents' developer step, which a game master's developer key calls. It
// has no effect in this build.
#pragma once

void AgentDebugStep();
