// Least form of the visibility data and grid until they exist: an empty part;
// the payload is not read, and the grid has no state to reset. To be replaced.
#include "engine/map/mapparts.h"

struct MapVisData {
  int empty = 0;
};

MapVisData* MapVisDataLoad(unsigned, const void*, const wchar*) { return new MapVisData; }
void MapVisDataDestroy(MapVisData* visData) { delete visData; }
void MapVisReset() {}
void MapVisReleaseDebug() {}
