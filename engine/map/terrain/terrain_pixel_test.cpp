// The terrain's built-in programs on the CPU interpreters, each against its
// formula on a table of inputs, and a frame of the ground drawn for real
// against its golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/rtl/array.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/grprograminterp.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"
#include "platform/d3d9/testlib/golden.h"
#include "engine/map/terrain/trnbuiltin.h"
#include "platform/d3d9/testlib/psinterp.h"
#include "platform/d3d9/testlib/vsinterp.h"

namespace {

using Rgba = GrTestRgba;

// What a cube map answers along a direction: smooth in the unit direction.
void CubeTexel(const float* dir, float* rgba) {
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  rgba[0] = 0.5f + 0.5f * dir[0] / len;
  rgba[1] = 0.5f + 0.5f * dir[1] / len;
  rgba[2] = 0.5f + 0.5f * dir[2] / len;
  rgba[3] = 1.0f;
}

// Runs a pixel program whose stage `cube` (if any) holds a cube map.
Rgba RunPixel(TrnProgram which, const d3d9ps::PsInputs& in, int cube = -1) {
  const TrnBuiltinProgram& p = kTrnPrograms[which];
  if (cube < 0) {
    Rgba out{};
    GrRunPixelProgram(p.name, p.tokens, p.count, in, out.c);
    return out;
  }
  d3d9ps::Program program;
  std::string error;
  EXPECT_TRUE(d3d9ps::Decode(p.tokens, p.count, &program, &error)) << p.name << ": " << error;
  d3d9ps::Variant variant;
  for (uint8_t& t : variant.textures) t = 1;
  variant.textures[cube] = 2;
  Rgba out{};
  d3d9ps::Interpret(program, variant, in,
                    [cube](uint32_t n, const float* coord, float, float* o) {
                      if (int(n) == cube)
                        CubeTexel(coord, o);
                      else
                        GrTestTexel(n, coord[0], coord[1], o);
                    },
                    out.c);
  return out;
}

d3d9vs::VsOutputs RunVertex(TrnProgram which, const float (*inputs)[4],
                            const float (*constants)[4]) {
  const TrnBuiltinProgram& p = kTrnPrograms[which];
  d3d9vs::Program program;
  std::string error;
  EXPECT_TRUE(d3d9vs::Decode(p.tokens, p.count, &program, &error)) << p.name << ": " << error;
  return d3d9vs::Interpret(program, inputs, constants);
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The plain programs: B = lerp(lerp(t0, t1, t1.a), t2, t2.a) (below level 0
// the colour image t0), D the diffuse and A the specular colour (the lit and
// the ambient light), L.a the light map's alpha. The built-in data lights B
// as B x saturate((1 - L.a) x D + A), with overbright 2 x B x ((1 - L.a) x D
// + A) without the clamp; the program material as lerp(B x D, B x A, L.a).
TEST(TrnPrograms, PlainPixelProgramsBlendAndLight) {
  struct Case {
    float uv[4][2];
    float d[3], a[3];
  };
  // The last case lights past 1 before the clamp (the test texels' light map
  // alpha is 0.75 at level 0, 0.45 below).
  const Case cases[] = {
      {{{0.1f, 0.2f}, {0.4f, 0.9f}, {0.7f, 0.3f}, {0.5f, 0.5f}}, {1, 0.9f, 0.8f}, {0.3f, 0.3f, 0.4f}},
      {{{0.9f, 0.1f}, {0.2f, 0.6f}, {0.05f, 0.8f}, {0.3f, 0.7f}}, {0.6f, 0.6f, 0.6f}, {0, 0, 0}},
      {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.0f, 1.0f}}, {1, 1, 1}, {0.2f, 0.5f, 0.1f}},
      {{{0.3f, 0.6f}, {0.8f, 0.2f}, {0.6f, 0.6f}, {0.9f, 0.1f}}, {0.5f, 0.4f, 0.3f}, {0.2f, 0.3f, 0.1f}},
      {{{0.7f, 0.7f}, {0.1f, 0.4f}, {0.35f, 0.15f}, {0.2f, 0.9f}}, {0.9f, 0.8f, 0.7f}, {0.4f, 0.4f, 0.4f}},
      {{{0.6f, 0.2f}, {0.3f, 0.3f}, {0.8f, 0.5f}, {0.4f, 0.4f}}, {1, 1, 1}, {0.9f, 0.85f, 0.95f}},
  };
  const auto data = [](float b, float d, float a, float la) {
    return b * std::clamp((1 - la) * d + a, 0.0f, 1.0f);
  };
  const auto dataX2 = [](float b, float d, float a, float la) { return 2 * b * ((1 - la) * d + a); };
  const auto program = [](float b, float d, float a, float la) { return Lerp(b * d, b * a, la); };
  bool clamped = false;
  for (const Case& k : cases) {
    d3d9ps::PsInputs in;
    for (int s = 0; s < 4; ++s) {
      in.tex[s][0] = k.uv[s][0];
      in.tex[s][1] = k.uv[s][1];
    }
    for (int i = 0; i < 3; ++i) {
      in.v[0][i] = k.d[i];
      in.v[1][i] = k.a[i];
    }
    in.v[0][3] = in.v[1][3] = 1;
    const Rgba t0 = GrTestTexelAt(0, k.uv[0][0], k.uv[0][1]), t1 = GrTestTexelAt(1, k.uv[1][0], k.uv[1][1]);
    const Rgba t2 = GrTestTexelAt(2, k.uv[2][0], k.uv[2][1]), l = GrTestTexelAt(3, k.uv[3][0], k.uv[3][1]);
    // Below level 0 the light map is stage 1.
    const Rgba lo1 = GrTestTexelAt(1, k.uv[1][0], k.uv[1][1]);
    struct Run {
      TrnProgram program;
      float (*formula)(float, float, float, float);
      bool lo;
    };
    const Run runs[] = {
        {TRN_PS_DATA, data, false},         {TRN_PS_DATA_X2, dataX2, false},
        {TRN_PS_PLAIN, program, false},     {TRN_PS_LO_DATA, data, true},
        {TRN_PS_LO_DATA_X2, dataX2, true},  {TRN_PS_LO_PLAIN, program, true},
    };
    for (const Run& run : runs) {
      const Rgba out = RunPixel(run.program, in);
      for (int i = 0; i < 3; ++i) {
        const float b = run.lo ? t0.c[i] : Lerp(Lerp(t0.c[i], t1.c[i], t1.c[3]), t2.c[i], t2.c[3]);
        const float la = run.lo ? lo1.c[3] : l.c[3];
        clamped |= (1 - la) * k.d[i] + k.a[i] > 1.05f;
        EXPECT_NEAR(out.c[i], run.formula(b, k.d[i], k.a[i], la), 1e-5f)
            << kTrnPrograms[run.program].name << " channel " << i;
      }
    }
  }
  EXPECT_TRUE(clamped) << "no case lights past 1";
  // A light map alpha of 0 is fully lit, 1 (255 - light 0) the ambient only.
  d3d9ps::PsInputs in;
  const Rgba grey = RunPixel(TRN_PS_GREY, in);
  for (float c : grey.c) EXPECT_EQ(c, 0.5f);
}

// The shiny pixel programs: the cube map along the reflection x the shiny
// factor in the diffuse colour; the bump variant reflects the eye vector (the
// rows' w) about the normal texture's normal taken through the rows.
TEST(TrnPrograms, ShinyPixelProgramsReflectTheCubeMap) {
  const float dirs[][3] = {{0.2f, -0.3f, 0.9f}, {-0.7f, 0.1f, 0.2f}, {0, 0, -1}};
  for (const auto& dir : dirs) {
    d3d9ps::PsInputs in;
    for (int i = 0; i < 3; ++i) in.tex[0][i] = dir[i];
    for (int i = 0; i < 4; ++i) in.v[0][i] = 0.6f;
    const Rgba shiny = RunPixel(TRN_PS_SHINY, in, 0);
    float c[4];
    CubeTexel(dir, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shiny.c[i], c[i] * 0.6f, 1e-5f) << i;
  }
  const struct {
    float uv[2];
    float rows[3][4];
  } bumps[] = {
      {{0.3f, 0.6f}, {{1.5f, 0, 0.1f, 0.3f}, {0, 1.5f, -0.2f, 0.2f}, {0, 0, 0.97f, 0.9f}}},
      {{0.8f, 0.2f}, {{1, 0, 0, -0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.7f}}},
  };
  for (const auto& b : bumps) {
    d3d9ps::PsInputs in;
    in.tex[0][0] = b.uv[0];
    in.tex[0][1] = b.uv[1];
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 4; ++i) in.tex[1 + r][i] = b.rows[r][i];
    for (int i = 0; i < 4; ++i) in.v[0][i] = 0.8f;
    const Rgba out = RunPixel(TRN_PS_SHINY_BUMP, in, 3);
    const Rgba t = GrTestTexelAt(0, b.uv[0], b.uv[1]);
    float n[3], e[3], r[3];
    for (int row = 0; row < 3; ++row) {
      n[row] = 0;
      for (int i = 0; i < 3; ++i) n[row] += b.rows[row][i] * (2 * t.c[i] - 1);
      e[row] = b.rows[row][3];
    }
    const float ne = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
    const float nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    for (int i = 0; i < 3; ++i) r[i] = 2 * n[i] * ne / nn - e[i];
    float c[4];
    CubeTexel(r, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.c[i], c[i] * 0.8f, 1e-4f) << i;
  }
}

