// Least form, replaced by the map's own forwarding call: forwards to the
// current map's environment.
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclimap.h"

void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
  WorldMap* map = MapGetCurrent();
  if (map && map->environment) EnvFade(map->environment, fromTag, toTag, seconds);
}
