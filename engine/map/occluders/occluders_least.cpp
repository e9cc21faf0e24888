// Least form of the occluders until they exist: an empty part; the payload is
// not read. To be replaced.
#include "engine/map/mapparts.h"

struct Occluders {
  int empty = 0;
};

Occluders* OccludersCreate() { return new Occluders; }
Occluders* OccludersLoad(unsigned, const void*, const wchar*) { return new Occluders; }
void OccludersDestroy(Occluders* occluders) { delete occluders; }
