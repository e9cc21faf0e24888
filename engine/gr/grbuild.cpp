// Built primitives and colour textures.
#include "engine/gr/grbuild.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Turns a few dimensions or one colour into geosets, models, textures and materials. The shape
// functions fill vertex and 16-bit index arrays and pass them through MakeGeoset; the model
// variants then give that geoset to MakeModel, which takes it over. Triangles a, b, c are wound so
// that (b - a) x (c - a) points along the vertex normals, given corners and heights in ascending
// order. The colour functions start from GrBuildColorBlock, which picks the compressed format from
// the alpha.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Goes to GrGeosetCreate as raw memory described by GR_BUILD_FVF, so the field order and size must
// stay in step with that constant.
struct BuildVertex {
  float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(BuildVertex) == 32);

HGrGeoset MakeGeoset(const BuildVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                     uint32_t indexCount) {
  return GrGeosetCreate(vertexCount, GR_BUILD_FVF, vertices, indexCount, indices, 0);
}

// A one-submodel model of the geoset; the builder's geoset handle is closed.
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
  // A failed geoset passes through as null, so the model builders need no check of their own.
  if (!geoset) return nullptr;
  const HandleRec* geometry[1] = {geoset};
  const HandleRec* materials[1] = {material};
  HGrModel model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  // Closed whether or not the model was created, so callers must not use the geoset handle after
  // this call.
  HandleClose(geoset);
  return model;
}

}  // namespace

// Faces share no vertices, since each needs its own normal: a z face has a centre and four
// corners, a side has four corners. Along the sides u goes round once in quarter steps, so the
// edge at x0, y0 has u 0 on the first side and u 1 on the last.
HGrGeoset GrBuildBoxGeoset(const Vec3& minPoint, const Vec3& maxPoint) {
  ASSERTMSG(maxPoint.x >= minPoint.x, "maxPoint.x >= minPoint.x");
  ASSERTMSG(maxPoint.y >= minPoint.y, "maxPoint.y >= minPoint.y");
  ASSERTMSG(maxPoint.z >= minPoint.z, "maxPoint.z >= minPoint.z");
  const float x0 = minPoint.x, y0 = minPoint.y, z0 = minPoint.z;
  const float x1 = maxPoint.x, y1 = maxPoint.y, z1 = maxPoint.z;
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  const BuildVertex v[26] = {
      {cx, cy, z0, 0, 0, -1, 0, 0},
      {x0, y0, z0, 0, 0, -1, 0, 0.25f},
      {x1, y0, z0, 0, 0, -1, 0.25f, 0.25f},
      {x1, y1, z0, 0, 0, -1, 0.5f, 0.25f},
      {x0, y1, z0, 0, 0, -1, 0.75f, 0.25f},
      {cx, cy, z1, 0, 0, 1, 0, 1},
      {x0, y0, z1, 0, 0, 1, 0, 0.75f},
      {x1, y0, z1, 0, 0, 1, 0.25f, 0.75f},
      {x1, y1, z1, 0, 0, 1, 0.5f, 0.75f},
      {x0, y1, z1, 0, 0, 1, 0.75f, 0.75f},
      {x0, y0, z0, 0, -1, 0, 0, 0.25f},
      {x1, y0, z0, 0, -1, 0, 0.25f, 0.25f},
      {x0, y0, z1, 0, -1, 0, 0, 0.75f},
      {x1, y0, z1, 0, -1, 0, 0.25f, 0.75f},
      {x1, y0, z0, 1, 0, 0, 0.25f, 0.25f},
      {x1, y1, z0, 1, 0, 0, 0.5f, 0.25f},
      {x1, y0, z1, 1, 0, 0, 0.25f, 0.75f},
      {x1, y1, z1, 1, 0, 0, 0.5f, 0.75f},
      {x1, y1, z0, 0, 1, 0, 0.5f, 0.25f},
      {x0, y1, z0, 0, 1, 0, 0.75f, 0.25f},
      {x1, y1, z1, 0, 1, 0, 0.5f, 0.75f},
      {x0, y1, z1, 0, 1, 0, 0.75f, 0.75f},
      {x0, y1, z0, -1, 0, 0, 0.75f, 0.25f},
      {x0, y0, z0, -1, 0, 0, 1, 0.25f},
      {x0, y1, z1, -1, 0, 0, 0.75f, 0.75f},
      {x0, y0, z1, -1, 0, 0, 1, 0.75f},
  };
  // The two z faces are fans of four triangles round vertices 0 and 5, which fill the first 24
  // indices.
  uint16_t i[48] = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
  uint32_t n = 24;
  // Here s is the first vertex of a side, whose four vertices are two at z0 and then the same two
  // corners at z1. For s = 10 the triangles are 10, 11, 12 and 12, 11, 13.
  for (uint16_t s : {10, 14, 18, 22}) {
    const uint16_t side[6] = {s, uint16_t(s + 1), uint16_t(s + 2),
                              uint16_t(s + 2), uint16_t(s + 1), uint16_t(s + 3)};
    std::memcpy(i + n, side, sizeof(side));
    n += 6;
  }
  return MakeGeoset(v, 26, i, 48);
}