struct VertexSetup {
  float inputs[16][4] = {};
  float constants[256][4] = {};
  VertexSetup() {
    // An identity world and a world-view-projection that halves x.
    for (int r = 0; r < 4; ++r) constants[r][r] = r == 0 ? 0.5f : 1.0f;
    for (int r = 0; r < 3; ++r) constants[4 + r][r] = 1.0f;
    const float shinyStep[4] = {-0.472f, 17.8571415f, -2.0f, 3.0f};
    std::copy(shinyStep, shinyStep + 4, constants[8]);
    constants[13][0] = 1.0f;  // trnConst0
    inputs[0][3] = 1.0f;
  }
};

// The plain vertex programs: the position through the four rows, the
// coordinate sets passed on (below level 0 set 0 twice), the lit colour in
// the diffuse and the ambient in the specular colour.
TEST(TrnPrograms, PlainVertexProgramsPassCoordinatesAndLight) {
  VertexSetup s;
  const float pos[3] = {10, 20, 30};
  std::copy(pos, pos + 3, s.inputs[0]);
  for (int set = 0; set < 4; ++set) {
    s.inputs[2 + set][0] = 0.1f * float(set + 1);
    s.inputs[2 + set][1] = 0.05f * float(set + 1);
  }
  const float lit[4] = {0.9f, 0.8f, 0.7f, 1}, ambient[4] = {0.3f, 0.2f, 0.1f, 1};
  std::copy(lit, lit + 4, s.constants[15]);
  std::copy(ambient, ambient + 4, s.constants[16]);
  const d3d9vs::VsOutputs plain = RunVertex(TRN_VS_PLAIN, s.inputs, s.constants);
  const d3d9vs::VsOutputs lo = RunVertex(TRN_VS_LO_PLAIN, s.inputs, s.constants);
  for (const d3d9vs::VsOutputs* o : {&plain, &lo}) {
    EXPECT_EQ(o->pos[0], 5.0f);
    EXPECT_EQ(o->pos[1], 20.0f);
    EXPECT_EQ(o->pos[2], 30.0f);
    EXPECT_EQ(o->pos[3], 1.0f);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(o->d[0][i], lit[i]);
      EXPECT_FLOAT_EQ(o->d[1][i], ambient[i]);
    }
  }
  for (int set = 0; set < 4; ++set) {
    EXPECT_FLOAT_EQ(plain.t[set][0], s.inputs[2 + set][0]);
    EXPECT_FLOAT_EQ(plain.t[set][1], s.inputs[2 + set][1]);
  }
  for (int set = 0; set < 2; ++set) {
    EXPECT_FLOAT_EQ(lo.t[set][0], s.inputs[2][0]);
    EXPECT_FLOAT_EQ(lo.t[set][1], s.inputs[2][1]);
  }
}

