// Frame content models and the art texture cache.
#include "engine/frame/frmodel.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/str.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

namespace {

// One vertex of format 0x101.
struct Vertex {
  float x, y, z, u, v;
};
// The vertex arrays go to GrGeosetCreate as raw memory described by FRAME_MODEL_FVF, so the five
// floats must be packed without padding.
static_assert(sizeof(Vertex) == 20);

constexpr uint32_t ART_LAYER_VALUE = 0x180;
constexpr uint32_t ART_LAYER_EXTRA = 0x12;
constexpr uint32_t ART_LAYER_KEEP = 0x100000;  // a layer value with this bit takes no 0x12
constexpr uint32_t MATERIAL_FLAGS = 992;
constexpr uint32_t OUTLINE_TEX_OP = 7;
constexpr uint32_t OUTLINE_LAYER_VALUE = 0x400312;
constexpr uint32_t SORT_HIGH_OP = 13;  // texture operations from here sort with order 12
constexpr uint32_t SORT_HIGH = 12;

// A cached texture under its file name. The entry owns the duplicated name in m_str and a texture
// reference, and FrameReleaseArt gives both back.
struct ArtEntry : THashKeyStrI {
  THashLink<ArtEntry> link;
  HGrTexture texture = nullptr;
};
using ArtTable = HASHTABLE_DECLARE(ArtEntry, THashKeyStrI, link);

// Built on first use, never destroyed: the cache outlives static destruction
// order questions and is emptied by FrameReleaseArt.
ArtTable& Art() {
  static ArtTable* table = new (MemAlloc(sizeof(ArtTable), 0, __FILE__, __LINE__)) ArtTable;
  return *table;
}

// Opens the file on the first use of a name and finds the entry afterwards. The cache keeps the
// reference, so callers must not close the returned handle.
HGrTexture ArtTexture(const wchar* name) {
  ArtTable& table = Art();
  if (ArtEntry* entry = table.Find(THashKeyStrI(name))) return entry->texture;
  HGrTexture texture = GrTextureCreateFromFile(name, FRAME_ART_TEXTURE_FLAGS);
  ASSERTMSG(texture, "texture");
  ArtEntry* entry = new (MemAlloc(sizeof(ArtEntry), 0, __FILE__, __LINE__)) ArtEntry;
  // The key has to be in place before Add files the entry under it. It is a copy, so the entry
  // does not depend on how long the caller's string lives.
  entry->m_str = StrDup(name);
  entry->texture = texture;
  table.Add(entry);
  return texture;
}

// Builds a new one-layer material that the caller must close. A layer value of 0 from an art
// builder arrives here as 0x180 and becomes 0x192, while 0x100000 arrives as 0x100180 and stays
// so.
HGrMaterial ArtMaterial(const wchar* name, uint32_t texOp, uint32_t layerValue) {
  HGrTexture texture = ArtTexture(name);
  ASSERTMSG(texture, "ptr->texture");
  uint32_t value = layerValue;
  if (!(value & ART_LAYER_KEEP)) value |= ART_LAYER_EXTRA;
  const int32_t zero = 0;
  return GrMaterialCreate(1, &texture, &texOp, &value, &zero, &zero, MATERIAL_FLAGS,
                          texOp < SORT_HIGH_OP ? 0 : SORT_HIGH);
}

// The common settings: one submodel, tag, layer, identity world slot 0. The
// geoset handle is closed once the model holds it.
HGrModel Finish(uint32_t vertexCount, const Vertex* vertices, uint32_t indexCount,
                const uint16_t* indices, HGrMaterial material) {
  HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertices, indexCount, indices, 0);
  const HandleRec* geometry = geoset;
  const HandleRec* materials = material;
  HGrModel model = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
  ASSERTMSG(model, "model");
  HandleClose(geoset);
  GrModelSetDebugTag(model, FRAME_MODEL_TAG);
  GrModelSetLayer(model, FRAME_MODEL_LAYER);
  // The next call takes a slot but no matrix, so the identity is loaded as the world transform
  // first.
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  return model;
}

