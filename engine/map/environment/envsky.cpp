/*
 * Builds and draws the sky as a textured dome, a second dome for the overlay when shaders are
 * available, and a quad for the sun. The first EnvSkyUpdate creates the models, programs and
 * texture cache. Each update then refreshes the sun and the layer materials where their inputs
 * changed, and advances the scrolls. EnvSkyRender passes the scroll offsets to the device or the
 * dome model and appends the models to the caller's list, adding nothing before that first update.
 * All state lives in the EnvSky held by the Environment, from EnvSkyConstruct to EnvSkyDestruct,
 * and env->skyFarDist must be set before the first update.
 */
#include "engine/map/environment/envsky.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/environment/envint.h"
#include "engine/map/environment/envsky_builtin.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// Both bits are required: Create compares the masked caps with the whole mask, so a device with
// just one of them takes the fixed-function path.
constexpr uint32_t kCapsShaders = 0x8000 | 0x800000;
// Without it, the layers take the built-in material data.
constexpr uint32_t kCapsProgramMaterials = 0x200;
constexpr uint32_t kLayer = 4;
constexpr uint32_t kFvf = 0x109;

// h and r are height and radius as fractions of the dome radius; v is the texture coordinate and
// also sets the vertex grey.
struct Ring {
  float h, r, v;
};
// The first six rings form an upright wall at full radius, and the last five close it with a flat
// lid at height 1. The final ring has radius 0, so its 24 vertices share one point.
constexpr Ring kRings[ENV_SKY_RINGS] = {
    {0, 1, 1},        {0.03125f, 1, 0.96875f},   {0.0625f, 1, 0.9375f},  {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f}, {1, 1, 0.25f},            {1, 0.5f, 0.125f},      {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f},
};

// Each entry owns its texture handle, even when that is a duplicate of the placeholder. A failed
// load is kept too, so the same file is not tried again.
struct CacheEntry {
  uint32_t hash;
  std::u16string name;
  HandleRec* texture;
  bool placeholder;
};

// A texture for a layer and whether it stands for a missing one.
struct LayerTexture {
  // Owned by whoever receives the struct; RebuildLayers closes it once the materials are made.
  HandleRec* texture = nullptr;
  bool placeholder = false;
};

}  // namespace

struct EnvSky {
  uint32_t blendIds[2] = {};
  uint32_t scrollIds[2] = {};
  uint32_t hazeId = 0;
  // True when at least one selected layer names a third texture; otherwise EnvSkyRender leaves the
  // overlay model out.
  bool overlay = true;
  float domeRadius = 0;
  bool created = false;
  bool useShaders = false;
  HandleRec* domeModel = nullptr;
  HandleRec* overlayModel = nullptr;
  HandleRec* sunModel = nullptr;
  HandleRec* domeMaterial = nullptr;
  HandleRec* overlayMaterial = nullptr;
  // With shaders: the pixel programs (dome and overlay for one and two
  // layers) and the vertex programs (dome, overlay).
  HandleRec* pixelPrograms[4] = {};
  HandleRec* vertexPrograms[2] = {};
  uint32_t domeRoute = ENV_SKY_ROUTE_FIXED;
  uint32_t overlayRoute = ENV_SKY_ROUTE_FIXED;
  // The cache and the empty layers hold duplicates of this handle, so each can be closed on its
  // own.
  HandleRec* placeholder = nullptr;
  std::vector<CacheEntry> cache;
  std::vector<std::u16string> pending;  // requested before the sky was made
  float domeScroll = 0;
  // Starts a quarter of the period ahead, so the first overlay offset is about 0.25 while the
  // dome's is 0.
  float overlayScroll = kTwoPi * 0.25f;
  // The ordered environment indices the layers were last built from: a
  // signature of 8-bit slots cannot tell every selection apart.
  std::vector<int32_t> built;
  uint32_t rebuilds = 0;
  uint32_t domeColor = 0xFFFFFFFFu;
  // The dome material's last layers: texture ops and layer values.
  uint32_t materialLayers = 0;
  uint32_t materialOps[4] = {};
  uint32_t materialValues[4] = {};
};

