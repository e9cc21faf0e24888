/*
 * Builds and draws up to two cloud layers for the environments currently selected.
 * EnvCloudsBuildBands turns terrain heights into alpha textures, one per cloud height, and marks
 * the selection stale. EnvCloudsUpdate then rebuilds the layer models when the selection has
 * changed and advances the drift, and EnvCloudsRender sets each model's transforms and alpha and
 * appends it to the caller's list. All of them share the EnvClouds state hanging off the
 * environment, so EnvCloudsConstruct must run before them and EnvCloudsDestruct last.
 */
#include "engine/map/environment/envclouds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/environment/envint.h"
#include "engine/map/terrain/terrain.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kDiameter = 2 * ENV_CLOUD_RADIUS;

}  // namespace

// Owns all its handles; EnvCloudsDestruct closes them. The disc geometry is shared by both layers.
struct EnvClouds {
  // Slots fill from the front, and a null handle marks a free slot whatever its height says.
  HandleRec* bands[ENV_CLOUD_BANDS] = {};
  float bandHeights[ENV_CLOUD_BANDS] = {};
  // EnvLayerPrepare's record of the selection that the layers were built for.
  std::vector<int32_t> built;
  // Drift in texture repeats before the cloud scale is applied; both layers share it.
  float scroll[2] = {};
  HandleRec* disc = nullptr;
  HandleRec* layers[2] = {};
  // True when the layer's material has the band stage, which then needs texture transform 1 set on
  // each render.
  bool banded[2] = {};
  // The map rectangle as minimum x, minimum y, maximum x, maximum y, copied when the bands are
  // built.
  float rect[4] = {};
  uint32_t rebuilds = 0;
  uint32_t layerAlpha[2] = {};
};

namespace {

// Clears the handle too, so a repeated call does nothing.
void Close(HandleRec*& h) {
  if (h) HandleClose(h);
  h = nullptr;
}

// Gives 1 for 0 and 128 for 97. It stops at the top bit, since one more shift would give 0 and the
// loop would not end.
uint32_t NextPow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Returns null when the environment has no cloud texture or the device rejects the size. The
// caller owns the returned handle.
HandleRec* BuildBandTexture(float height, const EnvSettings& s, ITerrain::CTerrain* terrain) {
  if (!s.cloudTexture) return nullptr;
  const ImgDims dims = EnvCloudsBandDims(terrain);
  if (GrTextureCheckDimsError(dims)) return nullptr;
  const unsigned levels = GrImageGetLevelCount(dims);
  void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
  EnvCloudsBandTexels(terrain, height, s.cloudBand, static_cast<uint32_t*>(argb[0]));
  // The mips are made from the uncompressed texels, so this must come before the conversion to
  // DXT5, which takes the whole chain.
  GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0, 0.0f);
  void** dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
  GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, 0, 0);
  GrImageFree(argb);
  HandleRec* texture = GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, 0);
  GrImageFree(dxt);
  return texture;
}

void AddBand(EnvClouds* c, const EnvData& d, ITerrain::CTerrain* terrain) {
  const EnvSettings& s = d.s;
  if (!(d.sections & ENV_SECTION_CLOUDS) || !s.cloudTexture || s.cloudBand == 0) return;
  for (uint32_t i = 0; i < ENV_CLOUD_BANDS; ++i) {
    // One texture serves each cloud height. Because slots fill in order, the first free one proves
    // that no later slot has this height. If building fails, the handle stays null and the next
    // environment reuses the slot.
    if (c->bands[i]) {
      if (c->bandHeights[i] == s.cloudHeight) return;
      continue;
    }
    c->bandHeights[i] = s.cloudHeight;
    c->bands[i] = BuildBandTexture(s.cloudHeight, s, terrain);
    return;
  }
  // Reached when all the slots hold other heights; this environment's clouds are then drawn
  // without a band.
  LogMsgA(1, "Maps can have a maximum of %d cloud alpha textures.", int(ENV_CLOUD_BANDS));
}

void BuildDiscGeoset(EnvClouds* c) {
  // Static, to keep the arrays off the stack; they are needed only until the geoset is created.
  static EnvCloudVertex v[ENV_CLOUD_DISC_VERTICES];
  static uint16_t idx[ENV_CLOUD_DISC_INDICES];
  EnvCloudsBuildDisc(v, idx);
  c->disc = GrGeosetCreate(ENV_CLOUD_DISC_VERTICES, 0x109, v, ENV_CLOUD_DISC_INDICES, idx, 0);
}

