// Least forms of the terrain record's sub-records until their parts land:
// the trace and geometry lists have nothing to free.
#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

void LineTraceFree() {}
void GeoListFree() {}

}  // namespace ITerrain