namespace {

// Clearing the caller's handle makes a repeated Close do nothing, which lets BuildSun and
// EnvSkyDestruct call it without checking first.
void Close(HandleRec*& h) {
  if (h) HandleClose(h);
  h = nullptr;
}

EnvSky* Sky(const Environment* env) { return env->skyState; }

// The hash rejects most entries cheaply and the string comparison settles collisions. The result
// points into the vector, so it must not be kept across a later push_back.
const CacheEntry* FindEntry(const EnvSky* sky, const wchar* name) {
  const uint32_t hash = StrHash(name);
  for (const CacheEntry& e : sky->cache)
    if (e.hash == hash && !StrCmp(e.name.c_str(), name)) return &e;
  return nullptr;
}

HandleRec* PlaceholderCopy(EnvSky* sky) {
  ASSERTMSG(sky->placeholder, "m_placeHolderTexture");
  return HandleDuplicate(sky->placeholder);
}

// Without shaders: the image as a one-level RGB 565 texture, or null when the
// file cannot be read or its size cannot make a texture.
HandleRec* LoadFixedTexture(const wchar* name) {
  void** levels = nullptr;
  uint32_t* palette = nullptr;
  uint32_t format = 0;
  ImgDims dims{};
  unsigned levelCount = 0;
  if (!GrImageLoadFile(name, &levels, &palette, &format, &dims, &levelCount)) return nullptr;
  HandleRec* texture = nullptr;
  // With unusable dimensions the texture stays null, but control still reaches the free of the
  // loaded levels below.
  if (!GrTextureCheckDimsError(dims)) {
    void** converted = GrImageAlloc(GR_FORMAT_RGB565, dims, 1, nullptr);
    GrImageBlt(converted, nullptr, GR_FORMAT_RGB565, levels, palette, format, dims, 1, 0);
    texture = GrTextureCreate(converted, GR_FORMAT_RGB565, dims, 1, GR_TEXTURE_SINGLE_LEVEL);
    GrImageFree(converted);
  }
  GrImageFree(levels);
  return texture;
}

// The caller owns the handle from every path and must close it: a cache hit is duplicated, so
// closing it leaves the cache's own handle alone. A name that is not in the cache falls through to
// a load from its file.
LayerTexture LayerTextureOf(EnvSky* sky, const wchar* name, bool fromCache) {
  if (!name) return {PlaceholderCopy(sky), true};
  if (fromCache)
    if (const CacheEntry* e = FindEntry(sky, name)) return {HandleDuplicate(e->texture), e->placeholder};
  return {GrTextureCreateFromFile(name, 0), false};
}

// The old sun is closed before the early return, so clearing the texture or setting the size to 0
// removes the disc.
void BuildSun(Environment* env, EnvSky* sky, const EnvSettings& s) {
  Close(sky->sunModel);
  if (!s.sunTexture || s.sunSize == 0) return;
  const Vec3 light = EnvGetSunDirection(env);
  // The disc stands where the light comes from: light travelling along (1, 0, 0) puts the quad's
  // centre at (-radius, 0, 0).
  const Vec3 d{-light.x, -light.y, -light.z};
  // This is half an edge: a sunSize of 0.1 gives 2500, a quad 5000 units wide.
  const float half = s.sunSize * 25000.0f;
  EnvSkyVertex v[4];
  EnvSkyBuildSunQuad(sky->domeRadius, half, half, d, v);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  HandleRec* geoset = GrGeosetCreate(4, kFvf, v, 6, indices, 0);
  HandleRec* texture = GrTextureCreateFromFile(s.sunTexture, 0);
  const uint32_t op = 7, value = 0x180;
  HandleRec* material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0x1C0, 4);
  sky->sunModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
  GrModelSetLayer(sky->sunModel, kLayer);
  // The quad's vertices are already in their final places, so the model is given an identity world
  // transform. The push and pop keep the caller's matrix intact.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(sky->sunModel, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  HandleClose(material);
  HandleClose(texture);
  HandleClose(geoset);
}

