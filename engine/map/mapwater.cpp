/*
 * Draws a map's water as a flat disc, using one of five techniques that range from a plain pattern
 * (0) to programs with reflection and a specular spot (4). MapWaterUpdate moves the surface with
 * the waves, lets ApplyParams build or rebuild whatever the parameters and the device call for,
 * then has SetupFrame write the frame's transforms and constants. It must run before
 * MapWaterAddRender, which needs the model, and MapWaterRenderReflection fills the target that
 * techniques 1 to 4 sample. A null model means that nothing is built: setters release everything
 * and the next update makes it again. The wave phases are shared between all water objects.
 */
#include "engine/map/mapwater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapwater_builtin.h"

// The order is a contract: the C_ indices below count into this table, and MakePrograms hands the
// same table to the programs. Inserting a name shifts every index after it.
const char* const kMapWaterConstantNames[MAP_WATER_PROGRAM_CONSTANTS] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "grWorldViewT0",     "grWorldViewT1",     "grWorldViewT2",     "grZhot",
    "grTexTrans0T0",     "grTexTrans0T1",     "grTexTrans1T0",     "grTexTrans1T1",
    "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",     "grWorldT0",
    "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",
    "waterSpecularColor"};

namespace {

constexpr float kTwoPi = 6.28318531f;
// The waves: speeds in radians a second and weights.
constexpr float kWaveSpeed[3] = {0.28611958f, 0.93360853f, 2.3271058f};
// The weights add up to 1.5, which bounds the wave sum to -1.5..1.5.
constexpr float kWaveWeight[3] = {0.75f, 0.5f, 0.25f};
// Shared by every water object.
float s_wavePhase[3];

// Capability bits of device metric 19.
constexpr uint32_t kCapsTargets = 0x80000;
constexpr uint32_t kCapsPixelPrograms = 0x8000;
constexpr uint32_t kCapsVertexPrograms = 0x800000;
constexpr uint32_t kCapsProgramMaterials = 0x200;

constexpr uint32_t kRings = 16, kRingVertices = 24;
constexpr uint32_t kLayer = 7;

// Constant indices into kMapWaterConstantNames.
enum : uint32_t {
  // An index with several rows names its first one, so C_WVP + 3 is grWorldViewProjT3 and C_TEX1 +
  // 2 is grTexTrans1T2.
  C_WVP = 0, C_WV = 4, C_ZHOT = 7, C_TEX0 = 8, C_TEX1 = 10, C_TEX3 = 13, C_WORLD = 15,
  C_CAMERA = 18, C_FRESNEL = 19, C_PATTERN = 20, C_ABSORPTION = 21, C_FOG = 22, C_ONE = 23,
  C_SPECULAR = 24,
};

}  // namespace

// Owns every handle it holds. While model is null no texture or material is held either;
// ApplyParams asserts this for most of the textures before it builds. The programs are the
// exception and outlive rebuilds.
struct MapWater {
  uint32_t constants[MAP_WATER_PROGRAM_CONSTANTS] = {};
  bool constantsRegistered = false;
  // Starts at 1 and is only ever cleared, by missing capabilities or a failed validation. The
  // marks survive rebuilds, so a technique the device refused is not tried again on this object.
  uint32_t available[MAP_WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
  // The colour last written to colourTexture, already passed through UsedColour; SetupFrame
  // compares against it to skip needless refreshes.
  uint32_t colour = 0xC0C0C0C0u;
  float radius = 28072;
  // Technique 1 fills one material per noise layer; the other techniques use entry 0 alone.
  HandleRec* material[MAP_WATER_NOISE_LAYERS] = {};
  HGrModel model = nullptr;
  std::vector<std::u16string> noiseNames;
  std::u16string patternName, perturbName;
  HandleRec* vertexProgram[2] = {};
  HandleRec* pixelProgram[2] = {};
  // 0 or 1; ReflectDims asserts on anything else unless the low video memory case has already
  // forced 0.
  uint32_t reflectQuality = 0;
  float z = 0;
  uint32_t technique = MAP_WATER_NONE;
  HGrTexture colourTexture = nullptr;
  HGrTexture fresnel = nullptr;
  HGrTexture noise[MAP_WATER_NOISE_LAYERS] = {};
  HGrTexture pattern = nullptr;
  HGrTexture perturbation = nullptr;
  HGrTexture reflect = nullptr;
  ImgDims reflectDims{0, 0};
  HGrTexture specular = nullptr;
  uint32_t visible = 1;
  // Frame state.
  Vec2 baseOffset{0, 0}, secondOffset{0, 0};
  // Position in the noise cycle, 0 up to but not including 32; layer is the whole part that the
  // model's material currently shows.
  float layerPhase = 0;
  uint32_t layer = 0;
  // The texture transforms of the frame (stages 0-3) for the programs.
  GrMatrix stage[4];
};

namespace {

// --- generated textures

uint32_t LevelCount(uint32_t w, uint32_t h) {
  // Counts down to 1 x 1, with the shorter side staying at 1 once it gets there. 256 x 4 gives 9
  // levels: 256 x 4, 128 x 2, 64 x 1 and so on to 1 x 1.
  uint32_t n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w >> 1);
    h = std::max(1u, h >> 1);
    ++n;
  }
  return n;
}

// A texture of the format with every level made by `fill`.
template <typename Fill>
HGrTexture Generated(uint32_t format, uint32_t bytesPerTexel, uint32_t width, uint32_t height,
                     Fill fill) {
  const uint32_t levels = LevelCount(width, height);
  // The outer vector gets its full size up front, so the pointers gathered below stay valid until
  // the create call. The texels are freed when this function returns.
  std::vector<std::vector<uint8_t>> bits(levels);
  std::vector<void*> pointers(levels);
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    bits[i].resize(size_t(w) * h * bytesPerTexel);
    fill(i, w, h, bits[i].data());
    pointers[i] = bits[i].data();
    w = std::max(1u, w >> 1);
    h = std::max(1u, h >> 1);
  }
  return GrTextureCreate(pointers.data(), format, {width, height}, levels,
                         GR_TEXTURE_FORCE_MIP_LEVELS);
}

