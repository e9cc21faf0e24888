// The water drawn for real over the Direct3D 9 back end (the stand-in behind
// an offscreen SDL window): techniques 0 and 3 against their goldens, seen
// from above at an angle over a reflection of a coloured quad; the sky dome
// of two layers and a shore cell against theirs; the default map's first
// frame and a fixture map of every visible part through the map's frame
// passes against theirs; and the water programs on the CPU interpreters
// against the surface's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/testlib/grprograminterp.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapupdate.h"
#include "engine/map/mapwater.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater_builtin.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/environment/envint.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/environment/envsky_builtin.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/shorebuilder.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/shore/shrapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/props/props.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/mapparts.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/testdir.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/d3d9/testlib/psinterp.h"
#include "platform/d3d9/testlib/vsinterp.h"

namespace {

constexpr uint32_t kSize = 64;

MapWaterParams Params() {
  MapWaterParams p{};
  p.level = 0;
  p.radius = 2000;
  p.waveAmplitude = 0;
  p.detailScale = 1;
  p.baseScale = 1;
  p.specularSize = 0.5f;
  p.direction = {1, 0};
  p.colour = 0xE0E0F0FFu;  // the reflection's weight and tint
  p.patternColour = 0x40FFFFFFu;
  return p;
}

// Opens the real device with a size x size back buffer and makes it current.
void OpenRealDevice(dx9test::RealDevice* gpu, uint32_t size) {
  dx9test::RealDeviceOptions options;
  options.width = options.height = size;
  ASSERT_NO_FATAL_FAILURE(gpu->Open(options));
  GrDeviceSetCurrent(gpu->device);
}

class MapWaterPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenRealDevice(&m_gpu, kSize));
    m_device = m_gpu.device;
    MapWaterResetWavesForTest();
    m_water = MapWaterLoad(0, nullptr, nullptr);
  }
  void TearDown() override {
    MapWaterDestroy(m_water);
    for (HandleRec* h : m_handles) HandleClose(h);
    m_gpu.Close();
  }
  void Camera() {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 5000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -600, -80}, {0, 0, 0}, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  }
  // Updates the water, draws the mirror image of an orange and a blue wall
  // standing behind it into its reflection target, then the water over a dark
  // green background, and reads the frame.
  std::vector<uint32_t> Frame(const MapWaterParams& p) {
    Camera();
    uint32_t needed = 0;
    MapWaterUpdate(m_water, 0.016f, Vec3{0, -600, -80}, Vec3{0, 0.6f, 0.8f}, 0xFFFFFFFFu, p,
                   &needed);
    // The mirrored camera: z becomes -z, so what stands above the surface
    // shows below the horizon, where the water samples it.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -600, 80}, {0, 0, 0}, {0, 0, -1});
    const uint32_t colours[2] = {0xFFFF8020u, 0xFF2040FFu};
    std::vector<HGrModel> walls;
    for (int i = 0; i < 2; ++i) {
      std::vector<uint32_t> px(16, colours[i]);
      void* bits[1] = {px.data()};
      HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
      const uint32_t op = GR_TEXOP_LOAD;
      HandleRec* material = Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                                  GR_MATERIAL_DISABLE_CULLING, 0));
      const float x0 = i ? 0.0f : -1500.0f, x1 = i ? 1500.0f : 0.0f;
      const float v[4][5] = {{x0, 400, -600, 0, 0}, {x1, 400, -600, 1, 0}, {x1, 400, 0, 1, 1},
                             {x0, 400, 0, 0, 1}};
      const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
      HandleRec* geoset =
          Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, idx, 0));
      HGrModel wall = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
      GrModelSetWorldTransform(wall, 0);
      GrModelCaptureTransforms(wall);
      walls.push_back(wall);
    }
    MapWaterRenderReflection(m_water, uint32_t(walls.size()), walls.data());
    Camera();
    const uint32_t background = 0xFF104010u;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    HGrModel list[1];
    const uint32_t count = MapWaterAddRender(m_water, 0, list);
    GrDeviceRenderModels(m_device, count, list, 0);
    std::vector<uint32_t> argb(kSize * kSize);
    const uint32_t dims[2] = {kSize, kSize};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceEndFrame(m_device);
    return argb;
  }
  // Draws the models `gather` appends, after `camera` set the transforms,
  // over the background, frame after frame until the texture files are in,
  // then once more; the last frame.
  std::vector<uint32_t> FrameOnceLoaded(const std::function<void()>& camera,
                                        const std::function<uint32_t(HGrModel*)>& gather,
                                        uint32_t background) {
    std::vector<uint32_t> argb(kSize * kSize);
    bool loaded = false;
    for (int frame = 0; frame < 40; ++frame) {
      camera();
      HGrModel models[8];
      const uint32_t count = gather(models);
      GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
      GrModelsCaptureTransforms(count, models);
      GrDeviceRenderModels(m_device, count, models, 0);
      const uint32_t dims[2] = {kSize, kSize};
      EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
      GrDeviceEndFrame(m_device);
      if (loaded) break;
      loaded = GrTextureFilePendingCount() == 0;
    }
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    return argb;
  }
  static std::string Check(const std::vector<uint32_t>& argb, const char* golden) {
    return GoldenCheck(KRZ_MAP_GOLDEN_DIR, d3d9::testing::RouteKey(), golden,
                       GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize);
  }
  HandleRec* Keep(HandleRec* h) {
    m_handles.push_back(h);
    return h;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  MapWater* m_water = nullptr;
  std::vector<HandleRec*> m_handles;
};