// The grid lines and texture coordinates of one axis of a nine-slice border:
// pos[0..3] from a to b, tex[0..3] as fractions of the art from a's side.
void SplitAxis(float a, float b, float cornerA, float cornerB, float artSide, float pos[4],
               float tex[4]) {
  // Half a texel as a fraction of the art, which keeps the outer samples on texel centres.
  const float h = 0.5f / artSide;
  const float dir = b >= a ? 1.0f : -1.0f;
  float innerA = a + dir * cornerA;
  float innerB = b - dir * cornerB;
  pos[0] = a;
  pos[3] = b;
  tex[0] = h;
  tex[3] = 1 - h;
  // Multiplying by dir makes the test work for reversed axes too. From 0 to 100 with corners of 16
  // and art of 64, pos is 0, 16, 84, 100 and tex[1] is about 0.254.
  if ((innerB - innerA) * dir >= 0) {
    pos[1] = innerA;
    pos[2] = innerB;
    tex[1] = h + (1 - 2 * h) * cornerA / artSide;
    tex[2] = 1 - (h + (1 - 2 * h) * cornerB / artSide);
  } else {
    // Both corners meet at the proportional point and show shortened art.
    const float split = a + (b - a) * cornerA / (cornerA + cornerB);
    // The middle slice gets zero width. From 0 to 20 with corners 10 and 30 the split is at 5. The
    // division is sound because this branch needs cornerA + cornerB to exceed the axis length, so
    // the sum is above zero.
    pos[1] = pos[2] = split;
    tex[1] = std::fabs(split - a) / artSide;
    tex[2] = 1 - std::fabs(b - split) / artSide;
  }
}

}  // namespace

HGrModel FrModelCreateRect(const FrameRect& rect, const Vec2& uv0, const Vec2& uv1,
                           HGrMaterial material) {
  const Vertex v[4] = {{rect.x0, rect.y0, 0, uv0.x, uv1.y},
                       {rect.x1, rect.y0, 0, uv1.x, uv1.y},
                       {rect.x0, rect.y1, 0, uv0.x, uv0.y},
                       {rect.x1, rect.y1, 0, uv1.x, uv0.y}};
  // Both triangles run clockwise with y upward: bottom left, top left, bottom right, then bottom
  // right, top left, top right.
  const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
  return Finish(4, v, 6, idx, material);
}

HGrModel FrModelCreateArt(const FrameRect& rect, const wchar* artFile, ImgDims artDims,
                          ImgPoint piecePos, ImgDims pieceSize, uint32_t texOp,
                          uint32_t layerValue) {
  HGrMaterial material = ArtMaterial(artFile, texOp, layerValue | ART_LAYER_VALUE);
  const float w = float(artDims.x), h = float(artDims.y);
  // The half-texel inset keeps filtering from blending in neighbouring pieces of the art. A piece
  // at 32, 16 wide, in art 64 wide spans 32.5/64 to 47.5/64.
  const float u0 = (float(piecePos.x) + 0.5f) / w;
  const float u1 = (float(piecePos.x) + float(pieceSize.x) - 0.5f) / w;
  const float v0 = (float(piecePos.y) + 0.5f) / h;
  const float v1 = (float(piecePos.y) + float(pieceSize.y) - 0.5f) / h;
  const Vertex v[4] = {{rect.x0, rect.y0, 0, u0, v1},
                       {rect.x1, rect.y0, 0, u1, v1},
                       {rect.x1, rect.y1, 0, u1, v0},
                       {rect.x0, rect.y1, 0, u0, v0}};
  // Vertices go round the rect here, so 2 is the top right corner, unlike in FrModelCreateRect.
  // The winding is still clockwise.
  const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
  HGrModel model = Finish(4, v, 6, idx, material);
  // Drops this function's own reference, which is possible only now that the model holds one.
  HandleClose(material);
  return model;
}

HGrModel FrModelCreateArtBorder(const FrameRect& rect, const FrameBorderCorners& corners,
                                const wchar* artFile, ImgDims artDims, uint32_t texOp,
                                uint32_t layerValue) {
  HGrMaterial material = ArtMaterial(artFile, texOp, layerValue | ART_LAYER_VALUE);
  float xs[4], us[4], ys[4], ts[4];
  SplitAxis(rect.x0, rect.x1, corners.left, corners.right, float(artDims.x), xs, us);
  // Measured from the bottom like y, so ts has to be flipped when it becomes v.
  SplitAxis(rect.y0, rect.y1, corners.bottom, corners.top, float(artDims.y), ys, ts);
  // Row r runs along y from the bottom; the art's bottom is v = 1.
  Vertex v[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v[r * 4 + c] = {xs[c], ys[r], 0, us[c], 1 - ts[r]};
  uint16_t idx[54];
  int n = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Adding 4 moves one row up the grid. The centre cell, r = 1 and c = 1, uses vertices 5, 6,
      // 9 and 10.
      const uint16_t bl = uint16_t(r * 4 + c), br = uint16_t(bl + 1);
      const uint16_t tl = uint16_t(bl + 4), tr = uint16_t(bl + 5);
      const uint16_t quad[6] = {bl, tr, br, bl, tl, tr};
      for (uint16_t i : quad) idx[n++] = i;
    }
  HGrModel model = Finish(16, v, 54, idx, material);
  HandleClose(material);
  return model;
}