// A triangle fan facing -z. Layout 1 maps the disc into the 0 to 1 texture square with v flipped
// against y; other layouts give the unit circle, -1 to 1, centred on 0.
HGrModel GrBuildDiscModel(const Vec3& centre, float radius, uint32_t segments, uint32_t layout,
                          HGrMaterial material) {
  const uint32_t rings = segments;
  ASSERTMSG(rings >= 3, "rings >= 3");
  // The highest index is n, which must fit in 16 bits.
  ASSERTMSG(rings < 0xFFFF, "rings < 0xFFFF");
  const uint32_t n = rings;
  TArray<BuildVertex> v(n + 1);
  TArray<uint16_t> idx(3 * n);
  v.SetCount(n + 1);
  idx.SetCount(3 * n);
  const float c = layout == 1 ? 0.5f : 0.0f;
  v[0] = {centre.x, centre.y, centre.z, 0, 0, -1, c, c};
  for (uint32_t i = 1; i <= n; ++i) {
    const float t = float(i - 1) * kTwoPi / float(n);
    const float ct = std::cos(t), st = std::sin(t);
    const float u = layout == 1 ? 0.5f + 0.5f * ct : ct;
    const float w = layout == 1 ? 0.5f - 0.5f * st : st;
    v[i] = {centre.x + radius * ct, centre.y + radius * st, centre.z, 0, 0, -1, u, w};
    idx[3 * (i - 1)] = 0;
    // The modulo closes the fan: with n = 3 the last triangle is 0, 1, 3. Naming the next vertex
    // before the current one makes it face -z.
    idx[3 * (i - 1) + 1] = uint16_t(i % n + 1);
    idx[3 * (i - 1) + 2] = uint16_t(i);
  }
  return MakeModel(MakeGeoset(v.Data(), n + 1, idx.Data(), 3 * n), material);
}

