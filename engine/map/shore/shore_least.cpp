// Least form of the shore lines until they exist: an empty part; the payload
// is not read. To be replaced.
#include "engine/map/mapparts.h"

struct Shore {
  int empty = 0;
};

Shore* ShoreCreate(const MapParams&) { return new Shore; }
Shore* ShoreLoad(const MapParams&, unsigned, const void*, const wchar*) { return new Shore; }
void ShoreDestroy(Shore* shore) { delete shore; }