TEST_F(MapWaterPixel, TechniqueThreeMatchesItsGolden) {
  MapWaterParams p = Params();
  p.fresnel = 0.3f;  // a strong reflection at this low angle
  const std::vector<uint32_t> frame = Frame(p);
  ASSERT_EQ(MapWaterGetInfo(m_water).technique, 3u);
  // The reflection shows through: the lower half holds orange and blue.
  uint32_t orange = 0, blue = 0;
  for (uint32_t y = kSize / 2; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint32_t c = frame[y * kSize + x];
      const uint32_t r = (c >> 16) & 0xFF, b = c & 0xFF;
      orange += r > b + 40;
      blue += b > r + 40;
    }
  EXPECT_GT(orange, 20u);
  EXPECT_GT(blue, 20u);
  EXPECT_EQ(Check(frame, "water_technique3"), "");
}

TEST_F(MapWaterPixel, TechniqueZeroMatchesItsGolden) {
  // A device without render targets draws technique 0 (the pattern alone).
  MapWaterParams p = Params();
  p.patternColour = 0xA0C0C0C0u;
  MapWaterSetPatternName(m_water, nullptr);
  const uint32_t mode = GrDeviceGetMode(m_device);
  const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, caps & ~0x80000u);
  const std::vector<uint32_t> frame = Frame(p);
  ASSERT_EQ(MapWaterGetInfo(m_water).technique, 0u);
  EXPECT_EQ(Check(frame, "water_technique0"), "");
}


// --- the shore's material on the back end

// A shore cell built on the real back end: the device validates the shore's
// two-stage pass material (its stage arguments must be ones the back end
// accepts) and the cell gets its pair of models.
TEST_F(MapWaterPixel, ShoreCellMaterialPassesTheBackEnd) {
  std::vector<uint8_t> bytes;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  auto f32 = [&](float v) { u32(std::bit_cast<uint32_t>(v)); };
  u32(SHORE_SIGNATURE);
  u32(SHORE_VERSION);
  u32(1);
  u32(0);
  f32(10);
  f32(1);
  f32(0.5f);
  u32(2);
  for (float v : {500.0f, 1000.0f, 2500.0f, 1000.0f}) f32(v);
  u32(0);
  TArray<uint8_t> end;
  MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, &end);
  bytes.insert(bytes.end(), end.Data(), end.Data() + end.Count());
  const std::u16string names = std::u16string(u"surf.dds") + u'\0' + u'\0';
  const MapParams params{{0, 0, 6144, 6144}, 3u << 24, {}};
  Shore* shore = ShoreLoad(params, unsigned(bytes.size()), bytes.data(), names.c_str());
  ASSERT_TRUE(shore);
  ShoreUpdate(shore, 0.5f, 0, Vec3{1500, 1000, -1000});
  HGrModel models[8];
  MapVisSetAllVisible();
  EXPECT_EQ(ShoreGetModels(shore, 0, models), 2u);
  EXPECT_EQ(ShoreGetInfo(shore).materialState, 2u);  // tested and taken
  ShoreDestroy(shore);
}

// The sky and a fireworks show drawn on the real back end: their materials
// pass its validation and the frame completes.
TEST_F(MapWaterPixel, SkyAndFireworksDrawOnTheBackEnd) {
  const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
  Environment* env = EnvCreate(params);
  const wchar* const textures[4] = {u"fw/a.dds", u"fw/b.dds", u"fw/c.dds", u"fw/d.dds"};
  EnvFireworksStart(env, textures, u"night.dds", nullptr, 0);
  Camera();
  HGrModel models[8];
  for (int frame = 0; frame < 3; ++frame) {
    EnvUpdate(env, nullptr, 0.6f, Vec3{0, 0, -100}, Vec3{0, 1, 0});
    const uint32_t count = EnvRender(env, Vec3{0, 0, -100}, 0, models);
    EXPECT_EQ(count, 2u);
    const uint32_t background = 0xFF000000u;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    GrModelsCaptureTransforms(count, models);
    GrDeviceRenderModels(m_device, count, models, 0);
    GrDeviceEndFrame(m_device);
  }
  EnvFireworksStop(env);
  EnvDestroy(env);
}

// --- the sky's goldens

// A 32 x 32 image file in the test's folder, texel (column, row) from `texel`.
std::u16string SkyImage(const char* name, uint32_t (*texel)(uint32_t c, uint32_t r)) {
  const std::string path = TestDataDir() + "/" + name;
  const std::u16string wide(path.begin(), path.end());
  void** levels = GrImageAlloc(GR_FORMAT_ARGB8888, {32, 32}, 1, nullptr);
  for (uint32_t r = 0; r < 32; ++r)
    for (uint32_t c = 0; c < 32; ++c) static_cast<uint32_t*>(levels[0])[r * 32 + c] = texel(c, r);
  EXPECT_TRUE(GrImageSaveFile(wide.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, {32, 32}, 1));
  GrImageFree(levels);
  return wide;
}

// From colour a at row 0 (the zenith) to b at row 31 (the horizon).
uint32_t Ramp(uint32_t a, uint32_t b, uint32_t r) {
  uint32_t out = 0xFF000000u;
  for (uint32_t shift : {0u, 8u, 16u}) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= ((x * (31 - r) + y * r) / 31) << shift;
  }
  return out;
}

