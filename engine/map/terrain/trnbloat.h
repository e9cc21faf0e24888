// The expansion of a downloaded (Stripped) terrain payload into the Bloated
// one that the import reads: the packed header spelled out, heights decoded,
// the bit-packed tile lists unpacked, the intensity computed, every section
// written with its length.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct MsProgress;

// Appends the Bloated payload of data to out for the map rectangle (whose
// width and height must be the terrain's dims x 96). False when the data is
// damaged or does not match; what was appended stays.
bool TerrainBloatRect(const float mapRect[4], unsigned bytes, const void* data,
                      MsProgress* progress, TArray<uint8_t>* out);

// The fields of the 9-byte Stripped header.
struct TerrainStripHeader {
  uint32_t viewRadius;  // chunks
  uint32_t dims[2];
  float lightElevation, ambient, diffuse;
  uint16_t shadowColor;
};
// False unless the marker bits are 10 and the second byte 96; dims are not
// checked here.
bool TerrainStripHeaderParse(const uint8_t header[9], TerrainStripHeader* out);
