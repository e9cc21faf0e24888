// The agents' developer step: no effect in this build (see agentdebug.h).
#include "engine/agent/agentdebug.h"

void AgentDebugStep() {}
