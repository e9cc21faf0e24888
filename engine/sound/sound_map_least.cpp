// Least form of the sound calls the map makes until the sound system exists:
// nothing plays, so there is nothing to stop. To be replaced.
#include "base/rtl/assert.h"
#include "engine/sound/sound.h"

void SndStopAll(uint32_t) {}
HSound SndPlay(const wchar*, uint32_t) { return nullptr; }
void SndStop(HSound, uint32_t) {}
void SndSetSoundVolume(HSound, float volume) {
  ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
  ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
}
