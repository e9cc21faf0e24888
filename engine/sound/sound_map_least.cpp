// Least form of the sound calls the map makes until the sound system exists:
// nothing plays, so there is nothing to stop. To be replaced.
#include "engine/sound/sound.h"

void SndStopAll(uint32_t) {}
