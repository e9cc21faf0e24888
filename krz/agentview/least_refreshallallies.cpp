// Least form, replaced when the agent view is built: no character views.
#include "krz/agentview/avchar.h"

void AvRefreshAllAllies() {}