// With a band the material has three stages, cloud, band and an untextured one; without it the
// band stage drops out.
HandleRec* LayerMaterial(HandleRec* cloud, HandleRec* band) {
  const uint32_t bufferOp = 7;
  if (band) {
    const uint32_t stages = 3;
    HandleRec* t[3] = {cloud, band, nullptr};
    const uint32_t args[3] = {35, 3, 8}, colorOps[3] = {13, 13, 16}, alphaOps[3] = {13, 13, 13};
    const uint32_t flags[3] = {0x0E00, 0x0980, 0};
    // Transform 0 moves the cloud texture and 1 the band, the same numbers EnvCloudsRender uses;
    // -1 goes with the stage that has no texture.
    const int32_t arrays[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stages, 3, args, t, colorOps, alphaOps, flags,
                                  arrays, transforms, 192, 8);
  }
  const uint32_t stages = 2;
  HandleRec* t[2] = {cloud, nullptr};
  const uint32_t args[2] = {35, 8}, colorOps[2] = {13, 16}, alphaOps[2] = {13, 13};
  const uint32_t flags[2] = {0x0E00, 0};
  const int32_t arrays[2] = {0, 0}, transforms[2] = {0, -1};
  return GrMaterialCreatePasses(1, &bufferOp, &stages, 2, args, t, colorOps, alphaOps, flags,
                                arrays, transforms, 192, 8);
}

const EnvRecord& RecordOf(const Environment* env, int32_t index) {
  // The base's marker must be tested before the cast, as it is not a position in the array.
  return index == ENV_INDEX_BASE ? env->base : *env->envArray[uint32_t(index)];
}

void RebuildLayers(Environment* env, EnvClouds* c) {
  if (!c->disc) BuildDiscGeoset(c);
  // Both are closed up front, so a layer that cannot be built below stays null and is skipped when
  // rendering.
  Close(c->layers[0]);
  Close(c->layers[1]);
  ++c->rebuilds;
  const TArray<EnvLayerWeight>& sel = env->clouds.weights;
  for (uint32_t i = 0; i < sel.Count() && i < 2; ++i) {
    const EnvSettings& s = RecordOf(env, sel[i].index).data.s;
    // Reset first, because the flag may remain from an earlier selection.
    c->banded[i] = false;
    if (!s.cloudTexture) continue;
    HandleRec* texture = GrTextureCreateFromFile(s.cloudTexture, 0);
    HandleRec* material = nullptr;
    for (uint32_t b = 0; b < ENV_CLOUD_BANDS; ++b)
      if (c->bands[b] && c->bandHeights[b] == s.cloudHeight) {
        material = LayerMaterial(texture, c->bands[b]);
        // If the device refuses the three-stage material, it is closed and nulled, and the plain
        // two-stage one is tried below.
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
          c->banded[i] = true;
        } else {
          Close(material);
        }
        break;
      }
    if (!material) {
      material = LayerMaterial(texture, nullptr);
      if (material && !GrDeviceValidateMaterial(nullptr, material)) Close(material);
    }
    // Closed only after both attempts, since the fallback uses the same texture.
    HandleClose(texture);
    if (!material) continue;
    c->layers[i] = GrModelCreate(1, &c->disc, &material, nullptr, nullptr);
    GrModelSetLayer(c->layers[i], 4);
    HandleClose(material);
  }
}

}  // namespace