// The sky of two layers on the device's route (the built-in material data):
// a blue ramp with white cloud stripes and a translucent overlay, cross-faded
// 0.6 / 0.4 with an orange ramp under a band of cloud, and a haze toward the
// horizon in the fog colour; seen from the dome's centre, looking a little
// above the horizon.
TEST_F(MapWaterPixel, SkyDomeWithTwoLayersMatchesItsGolden) {
  const std::u16string files[5] = {
      SkyImage("sky_ramp1.tga", [](uint32_t, uint32_t r) { return Ramp(0x102080, 0x80C0FF, r); }),
      SkyImage("sky_dome1.tga",
               [](uint32_t c, uint32_t r) { return ((c / 4 + r / 8) % 2) ? 0xC0FFFFFFu : 0u; }),
      SkyImage("sky_overlay1.tga",
               [](uint32_t c, uint32_t) { return c % 8 < 2 ? 0x80FFFF00u : 0u; }),
      SkyImage("sky_ramp2.tga", [](uint32_t, uint32_t r) { return Ramp(0x401008, 0xFF9040, r); }),
      SkyImage("sky_dome2.tga", [](uint32_t c, uint32_t r) {
        return r > 20 && r < 28 && c < 16 ? 0xE0FFFFFFu : 0u;
      })};
  MapTestEnvPayload payload;
  const uint16_t first[3] = {0, 1, 2}, second[3] = {3, 4, MAP_TEST_NO_NAME};
  payload.tables[5].push_back(MapTestEnvSky(128, first, MAP_TEST_NO_NAME, 0, 32768, 32768, 0, 0));
  payload.tables[5].push_back(MapTestEnvSky(128, second, MAP_TEST_NO_NAME, 0, 32768, 32768, 0, 0));
  payload.regions.push_back(MapTestEnvRegion({{0, 0, 0, 0, 0, 1, 0, 0}}, 5000, 5000, 1, 2));
  payload.regions.push_back(MapTestEnvRegion({{0, 0, 0, 0, 0, 2, 0, 0}}, -5000, 5000, 1, 2));
  const MapBytes bytes = payload.Build();
  const std::u16string names =
      MapTestNameList({files[0], files[1], files[2], files[3], files[4]});
  const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
  Environment* env =
      EnvImport(params, unsigned(bytes.size()), bytes.data(), names.c_str(), nullptr, nullptr);
  ASSERT_TRUE(env);
  // The overlay at 0.75 of the dome; haze full at the horizon, gone 0.6 up.
  env->applied.s.sky[0] = 0.5f;
  env->applied.s.sky[1] = 0;
  env->applied.s.sky[2] = 0.6f;
  env->sky.weights.Clear();
  env->sky.weights.Add({0, 0.6f});
  env->sky.weights.Add({1, 0.4f});
  EnvSkyUpdate(env, 0, env->applied);
  const EnvSkyInfo info = EnvSkyGetInfo(env);
  ASSERT_TRUE(info.useShaders);
  EXPECT_EQ(info.domeRoute, uint32_t(ENV_SKY_ROUTE_BUILTIN));
  EXPECT_EQ(info.overlayRoute, uint32_t(ENV_SKY_ROUTE_BUILTIN));
  EXPECT_TRUE(GrDeviceValidateMaterial(m_device, info.domeMaterial));
  EXPECT_TRUE(GrDeviceValidateMaterial(m_device, info.overlayMaterial));
  const uint32_t haze = 0xFFE0D0C0u;
  GrDeviceSetFog(m_device, &haze, 5000, 100000);
  auto camera = [] {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.4f, 50000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 1, -0.35f}, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  };
  auto gather = [&](HGrModel* models) {
    const uint32_t count = EnvSkyRender(env, Vec3{}, 0, models);
    EXPECT_EQ(count, 2u);  // the dome and the overlay
    return count;
  };
  const std::vector<uint32_t> argb = FrameOnceLoaded(camera, gather, 0xFF000000u);
  EXPECT_EQ(Check(argb, "sky_two_layers"), "");
  EnvDestroy(env);
  for (const std::u16string& f : files) std::remove(std::string(f.begin(), f.end()).c_str());
}