HGrModel FrModelCreateOutline(const FrameRect& rectIn, uint32_t argb, uint32_t mask) {
  FrameRect rect = rectIn;
  FrameSnapRectUp(&rect);

  // The pattern: column i is the colour where bit i is set, every row alike.
  const uint32_t side = FRAME_OUTLINE_TEXTURE_SIDE;
  void** image = GrImageAlloc(GR_FORMAT_ARGB8888, {side, side}, 1, nullptr);
  auto* pixels = static_cast<uint32_t*>(image[0]);
  // The texture side must not exceed 32, the number of bits in mask, or the shift would be
  // undefined. A mask of 0xFFFF gives 16 coloured columns, then 16 of value 0.
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) pixels[y * side + x] = (mask >> x) & 1 ? argb : 0;
  HGrTexture texture =
      GrTextureCreate(image, GR_FORMAT_ARGB8888, {side, side}, 1, FRAME_ART_TEXTURE_FLAGS);
  // The pixels can go only after the texture has been created from them.
  GrImageFree(image);
  const uint32_t texOp = OUTLINE_TEX_OP, value = OUTLINE_LAYER_VALUE;
  const int32_t zero = 0;
  HGrMaterial material =
      GrMaterialCreate(1, &texture, &texOp, &value, &zero, &zero, MATERIAL_FLAGS, 0);
  // This texture belongs to the one outline and never enters the art cache, so the local reference
  // is dropped once the material has it.
  HandleClose(texture);

  // Each edge a quad one pixel thick inside the rect; u runs along the edge at
  // one texel per UI unit, v across it.
  const float p = FrameGetPixelSize();
  // Number of pattern repeats along an edge: a width of 100 gives 3.125. This relies on u wrapping
  // beyond 1.
  const float du = (rect.x1 - rect.x0) / float(side);
  const float dv = (rect.y1 - rect.y0) / float(side);
  // The vertical edges swap the roles of the axes: u follows y and v follows x, so the pattern
  // runs upward from y0 there.
  const Vertex v[16] = {
      // bottom
      {rect.x0, rect.y0, 0, 0, 1},
      {rect.x1, rect.y0, 0, du, 1},
      {rect.x0, rect.y0 + p, 0, 0, 0},
      {rect.x1, rect.y0 + p, 0, du, 0},
      // top
      {rect.x0, rect.y1 - p, 0, 0, 1},
      {rect.x1, rect.y1 - p, 0, du, 1},
      {rect.x0, rect.y1, 0, 0, 0},
      {rect.x1, rect.y1, 0, du, 0},
      // left
      {rect.x0, rect.y0, 0, 0, 0},
      {rect.x0 + p, rect.y0, 0, 0, 1},
      {rect.x0, rect.y1, 0, dv, 0},
      {rect.x0 + p, rect.y1, 0, dv, 1},
      // right
      {rect.x1 - p, rect.y0, 0, 0, 0},
      {rect.x1, rect.y0, 0, 0, 1},
      {rect.x1 - p, rect.y1, 0, dv, 0},
      {rect.x1, rect.y1, 0, dv, 1},
  };
  uint16_t idx[24];
  // Each strip lists its corners in the order FrModelCreateRect uses, so the same index pattern
  // serves, offset by 4 per strip: q = 2 gives 8, 10, 9, 9, 10, 11.
  for (uint16_t q = 0; q < 4; ++q) {
    const uint16_t b = uint16_t(q * 4);
    const uint16_t quad[6] = {
        b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
    std::memcpy(idx + q * 6, quad, sizeof quad);
  }
  HGrModel model = Finish(16, v, 24, idx, material);
  HandleClose(material);
  return model;
}

void FrameReleaseArt() {
  ArtTable& table = Art();
  while (ArtEntry* entry = table.Head()) {
    // Unlinked first, because the link and the key live in the entry that is about to be freed. It
    // also moves Head on, which ends the loop.
    table.Remove(entry);
    HandleClose(entry->texture);
    FREE(const_cast<wchar*>(entry->m_str));
    // The entry was built by placement new in MemAlloc memory, so its destructor is called by hand
    // before the memory is returned.
    entry->~ArtEntry();
    MemFree(entry);
  }
}

// Builds the empty table if nothing has used it yet, so the count is then 0.
unsigned FrModelArtCacheCount() { return Art().Count(); }
