// Least form, replaced by the map's own forwarding call: forwards to the
// current map's environment.
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclimap.h"

void MapFireworksStop() {
  WorldMap* map = MapGetCurrent();
  if (map && map->environment) EnvFireworksStop(map->environment);
}