HGrGeoset GrBuildCylinderGeoset(float x, float y, float radius, float z0, float z1,
                                uint32_t segments) {
  const uint32_t rings = segments;
  ASSERTMSG(rings >= 3, "rings >= 3");
  // The highest index is 4n + 5; at the largest n allowed, 16382, that is 65533 and still fits in
  // 16 bits.
  ASSERTMSG(rings < 0x3FFF, "rings < 0x3FFF");
  const uint32_t n = rings;
  // The angle of the rim above the middle plane, seen from the cylinder's centre, sets v as on a
  // sphere. Radius 1 and height 2 give a quarter of pi, so vTop is 0.75 and vBottom 0.25; the caps
  // take up the rest to 1 and 0.
  const float a = std::atan2(std::fabs(z1 - z0) / 2, radius);
  const float vTop = 0.5f + a / kPi, vBottom = 0.5f - a / kPi;
  // Vertex order: top centre, n + 1 top rim, bottom centre, n + 1 bottom rim, then n + 1 top and
  // bottom pairs for the side. The index loops below rely on these offsets.
  TArray<BuildVertex> v(4 * n + 6);
  TArray<uint16_t> idx(12 * n);
  v.SetCount(4 * n + 6);
  idx.SetCount(12 * n);
  v[0] = {x, y, z1, 0, 0, 1, 0.5f, 1};
  v[n + 2] = {x, y, z0, 0, 0, -1, 0.5f, 0};
  for (uint32_t i = 0; i <= n; ++i) {
    // The seam closes at i = n with angle 0 again, bit for bit.
    const float t = i == n ? 0.0f : float(i) * kTwoPi / float(n);
    // Taken from i, not from the angle, so the seam's second vertex gets 1. Sharing the first one
    // would squeeze the whole texture backwards into the last segment.
    const float s = float(i) / float(n);
    const float ct = std::cos(t), st = std::sin(t);
    const float px = x + radius * ct, py = y + radius * st;
    v[1 + i] = {px, py, z1, 0, 0, 1, s, vTop};
    v[n + 3 + i] = {px, py, z0, 0, 0, -1, s, vBottom};
    v[2 * n + 4 + 2 * i] = {px, py, z1, ct, st, 0, s, vTop};
    v[2 * n + 5 + 2 * i] = {px, py, z0, ct, st, 0, s, vBottom};
  }
  uint32_t k = 0;
  for (uint32_t j = 0; j < n; ++j) {
    idx[k++] = 0;
    idx[k++] = uint16_t(j + 1);
    idx[k++] = uint16_t(j + 2);
  }
  for (uint32_t j = 0; j < n; ++j) {
    idx[k++] = uint16_t(n + 2);
    idx[k++] = uint16_t(n + 4 + j);
    idx[k++] = uint16_t(n + 3 + j);
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t s = 2 * n + 4 + 2 * j;
    const uint16_t side[6] = {uint16_t(s), uint16_t(s + 1), uint16_t(s + 2),
                              uint16_t(s + 2), uint16_t(s + 1), uint16_t(s + 3)};
    std::memcpy(idx.Data() + k, side, sizeof(side));
    k += 6;
  }
  return MakeGeoset(v.Data(), 4 * n + 6, idx.Data(), 12 * n);
}

HGrModel GrBuildCylinderModel(float x, float y, float radius, float z0, float z1,
                              uint32_t segments, HGrMaterial material) {
  return MakeModel(GrBuildCylinderGeoset(x, y, radius, z0, z1, segments), material);
}

HGrModel GrBuildSphereModel(const Vec3& centre, float radius, const Vec2& textureScale,
                            uint32_t rings, HGrMaterial material) {
  ASSERTMSG(rings >= 3, "rings >= 3");
  // At most 254 rings give 255 * 255 = 65025 vertices, within reach of 16-bit indices.
  ASSERTMSG(rings < 0xFF, "rings < 0xFF");
  const uint32_t n = rings;
  const uint32_t row = n + 1;
  TArray<BuildVertex> v(row * row);
  v.SetCount(row * row);
  for (uint32_t r = 0; r <= n; ++r) {
    // The poles are exact: no sliver of a ring left open at the top or bottom.
    const float theta = float(r) * kPi / float(n);
    const float st = r == 0 || r == n ? 0.0f : std::sin(theta);
    const float ct = r == 0 ? 1.0f : r == n ? -1.0f : std::cos(theta);
    for (uint32_t s = 0; s <= n; ++s) {
      // The seam closes at s = n with angle 0 again, bit for bit.
      const float phi = s == n ? 0.0f : float(s) * kTwoPi / float(n);
      // The negated cosine puts row 0 at the lowest z, so v grows with z.
      const float nx = st * std::cos(phi), ny = st * std::sin(phi), nz = -ct;
      v[r * row + s] = {centre.x + radius * nx, centre.y + radius * ny, centre.z + radius * nz,
                        nx, ny, nz, float(s) / float(n) * textureScale.x,
                        float(r) / float(n) * textureScale.y};
    }
  }
  // Two triangles a quad; the rows at the poles keep only the one that is
  // not degenerate.
  const uint32_t indexCount = 6 * n * (n - 1);
  TArray<uint16_t> idx(indexCount);
  idx.SetCount(indexCount);
  uint32_t k = 0;
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t s = 0; s < n; ++s) {
      const uint16_t a = uint16_t(r * row + s), b = uint16_t(a + row);
      const uint16_t c = uint16_t(a + 1), d = uint16_t(b + 1);
      if (r != 0) {
        idx[k++] = a;
        idx[k++] = c;
        idx[k++] = b;
      }
      if (r != n - 1) {
        idx[k++] = b;
        idx[k++] = c;
        idx[k++] = d;
      }
    }
  }
  ASSERT(k == indexCount);
  return MakeModel(MakeGeoset(v.Data(), row * row, idx.Data(), indexCount), material);
}

