// The chunk error field.
#include "engine/map/terrain/trnerror.h"

#include "base/rtl/math.h"
#include "engine/map/terrain/trntables.h"

namespace ITerrain {

uint8_t NodeError(const CTerrain* terrain, uint32_t px, uint32_t py, uint32_t s) {
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const float w = XY_DIST * float(s);
  const Vec3 p00 = {0.0f, 0.0f, h.At(px, py)};
  const Vec3 p10 = {w, 0.0f, h.At(px + s, py)};
  const Vec3 p01 = {0.0f, -w, h.At(px, py + s)};
  const Vec3 p11 = {w, -w, h.At(px + s, py + s)};
  MathPlane planeA, planeB;
  MathPlaneFromPoints(&planeA, p00, p10, p01);
  MathPlaneFromPoints(&planeB, p01, p10, p11);
  float sum = 0.0f;
  for (uint32_t j = 0; j <= s; ++j) {
    for (uint32_t i = 0; i <= s; ++i) {
      const MathPlane& plane = i + j <= s ? planeA : planeB;
      const float x = XY_DIST * float(i), y = -XY_DIST * float(j), z = h.At(px + i, py + j);
      const float d = plane.nx * x + plane.ny * y + plane.nz * z + plane.distance;
      sum += d * d;
    }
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

void ChunkComputeErrorField(const CTerrain* terrain, CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t x0 = chunk->coord[0] * CHUNK_SIZE, y0 = chunk->coord[1] * CHUNK_SIZE;
  for (uint32_t node = 0; node < QUAD_SPLIT_NODES; ++node) {
    chunk->m_errorField[node] = NodeError(terrain, x0 + tables.nodeCorner[node][0],
                                          y0 + tables.nodeCorner[node][1], tables.nodeSize[node]);
  }
}

}  // namespace ITerrain
