// The map's stop-all, in an object file of its own so that a test may link a
// recording fake instead.
#include "engine/sound/music.h"
#include "engine/sound/sndimp.h"

void SndStopAll(uint32_t fadeMs) {
  SndFadeAllLive(fadeMs);
  MusicFadeAll();
  SndDestroyAllSounds();
  MusicDestroyAll();
}
