// Least form of the props until their subsystem exists: an empty props part;
// the payload is not read and nothing is expanded (the map copies the
// payload). To be replaced.
#include "engine/map/mapparts.h"

struct Props {
  int empty = 0;
};

Props* PropsCreate(const float*) { return new Props; }
Props* PropsImport(const MapParams&, unsigned, const void*, const wchar*, uint32_t) {
  return new Props;
}
void PropsDestroy(Props* props) { delete props; }
bool PropsBloat(const MapParams&, unsigned, const void*, const wchar*, MsProgress*,
                TArray<uint8_t>*) {
  return true;
}