HGrTexture MakeFresnel() {
  return Generated(GR_FORMAT_A8, 1, 256, 4, [](uint32_t, uint32_t w, uint32_t h, uint8_t* t) {
    MapWaterFresnelLevel(w, h, t);
  });
}

HGrTexture MakeSpecular() {
  return Generated(GR_FORMAT_L8, 1, 256, 256, [](uint32_t, uint32_t w, uint32_t h, uint8_t* t) {
    MapWaterSpecularLevel(w, h, t);
  });
}

HGrTexture MakePerturbation() {
  return Generated(GR_FORMAT_VU88, 2, 256, 256,
                   [](uint32_t level, uint32_t w, uint32_t h, uint8_t* t) {
                     // Each smaller level keeps three quarters of the amplitude of the one before,
                     // so the ripples flatten with distance: level 2 uses 0.5625.
                     float amplitude = 1;
                     for (uint32_t i = 0; i < level; ++i) amplitude *= 0.75f;
                     MapWaterPerturbationLevel(w, h, amplitude, reinterpret_cast<int8_t*>(t));
                   });
}

// Keeps alpha off both extremes: 0x00102030 becomes 0x01102030 and 0xFF102030 becomes 0xFE102030,
// while an alpha from 1 to 254 passes unchanged. Visibility must therefore be decided on the raw
// colour, as SetupFrame does.
uint32_t UsedColour(uint32_t colour) {
  const uint32_t alpha = colour >> 24;
  if (alpha == 0) return (colour & 0xFFFFFF) | 0x01000000u;
  if (alpha == 255) return (colour & 0xFFFFFF) | 0xFE000000u;
  return colour;
}

// The first call keeps the new texture. Later calls copy the new texel into the old texture
// instead of swapping handles, because the materials were created with the old one and would go on
// showing it.
void RefreshColourTexture(MapWater* w) {
  HGrTexture fresh = GrBuildColorTextureEx(&w->colour, GR_TEXTURE_ENABLE_MODIFICATION);
  if (!w->colourTexture) {
    w->colourTexture = fresh;
    return;
  }
  GrTextureBltWhole(w->colourTexture, {0, 0}, fresh, 0);
  HandleClose(fresh);
}

void Close(HandleRec*& h) {
  if (h) HandleClose(h);
  h = nullptr;
}

void ReleaseMaterials(MapWater* w) {
  for (HandleRec*& m : w->material) Close(m);
}

// Leaves the model and the programs alone. Callers that want a rebuild close the model first, and
// only MapWaterDestroy closes the programs.
void ReleaseAll(MapWater* w) {
  ReleaseMaterials(w);
  Close(w->colourTexture);
  Close(w->fresnel);
  for (HGrTexture& t : w->noise) Close(t);
  Close(w->pattern);
  Close(w->perturbation);
  Close(w->reflect);
  w->reflectDims = {0, 0};
  Close(w->specular);
}

bool UsesReflection(uint32_t technique) { return technique >= 1 && technique <= 4; }

// The largest power of two that exceeds neither v nor cap: 1920 with cap 1024 gives 1024, 1080
// with cap 512 gives 512, and 300 with cap 1024 gives 256. A v of 0 would still give 1, so
// ReflectDims tests for a missing size itself.
uint32_t LargestPowerOfTwo(uint32_t v, uint32_t cap) {
  uint32_t p = 1;
  while (p * 2 <= v && p * 2 <= cap) p *= 2;
  return p;
}

// The reflection target's size for the device now (0 x 0 without a size).
ImgDims ReflectDims(const MapWater* w) {
  uint32_t quality = w->reflectQuality;
  // Too little video memory overrides the requested quality for this computation only; the stored
  // setting stays as it was.
  if (GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) < 0x4000000) quality = 0;
  const uint32_t dw = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX);
  const uint32_t dh = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY);
  ImgDims dims{0, 0};
  // The minimum of 2 keeps both sides at 1 or more after the halving of quality 0. A 1920 x 1080
  // back buffer gives 1024 x 512 at quality 1 and 512 x 256 at quality 0.
  if (dw >= 2 && dh >= 2) {
    switch (quality) {
      case 1:
        dims = {LargestPowerOfTwo(dw, 1024), LargestPowerOfTwo(dh, 512)};
        break;
      case 0:
        dims = {LargestPowerOfTwo(dw, 1024) / 2, LargestPowerOfTwo(dh, 512) / 2};
        break;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'm_reflectQuality'");
    }
  }
  // The target is never taller than wide nor wider than 8 to 1. 256 x 512 is cut to 256 x 256, and
  // 1024 x 64 to 512 x 64.
  if (dims.x < dims.y)
    dims.y = dims.x;
  else if (dims.x > 8 * dims.y)
    dims.x = 8 * dims.y;
  return dims;
}

// True when a new target was made.
bool BuildReflectTarget(MapWater* w) {
  // The size is worked out again on each call, which is how a resized back buffer is noticed. True
  // is also returned when the old target was dropped and none could be made, so callers must test
  // w->reflect afterwards.
  const ImgDims dims = ReflectDims(w);
  if (w->reflect && dims == w->reflectDims) return false;
  Close(w->reflect);
  w->reflectDims = dims;
  // A side of 0 (no device size yet) makes no target.
  if (!dims.x || !dims.y) return true;
  w->reflect = GrTextureCreateRenderTarget(dims, false);
  GrDevicePreloadTextures(nullptr, 1, &w->reflect);
  return true;
}