// Only the first texture of each sky section is preloaded, because it is the only one
// RebuildLayers looks up in the cache. The placeholder and useShaders must be set before this
// runs, as EnvSkyLoadTexture relies on both.
void PreloadTextures(Environment* env) {
  for (const std::u16string& name : env->skyState->pending) EnvSkyLoadTexture(env, name.c_str());
  env->skyState->pending.clear();
  EnvSkyLoadTexture(env, env->base.data.s.skyLayer[0]);
  for (EnvRecord* region : env->envArray)
    if (region->data.sections & ENV_SECTION_SKY) EnvSkyLoadTexture(env, region->data.s.skyLayer[0]);
}

// The order of the pixel programs is part of the lookup: for n layers the dome uses index n - 1
// and the overlay 2 + n - 1, so two layers take 1 and 3.
void CreatePrograms(EnvSky* sky) {
  const EnvSkyProgram pixel[4] = {ENV_SKY_PS_DOME1, ENV_SKY_PS_DOME2, ENV_SKY_PS_OVERLAY1,
                                  ENV_SKY_PS_OVERLAY2};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t bytes = 0;
    const uint8_t* data = EnvSkyProgramBytes(pixel[i], &bytes);
    sky->pixelPrograms[i] =
        GrMaterialProgramCreate(0, bytes, data, ENV_SKY_PS_CONSTANTS, kEnvSkyPsConstants);
  }
  uint32_t bytes = 0;
  const uint8_t* data = EnvSkyProgramBytes(ENV_SKY_VS_DOME, &bytes);
  sky->vertexPrograms[0] =
      GrMaterialProgramCreate(1, bytes, data, ENV_SKY_VS_CONSTANTS, kEnvSkyDomeVsConstants);
  data = EnvSkyProgramBytes(ENV_SKY_VS_OVERLAY, &bytes);
  sky->vertexPrograms[1] =
      GrMaterialProgramCreate(1, bytes, data, ENV_SKY_VS_CONSTANTS, kEnvSkyOverlayVsConstants);
}

