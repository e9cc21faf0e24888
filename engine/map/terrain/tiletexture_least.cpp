// Least form of the tile texture expansion until the terrain subsystem exists:
// the file is stored as downloaded (success, nothing appended).
#include "engine/map/terrain/tiletexture.h"

bool TileTextureBloat(const void*, unsigned, TArray<uint8_t>*) { return true; }
