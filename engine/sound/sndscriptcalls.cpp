// Three calls only scripts make: type fades, callbacks and the occlusion
// floor. In an object file of their own that nothing else in the sound system
// references, so that the script tests link recording fakes instead.
#include "base/rtl/assert.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndstate.h"

void SndFadeType(uint32_t type, float scale, uint32_t ms) {
  ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
  ASSERTMSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
  SndTypeFadeStart(&g_snd.fades[type], scale, ms);
}

void SndInvokeCallback(uint32_t key) {
  SndCallback function = nullptr;
  void* argument = nullptr;
  // Copied first: the callback may unregister itself.
  if (SndFindCallback(key, &function, &argument)) function(argument);
}

void SndOcclusionFloorStart(float volume, uint32_t ms) {
  SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], volume, ms);
}
