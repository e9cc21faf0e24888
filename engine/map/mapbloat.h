// The content download's entry into the map expansion.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Progress of a map expansion: called as (0, userData, value 0..1).
using MapProgressProc = void (*)(uintptr_t reserved, void* userData, float value);

// Expands a downloaded map (the Stripped stream 0 in data) into its Bloated
// stream of the archive; buffer (may be null) receives the expanded image.
// True on success.
bool MapBloatDownloaded(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* buffer,
                        MapProgressProc progressCallback, void* userData);