void Create(Environment* env, EnvSky* sky, const EnvData& blended) {
  // A zero distance would shrink every dome vertex and the sun quad's centre onto the origin.
  ASSERTMSG(env->skyFarDist != 0, "m_farDist != 0");
  sky->domeRadius = env->skyFarDist;
  sky->created = true;
  const uint32_t clear = 0;
  sky->placeholder = GrBuildColorTexture(&clear);
  const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
  sky->useShaders = (caps & kCapsShaders) == kCapsShaders;

  // Static storage keeps 6336 bytes of vertices and 2640 bytes of indices off the stack;
  // EnvSkyBuildDome fills them before each use.
  static EnvSkyVertex vertices[ENV_SKY_DOME_VERTICES];
  static uint16_t indices[ENV_SKY_DOME_INDICES];
  EnvSkyBuildDome(sky->domeRadius, vertices, indices);
  HandleRec* geoset =
      GrGeosetCreate(ENV_SKY_DOME_VERTICES, kFvf, vertices, ENV_SKY_DOME_INDICES, indices, 0);
  const uint32_t op = 0, value = 0x300;
  // The placeholder material only lets the models be created. The list of built layers is still
  // empty, so the same update goes on to RebuildLayers, which replaces it.
  sky->domeMaterial =
      GrMaterialCreate(1, &sky->placeholder, &op, &value, nullptr, nullptr, 0x1C0, 3);
  sky->domeModel = GrModelCreate(1, &geoset, &sky->domeMaterial, nullptr, nullptr);
  GrModelSetLayer(sky->domeModel, kLayer);
  if (sky->useShaders) {
    // The overlay: the same dome, scaled in at render.
    sky->overlayModel = GrModelCreate(1, &geoset, &sky->domeMaterial, nullptr, nullptr);
    GrModelSetLayer(sky->overlayModel, kLayer);
    CreatePrograms(sky);
  }
  HandleClose(geoset);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(sky->domeModel, 0);
  if (sky->overlayModel) GrModelSetWorldTransform(sky->overlayModel, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  // The ids are looked up once here and reused by every update and render; without shaders they
  // stay 0 and are not used.
  if (sky->useShaders) {
    sky->hazeId = GrMatConstGetId("skyHazeScale");
    sky->blendIds[0] = GrMatConstGetId("skyBlendWeights0");
    sky->blendIds[1] = GrMatConstGetId("skyBlendWeights1");
    sky->scrollIds[0] = GrMatConstGetId("skyCloudScroll1");
    sky->scrollIds[1] = GrMatConstGetId("skyCloudScroll2");
  }
  BuildSun(env, sky, blended.s);
  PreloadTextures(env);
}

bool ProgramMaterials() {
  return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsProgramMaterials;
}

// The dome material of one or two layers: with shaders a program material
// (kept when the device takes it) or the built-in material data, else (or
// when the program material is refused) the fixed-function layers.
HandleRec* LayerMaterial(EnvSky* sky, uint32_t n, const LayerTexture* ramps,
                         const LayerTexture* seconds) {
  ASSERTMSG(ramps[0].texture, "ramps[0]");
  HandleRec* t[4];
  // Ramps and second textures alternate, so two layers give ramp 0, second 0, ramp 1, second 1.
  // The program and built-in materials both take the textures in this order.
  for (uint32_t i = 0; i < n; ++i) {
    t[2 * i] = ramps[i].texture;
    t[2 * i + 1] = seconds[i].texture;
  }
  // Stays 0 on the program and built-in routes; only the fixed-function route below counts its
  // layers here.
  sky->materialLayers = 0;
  if (sky->useShaders && ProgramMaterials()) {
    const uint32_t count = 2 * n;
    const uint32_t flags[4] = {0x300, 0x300, 0x300, 0x300};
    const uint32_t frameBlend = 0;
    HandleRec* m = GrMaterialCreateProgram(1, &sky->pixelPrograms[n - 1], &sky->vertexPrograms[0],
                                           &count, t, flags, nullptr, nullptr, &frameBlend, 0xC0, 3);
    // A refused material is closed and control falls through to the fixed-function layers, even
    // though shaders are in use.
    if (GrDeviceValidateMaterial(nullptr, m)) {
      sky->domeRoute = ENV_SKY_ROUTE_PROGRAM;
      return m;
    }
    HandleClose(m);
  } else if (sky->useShaders) {
    uint32_t bytes = 0;
    const uint8_t* data = EnvSkyBuiltinMaterial(false, n, &bytes);
    sky->domeRoute = ENV_SKY_ROUTE_BUILTIN;
    return GrMaterialCreateFromData(bytes, data, 2 * n, t, 0, nullptr, 0xC0);
  }
  sky->domeRoute = ENV_SKY_ROUTE_FIXED;
  uint32_t ops[4], values[4];
  uint32_t count = 0;
  // Refills t from the start, packing out skipped textures. That is harmless because the arguments
  // come from ramps and seconds, not from t.
  auto add = [&](HandleRec* texture, uint32_t op, uint32_t value) {
    t[count] = texture;
    ops[count] = sky->materialOps[count] = op;
    values[count] = sky->materialValues[count] = value;
    sky->materialLayers = ++count;
  };
  if (n == 1) {
    add(ramps[0].texture, 0, 0x300);
    // A missing second texture is dropped, leaving a material with the ramp alone.
    if (!seconds[0].placeholder) add(seconds[0].texture, 7, 0xB00);
    return GrMaterialCreate(count, t, ops, values, nullptr, nullptr, 0x1C0, 3);
  }
  // The short form needs both second textures missing. If just one is, all four layers are built
  // and the placeholder fills its slot.
  if (seconds[0].placeholder && seconds[1].placeholder) {
    add(ramps[0].texture, 0, 0x300);
    add(ramps[1].texture, 7, 0x312);
    return GrMaterialCreate(count, t, ops, values, nullptr, nullptr, 0x1C0, 3);
  }
  add(ramps[0].texture, 0, 0x300);
  add(seconds[0].texture, 7, 0xB00);
  add(ramps[1].texture, 7, 0x312);
  add(seconds[1].texture, 7, 0xB12);
  const int32_t arrays[4] = {0, 0, 0, 0};
  const int32_t transforms[4] = {-1, 0, -1, 0};
  return GrMaterialCreate(count, t, ops, values, arrays, transforms, 0x1C0, 3);
}

// The overlay's material over the layers' third textures (shaders only).
HandleRec* OverlayMaterial(EnvSky* sky, uint32_t n, const LayerTexture* thirds) {
  // Placeholders stay in the list, so the overlay has one texture per layer even when a single
  // layer names a third texture.
  HandleRec* t[ENV_SKY_MAX_LAYERS];
  for (uint32_t i = 0; i < n; ++i) t[i] = thirds[i].texture;
  if (ProgramMaterials()) {
    const uint32_t flags[2] = {0x300, 0x300};
    const uint32_t frameBlend = 11;
    sky->overlayRoute = ENV_SKY_ROUTE_PROGRAM;
    // The first two pixel programs belong to the dome, hence the offset of 2.
    return GrMaterialCreateProgram(1, &sky->pixelPrograms[2 + n - 1], &sky->vertexPrograms[1], &n,
                                   t, flags, nullptr, nullptr, &frameBlend, 0x1C1, 7);
  }
  uint32_t bytes = 0;
  const uint8_t* data = EnvSkyBuiltinMaterial(true, n, &bytes);
  sky->overlayRoute = ENV_SKY_ROUTE_BUILTIN;
  return GrMaterialCreateFromData(bytes, data, n, t, 0, nullptr, 0x1C1);
}

// Expects the selection as EnvLayerPrepare leaves it, sorted and cut to two layers. New materials
// go onto the models before the old ones are closed, and the local texture handles are closed
// last, when both materials exist.
void RebuildLayers(Environment* env, EnvSky* sky) {
  const TArray<EnvLayerWeight>& sel = env->sky.weights;
  ASSERTMSG(sel.Count(), "m_selectArray.Count()");
  ASSERTMSG(sel.Count() <= ENV_SKY_MAX_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
  const uint32_t n = sel.Count();
  LayerTexture ramps[ENV_SKY_MAX_LAYERS], seconds[ENV_SKY_MAX_LAYERS];
  LayerTexture thirds[ENV_SKY_MAX_LAYERS];
  sky->overlay = false;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t index = sel[i].index;
    // The base has its own index value and does not live in envArray, so it must be told apart
    // before the index is used as a subscript.
    const EnvRecord& rec = index == ENV_INDEX_BASE ? env->base : *env->envArray[uint32_t(index)];
    const EnvSettings& s = rec.data.s;
    // The ramp comes from the cache when it is there; the other two textures are loaded from their
    // files at each rebuild.
    ramps[i] = LayerTextureOf(sky, s.skyLayer[0], true);
    seconds[i] = LayerTextureOf(sky, s.skyLayer[1], false);
    thirds[i] = LayerTextureOf(sky, s.skyLayer[2], false);
    if (s.skyLayer[2]) sky->overlay = true;
  }
  HandleRec* material = LayerMaterial(sky, n, ramps, seconds);
  GrModelSetMaterial(sky->domeModel, material);
  Close(sky->domeMaterial);
  sky->domeMaterial = material;
  if (sky->overlayModel) {
    HandleRec* overlay = OverlayMaterial(sky, n, thirds);
    GrModelSetMaterial(sky->overlayModel, overlay);
    Close(sky->overlayMaterial);
    sky->overlayMaterial = overlay;
  }
  for (uint32_t i = 0; i < n; ++i) {
    Close(ramps[i].texture);
    Close(seconds[i].texture);
    Close(thirds[i].texture);
  }
  ++sky->rebuilds;
}

// Turns an angle into a texture offset: 9.42478 is 1.5 turns and gives 0.5. fmod keeps the sign,
// so a scroll running backwards gives offsets between -1 and 0, which shift the texture the other
// way.
float Frac(float accumulator) {
  const float turns = accumulator / kTwoPi;
  return std::fmod(turns, 1.0f);
}

}  // namespace

