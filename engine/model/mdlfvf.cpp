/*
 * Validates and builds the format word of a model's vertices, interleaves separate component
 * arrays into one vertex buffer, and compares the texture coordinates of two finished vertices.
 * Sizes and offsets come from the graphics format, so a model word passes through
 * MdlConvertFileFvf first; the fill and the comparison take the converted word. No state is kept
 * here, and the stride given to those two must be the one that belongs to their format.
 */
#include "engine/model/mdlfvf.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/grfvf.h"

bool MdlFvfIsValid(uint32_t model) {
  if (!(model & MDL_FVF_POSITION) || (model & MDL_FVF_DIFFUSE) || (model & ~uint32_t(MDL_FVF_ALL)))
    return false;
  // Sets that are contiguous from 0 form a run of ones, which adding 1 clears: 0x35 gives 3 & 4 =
  // 0 and passes, 0x25 gives 2 & 3 = 2 and fails. A word without sets gives 0 and passes.
  uint32_t sets = (model & MDL_FVF_TEXCOORD_MASK) >> 4;
  return (sets & (sets + 1)) == 0;  // of the form 2^n - 1
}

unsigned MdlFvfGetVertexSize(uint32_t model) { return GrFvfGetVertexSize(MdlConvertFileFvf(model)); }

bool MdlChooseFormat(bool normals, bool tangents, bool bitangents, bool groupsForced,
                     unsigned texSets, unsigned groupCount, uint32_t* model, unsigned* stride) {
  if (texSets > MDL_MAX_TEXCOORD_SETS) return false;
  // Two sets give ((1 << 2) - 1) << 4 = 0x30, so the result has no gap that MdlFvfIsValid would
  // reject.
  uint32_t m = MDL_FVF_POSITION | (((1u << texSets) - 1) << 4);
  if (normals) m |= MDL_FVF_NORMAL;
  if (tangents) m |= MDL_FVF_TANGENT;
  if (bitangents) m |= MDL_FVF_BITANGENT;
  if (groupsForced || groupCount > 1) m |= MDL_FVF_GROUP;
  *model = m;
  *stride = GrFvfGetVertexSize(MdlConvertFileFvf(m));
  return true;
}

namespace {

void CopyComponent(uint8_t* buffer, unsigned stride, size_t count, unsigned offset,
                   const void* source, unsigned bytes) {
  ASSERT(source);
  ASSERT(offset + bytes <= stride);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  for (size_t j = 0; j < count; ++j) memcpy(buffer + j * stride + offset, from + j * bytes, bytes);
}

}  // namespace

void MdlFillVertices(uint8_t* buffer, uint32_t grFvf, unsigned stride, size_t vertexCount,
                     const MdlFillSource& source) {
  if (!vertexCount) return;
  memset(buffer, 0, vertexCount * stride);
  if (grFvf & GR_FVF_POSITION)
    CopyComponent(buffer, stride, vertexCount, 0, source.positions, 12);
  if (grFvf & GR_FVF_NORMAL)
    CopyComponent(buffer, stride, vertexCount, GrFvfGetComponentOffset(grFvf, GR_FVF_NORMAL),
                  source.normals, 12);
  for (unsigned i = 0; i < MDL_MAX_TEXCOORD_SETS && (grFvf & (GR_FVF_TEXCOORD_FIRST << i)); ++i)
    CopyComponent(buffer, stride, vertexCount, GrFvfGetTexCoordOffset(grFvf, i), source.texSets[i],
                  8);
  if (grFvf & GR_FVF_TANGENT)
    CopyComponent(buffer, stride, vertexCount, GrFvfGetComponentOffset(grFvf, GR_FVF_TANGENT),
                  source.tangents, 12);
  if (grFvf & GR_FVF_BITANGENT)
    CopyComponent(buffer, stride, vertexCount, GrFvfGetComponentOffset(grFvf, GR_FVF_BITANGENT),
                  source.bitangents, 12);
  if (grFvf & GR_FVF_GROUP) {
    unsigned offset = GrFvfGetComponentOffset(grFvf, GR_FVF_GROUP);
    ASSERT(offset + 4 <= stride);
    size_t vertex = 0;
    for (size_t g = 0; g < source.groupCount && vertex < vertexCount; ++g) {
      size_t end = vertex + source.groupVertexCounts[g];
      // A count that runs past the buffer or wraps size_t is cut at the last vertex: counts 2 and
      // 10 over 5 vertices cover 2 and 3.
      if (end > vertexCount || end < vertex) end = vertexCount;
      for (; vertex < end; ++vertex) StoreU32(buffer + vertex * stride + offset, uint32_t(g));
    }
  }
}

bool MdlTexCoordsEqual(uint32_t grFvf, unsigned stride, const uint8_t* a, const uint8_t* b) {
  ASSERT(GR_FVF_TEXCOORD_COUNT(grFvf));
  const float limit = 1.0f / 256.0f;
  // Texture sets end the vertex, so stepping by 4 bytes from set 0 to the stride reaches each u
  // and v.
  for (unsigned offset = GrFvfGetTexCoordOffset(grFvf, 0); offset + 4 <= stride; offset += 4) {
    float fa, fb;
    memcpy(&fa, a + offset, 4);
    memcpy(&fb, b + offset, 4);
    float diff = fa - fb;
    if (std::fabs(diff) > limit) return false;
  }
  return true;
}
