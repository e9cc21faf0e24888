// The chunk error field.
#include "engine/map/terrain/trnerror.h"

#include "base/rtl/math.h"
#include "engine/map/terrain/trntables.h"

namespace ITerrain {

namespace {

// The error of a node over heights read through at(i, j), (i, j) from the
// node's corner.
template <class At>
uint8_t NodeErrorOf(uint32_t s, const At& at) {
  const float w = XY_DIST * float(s);
  const Vec3 p00 = {0.0f, 0.0f, at(0, 0)};
  const Vec3 p10 = {w, 0.0f, at(s, 0)};
  const Vec3 p01 = {0.0f, -w, at(0, s)};
  const Vec3 p11 = {w, -w, at(s, s)};
  MathPlane planeA, planeB;
  MathPlaneFromPoints(&planeA, p00, p10, p01);
  MathPlaneFromPoints(&planeB, p01, p10, p11);
  float sum = 0.0f;
  // Plane A up to the diagonal (i + j <= s), plane B beyond it; the samples
  // are summed in row order either way.
  auto add = [&](const MathPlane& plane, uint32_t i, uint32_t j) {
    const float x = XY_DIST * float(i), y = -XY_DIST * float(j), z = at(i, j);
    const float d = plane.nx * x + plane.ny * y + plane.nz * z + plane.distance;
    sum += d * d;
  };
  for (uint32_t j = 0; j <= s; ++j) {
    uint32_t i = 0;
    for (; i <= s - j; ++i) add(planeA, i, j);
    for (; i <= s; ++i) add(planeB, i, j);
  }
  // The table root of 0 is a tiny positive number, so a flat node still
  // rounds to 0.
  MathSqrt(sum);
  float invCount = float((s + 1) * (s + 1));
  MathInv(invCount);
  float error = 4.0f * sum * invCount;
  // Heights reach 2^20, far past the rounding range: cap first. Written so
  // that a NaN (heights are checked finite on import) still ends at the cap.
  if (!(error < 255.0f)) error = 255.0f;
  return uint8_t(MathRoundUnsigned(error));
}

}  // namespace

uint8_t NodeError(const CTerrain* terrain, uint32_t px, uint32_t py, uint32_t s) {
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  return NodeErrorOf(s, [&](uint32_t i, uint32_t j) { return h.At(px + i, py + j); });
}

void ChunkComputeErrorField(const CTerrain* terrain, CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const uint32_t x0 = chunk->coord[0] * CHUNK_SIZE, y0 = chunk->coord[1] * CHUNK_SIZE;
  // The chunk's 33 x 33 samples read once: every node reads its samples from
  // here instead of through the tiled grid's two lookups per sample.
  constexpr uint32_t kStride = CHUNK_SIZE + 1;
  float samples[kStride * kStride];
  for (uint32_t j = 0; j < kStride; ++j)
    for (uint32_t i = 0; i < kStride; ++i) samples[kStride * j + i] = h.At(x0 + i, y0 + j);
  for (uint32_t node = 0; node < QUAD_SPLIT_NODES; ++node) {
    const float* corner = samples + kStride * tables.nodeCorner[node][1] + tables.nodeCorner[node][0];
    chunk->m_errorField[node] = NodeErrorOf(
        tables.nodeSize[node], [corner](uint32_t i, uint32_t j) { return corner[kStride * j + i]; });
  }
}

}  // namespace ITerrain