// The 32-bit signature of a selection: each index shifted in, the base as
// 0xFFFFFFFF.
static int32_t Signature(const TArray<EnvLayerWeight>& sel) {
  uint32_t signature = 0;
  // Regions 3 and 5 give 0x0305, and the base followed by region 3 gives 0xFFFFFF03. An index
  // above 255 spills into its neighbour's bits.
  for (const EnvLayerWeight& e : sel) signature = (signature << 8) | uint32_t(e.index);
  return int32_t(signature);
}

// Returns true when the layer materials must be rebuilt, and records the new indices in built
// before it does. The caller therefore has to act on the result, since the next call with the same
// selection returns false.
bool EnvLayerPrepare(EnvLayerSelection* selection, std::vector<int32_t>* built) {
  TArray<EnvLayerWeight>& sel = selection->weights;
  if (sel.Count() > 1) {
    // A stable sort keeps equal weights in their incoming order, so a tie does not swap the layers
    // and cause a rebuild by itself.
    std::stable_sort(sel.begin(), sel.end(), [](const EnvLayerWeight& x, const EnvLayerWeight& y) {
      return x.weight > y.weight;
    });
    if (sel.Count() > ENV_SKY_MAX_LAYERS) {
      sel.SetCount(ENV_SKY_MAX_LAYERS);
      // The two weights kept are scaled to sum to 1 again: 0.5, 0.3 and 0.2 become 0.625 and
      // 0.375. A selection that was not cut keeps its weights as they came.
      const float scale = 1 / (sel[0].weight + sel[1].weight);
      sel[0].weight *= scale;
      sel[1].weight *= scale;
    }
  }
  // A signature of -2 forces a rebuild. Otherwise only the indices and their order count: changed
  // weights alone do not rebuild, but two layers trading places do.
  bool same = selection->signature != -2 && built->size() == sel.Count();
  for (uint32_t i = 0; same && i < sel.Count(); ++i) same = (*built)[i] == sel[i].index;
  if (same) return false;
  built->clear();
  for (const EnvLayerWeight& e : sel) built->push_back(e.index);
  // [base, region 254] packs to the forcing value itself, which must not
  // force every later frame.
  const int32_t signature = Signature(sel);
  selection->signature = signature == -2 ? 0 : signature;
  return true;
}