void RegisterConstants(MapWater* w) {
  if (w->constantsRegistered) return;
  w->constants[C_ABSORPTION] = GrMatConstGetId("waterAbsorption");
  w->constants[C_FRESNEL] = GrMatConstGetId("waterFresnel");
  w->constants[C_PATTERN] = GrMatConstGetId("waterPattern");
  w->constants[C_SPECULAR] = GrMatConstGetId("waterSpecularColor");
  for (uint32_t i = 0; i < MAP_WATER_PROGRAM_CONSTANTS; ++i)
    w->constants[i] = GrMatConstGetId(kMapWaterConstantNames[i]);
  w->constantsRegistered = true;
}

void MakePrograms(MapWater* w) {
  // Both passes are made together, so the first pixel program stands for all four. The passes
  // share the vertex program's bytes but get a handle each, which lets MapWaterDestroy close each
  // entry once.
  if (w->pixelProgram[0]) return;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    uint32_t bytes = 0;
    const uint8_t* data = MapWaterProgramBytes(MAP_WATER_VS, &bytes);
    w->vertexProgram[pass] = GrMaterialProgramCreate(1, bytes, data, MAP_WATER_PROGRAM_CONSTANTS,
                                                     kMapWaterConstantNames);
    data = MapWaterProgramBytes(pass ? MAP_WATER_PS_SPECULAR : MAP_WATER_PS, &bytes);
    w->pixelProgram[pass] = GrMaterialProgramCreate(0, bytes, data, MAP_WATER_PROGRAM_CONSTANTS,
                                                    kMapWaterConstantNames);
  }
}

constexpr uint32_t kGenerated = uint32_t(GR_TEXFLAG_TRANSFORM) | uint32_t(GR_TEXFLAG_GENERATED_3D);

// Returns a new material that the caller owns. The transform indices match the slots SetupFrame
// fills: 0 for the pattern, 1 for the screen space reflection and 2 for the noise or perturbation.
// The textures a technique uses must exist by now, which is why ApplyParams makes them all before
// it tries any.
HandleRec* BuildMaterial(MapWater* w, uint32_t technique, uint32_t layer) {
  switch (technique) {
    case 0: {
      // The pattern in the model's colour (the pattern colour).
      const uint32_t op = GR_TEXOP_LOAD,
                     flags = kGenerated | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX |
                             GR_TEXFLAG_ARG_ALPHA_VERTEX;
      const int32_t set = 0, transform = 0;
      // Opaque: drawn with the other opaque surfaces, before the surf.
      return GrMaterialCreate(1, &w->pattern, &op, &flags, &set, &transform, 0, GR_SORT_OPAQUE);
    }
    case 1: {
      const HGrTexture t[4] = {w->reflect, w->colourTexture, w->pattern, w->noise[layer]};
      const uint32_t ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_TEXTURE_ALPHA,
                               GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_MODULATE};
      const uint32_t flags[4] = {kGenerated, 0, kGenerated, kGenerated};
      const int32_t sets[4] = {0, 0, 0, 0}, transforms[4] = {1, 0, 0, 2};
      // Its first stage loads, so the material does not blend: it draws with
      // the opaque surfaces (the blending order would be refused and logged).
      return GrMaterialCreate(4, t, ops, flags, sets, transforms, 0, GR_SORT_OPAQUE);
    }
    // The perturbation comes first because its bump stage displaces the lookup of the reflection
    // in the stage after it; colour and pattern are then blended over the result by their alpha.
    case 2: {
      const uint32_t bufferOp = 0, stageCount = 4;
      const HGrTexture t[4] = {w->perturbation, w->reflect, w->colourTexture, w->pattern};
      const uint32_t colorOps[4] = {GR_TEXOP_BUMP_ENV, GR_TEXOP_LOAD,
                                    GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_BLEND_TEXTURE_ALPHA};
      const uint32_t alphaOps[4] = {GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_KEEP};
      const uint32_t flags[4] = {kGenerated, kGenerated, 0, kGenerated};
      const int32_t sets[4] = {0, 0, 0, 0}, transforms[4] = {2, 1, 0, 0};
      // Opaque as technique 1.
      return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 4, nullptr, t, colorOps, alphaOps,
                                    flags, sets, transforms, 0, GR_SORT_OPAQUE);
    }
    case 3:
    case 4: {
      const uint32_t passes = technique == 4 ? 2 : 1;
      // With this capability the material is put together from program handles; otherwise a
      // built-in material description supplies the same techniques.
      if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsProgramMaterials) {
        MakePrograms(w);
        // The texture list is flat: the first pass takes the first four entries and the second the
        // last two. Technique 3 has one pass and so never reaches the last two.
        const uint32_t counts[2] = {4, 2};
        const HGrTexture t[6] = {w->perturbation, w->reflect,       w->fresnel,
                                 w->pattern,      w->perturbation, w->specular};
        const uint32_t blend[2] = {GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_ADD};
        return GrMaterialCreateProgram(passes, w->pixelProgram, w->vertexProgram, counts, t,
                                       nullptr, nullptr, nullptr, blend, 0, MAP_WATER_SORT_ORDER);
      }
      uint32_t bytes = 0;
      const uint8_t* data = MapWaterBuiltinMaterial(technique, &bytes);
      const HGrTexture t[5] = {w->perturbation, w->reflect, w->fresnel, w->pattern, w->specular};
      // The programs read the stage transforms as named constants.
      return GrMaterialCreateFromData(bytes, data, technique == 4 ? 5 : 4, t, 0, nullptr, 0);
    }
    default:
      ASSERTMSG(false, "No valid case for switch variable 'm_technique'");
      return nullptr;
  }
}