// One shore cell on the device's route (the programmable pass, which the
// back end takes): a chain of three points with a foam texture, both wave
// layers a quarter and three quarters through their period, lit by a warm
// sun, seen from above at an angle over dark water.
TEST_F(MapWaterPixel, ShoreCellMatchesItsGolden) {
  const std::string path = TestDataDir() + "/shore_foam.tga";
  const std::u16string foam(path.begin(), path.end());
  {
    // 64 x 128: white, alpha falling along v, in bands along u.
    void** levels = GrImageAlloc(GR_FORMAT_ARGB8888, {64, 128}, 1, nullptr);
    for (uint32_t r = 0; r < 128; ++r)
      for (uint32_t c = 0; c < 64; ++c) {
        const uint32_t alpha = (255 - 2 * r) * (c % 16 < 10 ? 4 : 2) / 4;
        static_cast<uint32_t*>(levels[0])[r * 64 + c] = alpha << 24 | 0xFFFFFFu;
      }
    ASSERT_TRUE(GrImageSaveFile(foam.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, {64, 128}, 1));
    GrImageFree(levels);
  }
  MapTestShoreChain chain;
  chain.height = 10;
  chain.frequency = 0.5f;
  chain.points = {{1000, 1500}, {1600, 1450}, {2200, 1700}};
  const MapBytes bytes = MapTestShorePayload({chain});
  const std::u16string names = MapTestNameList({foam});
  const MapParams params{{0, 0, 6144, 6144}, 3u << 24, {}};
  Shore* shore = ShoreLoad(params, unsigned(bytes.size()), bytes.data(), names.c_str());
  ASSERT_TRUE(shore);
  const uint8_t sun[3] = {0x40, 0xA0, 0xFF}, ambient[3] = {0, 0, 0};  // blue, green, red
  ShoreSetLight(shore, Vec3{0, 0, 1}, sun, 1, ambient, 0);
  ShoreUpdate(shore, 0.5f, 0, Vec3{1600, 1250, -300});
  MapVisSetAllVisible();
  auto camera = [] {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 5000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1600, 1250, -300}, {1600, 1520, 0}, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  };
  auto gather = [&](HGrModel* models) {
    const uint32_t count = ShoreGetModels(shore, 0, models);
    EXPECT_EQ(count, 2u);
    return count;
  };
  const std::vector<uint32_t> argb = FrameOnceLoaded(camera, gather, 0xFF102040u);
  EXPECT_EQ(ShoreGetInfo(shore).materialState, 2u);
  // The sun's colour reaches the foam: warm pixels over the blue water.
  uint32_t warm = 0;
  for (uint32_t c : argb) warm += ((c >> 16) & 0xFF) > (c & 0xFF) + 40;
  EXPECT_GT(warm, 20u);
  EXPECT_EQ(Check(argb, "shore_cell"), "");
  ShoreDestroy(shore);
  std::remove(path.c_str());
}

// --- the programs on the interpreters

using Rgba = GrTestRgba;

Rgba RunPixel(MapWaterProgram which, const d3d9ps::PsInputs& in) {
  const MapWaterBuiltinProgram& p = kMapWaterPrograms[which];
  Rgba out{};
  GrRunPixelProgram(p.name, p.tokens, p.count, in, out.c);
  return out;
}

TEST(MapWaterPrograms, PixelProgramsFollowTheSurfaceFormula) {
  struct Case {
    float t0[2], t1[4], t2[2], t3[2], f;
    uint32_t colour, pattern, fog;
  };
  const Case cases[] = {
      {{0.3f, 0.7f}, {0.4f, 0.2f, 0, 1}, {0.25f, 0.25f}, {0.5f, 0.4f}, 1, 0xC0306090u, 0x40FFFFFFu, 0},
      {{0.9f, 0.1f}, {1.2f, 0.6f, 0, 2}, {0.75f, 0.75f}, {0.1f, 0.9f}, 0.6f, 0x80FF8000u, 0xFF204080u,
       0xFF808080u},
      {{0.05f, 0.5f}, {0.1f, 0.3f, 0, 0.5f}, {0.0f, 0.0f}, {0.6f, 0.6f}, 0.2f, 0x01000000u, 0x00FFFFFFu,
       0xFFFFFFFFu},
  };
  auto unpack = [](uint32_t argb, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255;
    out[1] = float((argb >> 8) & 0xFF) / 255;
    out[2] = float(argb & 0xFF) / 255;
    out[3] = float(argb >> 24) / 255;
  };
  for (const Case& k : cases) {
    d3d9ps::PsInputs in;
    for (int i = 0; i < 2; ++i) {
      in.tex[0][i] = k.t0[i];
      in.tex[2][i] = k.t2[i];
      in.tex[3][i] = k.t3[i];
    }
    for (int i = 0; i < 4; ++i) in.tex[1][i] = k.t1[i];
    in.v[0][0] = 0.9f;
    in.v[0][1] = 0.8f;
    in.v[0][2] = 0.7f;
    in.v[0][3] = k.f;
    float absorption[4], pattern[4], fog[4];
    unpack(k.colour, absorption);
    unpack(k.pattern, pattern);
    unpack(k.fog, fog);
    for (int i = 0; i < 4; ++i) {
      in.c[20][i] = pattern[i];
      in.c[21][i] = absorption[i];
      in.c[22][i] = fog[i];
      in.c[24][i] = 0.5f + 0.1f * float(i);
    }
    // The first pass.
    const Rgba pert = GrTestTexelAt(0, k.t0[0], k.t0[1]);
    const float u = k.t1[0] / k.t1[3] + pert.c[0] * 0.02f, v = k.t1[1] / k.t1[3] + pert.c[1] * 0.02f;
    const Rgba r = GrTestTexelAt(1, u, v), f = GrTestTexelAt(2, k.t2[0], k.t2[1]), t = GrTestTexelAt(3, k.t0[0], k.t0[1]);
    float p[4], rr[4];
    for (int i = 0; i < 4; ++i) {
      p[i] = t.c[i] * pattern[i];
      rr[i] = r.c[i] * absorption[i];
    }
    const float ra = f.c[3] * absorption[3];
    float want[4];
    for (int i = 0; i < 3; ++i) {
      const float rc = rr[i] * ra;
      const float colour = rc + (p[i] - rc) * p[3];
      want[i] = fog[i] + (colour - fog[i]) * k.f;
    }
    const float a = (1 - p[3]) * (1 - ra);
    want[3] = 1 - a * k.f;
    const Rgba got = RunPixel(MAP_WATER_PS, in);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.c[i], want[i], 1e-4f) << "first pass " << i;
    // The specular pass: sampler 1 (the specular texture) at stage 3's
    // coordinates shifted by the perturbation, times the colour and the
    // vertex colour.
    const Rgba s = GrTestTexelAt(1, k.t3[0] + pert.c[0] * 0.02f, k.t3[1] + pert.c[1] * 0.02f);
    const Rgba specular = RunPixel(MAP_WATER_PS_SPECULAR, in);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(specular.c[i], s.c[i] * in.c[24][i] * in.v[0][i], 1e-4f) << "specular " << i;
  }
}

