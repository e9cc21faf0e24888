// The map's ambient sound: two map-wide sounds and emitters, circles on the
// ground with up to two sounds each. Every map update mixes them for the
// listener point: the ambient sounds of the emitters around it blend with
// the map's ambient sound (the ambient layer), and the near sound of the one
// nearest emitter cross-fades with the map's near sound (the near layer).
// Each layer plays at most its four loudest sounds, with volumes that follow
// the distances. The layers belong to the map's thread; the names are
// interned in MapSoundStrings() (engine/map/services/msintern.h).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mapparts.h"

struct HandleRec;

// Play flags of the two layers' sounds.
constexpr uint32_t MAP_SOUND_AMBIENT_FLAGS = 0;
constexpr uint32_t MAP_SOUND_NEAR_FLAGS = 3;
// Fades: a sound no longer mixed, and a layer switched off.
constexpr uint32_t MAP_SOUND_DROP_FADE_MS = 1000;
constexpr uint32_t MAP_SOUND_OFF_FADE_MS = 500;
// The sounds a layer plays at once.
constexpr uint32_t MAP_SOUND_LAYER_MAX = 4;
// The key of the map's own sounds in a layer.
constexpr int32_t MAP_SOUND_KEY_MAP = -1;

struct MapSoundEmitter {
  const wchar* ambientSound;  // interned, or null
  const wchar* nearSound;
  float x, y;
  float inner2, middle2, outer2;
};

struct MapSoundEntry {
  uint32_t failed;  // starting the sound failed: it is not tried again
  uint32_t stamp;   // the layer's update counter at the last contribution
  int32_t key;      // emitter index, or MAP_SOUND_KEY_MAP
  const wchar* name;
  HandleRec* sound;
  float weight;
};

struct MapSoundLayer {
  uint32_t enabled = 1;
  uint32_t counter = 0;
  TArray<MapSoundEntry> entries{8};
};

struct MapSounds {
  MapSoundEmitter map{};  // the map's own two sounds; its place is never read
  TArray<MapSoundEmitter> emitters{64};
  MapSoundLayer ambient;
  MapSoundLayer near;
};

// MapSoundsCreate, MapSoundsLoad and MapSoundsDestroy: engine/map/mapparts.h.
// Switches the layers; a layer switched off stops its sounds (500 ms fades).
void MapSoundsEnable(MapSounds* sounds, uint32_t nearOn, uint32_t ambientOn);
// Mixes the emitters for the listener and plays the layers.
void MapSoundsUpdate(MapSounds* sounds, const Vec3& listener);

// A layer's parts, open to tests.
void MapSoundLayerAdd(MapSoundLayer* layer, int32_t key, const wchar* name, float weight);
void MapSoundLayerApply(MapSoundLayer* layer, uint32_t flags);
void MapSoundLayerEnable(MapSoundLayer* layer, uint32_t on);