void BuildMaterials(MapWater* w) {
  ReleaseMaterials(w);
  // Technique 1 animates by swapping whole materials, so each noise layer needs its own before the
  // first frame.
  const uint32_t count = w->technique == 1 ? uint32_t(MAP_WATER_NOISE_LAYERS) : 1u;
  for (uint32_t i = 0; i < count; ++i) w->material[i] = BuildMaterial(w, w->technique, i);
}

// Vertices {position, normal} of the disc and its indices.
void DiscGeometry(float radius, std::vector<float>* vertices, std::vector<uint16_t>* indices) {
  vertices->clear();
  indices->clear();
  auto add = [&](float x, float y) { vertices->insert(vertices->end(), {x, y, 0, 0, 0, -1}); };
  add(0, 0);
  for (uint32_t k = 0; k < kRings; ++k) {
    // Squaring the ring fraction packs rings near the centre, where the disc needs detail. With
    // the default radius of 28072, ring 1 lies at about 125 and ring 15 at the full radius. Ring 0
    // has radius 0 and coincides with the centre vertex.
    const float r = float(k) / 15 * (float(k) / 15) * radius;
    for (uint32_t s = 0; s < kRingVertices; ++s) {
      // Dividing by 23 puts vertex 23 back on vertex 0's position, so 24 vertices span 23 sectors
      // and the strips need no wrap-around. In all there are 1 + 16 * 24 = 385 vertices, well
      // within 16-bit indices.
      const float a = kTwoPi * float(s) / 23;
      add(r * std::cos(a), r * std::sin(a));
    }
  }
  auto ring = [](uint32_t k, uint32_t s) { return uint16_t(1 + k * kRingVertices + s); };
  for (uint32_t s = 0; s < 23; ++s) indices->insert(indices->end(), {0, ring(0, s + 1), ring(0, s)});
  indices->insert(indices->end(), {0, ring(0, 0), ring(0, 23)});
  for (uint32_t k = 0; k + 1 < kRings; ++k)
    for (uint32_t s = 0; s < 23; ++s) {
      indices->insert(indices->end(), {ring(k, s), ring(k, s + 1), ring(k + 1, s)});
      indices->insert(indices->end(), {ring(k + 1, s), ring(k, s + 1), ring(k + 1, s + 1)});
    }
}

// Replaces any earlier model. The materials must have been built already, since the model starts
// with material 0.
void BuildModel(MapWater* w) {
  Close(w->model);
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  DiscGeometry(w->radius, &vertices, &indices);
  HandleRec* geoset =
      GrGeosetCreate(uint32_t(vertices.size() / 6), GR_FVF_POSITION | GR_FVF_NORMAL,
                     vertices.data(), uint32_t(indices.size()), indices.data(), 0);
  HandleRec* material = w->material[0];
  w->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
  HandleClose(geoset);
  GrModelSetLayer(w->model, kLayer);
  // Matches the material just given to the model. The phase is left running, so SetupFrame
  // switches to the proper layer on its next call.
  w->layer = 0;
}

void SetConstant(MapWater* w, uint32_t which, float x, float y, float z, float a) {
  const float v[4] = {x, y, z, a};
  GrDeviceSetConstant(nullptr, w->constants[which], v);
}

