// Least form of the map expansion until the map subsystem exists: the file is
// stored as downloaded (success, no output). Maps rebuild their Bloated stream
// from stream 0 when first opened, so archives filled meanwhile stay usable.
#include "engine/map/mapbloat.h"

bool MapBloatDownloaded(uint32_t, unsigned, const void*, TArray<uint8_t>*, MapProgressProc, void*) {
  return true;
}
