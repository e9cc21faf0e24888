// Least form until the character view is built: no views, nothing to do.
#include "krz/agentview/avcinematic.h"

void AvCharStopAnimation(uint32_t) {}