// Neighbouring rings are joined by 23 quads each, and the arrays must hold ENV_SKY_DOME_VERTICES
// and ENV_SKY_DOME_INDICES entries.
void EnvSkyBuildDome(float radius, EnvSkyVertex* vertices, uint16_t* indices) {
  for (uint32_t k = 0; k < ENV_SKY_RINGS; ++k) {
    const Ring& ring = kRings[k];
    // The grey grows with the square of 1 - v: the bottom ring would be 0 and is raised to 1, v =
    // 0.75 gives 16, and the last ring gives 254.
    const float g = (1 - ring.v) * (1 - ring.v) * 255.0f;
    const uint32_t c = std::max(1u, uint32_t(std::lround(g)));
    for (uint32_t j = 0; j < ENV_SKY_RING_VERTICES; ++j) {
      // Dividing by 23 puts vertex 23 on top of vertex 0. The seam needs both, because u is 1 at
      // one and 0 at the other.
      const float a = kTwoPi * float(j) / 23.0f;
      EnvSkyVertex& v = vertices[k * ENV_SKY_RING_VERTICES + j];
      v.x = std::cos(a) * ring.r * radius;
      v.y = std::sin(a) * ring.r * radius;
      // Height runs toward negative z, so the lid lies at z = -radius.
      v.z = -(ring.h * radius);
      v.color = 0xFF000000u | (c << 16) | (c << 8) | c;
      v.u = 1 - float(j) / 23.0f;
      v.v = ring.v;
    }
  }
  uint32_t i = 0;
  for (uint32_t k = 0; k + 1 < ENV_SKY_RINGS; ++k)
    for (uint32_t j = 0; j + 1 < ENV_SKY_RING_VERTICES; ++j) {
      // a is on the lower ring and b is the vertex above it. The first quad gives the triangles 0,
      // 25, 1 and 0, 24, 25.
      const uint32_t a = 24 * k + j, b = 24 * (k + 1) + j;
      const uint32_t tri[6] = {a, b + 1, a + 1, a, b, b + 1};
      for (uint32_t x : tri) indices[i++] = uint16_t(x);
    }
}

