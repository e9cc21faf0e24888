// Least form of the cube maps until they exist: an empty part; the payload is
// not read. To be replaced.
#include "engine/map/mapparts.h"

struct CubeMaps {
  int empty = 0;
};

CubeMaps* CubeMapCreate() { return new CubeMaps; }
CubeMaps* CubeMapLoad(unsigned, const void*, const wchar*) { return new CubeMaps; }
void CubeMapDestroy(CubeMaps* cubeMaps) { delete cubeMaps; }