// The rectangle is x0, y0, x1, y1. Layout 1 puts v = 0 at y1; other layouts give the corners -1
// and 1 whatever the rectangle's size.
HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, uint32_t layout) {
  const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  BuildVertex v[4] = {
      {x0, y0, z, 0, 0, -1, -1, -1},
      {x0, y1, z, 0, 0, -1, -1, 1},
      {x1, y0, z, 0, 0, -1, 1, -1},
      {x1, y1, z, 0, 0, -1, 1, 1},
  };
  if (layout == 1) {
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      v[i].u = uv[i][0];
      v[i].v = uv[i][1];
    }
  }
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  return MakeGeoset(v, 4, idx, 6);
}

HGrModel GrBuildQuadModel(const float rect[4], float z, uint32_t layout, HGrMaterial material) {
  return MakeModel(GrBuildQuadGeoset(rect, z, layout), material);
}

// Writes 8 bytes for DXT1 and 16 for DXT5, so the caller must supply the full 16 and read the
// format to know how many count.
void GrBuildColorBlock(const uint32_t* argb, uint32_t* format, uint8_t block[16]) {
  const uint32_t color = *argb;
  const uint32_t alpha = color >> 24;
  uint32_t words[4];
  if (alpha == 0) {
    *format = GR_FORMAT_DXT1;
    // Equal end colours select DXT1's three-colour mode, where index 3 is transparent black; the
    // colour's red, green and blue are dropped.
    std::memset(block, 0xFF, 8);
    return;
  }
  if (alpha == 255) {
    *format = GR_FORMAT_DXT1;
    ImgDxtEncodeSolidBlock(words, color, false);
    std::memcpy(block, words, 8);
    return;
  }
  *format = GR_FORMAT_DXT5;
  // A DXT5 block holds its alpha half first, so the colour starts at the third word.
  ImgDxtEncodeSolidAlpha(words, alpha);
  ImgDxtEncodeSolidBlock(words + 2, color, true);
  std::memcpy(block, words, 16);
}

HGrTexture GrBuildColorTexture(const uint32_t* argb) { return GrBuildColorTextureEx(argb, 0); }

HGrTexture GrBuildColorTextureEx(const uint32_t* argb, uint32_t textureFlags) {
  uint8_t block[16];
  uint32_t format = 0;
  GrBuildColorBlock(argb, &format, block);
  // The levels are 4x4, 2x2 and 1x1, and each occupies one whole block, so the same block serves
  // all three.
  void* levels[3] = {block, block, block};
  return GrTextureCreate(levels, format, {4, 4}, 3, textureFlags);
}

HGrTextureCube GrBuildColorTextureCube(const uint32_t* argb, uint32_t textureFlags) {
  uint8_t block[16];
  uint32_t format = 0;
  GrBuildColorBlock(argb, &format, block);
  void* levels[3] = {block, block, block};
  void* faces[6];
  for (void*& face : faces) face = levels;
  return GrTextureCubeCreate(faces, format, {4, 4}, 3, textureFlags);
}

HGrMaterial GrBuildSolidMaterial(const uint32_t* argb) {
  return GrBuildColorMaterial(argb, 0, 0);
}

HGrMaterial GrBuildColorMaterial(const uint32_t* argb, uint32_t materialFlags,
                                 uint32_t textureFlags) {
  HGrTexture texture = GrBuildColorTextureEx(argb, textureFlags);
  // Only a fully opaque colour takes operation 0; alpha 0 takes 7 like the partial values,
  // although its texture is DXT1 too.
  const uint32_t texOp = (*argb >> 24) == 255 ? 0 : 7;
  HGrMaterial material =
      GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, materialFlags, 0);
  HandleClose(texture);
  return material;
}
