// Least form until the character view is built: no views, nothing to do.
#include "krz/agentview/avcinematic.h"

void AvCharAnimate(uint32_t, uint32_t, bool, uint32_t) {}