// Lays out seven rings of 24 vertices, ring 0 being the centre point repeated.
void EnvCloudsBuildDisc(EnvCloudVertex* vertices, uint16_t* indices) {
  for (uint32_t k = 0; k < 7; ++k) {
    const float f = float(k) / 6.0f;
    // Opacity falls with the square of the radius: ring 3 has f = 0.5 and alpha 191, and the rim
    // has 0, which hides the edge.
    const uint32_t alpha = uint32_t(std::lround((1 - f * f) * 255.0f));
    for (uint32_t j = 0; j < 24; ++j) {
      // Dividing by 23 puts the last vertex of a ring on top of the first, so the ring closes
      // without wrapping indices.
      const float a = kTwoPi * float(j) / 23.0f;
      EnvCloudVertex& v = vertices[k * 24 + j];
      v.x = std::cos(a) * f * ENV_CLOUD_RADIUS;
      v.y = std::sin(a) * f * ENV_CLOUD_RADIUS;
      v.z = 0;
      v.color = (alpha << 24) | 0xFFFFFFu;
      // The texture spans exactly one repeat across the diameter, which is why EnvCloudsRender
      // divides the eye position by kDiameter.
      v.u = f * 0.5f * std::cos(a);
      v.v = f * 0.5f * std::sin(a);
    }
  }
  uint32_t i = 0;
  for (uint32_t k = 0; k < 6; ++k)
    for (uint32_t j = 0; j < 23; ++j) {
      // Each cell between two rings becomes two triangles; next to the centre one of them has no
      // area.
      const uint32_t a = 24 * k + j, b = 24 * (k + 1) + j;
      for (uint32_t x : {a, b + 1, a + 1, a, b, b + 1}) indices[i++] = uint16_t(x);
    }
}

ImgDims EnvCloudsBandDims(const ITerrain::CTerrain* terrain) {
  // The map counts cells, so one is added for vertices: 96 cells give 97 vertices, rounded up to
  // 128 and halved to 64.
  const ITerrain::CTerrainMap& map = terrain->mapMgr;
  return ImgDims{NextPow2(map.dims[0] + 1) / 2, NextPow2(map.dims[1] + 1) / 2};
}

void EnvCloudsBandTexels(const ITerrain::CTerrain* terrain, float height, float band,
                         uint32_t* texels) {
  const ITerrain::CTerrainMap& map = terrain->mapMgr;
  // The whole vertex grid, fringe included.
  const uint32_t sx = map.dims[0] + 1, sy = map.dims[1] + 1;
  const ImgDims dims = EnvCloudsBandDims(terrain);
  for (uint32_t r = 0; r < dims.y; ++r)
    for (uint32_t c = 0; c < dims.x; ++c) {
      // The 64-bit product cannot overflow, and the result stays below sx. With 97 vertices and 64
      // texels, column 63 samples vertex 95.
      const uint32_t x = uint32_t(uint64_t(c) * sx / dims.x);
      const uint32_t y = uint32_t(uint64_t(r) * sy / dims.y);
      // Heights are stored with z pointing down, so negating gives the altitude.
      const float g = -map.heights.At(x, y);
      texels[size_t(r) * dims.x + c] = (EnvCloudsBandAlpha(g, height, band) << 24) | 0xFFFFFFu;
    }
}

uint32_t EnvCloudsBandAlpha(float g, float h, float f) {
  // The band is 2fh deep and ends at the cloud height. For h = 2500 and f = 0.125 it runs from
  // 1875 to 2500; ground at 2187.5 is half way and gives 128.
  const float b = 2 * f * h;
  const float L = h - b;
  float alpha = 1;
  // With a band of depth 0, ground at or below h returns before the division, and higher ground
  // divides to infinity and gets 0.
  if (!(g <= L)) {
    const float t = (g - L) / b;
    alpha = t <= 1 ? 1 - t : 0;
  }
  const float v = std::lround(alpha * 255.0f);
  return v > 0 ? uint32_t(std::min(v, 255.0f)) : 0;
}

void EnvCloudsConstruct(Environment* env) { env->cloudState = new EnvClouds; }

void EnvCloudsDestruct(Environment* env) {
  EnvClouds* c = env->cloudState;
  if (!c) return;
  // The layer models go before the disc and the band textures they were built from.
  Close(c->layers[0]);
  Close(c->layers[1]);
  Close(c->disc);
  for (HandleRec*& b : c->bands) Close(b);
  delete c;
  env->cloudState = nullptr;
}

void EnvCloudsBuildBands(Environment* env, ITerrain::CTerrain* terrain) {
  EnvClouds* c = env->cloudState;
  for (uint32_t i = 0; i < ENV_CLOUD_BANDS; ++i) {
    // All slots are emptied before any are filled, because AddBand treats an open handle as taken.
    Close(c->bands[i]);
    c->bandHeights[i] = 0;
  }
  for (int i = 0; i < 4; ++i) c->rect[i] = terrain->mapRect[i];
  // The base comes first, so it has first claim on the limited slots.
  AddBand(c, env->base.data, terrain);
  for (EnvRecord* region : env->envArray) AddBand(c, region->data, terrain);
  // The existing layers were built with the old band textures, so the next update has to rebuild
  // them.
  env->clouds.signature = -2;
}

