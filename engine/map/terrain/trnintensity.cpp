// The light intensity of the terrain samples.
#include "engine/map/terrain/trnintensity.h"

#include <cstring>

#include "base/rtl/assert.h"

namespace {

constexpr float kD = ITerrain::XY_DIST;

// Scales (x, y, z) by the table reciprocal square root of its squared length
// (MathVec3NormalizeFast's steps, inline for the bake's inner loop).
inline void NormalizeFast(float& x, float& y, float& z) {
  float scale = x * x + y * y + z * z;
  MathInvSqrt(scale);
  x *= scale;
  y *= scale;
  z *= scale;
}

// The four triangles around the centre c, each unit((c - b) x (a - b)) for
// the sample points a, b, c taken counter-clockwise: (up, centre, left),
// (up, right, centre), (left, centre, down), (centre, right, down), with x and
// y steps of 96. The cross products are written out: the terms that multiply
// a zero coordinate are left out, which changes no bit of a finite result
// (only, at most, the sign of a zero component, which no later step sees).
// Each triangle spans 96 units across, so no normal is zero.
inline uint8_t Intensity(float up, float left, float centre, float right, float down,
                         const Vec3& light) {
  const float lc = (left - centre) * kD, uc = (up - centre) * kD;
  const float cr = (centre - right) * kD, ur = (up - right) * kD;
  const float dc = (down - centre) * kD, dr = (down - right) * kD;
  constexpr float z = kD * kD;
  float x0 = lc, y0 = uc, z0 = z;
  float x1 = cr, y1 = ur - cr, z1 = z;
  float x2 = lc, y2 = -dc, z2 = z;
  float x3 = cr, y3 = cr - dr, z3 = z;
  NormalizeFast(x0, y0, z0);
  NormalizeFast(x1, y1, z1);
  NormalizeFast(x2, y2, z2);
  NormalizeFast(x3, y3, z3);
  float nx = x0 + x1 + x2 + x3, ny = y0 + y1 + y2 + y3, nz = z0 + z1 + z2 + z3;
  NormalizeFast(nx, ny, nz);
  float d = nx * light.x + ny * light.y + nz * light.z;
  // Written so that a NaN ends at 0.
  if (!(d > 0.0f)) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  const float dark = 1.0f - d;
  const float dark2 = dark * dark;
  // d lies in [0, 1], so the value in [0, 255]: MathRoundUnsigned's range.
  return uint8_t(MathRoundUnsignedRaw(255.0f * (1.0f - dark2 * dark2)));
}

}  // namespace

uint8_t SampleIntensity(float up, float left, float centre, float right, float down,
                        const Vec3& light) {
  return Intensity(up, left, centre, right, down, light);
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
      dst[x] = Intensity(above[x], x ? line[x - 1] : c, c, x + 1 < w ? line[x + 1] : c,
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
          Intensity(y ? hg.At(x, y - 1) : c, x ? hg.At(x - 1, y) : c, c,
                    x < lastX ? hg.At(x + 1, y) : c, y < lastY ? hg.At(x, y + 1) : c, light);
    }
  }
}