void SetColourConstant(MapWater* w, uint32_t which, uint32_t argb) {
  SetConstant(w, which, float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
              float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
}

GrMatrix Identity() {
  GrMatrix m;
  GrMatrixIdentity(&m);
  return m;
}

// The stage transform: a translation by the offset, then a uniform scale.
GrMatrix OffsetScale(const Vec2& offset, float scale) {
  // The offset is multiplied by the scale because it is applied first: a coordinate x becomes (x +
  // offset) * scale. With offset 100 and scale 0.00025, x = 0 lands at 0.025.
  GrMatrix m = Identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = 0;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
  m.m[0][3] = offset.x * scale;
  m.m[1][3] = offset.y * scale;
  m.flags = GR_MATRIX_SCALE;
  return m;
}

GrMatrix UniformScale(float scale) { return OffsetScale({0, 0}, scale); }

// The view (camera space) to the reflection target's texture coordinates
// through the current projection: rows u, v and the projective w. The
// reflection is drawn from the mirrored eye with the same up vector, whose
// picture is the mirror image turned upside down: a point of the surface at
// clip (x, y) finds its reflection at (x, -y), so v = 0.5 + 0.5 y / w.
GrMatrix ScreenProjection() {
  const GrMatrix& p = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  GrMatrix m = p;
  // Row 2 of the projection yields w, so adding half of it to half of x gives 0..1 after the
  // division: x / w of -1, 0 and 1 become u = 0, 0.5 and 1.
  for (int c = 0; c < 4; ++c) {
    m.m[0][c] = 0.5f * p.m[0][c] + 0.5f * p.m[2][c];
    m.m[1][c] = 0.5f * p.m[1][c] + 0.5f * p.m[2][c];
    m.m[2][c] = p.m[2][c];
  }
  m.flags |= GR_MATRIX_SHEAR;
  return m;
}

// The model call takes no matrix and reads the top of the texture stack, so the matrix goes
// through a push and a pop that leave the caller's top intact.
void PutTexture(HGrModel model, uint32_t slot, const GrMatrix& m) {
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformSetTop(GR_TRANSFORM_TEXTURE, m);
  GrModelSetTextureTransform(model, slot);
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void PutSecondTexture(HGrModel model, uint32_t slot, const GrMatrix& m) {
  GrTransformPush(GR_TRANSFORM_BUMP_ENV);
  GrTransformSetTop(GR_TRANSFORM_BUMP_ENV, m);
  GrModelSetSecondTextureTransform(model, slot);
  GrTransformPop(GR_TRANSFORM_BUMP_ENV, 1);
}

// Runs after ApplyParams, which guarantees a model and settles the technique. Both texture offsets
// build up over calls and are not reset by a rebuild, so the surface does not jump when the
// technique changes.
void SetupFrame(MapWater* w, float dt, const Vec3& camera, const Vec3& lightDirection,
                uint32_t sunColour, const MapWaterParams& p) {
  const uint32_t colour = UsedColour(p.colour);
  GrModelSetColor(w->model, p.patternColour);
  // Tests the raw alphas, since UsedColour never returns 0. The water is hidden only if both are
  // 0, and the early return below then freezes the scrolling and the noise cycle as well.
  w->visible = (p.colour >> 24) != 0 || (p.patternColour >> 24) != 0;
  GrModelSetVisible(w->model, w->visible);
  if (!w->visible) return;
  // 2. The disc at the surface.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, w->z});
  GrModelSetWorldTransform(w->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  // 3. Stage 0.
  const float base = p.baseSpeed * dt * 0.01f;
  // The offset grows in world units, before scaling: baseSpeed 100 and dt 0.5 move it by 0.5 along
  // the direction.
  w->baseOffset.x += base * p.direction.x;
  w->baseOffset.y += base * p.direction.y;
  w->stage[0] = OffsetScale(w->baseOffset, p.baseScale * 0.00025f);
  PutTexture(w->model, 0, w->stage[0]);
  if (UsesReflection(w->technique)) {
    // 4. Stage 1: the reflection is sampled in screen space.
    w->stage[1] = ScreenProjection();
    PutTexture(w->model, 1, w->stage[1]);
  }
  if (w->technique == 4) {
    // 5. Stage 3: the specular spot around the mirrored sun point's screen
    // position, read from the screen coordinates of stage 1.
    Vec3 sun{camera.x - w->radius * lightDirection.x, camera.y - w->radius * lightDirection.y,
             camera.z - w->radius * lightDirection.z};
    // Mirrors the sun point in the plane z = w->z: with the surface at -100, a point at -5000 goes
    // to 4800.
    sun.z = 2 * w->z - sun.z;
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &sun);
    float v[4] = {sun.x, sun.y, sun.z, 1};
    GrTransformProjectVectors(1, v);
    const float su = v[3] != 0 ? 0.5f * v[0] / v[3] + 0.5f : 0.5f;
    const float sv = v[3] != 0 ? -0.5f * v[1] / v[3] + 0.5f : 0.5f;
    // The spot texture spans 2 * specularSize of the screen. A size of 0.25 gives k = 2, and u
    // maps to 2u + 0.5 - 2su, which is 0.5, the spot's centre, at u = su. A size of 0 would divide
    // by zero, so k becomes 0 and the lookup is constant.
    const float k = p.specularSize != 0 ? 1.0f / (2 * p.specularSize) : 0.0f;
    GrMatrix m = Identity();
    m.m[0][0] = k;
    m.m[0][1] = 0;
    // The shift sits in column 2, not 3, because this matrix is applied to the two screen
    // coordinates followed by a 1.
    m.m[0][2] = 0.5f - su * k;
    m.m[1][0] = 0;
    m.m[1][1] = k;
    m.m[1][2] = 0.5f - sv * k;
    m.m[2][2] = 1;
    m.flags = GR_MATRIX_SCALE;
    w->stage[3] = m;
    PutTexture(w->model, 3, m);
  }
  // 6. Stage 2.
  if (w->technique >= 2 && w->technique <= 4) {
    const float second = p.layer2Speed * dt * 0.02f;
    // The second layer scrolls against the first, hence the subtraction, and its factor is twice
    // as large: layer2Speed 100 and dt 0.5 move it by 1.
    w->secondOffset.x -= second * p.direction.x;
    w->secondOffset.y -= second * p.direction.y;
    w->stage[2] = OffsetScale(w->secondOffset, p.detailScale * 0.0005f);
    PutTexture(w->model, 2, w->stage[2]);
    const GrMatrix bump = UniformScale(p.layer2Strength * 0.04f);
    if (w->technique == 2) {
      PutSecondTexture(w->model, 2, bump);
    } else {
      PutSecondTexture(w->model, 1, bump);
      PutSecondTexture(w->model, 0, bump);
      if (w->technique == 4) PutSecondTexture(w->model, 3, bump);
    }
  } else if (w->technique == 1) {
    w->stage[2] = UniformScale(p.detailScale * 0.001f);
    PutTexture(w->model, 2, w->stage[2]);
  }
  // 7. The colour texture.
  if ((w->technique == 1 || w->technique == 2) && colour != w->colour) {
    // Both sides of the comparison went through UsedColour, so a change of alpha from 254 to 255
    // does not rebuild the texture. Techniques 3 and 4 get the colour as a constant instead.
    w->colour = colour;
    RefreshColourTexture(w);
  }
  // 8. The program constants.
  if (w->technique == 3 || w->technique == 4) {
    SetColourConstant(w, C_ABSORPTION, colour);
    SetColourConstant(w, C_PATTERN, p.patternColour);
    SetConstant(w, C_FRESNEL, p.fresnel, p.fresnel, p.fresnel, p.fresnel);
    if (w->technique == 4)
      SetConstant(w, C_SPECULAR, p.specular * float((sunColour >> 16) & 0xFF) / 255.0f,
                  p.specular * float((sunColour >> 8) & 0xFF) / 255.0f,
                  p.specular * float(sunColour & 0xFF) / 255.0f, 1);
  }
  // 9. Technique 1's noise cycle: 32 layers in 3 seconds.
  if (w->technique == 1 && p.detailScale != 0) {
    // A dt of 0.5 advances the phase by 5.33, which shows layer 5 from a start at 0; 3 seconds
    // bring it round to the start. A detailScale of 0 stops the cycle.
    w->layerPhase = std::fmod(w->layerPhase + dt * 32.0f / 3.0f, 32.0f);
    const uint32_t layer = uint32_t(w->layerPhase) & 31;
    if (layer != w->layer) {
      ASSERTMSG(w->material[layer], "m_material[layer]");
      GrModelSetMaterial(w->model, w->material[layer]);
      w->layer = layer;
    }
  }
}

// Releases the textures the technique does not keep.
void ReleaseUnkept(MapWater* w) {
  // Technique 0 needs just the pattern, so everything else goes. Techniques 2 to 4 keep the
  // perturbation, 3 and 4 the Fresnel texture, and 4 alone the specular one.
  const uint32_t t = w->technique;
  if (t == 0) {
    Close(w->reflect);
    w->reflectDims = {0, 0};
  }
  if (t != 1 && t != 2) Close(w->colourTexture);
  if (t != 1)
    for (HGrTexture& n : w->noise) Close(n);
  if (t < 2) Close(w->perturbation);
  if (t < 3) Close(w->fresnel);
  if (t != 4) Close(w->specular);
}

// Decides between three outcomes: keep what is built, remake the target with its materials and
// model, or build everything from nothing. The technique in use may be lower than the desired one
// if the device cannot do better.
void ApplyParams(MapWater* w, const MapWaterParams& p) {
  // 1. The technique the parameters ask for.
  uint32_t desired = 1;
  if (p.layer2Strength > 0) desired = 2;
  // Tested last so that it wins over the second layer: layer2Strength 1, fresnel 0.5 and specular
  // 0 ask for technique 3.
  if (p.fresnel > 0) desired = p.specular != 0 ? 4 : 3;
  // 2. A change forces a rebuild; while the device has no size, technique 0
  // stays (the first update with a size rebuilds).
  const bool waiting = w->model && w->technique == 0 && !w->reflect && ReflectDims(w).x == 0;
  // Testing available[desired] stops a rebuild on every frame when the device has settled for
  // less: if 4 was refused and 3 is drawn, 4 is marked 0 and the mismatch is ignored. The waiting
  // test does the same while the device has no size. A new radius rebuilds regardless.
  if ((desired != w->technique && desired < MAP_WATER_TECHNIQUES && w->available[desired] &&
       !waiting) ||
      p.radius != w->radius) {
    Close(w->model);
    w->technique = MAP_WATER_NONE;
    ReleaseAll(w);
    w->radius = p.radius;
  }
  // 3. Built: only a new reflection target (a new screen size) rebuilds.
  if (w->model) {
    if (UsesReflection(w->technique) && BuildReflectTarget(w)) {
      if (!w->reflect) {
        // The device lost its size: technique 0 until it has one again
        // (the pattern is kept by every technique).
        w->technique = 0;
        ReleaseUnkept(w);
      }
      // The old materials were created with the closed target, so they and the model that uses
      // them have to be made again, in this order.
      BuildMaterials(w);
      BuildModel(w);
    }
    return;
  }
  // 4. Everything.
  w->colour = UsedColour(p.colour);
  RefreshColourTexture(w);
  ASSERTMSG(!w->fresnel, "!m_textureFresnel");
  w->fresnel = MakeFresnel();
  const uint32_t grey = 0xFF808080u;
  // Layers without a file name still get a texture, so technique 1 finds all 32 when it builds its
  // materials.
  for (uint32_t i = 0; i < MAP_WATER_NOISE_LAYERS; ++i) {
    ASSERTMSG(!w->noise[i], "!m_textureNoise[layer]");
    w->noise[i] = i < w->noiseNames.size()
                      ? GrTextureCreateFromFile(w->noiseNames[i].c_str(), 0)
                      : GrBuildColorTexture(&grey);
  }
  ASSERTMSG(!w->pattern, "!m_texturePattern");
  const uint32_t black = 0xFF000000u;
  w->pattern = w->patternName.empty() ? GrBuildColorTexture(&black)
                                      : GrTextureCreateFromFile(w->patternName.c_str(), 0);
  ASSERTMSG(!w->perturbation, "!m_texturePerturbation");
  w->perturbation = w->perturbName.empty()
                        ? MakePerturbation()
                        : GrTextureCreateFromFile(w->perturbName.c_str(), 0);
  BuildReflectTarget(w);
  ASSERTMSG(!w->specular, "!m_textureSpecular");
  w->specular = MakeSpecular();
  RegisterConstants(w);
  // 5. What the device can do.
  const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
  if (!(caps & kCapsTargets)) w->available[1] = w->available[2] = w->available[3] = w->available[4] = 0;
  if (!(caps & kCapsPixelPrograms) || !(caps & kCapsVertexPrograms))
    w->available[3] = w->available[4] = 0;
  // 6. The best technique the device validates. Without a reflection target
  // (no device size yet) technique 0 is drawn and nothing is marked.
  w->technique = MAP_WATER_NONE;
  // Walks down from 4, skipping what exceeds the desired technique: a desired 3 tries 3, 2, then 1
  // and stops at the first the device validates.
  if (w->reflect) {
    for (uint32_t t = 4; t >= 1 && w->technique == MAP_WATER_NONE; --t) {
      if (desired < t || !w->available[t]) continue;
      HandleRec* m = BuildMaterial(w, t, 0);
      if (m && GrDeviceValidateMaterial(nullptr, m)) {
        w->technique = t;
        w->material[0] = m;
        // Only layer 0 was put to the device for validation; the other layers differ from it in
        // nothing but the noise texture.
        if (t == 1)
          for (uint32_t i = 1; i < MAP_WATER_NOISE_LAYERS; ++i) w->material[i] = BuildMaterial(w, 1, i);
      } else {
        if (m) HandleClose(m);
        w->available[t] = 0;
      }
    }
  }
  if (w->technique == MAP_WATER_NONE) {
    w->technique = 0;
    w->material[0] = BuildMaterial(w, 0, 0);
  }
  // 7. Release what the technique does not keep, then the model.
  ReleaseUnkept(w);
  // Comes last because it takes material 0 of the technique just chosen; from here on w->model
  // marks the object as built.
  BuildModel(w);
}

}  // namespace

// --- generated texels

void MapWaterFresnelLevel(uint32_t width, uint32_t height, uint8_t* texels) {
  for (uint32_t j = 0; j < width; ++j) {
    // The value is 255 / x^8 with x running from 1 towards 2 across the width. In a 256 wide level
    // column 0 holds 255 and column 128, where x = 1.5, holds 9. All rows are equal.
    const float x = 1.0f + float(j) / float(width);
    const float x2 = x * x, x4 = x2 * x2;
    const auto v = uint8_t(MathFloorUnsigned(255.0f / (x4 * x4)));
    for (uint32_t i = 0; i < height; ++i) texels[i * width + j] = v;
  }
}

void MapWaterSpecularLevel(uint32_t width, uint32_t height, uint8_t* texels) {
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t col = 0; col < width; ++col) {
      const float x = float(col) / float(width) - 0.5f;
      const float y = float(row) / float(height) - 0.5f;
      const float r = std::sqrt(x * x + y * y);
      // Beyond 0.6 the spot is dark (the base is kept from turning negative,
      // where its even power would grow again).
      const float b = std::max(0.0f, 1.0f - r / 0.6f);
      const float b2 = b * b, b4 = b2 * b2;
      const float v = std::clamp(255.0f * b4 * b4, 0.0f, 255.0f);
      texels[row * width + col] = uint8_t(MathFloorUnsigned(v));
    }
}