// Every vertex program fogs by the haze constants: 1 - saturate(w x
// "grZhot".x + "grZhot".y), w the clip-space w (the view depth).
TEST(TrnPrograms, VertexProgramsFogByTheHazeConstants) {
  const struct {
    float w, zhot[2], fog;
  } cases[] = {{100, {0, 0}, 1}, {100, {0.005f, -0.25f}, 0.75f}, {400, {0.005f, -0.25f}, 0},
               {10, {0.005f, -0.25f}, 1}};
  for (const auto& k : cases) {
    VertexSetup s;
    s.inputs[0][2] = k.w;  // row 3 of the projection takes z as w
    s.constants[3][3] = 0;
    s.constants[3][2] = 1;
    s.inputs[1][2] = -2;   // a normal
    s.constants[9][0] = k.zhot[0];
    s.constants[9][1] = k.zhot[1];
    for (TrnProgram p : {TRN_VS_PLAIN, TRN_VS_LO_PLAIN, TRN_VS_SHINY, TRN_VS_SHINY_BUMP}) {
      const d3d9vs::VsOutputs o = RunVertex(p, s.inputs, s.constants);
      EXPECT_FLOAT_EQ(o.pos[3], k.w) << kTrnPrograms[p].name;
      EXPECT_NEAR(o.fog, k.fog, 1e-5f) << kTrnPrograms[p].name << " " << k.w;
    }
  }
}

