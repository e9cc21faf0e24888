// Least form, replaced when the agent view's item views are built (one
// function per object file, so a test can link a fake of some and this of the
// rest).
#include "krz/agentview/avitem.h"

void AvAgentItemAction(uint32_t, uint32_t) {}
