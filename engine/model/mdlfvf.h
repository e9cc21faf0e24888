// Model vertex formats: the format word of a model file's geosets, its
// conversion to the graphics vertex format, the choice of a format when a
// model is expanded, the interleaved fill and the texture coordinate comparison
// that model combining uses to join vertices.
#pragma once

#include <cstddef>
#include <cstdint>

// The model vertex format word, as stored in a geoset head.
enum : uint32_t {
  MDL_FVF_POSITION = 0x1,     // 3 × f32
  MDL_FVF_GROUP = 0x2,        // u32 group index
  MDL_FVF_NORMAL = 0x4,       // 3 × f32
  MDL_FVF_DIFFUSE = 0x8,      // 4 bytes; never set in model files
  MDL_FVF_TEXCOORD0 = 0x10,   // set i is 0x10 << i (2 × f32 each), i = 0..7
  MDL_FVF_TEXCOORD_MASK = 0xFF0,
  MDL_FVF_TANGENT = 0x1000,    // 3 × f32
  MDL_FVF_BITANGENT = 0x2000,  // 3 × f32
  MDL_FVF_ALL = 0x3FFF,
};

constexpr unsigned MDL_MAX_TEXCOORD_SETS = 8;

// The graphics format of a model format (16 bits): position, group, normal and
// diffuse keep their bits, tangent and bitangent become 0x10 and 0x20, texture
// set i becomes 0x100 << i. The truncation drops the echo of the tangent bits.
constexpr uint32_t MdlConvertFileFvf(uint32_t model) {
  return ((model & 0xF) | (((model >> 12) << 4) & 0x30) | ((model >> 4) << 8)) & 0xFFFF;
}

// Whether a format word read from a file may be used: position set, diffuse
// clear, no bit outside MDL_FVF_ALL, texture sets contiguous from set 0.
bool MdlFvfIsValid(uint32_t model);

// The vertex size of a model format (through its graphics format).
unsigned MdlFvfGetVertexSize(uint32_t model);

// Chooses the format of an expanded geoset. False (nothing written) when the
// texture set count is above 8: more sets would spill into the tangent bit.
bool MdlChooseFormat(bool normals, bool tangents, bool bitangents, bool groupsForced,
                     unsigned texSets, unsigned groupCount, uint32_t* model, unsigned* stride);

struct MdlFillSource {
  const float* positions = nullptr;   // 3 per vertex
  const float* normals = nullptr;     // 3 per vertex
  const float* tangents = nullptr;    // 3 per vertex
  const float* bitangents = nullptr;  // 3 per vertex
  const float* texSets[MDL_MAX_TEXCOORD_SETS] = {};  // 2 per vertex each
  size_t groupCount = 0;
  const uint32_t* groupVertexCounts = nullptr;  // group g covers the next count[g] vertices
};

// Fills vertexCount interleaved vertices of the graphics format into buffer
// (vertexCount × stride bytes). The buffer is zeroed first, so vertices that no
// group covers carry group 0. Every component present in the format must have
// its source array.
void MdlFillVertices(uint8_t* buffer, uint32_t grFvf, unsigned stride, size_t vertexCount,
                     const MdlFillSource& source);

// Whether two vertices of the graphics format have the same texture coordinates
// in every set: no u or v differs by more than 1/256 (differences in f32).
bool MdlTexCoordsEqual(uint32_t grFvf, unsigned stride, const uint8_t* a, const uint8_t* b);
