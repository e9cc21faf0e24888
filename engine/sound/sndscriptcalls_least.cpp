// Least forms of three calls only scripts make, until the sound API and the
// room effect land: type fades, callbacks and the occlusion floor do nothing.
// In an object file of their own so that a test may link recording fakes. To
// be replaced.
#include "engine/sound/sndroom.h"
#include "engine/sound/sound.h"

void SndFadeType(uint32_t, float, uint32_t) {}
void SndInvokeCallback(uint32_t) {}
void SndOcclusionFloorStart(float, uint32_t) {}
