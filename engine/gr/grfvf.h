// The graphics vertex format: one bit per vertex component, the components laid
// one after another in bit order, packed without padding. Geosets, the vertex
// converters and the model files all size and address vertices through it.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"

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

// The format of a model vertex: a position, normals when asked for, n texture
// coordinate sets and a group word when more than one group exists. The vertex
// size goes to *vertexSize when it is not null.
constexpr uint32_t GrFvfMake(bool normals, unsigned texCoordSets, uint32_t groupCount,
                             unsigned* vertexSize = nullptr) {
  uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordSets) | (normals ? uint32_t(GR_FVF_NORMAL) : 0u) |
                 (groupCount > 1 ? uint32_t(GR_FVF_GROUP) : 0u);
  if (vertexSize) *vertexSize = GrFvfGetVertexSize(fvf);
  return fvf;
}

// Whether the texture sets of a format are contiguous from set 0, as every
// format of this system's geometry must be (the stride rules agree only then).
constexpr bool GrFvfTexCoordsContiguous(uint32_t fvf) {
  return GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf)) == (fvf & GR_FVF_TEXCOORD_MASK);
}

// --- conversion (defined in the graphics device library, krz_gr)

struct GrMatrix;

// Writes count vertices of destFvf into dest starting at vertex index first,
// read from count vertices of sourceFvf. Group words select transforms (52-byte
// records) when the source is grouped and the destination is not, or always
// with force; a transforming conversion needs its array. Registered fast
// routines serve the common triples; the rest take the generic walk.
void ConvertFvf(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* transforms, bool force);
// The same with first index 0 and no forced transform.
void ConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* transforms);

// Rewrites texture set texCoord of count vertices from first in place through
// the 2-D part of a texture matrix (translations in column 3 of rows 0 and 1).
void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix);
// out[i] = row · (position, 1), with the row chosen by the whole group word of a
// grouped format and row 0 otherwise. Rows are four floats each.
void GrFvfProjectPositions(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                           const float* rows);
// Three components in -1..1 as bytes x << 16 | y << 8 | z (-1 -> 0, 0 -> 128,
// 1 -> 255). Components beyond the range are clamped, and NaN counts as 0.
uint32_t GrFvfPackUnitVector(const float v[3]);

class CGrFvfRegistry;

// One registered conversion routine. Constructing one registers it in the
// process-wide registry (or a given one); the destructor unlinks it.
class CGrFvfConverter {
 public:
  CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform,
                  CGrFvfRegistry* registry = nullptr);
  virtual ~CGrFvfConverter();
  CGrFvfConverter(const CGrFvfConverter&) = delete;
  CGrFvfConverter& operator=(const CGrFvfConverter&) = delete;

  // Converts exactly count vertices; the write pointer ends at destTerm.
  virtual void Convert(uint8_t* dest, const uint8_t* destTerm, const uint8_t* source,
                       uint32_t count, const GrMatrix* transforms) const = 0;

  static uint32_t Key(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return sourceFvf * 2 ^ (destFvf >> 4) ^ transform ^ destFvf;
  }

  uint32_t m_destFvf;
  uint32_t m_sourceFvf;
  uint32_t m_transform;
  THashLink<CGrFvfConverter> m_link;  // registry membership

 protected:
  // The end check every routine makes once it has written its vertices.
  static void CheckEnd(const uint8_t* dest, const uint8_t* destTerm);
};

// The converters by key. The process-wide one is built on first use and never
// destroyed, so static initialisers register into it in any order.
class CGrFvfRegistry {
 public:
  CGrFvfRegistry();
  static CGrFvfRegistry* Global();

  void Add(CGrFvfConverter* converter);
  // The converter whose stored key and triple all equal those given, or null.
  const CGrFvfConverter* Find(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) const;
  unsigned Count() const { return m_table.Count(); }
  const CGrFvfConverter* Head() const { return m_table.Head(); }
  const CGrFvfConverter* Next(const CGrFvfConverter* c) const { return m_table.Next(c); }

 private:
  THash<CGrFvfConverter> m_table;
};
