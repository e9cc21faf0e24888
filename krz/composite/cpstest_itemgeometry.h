// Stands in for the player composite's item geometry look-up in the picture
// tests until the player composite arrives: composite id -> model file (ids
// not listed have none).
#pragma once

#include <cstdint>
#include <map>

std::map<uint32_t, uint32_t>& CpsTestItemGeometry();
