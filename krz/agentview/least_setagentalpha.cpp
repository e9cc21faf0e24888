// Least form until the character view is built: no views, nothing to do.
#include "krz/agentview/avcinematic.h"

void AvSetAgentAlpha(uint32_t, float, uint32_t) {}
