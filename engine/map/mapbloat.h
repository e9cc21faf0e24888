// The content download's entry into the map expansion.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Progress of a map expansion: called as (0, userData, value 0..1).
using MapProgressProc = void (*)(uintptr_t reserved, void* userData, float value);

// Expands a downloaded map (the Stripped stream 0 in data) into its Bloated
// stream 1 of the default archive. buffer is left empty, so the store keeps
// stream 0 as downloaded (a damaged stream 1 is expanded from it again).
// True on success.
bool MapBloatDownloaded(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* buffer,
                        MapProgressProc progressCallback, void* userData);