void EnvSkyBuildSunQuad(float radius, float w, float h, const Vec3& d, EnvSkyVertex v[4]) {
  const Vec3 c{d.x * radius, d.y * radius, d.z * radius};
  // a is the horizontal axis across d, and b, the cross product of a and d, is the other edge
  // direction. For d = (-1, 0, 0) they are (0, 1, 0) and (0, 0, 1). A vertical d makes both zero,
  // and the length tests then skip the division that would give NaN.
  Vec3 a{d.y, -d.x, 0};
  const float al = std::sqrt(a.x * a.x + a.y * a.y);
  if (al > 0) a = Vec3{a.x / al, a.y / al, 0};
  Vec3 b{a.y * d.z - a.z * d.y, a.z * d.x - a.x * d.z, a.x * d.y - a.y * d.x};
  const float bl = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  if (bl > 0) b = Vec3{b.x / bl, b.y / bl, b.z / bl};
  // Vertices 0 and 1 lie on the +b edge and 2 and 3 on the -b edge, with a running from -w to +w.
  // BuildSun's indices 0, 1, 2 and 2, 1, 3 depend on this order.
  const float su[4] = {-1, 1, -1, 1}, sv[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    v[i].x = c.x + a.x * w * su[i] + b.x * h * sv[i];
    v[i].y = c.y + a.y * w * su[i] + b.y * h * sv[i];
    v[i].z = c.z + a.z * w * su[i] + b.z * h * sv[i];
    v[i].color = 0xFFFFFFFFu;
    v[i].u = float(i & 1);
    v[i].v = float(i >> 1);
  }
}

// Loading a name twice does nothing, so the first result stays for the sky's life. Create must
// have made the placeholder first.
void EnvSkyLoadTexture(Environment* env, const wchar* name) {
  EnvSky* sky = Sky(env);
  ASSERTMSG(sky->placeholder, "m_placeHolderTexture");
  if (!name || FindEntry(sky, name)) return;
  CacheEntry e{StrHash(name), name, nullptr, false};
  // The fixed path converts to a single-level RGB 565 texture, while shaders take the file through
  // the ordinary loader.
  e.texture = sky->useShaders ? GrTextureCreateFromFile(name, 0) : LoadFixedTexture(name);
  if (!e.texture) {
    e.texture = PlaceholderCopy(sky);
    e.placeholder = true;
  }
  sky->cache.push_back(std::move(e));
}

void EnvSkyRequestTexture(Environment* env, const wchar* name) {
  EnvSky* sky = Sky(env);
  if (!name) return;
  // Before Create there is no placeholder to fall back on, so the name is copied into pending and
  // PreloadTextures loads it later.
  if (sky->created)
    EnvSkyLoadTexture(env, name);
  else
    sky->pending.push_back(name);
}

void EnvSkyConstruct(Environment* env) { env->skyState = new EnvSky; }

// Models are closed before the materials, and those before the programs and textures they were
// made from. A second call finds a null state and returns.
void EnvSkyDestruct(Environment* env) {
  EnvSky* sky = env->skyState;
  if (!sky) return;
  Close(sky->sunModel);
  Close(sky->overlayModel);
  Close(sky->domeModel);
  Close(sky->domeMaterial);
  Close(sky->overlayMaterial);
  for (HandleRec*& p : sky->pixelPrograms) Close(p);
  for (HandleRec*& p : sky->vertexPrograms) Close(p);
  for (CacheEntry& e : sky->cache) Close(e.texture);
  Close(sky->placeholder);
  delete sky;
  env->skyState = nullptr;
}

void EnvSkyUpdate(Environment* env, float seconds, const EnvData& b) {
  EnvSky* sky = Sky(env);
  // 1. The models on the first update.
  if (!sky->created) Create(env, sky, b);
  // 2. The sun when its settings changed.
  const EnvSettings& last = env->applied.s;
  if (b.s.sunSize != last.sunSize || b.s.sunTexture != last.sunTexture ||
      b.s.light.sunAngle != last.light.sunAngle)
    BuildSun(env, sky, b.s);
  // 3, 4. At most two layers, largest first; new layers when the selection
  // changed or a rebuild is forced.
  TArray<EnvLayerWeight>& sel = env->sky.weights;
  ASSERTMSG(sel.Count(), "m_selectArray.Count()");
  if (EnvLayerPrepare(&env->sky, &sky->built)) RebuildLayers(env, sky);
  // 5. The blend of two layers.
  if (sel.Count() == 2) {
    if (!sky->useShaders) {
      // The colour carries the share of the second, lighter layer: a first weight of 0.75 gives
      // 255 - 191 = 64, so all four channels become 0x40.
      const uint32_t c = 255 - uint32_t(std::floor(sel[0].weight * 255));
      sky->domeColor = (c << 24) | (c << 16) | (c << 8) | c;
      GrModelSetColor(sky->domeModel, sky->domeColor);
    } else {
      for (uint32_t i = 0; i < 2; ++i) {
        // The weight travels in the fourth component, with one constant for each layer.
        const float w[4] = {0, 0, 0, sel[i].weight};
        GrDeviceSetConstant(nullptr, sky->blendIds[i], w);
      }
    }
  }
  // 6. The scrolls.
  sky->domeScroll += last.domeScroll * seconds * 0.03125f;
  sky->overlayScroll += last.overlayScroll * seconds * 0.03125f;
}

