// Least form, replaced by the map's own forwarding call: forwards to the
// current map's environment.
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclimap.h"

void MapFireworksStart(const wchar* const textures[4], const wchar* skyTexture,
                       const wchar* sound, uint32_t launchKind) {
  WorldMap* map = MapGetCurrent();
  if (map && map->environment)
    EnvFireworksStart(map->environment, textures, skyTexture, sound, launchKind);
}