void MapWaterPerturbationLevel(uint32_t width, uint32_t height, float a, int8_t* texels) {
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t col = 0; col < width; ++col) {
      const float v = float(row) / float(height) - 0.5f;
      const float u = float(col) / float(width) - 0.5f;
      const float p1 = (v + u) * 55, p2 = (0.85f * v - u) * 80, p3 = (v + u) * 140,
                  p4 = (0.85f * u - v) * 150;
      // The four weights add up to 112, so with an amplitude of at most 1 both sums fit a signed
      // byte. In the middle texel all angles are 0, giving 112 and 0.
      const float c = 32 * a * std::cos(p1) + 32 * a * std::cos(p2) + 24 * a * std::cos(p3) +
                      24 * a * std::cos(p4);
      const float s = 32 * a * std::sin(p1) + 32 * a * std::sin(p2) + 24 * a * std::sin(p3) +
                      24 * a * std::sin(p4);
      int8_t* t = texels + 2 * (size_t(row) * width + col);
      t[0] = int8_t(MathRound(c));
      t[1] = int8_t(MathRound(s));
    }
}

// --- the interface

MapWater* MapWaterCreate() { return new MapWater; }

// The file names are one block of zero-terminated strings closed by an empty one; a null pointer
// means no names. A payload that is shorter than 5 bytes or of another version leaves the quality
// at 0, whereas no payload gives 1.
MapWater* MapWaterLoad(unsigned bytes, const void* data, const wchar* fileNames) {
  auto* w = new MapWater;
  // The payload: version 1 and a quality byte; none at all means high.
  if (!data || !bytes) {
    w->reflectQuality = 1;
  } else if (bytes >= 5) {
    uint32_t version;
    memcpy(&version, data, 4);
    if (version == 1) w->reflectQuality = static_cast<const uint8_t*>(data)[4] ? 1 : 0;
  }
  // The names present are used in order; the rest of the 32 layers are grey.
  for (const wchar* name = fileNames; name && *name && w->noiseNames.size() < MAP_WATER_NOISE_LAYERS;
       name += StrLen(name) + 1)
    w->noiseNames.emplace_back(name);
  if (w->noiseNames.size() < MAP_WATER_NOISE_LAYERS)
    MapLogSevere(u"Water: the chunk names %u of 32 noise textures; the other layers are grey.",
                 unsigned(w->noiseNames.size()));
  return w;
}

