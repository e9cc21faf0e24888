// The map services the mission client calls (MapPathIsValid, MapEnvFade,
// MapFireworksStart, MapFireworksStop), in an object file of their own that
// nothing else in the map references, so that the module clients' tests may
// link recording fakes instead.
#include "base/rtl/assert.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/path.h"

namespace {

WorldMap* Current() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map;
}

}  // namespace

bool MapPathIsValid() {
  WorldMap* map = Current();
  return map->path && PathIsInSync(map->path);
}

void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
  EnvFade(Current()->environment, fromTag, toTag, seconds);
}

void MapFireworksStart(const wchar* const textures[4], const wchar* skyTexture,
                       const wchar* sound, uint32_t launchKind) {
  EnvFireworksStart(Current()->environment, textures, skyTexture, sound, launchKind);
}

void MapFireworksStop() { EnvFireworksStop(Current()->environment); }
