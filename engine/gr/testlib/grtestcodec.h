// A tiny image codec for texture tests: "TST0", then format, width, height
// and level count (little-endian u32 each), then the levels' pixels as the
// format lays them out. No palettes, no cube maps, no writers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/gr/grimagecodec.h"

// Decodes done by the codec since the last reset (tests count file reads).
extern int g_grTestCodecDecodes;

// The codec table to hand to `GrImageSetCodecs`.
const GrImageCodecs& GrTestCodecs();

// The bytes of a one-level ARGB8888 image filled with `pixel`.
std::string GrTestImageFile(uint32_t width, uint32_t height, uint32_t pixel);

// A DDS file of DXT1 data, one level per face, each face one solid RGB 565
// colour (colour 0 of every block, all indices 0): a cube of six faces, or with
// cube false a 2-D image of face 0's colour. The image library's DDS reader
// takes it.
std::string GrTestDdsFile(uint32_t width, uint32_t height, bool cube,
                          const uint16_t faceColours[6]);
