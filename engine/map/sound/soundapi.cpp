// Mixing the map's sound emitters for the listener and playing the layers.
#include "engine/map/sound/soundapi.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "engine/map/services/msintern.h"
#include "engine/sound/sound.h"

namespace {

// Each update weighs the emitters by squared distance in x and y, files the weights into an
// ambient and a near layer, and then applies both layers to the sound engine. A layer's counter
// marks the update: entries stamped with it are current, and others are stale and get faded out.
// So the counters must rise before the adds, and the adds must finish before the apply. Entries
// own their sound handles but only borrow their names, whose references the emitters hold.
void StopEntry(MapSoundEntry* entry, uint32_t fadeMs) {
  if (!entry->sound) return;
  SndStop(entry->sound, fadeMs);
  HandleClose(entry->sound);
  entry->sound = nullptr;
}

// The zone of a distance against an emitter's circles: 0 inside the inner,
// 1 inside the middle, else 2.
uint32_t Zone(const MapSoundEmitter& e, float d2) {
  if (d2 <= e.inner2) return 0;
  return d2 <= e.middle2 ? 1 : 2;
}

}  // namespace

void MapSoundsDestroy(MapSounds* sounds) {
  MsInternTable& names = MapSoundStrings();
  names.Release(sounds->map.ambientSound);
  names.Release(sounds->map.nearSound);
  for (const MapSoundEmitter& e : sounds->emitters) {
    names.Release(e.ambientSound);
    names.Release(e.nearSound);
  }
  // Only the handles are closed here, without a fade; the entries' names are the ones released
  // above.
  for (MapSoundLayer* layer : {&sounds->ambient, &sounds->near})
    for (MapSoundEntry& entry : layer->entries) HandleCloseSafe(entry.sound);
  delete sounds;
}

// The key identifies the entry, so a sound that goes on playing keeps its handle. The first add of
// an update replaces the old weight, and further adds with that key sum up. The name pointer is
// stored as given and must outlive the entry.
void MapSoundLayerAdd(MapSoundLayer* layer, int32_t key, const wchar* name, float weight) {
  if (!layer->enabled) return;
  for (MapSoundEntry& entry : layer->entries) {
    if (entry.key != key) continue;
    if (entry.stamp == layer->counter) {
      entry.weight += weight;
    } else {
      entry.stamp = layer->counter;
      entry.weight = weight;
    }
    return;
  }
  layer->entries.Add(MapSoundEntry{0, layer->counter, key, name, nullptr, weight});
}

void MapSoundLayerApply(MapSoundLayer* layer, uint32_t flags) {
  if (!layer->enabled || layer->entries.Empty()) return;
  // The entries of this update first, the loudest first, then the stale
  // ones: the four loudest current sounds play, the rest fade out.
  const uint32_t counter = layer->counter;
  // Kept entries stand before newly added ones, so with a stable sort a playing sound wins a tie
  // for the last place.
  std::stable_sort(layer->entries.begin(), layer->entries.end(),
                   [counter](const MapSoundEntry& a, const MapSoundEntry& b) {
                     const bool ca = a.stamp == counter, cb = b.stamp == counter;
                     if (ca != cb) return ca;
                     return ca && a.weight > b.weight;
                   });
  unsigned kept = 0;
  float total = 0;
  for (MapSoundEntry& entry : layer->entries) {
    if (entry.stamp != counter || kept >= MAP_SOUND_LAYER_MAX) {
      StopEntry(&entry, MAP_SOUND_DROP_FADE_MS);
      continue;
    }
    ++kept;
    total += entry.weight;
    if (!entry.sound && !entry.failed) {
      entry.sound = SndPlay(entry.name, flags);
      if (!entry.sound) entry.failed = 1;
    }
  }
  // The sort put the kept entries in front, and the tail's handles were closed in the loop, so the
  // cut loses none.
  layer->entries.Cut(kept);
  // Totals above 1 are scaled down (0.75 twice gives 0.5 each), while quieter mixes keep their
  // weights; the floor also prevents division by a zero total.
  total = std::max(total, 1.0f);
  for (MapSoundEntry& entry : layer->entries)
    if (entry.sound) SndSetSoundVolume(entry.sound, entry.weight / total);
}

void MapSoundLayerEnable(MapSoundLayer* layer, uint32_t on) {
  layer->enabled = on;
  if (on) return;
  for (MapSoundEntry& entry : layer->entries) StopEntry(&entry, MAP_SOUND_OFF_FADE_MS);
  layer->entries.Clear();
}

void MapSoundsEnable(MapSounds* sounds, uint32_t nearOn, uint32_t ambientOn) {
  MapSoundLayerEnable(&sounds->near, nearOn);
  MapSoundLayerEnable(&sounds->ambient, ambientOn);
}

void MapSoundsUpdate(MapSounds* sounds, const Vec3& listener) {
  ++sounds->ambient.counter;
  ++sounds->near.counter;
  float ambientSum = 0;
  const MapSoundEmitter* nearest = nullptr;
  int32_t nearestKey = 0;
  float nearestD2 = 0;
  for (uint32_t i = 0; i < sounds->emitters.Count(); ++i) {
    const MapSoundEmitter& e = sounds->emitters[i];
    const float dx = listener.x - e.x, dy = listener.y - e.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > e.outer2) continue;
    // Equal inner and outer radii: full weight inside (the band formula would
    // divide 0 by 0 on the border).
    const float w =
        d2 < e.inner2 || e.inner2 >= e.outer2 ? 1 : (e.outer2 - d2) / (e.outer2 - e.inner2);
    if (e.ambientSound) {
      MapSoundLayerAdd(&sounds->ambient, int32_t(i), e.ambientSound, w);
      ambientSum += w;
    }
    if (!e.nearSound) continue;
    const uint32_t zone = Zone(e, d2);
    const uint32_t nearestZone = nearest ? Zone(*nearest, nearestD2) : 0;
    if (!nearest || zone < nearestZone || (zone == nearestZone && d2 <= nearestD2)) {
      nearest = &e;
      nearestKey = int32_t(i);
      nearestD2 = d2;
    }
  }
  const MapSoundEmitter& map = sounds->map;
  // The map's ambient sound fills the sum up to 1: with emitters at 0.375 it gets 0.625.
  if (ambientSum < 1 && map.ambientSound)
    MapSoundLayerAdd(&sounds->ambient, MAP_SOUND_KEY_MAP, map.ambientSound, 1 - ambientSum);
  if (nearest) {
    const MapSoundEmitter& n = *nearest;
    // Here middle2 < nearestD2 <= outer2, so the divisor below is positive.
    if (nearestD2 > n.middle2) {
      if (map.nearSound)
        MapSoundLayerAdd(&sounds->near, MAP_SOUND_KEY_MAP, map.nearSound,
                         (nearestD2 - n.middle2) / (n.outer2 - n.middle2));
    } else {
      // Testing the inner circle first keeps the divisor above 0 even when the inner and middle
      // radii are equal.
      const float w = nearestD2 <= n.inner2 ? 1 : (n.middle2 - nearestD2) / (n.middle2 - n.inner2);
      MapSoundLayerAdd(&sounds->near, nearestKey, n.nearSound, w);
    }
  } else if (map.nearSound) {
    MapSoundLayerAdd(&sounds->near, MAP_SOUND_KEY_MAP, map.nearSound, 1);
  }
  MapSoundLayerApply(&sounds->ambient, MAP_SOUND_AMBIENT_FLAGS);
  MapSoundLayerApply(&sounds->near, MAP_SOUND_NEAR_FLAGS);
}
