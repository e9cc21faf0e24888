// Least form until the character view is built: no views, nothing to do.
#include "krz/agentview/avcinematic.h"

void AvModelSetSequenceParam(uint32_t, uint32_t, float) {}
