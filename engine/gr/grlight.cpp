// The least form of the lights' calls: no light exists yet, so there is no slot
// to reset and nothing to count.
#include "engine/gr/grlight.h"

void GrLightResetSlots() {}
void GrLightUpdateStats() {}