// Appends up to three models, starting at models[count], and returns the new count; the caller's
// array must have room for them. The models remain the sky's own.
uint32_t EnvSkyRender(Environment* env, const Vec3&, uint32_t count, HandleRec** models) {
  EnvSky* sky = Sky(env);
  if (!sky->created) return count;
  const EnvSettings& s = env->applied.s;
  if (sky->useShaders) {
    const float v3 = s.sky[2];
    // The first value is the inverse square of sky[2], so 2 gives 0.25; zero is replaced by a very
    // large constant instead of dividing by it.
    const float haze[4] = {v3 == 0 ? 100000000.0f : 1 / (v3 * v3), -s.sky[1], 0, 0};
    GrDeviceSetConstant(nullptr, sky->hazeId, haze);
  }
  const float offset = Frac(sky->domeScroll);
  if (!sky->useShaders) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Vec3{offset, 0, 0});
    GrModelSetTextureTransform(sky->domeModel, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  } else {
    const float scroll[4] = {offset, 0, 0, 0};
    GrDeviceSetConstant(nullptr, sky->scrollIds[0], scroll);
    if (sky->overlayModel) {
      const float overlay[4] = {Frac(sky->overlayScroll), 0, 0, 0};
      GrDeviceSetConstant(nullptr, sky->scrollIds[1], overlay);
    }
  }
  models[count++] = sky->domeModel;
  if (sky->overlayModel && sky->overlay) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The scale runs from sky[0]: 0.5 gives 0.75, and the cap at 0.95 limits it to 0.975, which
    // keeps the overlay inside the dome it shares its geometry with.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, std::min(s.sky[0], 0.95f) * 0.5f + 0.5f);
    GrModelSetWorldTransform(sky->overlayModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    models[count++] = sky->overlayModel;
  }
  if (sky->sunModel) models[count++] = sky->sunModel;
  return count;
}

EnvSkyInfo EnvSkyGetInfo(const Environment* env) {
  const EnvSky* sky = Sky(env);
  // The values are matched to EnvSkyInfo by position, so a change in the order of its fields must
  // be repeated here. The two empty braces are the op and value arrays, filled by the loop.
  EnvSkyInfo info{sky->created,      sky->useShaders,     sky->domeModel,
                    sky->overlayModel, sky->sunModel,       sky->domeMaterial,
                    uint32_t(sky->built.size()), sky->rebuilds, Frac(sky->domeScroll),
                    Frac(sky->overlayScroll), sky->domeColor, sky->materialLayers, {}, {},
                    sky->overlayMaterial, sky->domeRoute, sky->overlayRoute};
  for (uint32_t i = 0; i < 4; ++i) {
    info.materialOps[i] = sky->materialOps[i];
    info.materialValues[i] = sky->materialValues[i];
  }
  return info;
}

// The handle still belongs to the cache and is not duplicated, so the caller must not close it.
HandleRec* EnvSkyFindCachedTexture(const Environment* env, const wchar* name) {
  const CacheEntry* e = FindEntry(Sky(env), name);
  return e ? e->texture : nullptr;
}

// False also when the name is not cached at all, so it does not by itself show that a texture was
// loaded.
bool EnvSkyCachedIsPlaceholder(const Environment* env, const wchar* name) {
  const CacheEntry* e = FindEntry(Sky(env), name);
  return e && e->placeholder;
}
