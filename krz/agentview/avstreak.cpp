// Least form, replaced when its module is built (marked for replacement).
// Streaks: none are drawn.
#include "krz/agentview/avmodules.h"

bool AvStreakRender(float, TArray<HandleRec*>*) { return false; }
void AvStreakShutdown() {}
