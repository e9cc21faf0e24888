// The item geometry look-up of the picture tests: composite id -> model file
// (ids not listed have none), linked in place of the player composite's own
// (cpsitemgeometry.cpp, an object file of its own for this).
#pragma once

#include <cstdint>
#include <map>

std::map<uint32_t, uint32_t>& CpsTestItemGeometry();