void EnvCloudsUpdate(Environment* env, float seconds, const Vec3& wind) {
  EnvClouds* c = env->cloudState;
  // With nothing selected even the drift stands still.
  if (env->clouds.weights.Empty()) return;
  if (EnvLayerPrepare(&env->clouds, &c->built)) RebuildLayers(env, c);
  float speed = 0;
  for (const EnvLayerWeight& e : env->clouds.weights)
    speed += e.weight * RecordOf(env, e.index).data.s.cloudSpeed;
  c->scroll[0] += speed * seconds * wind.x * 0.01f;
  c->scroll[1] += speed * seconds * wind.y * 0.01f;
}

// Returns the new count. The array needs room for up to two more entries, and the models remain
// owned by the cloud state.
uint32_t EnvCloudsRender(Environment* env, const Vec3& eye, uint32_t count, HandleRec** models) {
  EnvClouds* c = env->cloudState;
  const TArray<EnvLayerWeight>& sel = env->clouds.weights;
  for (uint32_t i = 0; i < sel.Count() && i < 2; ++i) {
    const EnvSettings& s = RecordOf(env, sel[i].index).data.s;
    if (!c->layers[i] || !s.cloudTexture) continue;
    // 1. The texture fixed to the ground; the scroll offsets keep their
    // fraction only, so they never grow past single precision.
    const float n = s.cloudScale;
    const float su = eye.x / kDiameter + (c->scroll[0] - std::floor(c->scroll[0]));
    const float sv = eye.y / kDiameter + (c->scroll[1] - std::floor(c->scroll[1]));
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The offset is multiplied by n as well, because the scale also applies to the disc's own
    // coordinates.
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Vec3{n, n, 0}, Vec3{su * n, sv * n, 0});
    GrModelSetTextureTransform(c->layers[i], 0);
    // 2. The band texture over the map rectangle.
    if (c->banded[i]) {
      // A disc coordinate is the distance from the eye over kDiameter, so scaling by kDiameter / w
      // and adding the eye's place gives 0 to 1 across the map. V is flipped, so texel row 0 lies
      // at the largest y. An eye at the middle of the map gives offsets of 0.5.
      const float w = c->rect[2] - c->rect[0], h = c->rect[3] - c->rect[1];
      GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
      GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Vec3{kDiameter / w, -kDiameter / h, 0},
                                Vec3{(eye.x - c->rect[0]) / w, 1 - (eye.y - c->rect[1]) / h, 0});
      GrModelSetTextureTransform(c->layers[i], 1);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    // 3. Fading near the layer; a transparent layer ends the drawing.
    const float a = std::min(std::fabs(-eye.z - s.cloudHeight) / 500.0f, 1.0f);
    // The fade is squared: an eye 250 units from the layer leaves a quarter, so full opacity and
    // weight give alpha 63.
    const float value = a * a * s.cloudOpacity * sel[i].weight * 255.0f;
    const uint32_t alpha = value >= 1 ? uint32_t(std::min(value, 255.0f)) : 0;
    // Stored before the early exit, so a layer that faded out reports 0 and not its previous
    // alpha.
    c->layerAlpha[i] = alpha;
    if (!alpha) break;
    // 4. Colour, height, append.
    GrModelSetSubmodelColor(c->layers[i], 0, (alpha << 24) | 0xFFFFFFu);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // Negative because z points down.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, -s.cloudHeight});
    GrModelSetWorldTransform(c->layers[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    models[count++] = c->layers[i];
  }
  return count;
}

// The handles are copied without taking ownership, so the caller must not close them, and they go
// stale after a rebuild.
EnvCloudsInfo EnvCloudsGetInfo(const Environment* env) {
  const EnvClouds* c = env->cloudState;
  EnvCloudsInfo info{};
  for (uint32_t i = 0; i < ENV_CLOUD_BANDS; ++i) {
    info.bands[i] = c->bands[i];
    info.bandHeights[i] = c->bandHeights[i];
  }
  for (int i = 0; i < 2; ++i) {
    info.layers[i] = c->layers[i];
    info.banded[i] = c->banded[i];
    info.layerAlpha[i] = c->layerAlpha[i];
    info.scroll[i] = c->scroll[i];
  }
  info.rebuilds = c->rebuilds;
  return info;
}
