// Least forms of what the sounds and scripts call in the music system, the
// room effect and the sound API until those land: no music, no room sounds,
// no occlusion, the default source effect, no fades and no callbacks. To be
// replaced.
#include "engine/sound/music.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sound.h"

HMusic MusicCreate(const wchar*, const SndPlayInfo*) { return nullptr; }
bool MusicIsActive(HMusic) { return false; }
void MusicSetVolume(HMusic, float) {}
void MusicFadeAll() {}
void MusicStopAll(uint32_t) {}
void MusicDestroyAll() {}
void MusicSetScriptRequest(uint32_t, uint32_t, uint32_t) {}

void SndRoomEffectAddSound(CSndSound*) {}
void SndRoomEffectRemoveSound(CSndSound*) {}
void SndSourceEffectDefault(SndSourceEffect* effect) {
  *effect = SndSourceEffect{0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
}
void SndComputeOcclusion(const float*, int32_t, SndSourceEffect*, float*, float*) {}

void SndSetMusicState(uint32_t a, uint32_t b) {
  SndSetParam(SND_PARAM_MUSIC_STATE, a);
  SndSetParam(SND_PARAM_MUSIC_MAP, b);
}
