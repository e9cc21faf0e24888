// Least form, replaced when its module is built (marked for replacement).
// Ghosts: none exist; no pending ghost waits.
#include "krz/agentview/avmodules.h"

bool GhostsUpdate(float) { return false; }
void GhostsShutdown() {}
void GhostsUpdatePending() {}
