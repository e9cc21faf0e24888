// The queries' module-wide lists: the geometry list of the ground queries and
// the line buffer of the line trace. Used on the interactive thread only;
// their storage is kept between queries and freed with a terrain. In an
// object file of their own, so a terrain's destruction does not pull in the
// queries (tests may link fakes of them).
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

namespace {
TArray<Vec3> s_geoList;     // interactive thread only
TArray<Vec3> s_lineBuffer;  // interactive thread only
}  // namespace

TArray<Vec3>& GeoList() { return s_geoList; }
TArray<Vec3>& LineTraceBuffer() { return s_lineBuffer; }
void GeoListFree() { s_geoList.Free(); }
void LineTraceFree() { s_lineBuffer.Free(); }

}  // namespace ITerrain
