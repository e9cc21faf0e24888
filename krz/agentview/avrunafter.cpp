// Deferred callbacks: the procedure runs once every action created before it
// has finished (at once when none is pending). Its own object file, so the
// character client's tests can link a fake of it.
#include "krz/agentview/avchar.h"

void AvRunAfterActions(AvAfterActionsProc proc, void* param) { AvCharQueueCallback(proc, param); }
