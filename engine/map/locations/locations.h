// Named spots of a map (chunk kind 10): two lists of points with a heading and
// a value each. Nothing reads them after loading, but a payload that fails
// fails the map read.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t LOCATIONS_SIGNATURE = 0x090923F8;

struct LocationRecord {
  float x, y;
  float value;
  float angle;  // radians
};

struct Locations {
  TArray<LocationRecord> lists[2] = {TArray<LocationRecord>(16), TArray<LocationRecord>(16)};
};

Locations* LocationsCreate();
// A Bloated payload; null when it is corrupt.
Locations* LocationsLoad(unsigned bytes, const void* data);
void LocationsDestroy(Locations* locations);
// Appends the Bloated payload of a Stripped one; false when it is corrupt.
bool LocationsBloat(unsigned bytes, const void* data, TArray<uint8_t>* dst);
