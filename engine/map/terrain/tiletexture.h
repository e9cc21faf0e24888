// Terrain tile texture files: the content download's expansion.
#pragma once

#include "base/rtl/array.h"

// Converts a downloaded tile file (an ATTX image) held in memory into the
// bloated file, appended to out. True on success.
bool TileTextureBloat(const void* bytes, unsigned byteCount, TArray<uint8_t>* out);
