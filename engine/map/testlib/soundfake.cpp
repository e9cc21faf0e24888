// A fake of the sound system's map calls (SndPlay, SndStop, SndSetSoundVolume,
// SndStopAll, SndSetListener, SndUpdate), recording them: a test lists it in
// place of the real ones of engine/sound/sound_map.cpp, which it does not link.
#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/sound/sound.h"

namespace {
// One record serves the path, sight and terrain fakes as well, which add to it through
// MapTestFakes().
MapTestFakeCalls s_calls;
class CFakeMapSound final : public CHandleObject {};
constexpr uint32_t kFakeMapSoundKey = MakeTag("asnd");
}

MapTestFakeCalls& MapTestFakes() { return s_calls; }
// Assigning over the object keeps references from MapTestFakes() valid. It also empties
// failingSounds, so a test must fill that list after the reset.
void MapTestFakesReset() { s_calls = MapTestFakeCalls(); }

void SndStopAll(uint32_t fadeMs) { s_calls.stopAllFades.push_back(fadeMs); }

HSound SndPlay(const wchar* path, uint32_t flags) {
  const std::u16string name = path ? path : u"";
  HSound sound = nullptr;
  // A path listed in failingSounds gives a null handle, and the call is still recorded with that
  // null.
  if (std::find(s_calls.failingSounds.begin(), s_calls.failingSounds.end(), name) ==
      s_calls.failingSounds.end())
    sound = HandleCreate(new CFakeMapSound, "HSound", kFakeMapSoundKey, nullptr, nullptr);
  s_calls.plays.push_back({name, flags, sound});
  return sound;
}

void SndStop(HSound sound, uint32_t fadeMs) {
  // A null handle skips the lookup but is recorded all the same.
  if (sound) HandleGet<CFakeMapSound>(sound, kFakeMapSoundKey);
  s_calls.stops.push_back({sound, fadeMs});
}

void SndSetSoundVolume(HSound sound, float volume) {
  ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
  ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
  if (sound) HandleGet<CFakeMapSound>(sound, kFakeMapSoundKey);
  s_calls.volumes.push_back({sound, volume});
}

void SndSetListener(const float* position, const float* direction) {
  s_calls.listeners.push_back(
      {Vec3{position[0], position[1], position[2]}, Vec3{direction[0], direction[1], direction[2]}});
  s_calls.probes.push_back("SndSetListener");
}
uint32_t SndUpdate() {
  // SndSetListener and the terrain's light call append to the same list, so a test can check the
  // order of these calls.
  s_calls.probes.push_back("SndUpdate");
  return 0;
}
