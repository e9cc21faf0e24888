// Least form until the character view is built: no views, nothing to do.
#include "krz/agentview/avcinematic.h"

void AvCharCinematicAction(uint32_t, bool) {}
