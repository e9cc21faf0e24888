// Fuzz target: the input as a whole map image, read as a client map and
// expanded from the Stripped stage; an expansion that succeeds is read back.
#include <cstddef>
#include <cstdint>

#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size || size > 0x100000) return 0;
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  if (WorldMap* map =
          MapRead(MAP_TYPE_CLIENT, u"maps/fuzz.map", 0, unsigned(size), data, &progress))
    MapFree(map);
  TArray<uint8_t> bloated;
  MsProgressInit(&progress, nullptr, nullptr);
  if (MapBloat(u"maps/fuzz.map", unsigned(size), data, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
               &bloated, nullptr, nullptr)) {
    MsProgressInit(&progress, nullptr, nullptr);
    if (WorldMap* map = MapRead(MAP_TYPE_CLIENT, u"maps/fuzz.map", 0, bloated.Count(),
                                bloated.Data(), &progress))
      MapFree(map);
  }
  return 0;
}
