// Test support of the path build: the Bloated chunk of the test writer with
// built map index sections in section 8, for reading back through PathLoad.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"

// mapBytes holds mapCount map indexes' ten sections each, as PathBuildMap
// appends them.
std::vector<uint8_t> PathTestChunkWithMaps(const TArray<uint8_t>& mapBytes, uint32_t mapCount);
