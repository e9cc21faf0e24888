// Least form, replaced when its module is built (marked for replacement).
#include "krz/agentview/avmodules.h"

void AvSoundInit() {}
void AvSoundShutdown() {}
HandleRec* AvPlayModelSound(HandleRec*, uint32_t, const Vec3&, bool) { return nullptr; }
