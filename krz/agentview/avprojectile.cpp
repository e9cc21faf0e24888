// Least form, replaced when its module is built (marked for replacement).
// Projectiles: none fly.
#include "krz/agentview/avmodules.h"

bool ProjectilesUpdate(float, TArray<HandleRec*>*) { return true; }
void ProjectilesShutdown() {}
