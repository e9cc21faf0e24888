// Least form of the map sound emitters until they exist: an empty part; the
// payload is not read. To be replaced.
#include "engine/map/mapparts.h"

struct MapSounds {
  int empty = 0;
};

MapSounds* MapSoundsCreate(const MapParams&, Environment*) { return new MapSounds; }
MapSounds* MapSoundsLoad(const MapParams&, unsigned, const void*, const wchar*) {
  return new MapSounds;
}
void MapSoundsDestroy(MapSounds* sounds) { delete sounds; }
