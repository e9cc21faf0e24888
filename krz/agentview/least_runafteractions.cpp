// Least form, replaced when the agent view is built (one function per object
// file, so a test can link a fake of some and this of the rest).
#include "krz/agentview/avchar.h"

// With no views the action list is always idle.
void AvRunAfterActions(AvAfterActionsProc proc, void* param) { proc(param); }
