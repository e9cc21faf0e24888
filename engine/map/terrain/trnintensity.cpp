// The light intensity of the terrain samples.
#include "engine/map/terrain/trnintensity.h"

#include <cstring>

#include "base/rtl/assert.h"

namespace {

using ITerrain::XY_DIST;

// unit((c - b) x (a - b)), with the table reciprocal square root. Each of the
// four triangles spans 96 units across, so the cross product is never zero.
Vec3 TriangleNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 cb, ab;
  MathVec3Sub(&cb, c, b);
  MathVec3Sub(&ab, a, b);
  Vec3 n = MathVec3Cross(cb, ab);
  MathVec3NormalizeFast(&n);
  return n;
}

}  // namespace

uint8_t SampleIntensity(float up, float left, float centre, float right, float down,
                        const Vec3& light) {
  const Vec3 pUp = {0.0f, -XY_DIST, up};
  const Vec3 pLeft = {-XY_DIST, 0.0f, left};
  const Vec3 pCentre = {0.0f, 0.0f, centre};
  const Vec3 pRight = {XY_DIST, 0.0f, right};
  const Vec3 pDown = {0.0f, XY_DIST, down};
  const Vec3 n0 = TriangleNormal(pUp, pCentre, pLeft);
  const Vec3 n1 = TriangleNormal(pUp, pRight, pCentre);
  const Vec3 n2 = TriangleNormal(pLeft, pCentre, pDown);
  const Vec3 n3 = TriangleNormal(pCentre, pRight, pDown);
  Vec3 n = {n0.x + n1.x + n2.x + n3.x, n0.y + n1.y + n2.y + n3.y, n0.z + n1.z + n2.z + n3.z};
  MathVec3NormalizeFast(&n);
  float d = MathVec3Dot(n, light);
  // Written so that a NaN ends at 0.
  if (!(d > 0.0f)) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  const float dark = 1.0f - d;
  const float dark2 = dark * dark;
  return uint8_t(MathRoundUnsigned(255.0f * (1.0f - dark2 * dark2)));
}

void TerrainBakeIntensity(const uint32_t dims[2], const Vec3& light, const uint8_t* heightBytes,
                          TArray<uint8_t>* out) {
  ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
  const uint32_t w = dims[0], h = dims[1];
  ASSERT(w % ITerrain::CHUNK_SIZE == 0 && h % ITerrain::CHUNK_SIZE == 0);
  if (!w || !h) return;
  constexpr unsigned kTile = ITerrain::CHUNK_SIZE;
  const size_t samples = size_t(w) * h;
  // Heights from chunk order into rows.
  TArray<float> heights;
  heights.SetCountExact(unsigned(samples));
  const uint8_t* in = heightBytes;
  for (uint32_t ty = 0; ty < h / kTile; ++ty)
    for (uint32_t tx = 0; tx < w / kTile; ++tx)
      for (uint32_t row = 0; row < kTile; ++row) {
        memcpy(heights.Data() + size_t(ty * kTile + row) * w + tx * kTile, in,
               kTile * sizeof(float));
        in += kTile * sizeof(float);
      }
  TArray<uint8_t> rows;
  rows.SetCountExact(unsigned(samples));
  const float* hp = heights.Data();
  for (uint32_t y = 0; y < h; ++y) {
    const float* line = hp + size_t(y) * w;
    const float* above = y ? line - w : line;
    const float* below = y + 1 < h ? line + w : line;
    uint8_t* dst = rows.Data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const float c = line[x];
      dst[x] = SampleIntensity(above[x], x ? line[x - 1] : c, c, x + 1 < w ? line[x + 1] : c,
                               below[x], light);
    }
  }
  heights.Free();
  // Rows into chunk order at the end of out.
  const unsigned at = out->Count();
  out->GrowSetCount(at + unsigned(samples), at + unsigned(samples));
  uint8_t* dst = out->Data() + at;
  for (uint32_t ty = 0; ty < h / kTile; ++ty)
    for (uint32_t tx = 0; tx < w / kTile; ++tx)
      for (uint32_t row = 0; row < kTile; ++row) {
        memcpy(dst, rows.Data() + size_t(ty * kTile + row) * w + tx * kTile, kTile);
        dst += kTile;
      }
}

void TerrainRelightRect(ITerrain::CTerrain* terrain, const Vec3& light, const MsGridRect& rect) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(terrain->type == ITerrain::TERRAIN_TYPE_CLIENT,
            "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  const uint32_t lastX = terrain->dims[0], lastY = terrain->dims[1];
  const uint32_t x1 = rect.x1 < lastX + 1 ? rect.x1 : lastX + 1;
  const uint32_t y1 = rect.y1 < lastY + 1 ? rect.y1 : lastY + 1;
  ITerrain::CTerrainMap& map = terrain->mapMgr;
  const ITerrain::CTiledGrid<float>& hg = map.heights;
  for (uint32_t y = rect.y0; y < y1; ++y) {
    for (uint32_t x = rect.x0; x < x1; ++x) {
      const float c = hg.At(x, y);
      map.intensity.At(x, y) =
          SampleIntensity(y ? hg.At(x, y - 1) : c, x ? hg.At(x - 1, y) : c, c,
                          x < lastX ? hg.At(x + 1, y) : c, y < lastY ? hg.At(x, y + 1) : c, light);
    }
  }
}