TEST(MapWaterPrograms, TheVertexProgramPlacesTheDiscAndItsCoordinates) {
  const MapWaterBuiltinProgram& p = kMapWaterPrograms[MAP_WATER_VS];
  d3d9vs::Program program;
  std::string error;
  ASSERT_TRUE(d3d9vs::Decode(p.tokens, p.count, &program, &error)) << error;
  float c[256][4] = {};
  // Registers in the order of kMapWaterConstantNames: made-up rows.
  for (int r = 0; r < 19; ++r)
    for (int i = 0; i < 4; ++i) c[r][i] = 0.1f * float((r * 7 + i * 3) % 11) - 0.4f;
  c[12][3] = 3;  // a projective w away from 0
  c[18][0] = 10;  // the camera
  c[18][1] = -20;
  c[18][2] = -300;
  c[19][0] = 0.8f;  // waterFresnel
  c[7][0] = 0.002f;  // grZhot: fog over depth
  c[7][1] = 0.1f;
  const float vertices[][3] = {{0, 0, 5}, {120, -40, 5}, {-300, 250, 5}};
  auto dot4 = [&](const float* row, const float* v) {
    return row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3] * v[3];
  };
  for (const auto& pos : vertices) {
    float v[16][4] = {{pos[0], pos[1], pos[2], 1}};
    const d3d9vs::VsOutputs o = d3d9vs::Interpret(program, v, c);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(o.pos[i], dot4(c[i], v[0]), 1e-3f) << "position " << i;
    const float view[4] = {dot4(c[4], v[0]), dot4(c[5], v[0]), dot4(c[6], v[0]), 1};
    EXPECT_NEAR(o.t[0][0], dot4(c[8], view), 1e-3f);
    EXPECT_NEAR(o.t[0][1], dot4(c[9], view), 1e-3f);
    const float q[3] = {dot4(c[10], view), dot4(c[11], view), dot4(c[12], view)};
    EXPECT_NEAR(o.t[1][0], q[0], 1e-3f);
    EXPECT_NEAR(o.t[1][1], q[1], 1e-3f);
    EXPECT_NEAR(o.t[1][3], q[2], 1e-3f);
    const float screen[3] = {q[0] / q[2], q[1] / q[2], 1};
    auto dot3 = [](const float* row, const float* x) { return row[0] * x[0] + row[1] * x[1] + row[2] * x[2]; };
    EXPECT_NEAR(o.t[3][0], dot3(c[13], screen), 1e-3f);
    EXPECT_NEAR(o.t[3][1], dot3(c[14], screen), 1e-3f);
    const float world[3] = {dot4(c[15], v[0]) - c[18][0], dot4(c[16], v[0]) - c[18][1],
                            dot4(c[17], v[0]) - c[18][2]};
    const float len = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    EXPECT_NEAR(o.t[2][0], world[2] / len * 0.8f, 1e-4f);
    EXPECT_NEAR(o.t[2][1], world[2] / len * 0.8f, 1e-4f);
    const float fogAmount = std::clamp(view[2] * 0.002f + 0.1f, 0.0f, 1.0f);
    EXPECT_NEAR(o.d[0][3], 1 - fogAmount, 1e-4f);
  }
}

// The sky's pixel programs: each layer's texture over its ramp by its alpha,
// two layers mixed by the weights' w, then toward the haze colour by the
// vertex alpha; the dome opaque, the overlay with its textures' alpha.
TEST(EnvSkyPrograms, PixelProgramsFollowTheLayerFormula) {
  struct Case {
    float t0[2], t1[2], haze, w0, w1;
  };
  const Case cases[] = {{{0.2f, 0.9f}, {0.7f, 0.9f}, 0, 0.6f, 0.4f},
                        {{0.8f, 0.3f}, {0.1f, 0.3f}, 0.5f, 0.25f, 0.75f},
                        {{0.5f, 0.05f}, {0.95f, 0.05f}, 1, 1, 0}};
  const float hazeColour[4] = {0.9f, 0.8f, 0.7f, 1};
  auto run = [](EnvSkyProgram which, const d3d9ps::PsInputs& in) {
    const EnvSkyBuiltinProgram& p = kEnvSkyPrograms[which];
    Rgba out{};
    GrRunPixelProgram(p.name, p.tokens, p.count, in, out.c);
    return out;
  };
  for (const Case& k : cases) {
    d3d9ps::PsInputs in;
    for (int i = 0; i < 2; ++i) {
      in.tex[0][i] = k.t0[i];
      in.tex[1][i] = k.t1[i];
    }
    in.v[0][3] = k.haze;
    in.c[0][3] = k.w0;
    in.c[1][3] = k.w1;
    for (int i = 0; i < 4; ++i) in.c[2][i] = hazeColour[i];
    // A layer: sampler `ramp` at t0, sampler ramp + 1 at t1 laid over it.
    auto layer = [&](uint32_t ramp, int i) {
      const Rgba r = GrTestTexelAt(ramp, k.t0[0], k.t0[1]), t = GrTestTexelAt(ramp + 1, k.t1[0], k.t1[1]);
      return r.c[i] + (t.c[i] - r.c[i]) * t.c[3];
    };
    auto hazed = [&](float colour, int i) { return colour + (hazeColour[i] - colour) * k.haze; };
    const Rgba one = run(ENV_SKY_PS_DOME1, in), two = run(ENV_SKY_PS_DOME2, in);
    const Rgba over1 = run(ENV_SKY_PS_OVERLAY1, in), over2 = run(ENV_SKY_PS_OVERLAY2, in);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(one.c[i], hazed(layer(0, i), i), 1e-4f) << i;
      EXPECT_NEAR(two.c[i], hazed(layer(0, i) * k.w0 + layer(2, i) * k.w1, i), 1e-4f) << i;
      EXPECT_NEAR(over1.c[i], hazed(GrTestTexelAt(0, k.t0[0], k.t0[1]).c[i], i), 1e-4f) << i;
      const float mixed =
          GrTestTexelAt(0, k.t0[0], k.t0[1]).c[i] * k.w0 + GrTestTexelAt(1, k.t0[0], k.t0[1]).c[i] * k.w1;
      EXPECT_NEAR(over2.c[i], hazed(mixed, i), 1e-4f) << i;
    }
    EXPECT_EQ(one.c[3], 1.0f);
    EXPECT_EQ(two.c[3], 1.0f);
    EXPECT_NEAR(over1.c[3], GrTestTexelAt(0, k.t0[0], k.t0[1]).c[3], 1e-4f);
    EXPECT_NEAR(over2.c[3],
                GrTestTexelAt(0, k.t0[0], k.t0[1]).c[3] * k.w0 + GrTestTexelAt(1, k.t0[0], k.t0[1]).c[3] * k.w1,
                1e-4f);
  }
}