// Accepts null. This is the one place that closes the programs, since rebuilds keep them.
void MapWaterDestroy(MapWater* water) {
  if (!water) return;
  Close(water->model);
  for (HandleRec*& p : water->vertexProgram) Close(p);
  for (HandleRec*& p : water->pixelProgram) Close(p);
  ReleaseAll(water);
  delete water;
}

// The height comes first, as SetupFrame places the disc with it, and ApplyParams must precede
// SetupFrame, which uses the model. The reflection is reported as needed only for techniques 1 to
// 4, and not when the water colour has alpha 0 or the pattern has alpha 255 and covers it.
void MapWaterUpdate(MapWater* w, float dt, const Vec3& camera, const Vec3& lightDirection,
                    uint32_t sunColour, const MapWaterParams& params, uint32_t* reflectionNeeded) {
  float wave = 0;
  for (int i = 0; i < 3; ++i) {
    s_wavePhase[i] += dt * kWaveSpeed[i];
    // One subtraction is enough while a step stays below a full turn, which for the fastest wave
    // means a dt under about 2.7 seconds.
    if (s_wavePhase[i] >= kTwoPi) s_wavePhase[i] -= kTwoPi;
    wave += kWaveWeight[i] * std::sin(s_wavePhase[i]);
  }
  // World z falls with height, so the level enters negated. With amplitude 10 and level 100 the
  // surface stays between -130 and -70.
  w->z = 2 * params.waveAmplitude * wave - params.level;
  ApplyParams(w, params);
  SetupFrame(w, dt, camera, lightDirection, sunColour, params);
  *reflectionNeeded = UsesReflection(w->technique) && (params.colour >> 24) != 0 &&
                      (params.patternColour >> 24) != 255;
}

float MapWaterGetZ(const MapWater* water) { return water->z; }