// The shiny vertex programs: d = strength x (1 - s), s = t t (3 - 2 t),
// t = saturate((z h - 0.472) x 17.857) with h = -1 / (2 height); the
// reflection of the unit eye vector about the unit normal; in the bump
// variant the normal texture's coordinates (world x, y / scale) and the rows
// of the tangent frame (x and y scaled by nScale, the normal) with the eye in w.
TEST(TrnPrograms, ShinyVertexProgramsGiveTheFactorAndTheReflection) {
  const struct {
    float z, height, strength;
  } cases[] = {{0, 1, 0.8f},  {-0.9f, 1, 0.8f}, {-1.0f, 1, 0.5f}, {-1.2f, 1, 1},
               {-3, 2, 0.7f}, {5, -1, 0.6f},    {-0.95f, 1, 1}};
  for (const auto& k : cases) {
    VertexSetup s;
    const float pos[3] = {40, -60, k.z}, normal[3] = {0.3f, -0.2f, -2.0f};
    const float camera[3] = {10, 20, 50}, scale = 4, nScale = 1.5f;
    std::copy(pos, pos + 3, s.inputs[0]);
    std::copy(normal, normal + 3, s.inputs[1]);
    std::copy(camera, camera + 3, s.constants[11]);
    s.constants[7][0] = -1.0f / (2.0f * k.height);
    for (int i = 0; i < 4; ++i) s.constants[10][i] = k.strength;
    for (int i = 0; i < 4; ++i) s.constants[12][i] = 1.0f / scale;
    s.constants[14][0] = nScale;
    const float t = std::clamp((k.z * s.constants[7][0] - 0.472f) * 17.8571415f, 0.0f, 1.0f);
    const float d = k.strength * (1 - t * t * (3 - 2 * t));
    float e[3], n[3];
    float el = 0, nl = 0;
    for (int i = 0; i < 3; ++i) {
      e[i] = camera[i] - pos[i];
      el += e[i] * e[i];
      nl += normal[i] * normal[i];
    }
    float ne = 0;
    for (int i = 0; i < 3; ++i) {
      e[i] /= std::sqrt(el);
      n[i] = normal[i] / std::sqrt(nl);
    }
    for (int i = 0; i < 3; ++i) ne += n[i] * e[i];
    const d3d9vs::VsOutputs shiny = RunVertex(TRN_VS_SHINY, s.inputs, s.constants);
    const d3d9vs::VsOutputs bump = RunVertex(TRN_VS_SHINY_BUMP, s.inputs, s.constants);
    for (const d3d9vs::VsOutputs* o : {&shiny, &bump})
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(o->d[0][i], d, 1e-4f) << k.z;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shiny.t[0][i], 2 * ne * n[i] - e[i], 1e-4f);
    EXPECT_NEAR(bump.t[0][0], pos[0] / scale, 1e-4f);
    EXPECT_NEAR(bump.t[0][1], pos[1] / scale, 1e-4f);
    const float rows[3][4] = {{nScale, 0, n[0], e[0]}, {0, nScale, n[1], e[1]}, {0, 0, n[2], e[2]}};
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(bump.t[1 + r][i], rows[r][i], 1e-4f) << r << i;
  }
}

