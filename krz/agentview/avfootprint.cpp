// Least form, replaced when its module is built (marked for replacement).
#include "krz/agentview/avmodules.h"

void AvFootprintInit() {}
void AvFootprintShutdown() {}
void AvFootprintGather(const Vec3&) {}
