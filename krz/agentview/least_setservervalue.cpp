// Least form, replaced when the agent view is built: no music plays.
#include "krz/agentview/avserver.h"

void AvSetServerValue(uint32_t) {}
