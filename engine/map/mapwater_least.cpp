// Least form of the water until it exists: an empty part; the payload is not
// read. To be replaced.
#include "engine/map/mapparts.h"

struct MapWater {
  int empty = 0;
};

MapWater* MapWaterCreate() { return new MapWater; }
MapWater* MapWaterLoad(unsigned, const void*, const wchar*) { return new MapWater; }
void MapWaterDestroy(MapWater* water) { delete water; }
