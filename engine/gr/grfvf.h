// The graphics vertex format: one bit per vertex component, the components laid
// one after another in bit order, packed without padding. Geosets, the vertex
// converters and the model files all size and address vertices through it.
#pragma once

#include <cstdint>

enum : uint32_t {
  GR_FVF_POSITION = 0x1,        // x, y, z as three floats
  GR_FVF_GROUP = 0x2,           // u32 group word; its low byte indexes the group transform
  GR_FVF_NORMAL = 0x4,          // three floats
  GR_FVF_DIFFUSE = 0x8,         // one u32 colour (ARGB)
  GR_FVF_TANGENT = 0x10,        // three floats
  GR_FVF_BITANGENT = 0x20,      // three floats
  GR_FVF_TANGENT_FRAME = 0x40,  // three u32: packed normal, tangent, bitangent
  // Bit 0x80 has no field. Bits 8..15 are texture coordinate sets 0..7 (u, v as floats).
  GR_FVF_TEXCOORD_FIRST = 0x100,
  GR_FVF_TEXCOORD_MASK = 0xFF00,
};

constexpr unsigned GR_FVF_MAX_TEXCOORDS = 8;

// The mask of the first n texture coordinate sets (n = 0..8).
constexpr uint32_t GR_FVF_TEXCOORDS(unsigned n) { return ((1u << n) - 1) << 8; }

// The number of texture coordinate sets: the index of the highest texture bit
// minus 7, 0 when there is none. Sets are contiguous from bit 8 in every valid format.
constexpr unsigned GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
  uint32_t bits = (fvf & GR_FVF_TEXCOORD_MASK) >> 8;
  unsigned count = 0;
  while (bits) {
    ++count;
    bits >>= 1;
  }
  return count;
}

namespace grfvf_detail {
// Sizes by nibble: bits 0..3 (12, 4, 12, 4), bits 4..6 (12 each, bit 7 nothing),
// and one texture nibble (8 per set), used for both texture nibbles.
inline constexpr uint8_t kSizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
inline constexpr uint8_t kSizeMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
inline constexpr uint8_t kSizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};
}  // namespace grfvf_detail

// The byte size of one vertex of the format (bits above 15 are ignored).
constexpr unsigned GrFvfGetVertexSize(uint32_t fvf) {
  using namespace grfvf_detail;
  return unsigned(kSizeLow[fvf & 0xF]) + kSizeMid[(fvf >> 4) & 7] + kSizeTex[(fvf >> 8) & 0xF] +
         kSizeTex[(fvf >> 12) & 0xF];
}

// The byte offset of a component (one format bit) inside a vertex: the size of
// the format restricted to the bits below it.
constexpr unsigned GrFvfGetComponentOffset(uint32_t fvf, uint32_t componentBit) {
  return GrFvfGetVertexSize(fvf & (componentBit - 1));
}

// The byte offset of texture coordinate set k: the size of bits 0..6 plus 8 × k.
constexpr unsigned GrFvfGetTexCoordOffset(uint32_t fvf, unsigned set) {
  return GrFvfGetVertexSize(fvf & 0x7F) + 8 * set;
}