// Appends the model at models[count] and returns the new count, or the old one when the water is
// hidden; the array needs room for one more. The view and projection on the stacks must be the
// ones the frame is drawn with, because the program constants are computed from them here.
uint32_t MapWaterAddRender(MapWater* w, uint32_t count, HGrModel* models) {
  ASSERTMSG(w->model, "m_model");
  if (!w->visible) return count;
  GrModelCaptureTransforms(w->model);
  if (w->technique == 3 || w->technique == 4) {
    // The programs' transforms, as the frame draws the disc now: world,
    // world-view and world-view-projection rows (4 x 4 for row vectors,
    // transposed into rows of the column form), the texture rows and the
    // camera.
    GrMatrix world = Identity();
    world.m[2][3] = w->z;
    GrMatrix worldView;
    GrMatrixMultiply(&worldView, *GrTransformGetTop(GR_TRANSFORM_VIEW), world);
    float wv4[16], p4[16], wvp[16];
    GrMatrixTo4x4(worldView, wv4);
    GrMatrixProjectionTo4x4(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), p4);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += wv4[r * 4 + k] * p4[k * 4 + c];
        wvp[r * 4 + c] = s;
      }
    // Each constant takes a column of the row-vector matrix, so a program gets clip component c as
    // the dot product of that constant with (x, y, z, 1).
    for (uint32_t c = 0; c < 4; ++c)
      SetConstant(w, C_WVP + c, wvp[c], wvp[4 + c], wvp[8 + c], wvp[12 + c]);
    for (uint32_t r = 0; r < 3; ++r) {
      GrDeviceSetConstant(nullptr, w->constants[C_WV + r], worldView.m[r]);
      GrDeviceSetConstant(nullptr, w->constants[C_WORLD + r], world.m[r]);
    }
    for (uint32_t r = 0; r < 2; ++r) {
      GrDeviceSetConstant(nullptr, w->constants[C_TEX0 + r], w->stage[0].m[r]);
      GrDeviceSetConstant(nullptr, w->constants[C_TEX3 + r], w->stage[3].m[r]);
    }
    // The reflection transform needs its third row as well, because that row carries the w to
    // divide by.
    for (uint32_t r = 0; r < 3; ++r)
      GrDeviceSetConstant(nullptr, w->constants[C_TEX1 + r], w->stage[1].m[r]);
    Vec3 eye{0, 0, 0};
    // The origin of view space, taken back through the view transform, is the camera's position in
    // the world.
    GrTransformPoints(GR_TRANSFORM_VIEW, 1, 1, &eye);
    SetConstant(w, C_CAMERA, eye.x, eye.y, eye.z, 1);
    SetConstant(w, C_ONE, 1, 1, 1, 1);
  }
  models[count] = w->model;
  return count + 1;
}

// Renders the given models into the reflection target. It sets no view of its own, so the caller
// has the mirrored one in place. Without a target, as in technique 0, it does nothing.
void MapWaterRenderReflection(MapWater* w, uint32_t count, const HGrModel* models) {
  if (!w->reflect) return;
  GrDeviceSetRenderTarget(nullptr, w->reflect, true);
  // The plane's value at height pz is z + 1 - pz, which reaches zero one unit below the surface.
  // For water at -100 a point at -150 gives 51 and one at -50 gives -49. The extra unit leaves a
  // small overlap at the shoreline.
  const float plane[4] = {0, 0, -1, w->z + 1};
  GrDeviceSetClipPlanes(nullptr, 1, plane);
  const uint32_t black = 0;
  GrDeviceClear(nullptr, GR_CLEAR_DEPTH, &black);
  GrDeviceRenderModels(nullptr, count, models, 0);
  // Target and clip planes are device state, so both are put back or the models drawn next would
  // be affected.
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

namespace {
// Closing the model is what sends the next ApplyParams past its early return into the full build.
// Until that update there is nothing to draw, and MapWaterAddRender asserts.
void ForceRebuild(MapWater* w) {
  Close(w->model);
  w->technique = MAP_WATER_NONE;
  ReleaseAll(w);
}
}  // namespace

// A null name counts as empty, which selects a plain black pattern. The rebuild happens even if
// the name is unchanged.
void MapWaterSetPatternName(MapWater* w, const wchar* name) {
  w->patternName = name ? name : u"";
  ForceRebuild(w);
}

// An empty or null name selects the generated perturbation texture.
void MapWaterSetPerturbName(MapWater* w, const wchar* name) {
  w->perturbName = name ? name : u"";
  ForceRebuild(w);
}

void MapWaterSetReflectQuality(MapWater* w, uint32_t quality) {
  if (quality == w->reflectQuality) return;
  w->reflectQuality = quality;
  ForceRebuild(w);
}

// The handles are plain copies with no reference added: callers must not close them, and a later
// update or setter may release them.
MapWaterInfo MapWaterGetInfo(const MapWater* w) {
  MapWaterInfo info{};
  info.technique = w->technique;
  for (uint32_t i = 0; i < MAP_WATER_TECHNIQUES; ++i) info.available[i] = w->available[i];
  info.reflectQuality = w->reflectQuality;
  info.reflectDims = w->reflectDims;
  info.reflectTarget = w->reflect;
  info.colourTexture = w->colourTexture;
  info.fresnel = w->fresnel;
  info.pattern = w->pattern;
  info.perturbation = w->perturbation;
  info.specular = w->specular;
  for (uint32_t i = 0; i < MAP_WATER_NOISE_LAYERS; ++i) {
    info.noise[i] = w->noise[i];
    info.material[i] = w->material[i];
    if (w->noise[i]) ++info.noiseCount;
  }
  info.model = w->model;
  info.visible = w->visible;
  info.layer = w->layer;
  info.colour = w->colour;
  info.radius = w->radius;
  return info;
}

// Puts all three phases at 0, where every sine is 0, so an update with dt 0 places the surface
// exactly at minus the level.
void MapWaterResetWavesForTest() {
  for (float& p : s_wavePhase) p = 0;
}