// The sky's vertex programs: the position through the four transform rows,
// the coordinates with the layer's scroll on u (the dome's first set
// unscrolled), and the haze amount clamp(1 - s max(1 - v - offset, 0)^2, 0, 1)
// in the colour's alpha ("skyHazeScale" = (s, -offset)).
TEST(EnvSkyPrograms, VertexProgramsPlaceTheDomeAndTheHaze) {
  for (EnvSkyProgram which : {ENV_SKY_VS_DOME, ENV_SKY_VS_OVERLAY}) {
    SCOPED_TRACE(kEnvSkyPrograms[which].name);
    const EnvSkyBuiltinProgram& p = kEnvSkyPrograms[which];
    d3d9vs::Program program;
    std::string error;
    ASSERT_TRUE(d3d9vs::Decode(p.tokens, p.count, &program, &error)) << error;
    float c[256][4] = {};
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < 4; ++i) c[r][i] = 0.1f * float((r * 5 + i * 3) % 7) - 0.2f;
    c[4][0] = 0.3f;  // the scroll
    struct Haze {
      float s, offset, v, amount;
    };
    const Haze hazes[] = {{100000000.0f, 0, 0.5f, 0},  // no falloff: none
                          {1 / 0.36f, 0, 1, 1},        // at the horizon: full
                          {1 / 0.36f, 0, 0.7f, 0.75f},  // 0.3 up of 0.6
                          {4, 0.25f, 0.9f, 1},          // below the offset: full
                          {4, 0.25f, 0.25f, 0}};        // beyond the falloff: none
    for (const Haze& h : hazes) {
      c[5][0] = h.s;
      c[5][1] = -h.offset;
      float v[16][4] = {{100, -200, -50, 1}, {0.4f, h.v, 0, 1}};
      const d3d9vs::VsOutputs o = d3d9vs::Interpret(program, v, c);
      for (int i = 0; i < 4; ++i) {
        const float want = c[i][0] * 100 - c[i][1] * 200 - c[i][2] * 50 + c[i][3];
        EXPECT_NEAR(o.pos[i], want, 1e-3f) << i;
      }
      const float (&scrolled)[4] = which == ENV_SKY_VS_DOME ? o.t[1] : o.t[0];
      EXPECT_NEAR(scrolled[0], 0.7f, 1e-6f);
      EXPECT_EQ(scrolled[1], h.v);
      if (which == ENV_SKY_VS_DOME) {
        EXPECT_EQ(o.t[0][0], 0.4f);
        EXPECT_EQ(o.t[0][1], h.v);
      }
      EXPECT_NEAR(o.d[0][3], h.amount, 1e-5f) << h.s << " " << h.v;
      EXPECT_EQ(o.d[0][0], 1.0f);
    }
  }
}

// --- the map's frame on the back end

// The default map's first frame as the game view draws it: the update, the
// reflection pass and the main pass collected by MapRender, cleared with the
// colour it reports and flushed. Its own suite, run after the water's: the
// map's first update resets the device, as it does once per map.
class MapFramePixel : public MapWaterPixel {};

TEST_F(MapFramePixel, DefaultMapFrameMatchesItsGolden) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  Camera();
  const Vec3 eye = {0, -600, -80}, target = {0, 0, 0};
  Vec3 viewDir;
  MapUpdate(0.016f, eye, target, Vec3{0, 0, -1}, &viewDir);
  MapRenderReflection(0.016f, 0, nullptr);
  TArray<HandleRec*> models;
  uint32_t clear = 0, clearColor = 0;
  MapRender(0.016f, &models, nullptr, &clear, &clearColor);
  const uint32_t background = clear ? clearColor : 0xFF000000u;
  GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
  GrDeviceRenderModels(m_device, models.Count(), models.Data(), 0);
  std::vector<uint32_t> argb(kSize * kSize);
  const uint32_t dims[2] = {kSize, kSize};
  EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
  GrDeviceFlush(m_device);
  GrDeviceEndFrame(m_device);
  MapDestroy();
  EXPECT_GT(models.Count(), 0u);
  EXPECT_EQ(Check(argb, "map_frame"), "");
}


