// The 3-D sound calls of the models, in an object file of their own that
// nothing else in the sound system references, so that a test may link a
// recording fake of the three instead.
#include "base/rtl/assert.h"
#include "engine/sound/sndimp.h"

HSound SndPlay3d(const wchar* path, uint32_t flags, const float* position, float rangeScale) {
  ASSERTMSG(!(flags & SND_NOT_ALLOWED_PLAY3D), "! (flags & NOT_ALLOWED)");
  SndPlayRecord info;
  info.flags = flags | SND_FLAG_3D | SND_FLAG_RANGE;
  info.position[0] = position[0];
  info.position[1] = position[1];
  info.position[2] = position[2];
  info.range = rangeScale;
  return SndStartSound(path, &info);
}

void SndSetScriptParam(HSound handle, uint32_t key, uint32_t value) {
  if (CSoundImp* sound = SndFromHandle(handle)) sound->SetScriptParam(key, value);
}

uint32_t SndSetSoundPosition(HSound handle, const float* position) {
  CSoundImp* sound = SndFromHandle(handle);
  if (!sound) return 0;
  sound->SetPosition(position);
  return 1;
}
