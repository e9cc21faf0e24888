// A downloaded room-effect profile through SndLoadRoomEffects, then blends of
// up to four room sounds whose preset indexes and volumes come from the
// input. Never a crash or an assertion: a bad index is left out, every field
// is clamped and computed without overflow.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "base/os/ospath.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sound.h"

namespace {
std::string s_path;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The profile: the input up to a 0 byte; after it, the blends.
  size_t cut = 0;
  while (cut < size && data[cut]) ++cut;
  if (size > 65536) return 0;
  if (s_path.empty()) {
    char tmpl[] = "/tmp/snd_room_fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_path = std::string(tmpl) + "/r.ini";
  }
  FILE* f = fopen(s_path.c_str(), "wb");
  if (!f) abort();
  if (cut && fwrite(data, 1, cut, f) != cut) abort();
  fclose(f);
  wchar path[OS_PATH_BYTES];
  if (!PathFromOs(path, OS_PATH_BYTES, s_path.c_str())) abort();
  SndLoadRoomEffects(path);
  const unsigned count = SndRoomEffectPresetCount();
  size_t at = cut < size ? cut + 1 : size;
  for (unsigned blend = 0; blend < 8 && at < size; ++blend) {
    const SndRoomEffect* presets[SND_ROOM_MAX_SOUNDS];
    float weights[SND_ROOM_MAX_SOUNDS];
    unsigned n = 0;
    const unsigned sounds = data[at++] % (SND_ROOM_MAX_SOUNDS + 1);
    for (unsigned s = 0; s < sounds && at + 3 <= size; ++s, at += 3) {
      const int32_t index = int8_t(data[at]);
      const int32_t volume = -int32_t(uint32_t(data[at + 1]) | uint32_t(data[at + 2]) << 8) % 10001;
      if (index < 0 || unsigned(index) >= count) continue;  // what the update leaves out
      presets[n] = SndRoomEffectPreset(unsigned(index));
      weights[n] = SndDbToVolume(volume);
      ++n;
    }
    SndRoomEffect result;
    SndRoomEffectBlend(presets, weights, n, &result);
    for (unsigned i = 0; i < 3; ++i) {
      if (result.reflectionsPan[i] < -1.0f || result.reflectionsPan[i] > 1.0f) abort();
    }
    if (result.room < -10000 || result.room > 0 || result.reverb > 2000) abort();
  }
  SndRoomEffectFree();
  return 0;
}
