// The least form of the sounds placed in the world until the sound system
// exists: nothing plays.
#include "engine/sound/sound.h"

HSound SndPlay3d(const wchar*, uint32_t, const float*, float) { return nullptr; }
void SndSetScriptParam(HSound, uint32_t, uint32_t) {}
uint32_t SndSetSoundPosition(HSound, const float*) { return 0; }
