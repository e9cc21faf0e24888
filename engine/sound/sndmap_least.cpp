// Least forms of the listener and the per-frame update the map's frame calls,
// until the sound API places the listener: they do nothing.
#include "engine/sound/sound.h"

void SndSetListener(const Vec3&, const Vec3&) {}
void SndUpdate() {}
