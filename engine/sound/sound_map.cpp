// The sound calls of the map (SndPlay, SndStop, SndSetSoundVolume,
// SndStopAll, SndSetListener and SndUpdate), in an object file of their own that nothing else in the sound
// system references, so that a test may link recording fakes instead. The
// sounds and scripts use SndStartSound, SndStopSound and SndSetOwnVolume.
#include "base/rtl/assert.h"
#include "engine/sound/music.h"
#include "engine/sound/sndimp.h"

HSound SndPlay(const wchar* path, uint32_t flags) {
  ASSERTMSG(!(flags & SND_NOT_ALLOWED_PLAY), "! (flags & NOT_ALLOWED)");
  SndPlayRecord info;
  info.flags = flags;
  return SndStartSound(path, &info);
}

void SndStop(HSound sound, uint32_t fadeMs) { SndStopSound(sound, fadeMs); }

void SndSetSoundVolume(HSound sound, float volume) {
  ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
  ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
  SndSetOwnVolume(sound, volume);
}

void SndStopAll(uint32_t fadeMs) {
  SndFadeAllLive(fadeMs);
  MusicFadeAll();
  SndDestroyAllSounds();
  MusicDestroyAll();
}

void SndSetListener(const float* position, const float* direction) {
  SndPlaceListener(position, direction);
}

uint32_t SndUpdate() { return SndRunUpdate(); }