// --- the fixture map's frame

// A map of every visible part, drawn as the game view draws it: the model
// tick, the update, the reflection pass and the main pass collected by
// MapRender over its clear colour, flushed. A coast under the sky of one
// layer: to the left of x = 0 the terrain lies 40 units up, with two props,
// ground cover in a zone of placeholder sprites and a ring overlay; to the
// right the sea bed lies below the water (technique 0: the device offers no
// render targets), and the shore's surf runs along the coast over the water.
class MapFixtureFramePixel : public ::testing::Test {
 protected:
  static constexpr uint32_t kFrame = 128;
  void SetUp() override {
    m_dir = TestMakeDir("MapFixtureFramePixel");
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  void TearDown() override {
    Close();
    for (const std::string& f : m_files) std::remove(f.c_str());
  }
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenRealDevice(&m_gpu, kFrame));
    m_device = m_gpu.device;
    const uint32_t mode = GrDeviceGetMode(m_device);
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS,
                          GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & ~0x80000u);
  }
  // Frees the map, the test's handles and the device, as the end of a test does.
  void Close() {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    MapDestroy();
    m_gpu.Close();
  }
  HandleRec* Keep(HandleRec* h) {
    m_handles.push_back(h);
    return h;
  }
  // The coast: land 40 units up left of x = 0, the sea bed 60 units down
  // right of it.
  void Terrain(WorldMap* map) {
    TerrainDestroy(map->terrain);
    map->terrain = MapTestTerrainCreate(map->params.rect, map->params.flags,
                                        [](float x, float) { return x < 0 ? kLand : 60.0f; });
    ASSERT_NE(map->terrain, nullptr);
    ZonesSetTerrain(map->zones, map->terrain);
  }
  // The sky: one layer of a blue ramp under white cloud bands; the fog and
  // the water of the payload's defaults (water kind 1 at level 0).
  void Environment(WorldMap* map) {
    const std::u16string files[4] = {
        SkyImage("fixture_ramp.tga",
                 [](uint32_t, uint32_t r) { return Ramp(0x183070, 0x90C8F0, r); }),
        SkyImage("fixture_dome.tga",
                 [](uint32_t c, uint32_t r) { return (c / 8 + r / 6) % 3 ? 0u : 0xA0FFFFFFu; }),
        SkyImage("fixture_overlay.tga", [](uint32_t, uint32_t) { return 0u; }),
        SkyImage("fixture_waves.tga", [](uint32_t c, uint32_t r) {
          return (c + 2 * r) % 16 < 3 ? 0xFFA0D0F0u : 0xFF205878u;
        })};
    MapTestEnvPayload payload;
    const uint16_t layers[3] = {0, 1, 2};
    payload.tables[5] = {MapTestEnvSky(128, layers, MAP_TEST_NO_NAME, 0, 32768, 32768, 0, 0)};
    const float water[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    payload.tables[6] = {MapTestEnvWater(1, 7, 0, water, 0xC080B0D0u, 0x80FFFFFFu, 3)};
    const MapBytes bytes = payload.Build();
    const std::u16string names = MapTestNameList({files[0], files[1], files[2], files[3]});
    EnvDestroy(map->environment);
    map->environment = EnvImport(map->params, unsigned(bytes.size()), bytes.data(), names.c_str(),
                                 map->terrain, map->water);
    ASSERT_NE(map->environment, nullptr);
    for (const std::u16string& f : files) m_files.push_back(std::string(f.begin(), f.end()));
  }
  // The shore along the coast, its foam white with alpha falling away from it.
  // The chain lies at the water line (height 0: the water's level 0), so the
  // strip lies a unit above the surface; it runs towards -y, so its outer
  // edge (along the chain's normal) reaches out over the sea, not under the
  // land's cliff.
  void Shore(WorldMap* map) {
    const std::string path = TestDataDir() + "/fixture_foam.tga";
    const std::u16string foam(path.begin(), path.end());
    void** levels = GrImageAlloc(GR_FORMAT_ARGB8888, {64, 128}, 1, nullptr);
    for (uint32_t r = 0; r < 128; ++r)
      for (uint32_t c = 0; c < 64; ++c)
        static_cast<uint32_t*>(levels[0])[r * 64 + c] = (255 - 2 * r) << 24 | 0xFFFFFFu;
    ASSERT_TRUE(GrImageSaveFile(foam.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, {64, 128}, 1));
    GrImageFree(levels);
    m_files.push_back(path);
    MapTestShoreChain chain;
    chain.height = 0;
    chain.frequency = 0.5f;
    chain.points = {{0, 2400}, {0, 400}, {0, -800}, {0, -1600}};
    const MapBytes bytes = MapTestShorePayload({chain});
    const std::u16string names = MapTestNameList({foam});
    ShoreDestroy(map->shore);
    map->shore = ShoreLoad(map->params, unsigned(bytes.size()), bytes.data(), names.c_str());
    ASSERT_NE(map->shore, nullptr);
  }
  // Two lit models standing on the ground.
  void Props(WorldMap* map) {
    MdlTestLitModelOptions options;
    options.bones = 1;
    const std::u16string model =
        TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, "fixture_prop", options));
    const Vec3 at[2] = {{-450, 650, kLand}, {-700, 900, kLand}};
    for (uint32_t i = 0; i < 2; ++i)
      IProps::PropsAddProp(map->props, i, model.c_str(), at[i], Vec3{0, 0, -1}, Vec3{0, 1, 0},
                           1.0f, 0, 0);
  }
  // Ground cover over the land near the coast: placeholder sprites (no
  // sprite file), white under full light.
  void GroundCover(WorldMap* map) {
    const Vec2 area[4] = {{-1000, 950}, {-1000, 1300}, {-300, 1300}, {-300, 950}};
    MapTestAddGroundCover(map->zones, u"fixture_grass", 4, 4, area);
  }
  // A yellow ring on the ground between the props.
  HMapOverlay Overlay() {
    std::vector<uint32_t> px(32 * 32);
    for (uint32_t r = 0; r < 32; ++r)
      for (uint32_t c = 0; c < 32; ++c) {
        const float dx = float(c) - 15.5f, dy = float(r) - 15.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        px[r * 32 + c] = d > 11 && d < 15 ? 0xFFFFE020u : 0u;
      }
    void* bits[1] = {px.data()};
    HandleRec* texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {32, 32}, 1, 0));
    HMapOverlay overlay = Keep(MapCreateOverlayBySize(110, 1, &texture, nullptr));
    MapOverlaySetPosition(overlay, MapPoint{-420, 350, 0, 0}, Vec2{0, 1});
    return overlay;
  }

  // Loads the fixture map and draws its frame into *out.
  void DrawFrame(std::vector<uint32_t>* out);
  std::string Check(const std::vector<uint32_t>& argb) const {
    return GoldenCheck(KRZ_MAP_GOLDEN_DIR, d3d9::testing::RouteKey(), "map_fixture_frame",
                       GoldenCropArgb(argb.data(), kFrame, 0, 0, kFrame, kFrame), kFrame, kFrame);
  }

  static constexpr float kLand = -40;  // the land's altitude (z grows downward)
  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  std::string m_dir;
  std::vector<HandleRec*> m_handles;
  std::vector<std::string> m_files;
};