// --- the ground drawn for real

// A terrain of 2 x 2 chunks with the two synthetic tiles of the phase tests
// in a checker of samples and a baked shadow over a square of chunk (0, 0),
// brought to its textures by the update over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window), seen from beyond the row of
// chunks (0, 0) and (1, 0): that row at full detail (the atlas), the far row
// at level 1 (its colour image). On the stand-in the plain route takes the
// built-in data.
class TerrainFramePixel : public TrnTest::TrnTextureTest {
 protected:
  static constexpr uint32_t kFrame = 96;
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = options.height = kFrame;
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    GrDeviceSetCurrent(m_gpu.device);
    TrnTest::TrnTextureTest::SetUp();
  }
  void TearDown() override {
    TrnTest::TrnTextureTest::TearDown();
    m_gpu.Close();
  }
  dx9test::RealDevice m_gpu;
};

TEST_F(TerrainFramePixel, TwoTilesAndABakedShadowOverFourChunksMatchTheirGolden) {
  ITerrain::CTerrainMap& map = m_terrain->mapMgr;
  // Tile 1 on every other sample of a checker of 4 x 4 sample squares.
  for (uint32_t y = 0; y < map.dims[1]; ++y)
    for (uint32_t x = 0; x < map.dims[0]; ++x) map.tiles.At(x, y) = uint8_t((x / 4 + y / 4) & 1);
  // The shadow: a square in the middle of chunk (0, 0).
  std::vector<uint8_t> shadow(size_t(SHADOW_SIDE) * SHADOW_STRIDE, 0);
  for (uint32_t y = 96; y < 176; ++y)
    for (uint32_t x = 96; x < 176; ++x) shadow[y * SHADOW_STRIDE + x / 8] |= uint8_t(0x80 >> (x % 8));
  SetShadow(0, 0, shadow.data());
  const uint8_t sun[3] = {230, 240, 255}, ambient[3] = {120, 100, 90};
  TerrainSetLightValues(sun, 1.0f, ambient, 0.6f, Vec3{0.3f, 0.2f, 0.93f});
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 20000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
  const Vec3 eye{1800, 7200, -1300}, target{1800, 1500, -100};
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  MapVisSetAllVisible();
  for (int frame = 0; frame < 400; ++frame) TerrainUpdate(m_terrain, eye, target, true);
  TArray<HandleRec*> models;
  TerrainGetModels(m_terrain, 0, &models);
  ASSERT_GT(models.Count(), 0u);
  GrModelsCaptureTransforms(models.Count(), models.Data());
  const uint32_t background = 0xFF203040u;
  GrDeviceClear(m_gpu.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
  GrDeviceRenderModels(m_gpu.device, models.Count(), models.Data(), 0);
  std::vector<uint32_t> argb(kFrame * kFrame);
  const uint32_t dims[2] = {kFrame, kFrame};
  EXPECT_TRUE(GrDeviceReadPixels(m_gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
  GrDeviceFlush(m_gpu.device);
  GrDeviceEndFrame(m_gpu.device);
  models.Free();
  // The near row at full detail, the far row at level 1.
  for (uint32_t x = 0; x < 2; ++x) {
    const ITerrain::CChunk* near = m_terrain->chunkMgr.Get(x, 0);
    const ITerrain::CChunk* far = m_terrain->chunkMgr.Get(x, 1);
    ASSERT_TRUE(near && far);
    EXPECT_EQ(near->texLevelBuilt, 0);
    EXPECT_TRUE(near->FlagTest(ITerrain::CHUNK_FLAG_DETAIL_TEXTURE));
    EXPECT_EQ(far->texLevelBuilt, 1);
  }
  EXPECT_EQ(GoldenCheck(KRZ_TERRAIN_GOLDEN_DIR, d3d9::testing::RouteKey(), "terrain_frame",
                        GoldenCropArgb(argb.data(), kFrame, 0, 0, kFrame, kFrame), kFrame, kFrame),
            "");
}

}  // namespace
