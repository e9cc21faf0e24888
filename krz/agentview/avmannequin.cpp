// Least form, replaced when its module is built (marked for replacement).
// Mannequins: none are drawn.
#include "krz/agentview/avmodules.h"

void AvMannequinsRender(const Vec3&, TArray<HandleRec*>*) {}
void AvMannequinsShutdown() {}
