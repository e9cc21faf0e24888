// Least form, replaced when the agent view is built (one function per object
// file, so a test can link a fake of some and this of the rest).
#include "krz/agentview/avchar.h"

void AvCreateChar(uint32_t, uint32_t) {}