void MapFixtureFramePixel::DrawFrame(std::vector<uint32_t>* out) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  WorldMap* map = MapGetCurrent();
  ASSERT_NO_FATAL_FAILURE(Terrain(map));
  ASSERT_NO_FATAL_FAILURE(Environment(map));
  ASSERT_NO_FATAL_FAILURE(Shore(map));
  Props(map);
  GroundCover(map);
  Overlay();
  const Vec3 eye = {-700, -700, -420}, target = {-150, 600, -20}, up = {0, 0, -1};
  std::vector<uint32_t> argb(kFrame * kFrame);
  uint32_t count = 0, clear = 0, clearColor = 0;
  auto frame = [&](float seconds) {
    ModelUpdate(seconds);  // the game view's model tick
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 60000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    Vec3 viewDir;
    MapUpdate(seconds, eye, target, up, &viewDir);
    MapRenderReflection(seconds, 0, nullptr);
    // The game view hands the model layer its viewer before the main pass.
    ModelSetView(eye.x, eye.y, eye.z, viewDir.x, viewDir.y, viewDir.z);
    TArray<HandleRec*> models;
    MapRender(seconds, &models, nullptr, &clear, &clearColor);
    const uint32_t background = clear ? clearColor : 0xFF000000u;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    GrDeviceRenderModels(m_device, models.Count(), models.Data(), 0);
    const uint32_t dims[2] = {kFrame, kFrame};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    count = models.Count();
  };
  // Frames without time until the texture and model files are in, then the
  // same three frames whatever that took (the props' textures fade in over
  // 0.4 s of model time).
  bool loaded = false;
  for (int i = 0; i < 40 && !loaded; ++i) {
    frame(0);
    loaded = GrTextureFilePendingCount() == 0;
    for (const IProps::Prop* prop : map->props->propArray) {
      loaded = loaded && prop->model && ModelIsLoaded(prop->model);
      if (prop->model && ModelIsLoaded(prop->model)) MdlTestFinishTextureLoads(prop->model);
    }
  }
  ASSERT_TRUE(loaded);
  MapWaterResetWavesForTest();
  map->frameCount = 1000;
  for (int i = 0; i < 3; ++i) frame(0.25f);
  EXPECT_EQ(MapWaterGetInfo(map->water).technique, 0u);
  EXPECT_EQ(clear, 1u);  // reflection cells in view: the water and the shore are drawn
  HGrModel shore[8];
  EXPECT_EQ(ShoreGetModels(map->shore, 0, shore), 4u);  // two cells along the coast
  EXPECT_EQ(ShoreGetInfo(map->shore).materialState, 2u);
  EXPECT_GT(count, 0u);
  *out = argb;
}

TEST_F(MapFixtureFramePixel, FixtureMapFrameMatchesItsGolden) {
  std::vector<uint32_t> argb;
  ASSERT_NO_FATAL_FAILURE(DrawFrame(&argb));
  EXPECT_EQ(Check(argb), "");
}

// The same frame again after the first map, its handles and its device are
// gone, as when another test of the process drew before: the shore's two
// waves over one strip lie at one depth, and the second map's models get the
// freed ids in another order, which must not change how the waves blend.
TEST_F(MapFixtureFramePixel, TheFrameIsTheSameAfterAnEarlierMap) {
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(DrawFrame(&first));
  Close();
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(DrawFrame(&second));
  size_t differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(Check(second), "");
}

}  // namespace
