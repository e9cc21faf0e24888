// Texture instructions of translated pixel programs drawn through the
// stand-in, each quad against the CPU interpreter pixel by pixel: the 1.1-1.3
// register and matrix lookups, ps_1_4 bem and projection, ps_2_0 texldp and
// texldb, and oDepth.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"
#include "platform/d3d9/testlib/psinterp.h"

namespace {

// The textures the cases bind. Each is filled from Texel(), which the CPU
// sampler reads too, and is sampled with point filtering and wrapping.
enum TexKind : uint8_t {
  kNoTexture,
  kGridA,   // 4x4; every channel holds a texel centre of a 4-wide texture
  kGridB,   // 4x4; a colour of its own per texel
  kBumps,   // 4x4 V8U8; du and dv of -1, 0 or 1
  kFaces,   // cube, 1 texel a face; a colour of its own per face
  kLevels,  // 16x16 with three levels; a colour of its own per level and texel
};

// 32, 96, 160, 224: read as a coordinate, the centre of texel 0-3 of four.
uint32_t Centre(uint32_t k) { return 32 + 64 * (k & 3); }

const uint32_t kFaceColors[6] = {0xFF2060A0, 0xC0A06020, 0xFF40C040, 0x80C040C0, 0xFF8080E0, 0xFFE08080};

uint32_t Edge(TexKind kind) { return kind == kLevels ? 16 : kind == kFaces ? 1 : 4; }
uint32_t Levels(TexKind kind) { return kind == kLevels ? 3 : 1; }

// The texel at (x, y) of a level (of a cube: of a face), as 0xAARRGGBB, or
// for kBumps dv << 8 | du.
uint32_t Texel(TexKind kind, uint32_t level, uint32_t x, uint32_t y) {
  switch (kind) {
    case kGridA: return Centre(3 - x) << 24 | Centre(x) << 16 | Centre(y) << 8 | Centre(x + y);
    case kGridB: return 0xFF000000u | (16 * (x + 4 * y) + 8) << 16 | (248 - 20 * x) << 8 | (40 + 60 * y);
    case kBumps: {
      auto signedByte = [](uint32_t k) { return uint32_t(uint8_t(int8_t(127 * (int(k % 3) - 1)))); };
      return signedByte(y + 2) << 8 | signedByte(x);
    }
    case kFaces: return kFaceColors[level];
    case kLevels: return 0xFF000000u | (40 + 80 * level) << 16 | (12 * x) << 8 | (12 * y);
    default: return 0;
  }
}

// Creates and fills a texture of `kind`.
IDirect3DBaseTexture9* MakeTexture(IDirect3DDevice9* device, TexKind kind) {
  D3DLOCKED_RECT locked;
  if (kind == kFaces) {
    IDirect3DCubeTexture9* cube = nullptr;
    if (device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr) != D3D_OK)
      return nullptr;
    for (uint32_t face = 0; face < 6; ++face) {
      if (cube->LockRect(face, 0, &locked, nullptr, 0) != D3D_OK) return cube;
      uint32_t v = Texel(kind, face, 0, 0);
      memcpy(locked.pBits, &v, 4);
      cube->UnlockRect(face, 0);
    }
    return cube;
  }
  IDirect3DTexture9* texture = nullptr;
  uint32_t format = kind == kBumps ? D3DFMT_V8U8 : D3DFMT_A8R8G8B8;
  if (device->CreateTexture(Edge(kind), Edge(kind), Levels(kind), 0, format, D3DPOOL_MANAGED, &texture,
                            nullptr) != D3D_OK)
    return nullptr;
  for (uint32_t level = 0; level < Levels(kind); ++level) {
    if (texture->LockRect(level, &locked, nullptr, 0) != D3D_OK) return texture;
    uint32_t edge = Edge(kind) >> level;
    for (uint32_t y = 0; y < edge; ++y)
      for (uint32_t x = 0; x < edge; ++x) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch);
        uint32_t v = Texel(kind, level, x, y);
        memcpy(row + x * (kind == kBumps ? 2 : 4), &v, kind == kBumps ? 2 : 4);
      }
    texture->UnlockRect(level);
  }
  return texture;
}

void ToFloats(uint32_t argb, float* out) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

uint32_t Argb(const float* c) {
  auto q = [](float f) { return uint32_t(f <= 0 ? 0 : f >= 1 ? 255 : int(f * 255.0f + 0.5f)); };
  return q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
}

// The CPU side of a lookup. `margin` keeps the smallest distance, in texels
// (for a cube: the major axis' lead as a share of it), from a place where the
// renderer's rounding could pick another texel or face; cases are built to
// stay far from them.
void CpuSample(TexKind kind, float lod, const float* c, float bias, float* out, float* margin) {
  if (kind == kFaces) {
    float a[3] = {std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])};
    int major = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    float second = std::max(a[(major + 1) % 3], a[(major + 2) % 3]);
    *margin = std::min(*margin, (a[major] - second) / a[major]);
    ToFloats(Texel(kind, uint32_t(2 * major + (c[major] < 0 ? 1 : 0)), 0, 0), out);
    return;
  }
  uint32_t level = 0;
  if (Levels(kind) > 1) {
    float l = std::round(lod + bias);
    level = uint32_t(std::clamp(l, 0.0f, float(Levels(kind) - 1)));
  }
  uint32_t edge = Edge(kind) >> level;
  uint32_t at[2];
  for (int k = 0; k < 2; ++k) {
    float x = c[k] * float(edge);
    *margin = std::min(*margin, std::fabs(x - std::round(x)));
    int i = int(std::floor(x)) % int(edge);
    at[k] = uint32_t(i < 0 ? i + int(edge) : i);
  }
  uint32_t v = Texel(kind, level, at[0], at[1]);
  if (kind == kBumps) {
    out[0] = std::max(float(int8_t(v & 0xFF)) / 127.0f, -1.0f);
    out[1] = std::max(float(int8_t(v >> 8)) / 127.0f, -1.0f);
    out[2] = out[3] = 1;
    return;
  }
  ToFloats(v, out);
}

// A coordinate set over the quad: base + dx * fx + dy * fy, where (fx, fy)
// runs from (0, 0) at the top left corner to (1, 1) at the bottom right.
struct Coord {
  float base[4], dx[4], dy[4];
  void At(float fx, float fy, float* out) const {
    for (int k = 0; k < 4; ++k) out[k] = base[k] + dx[k] * fx + dy[k] * fy;
  }
};

struct LookupCase {
  const char* what;
  const char* text;
  TexKind textures[4];
  Coord coords[4];
  float bump[4][4];  // per stage: M00, M01, M10, M11
  float lod;         // the level of detail the coordinates give a kLevels texture
  uint8_t projected = 0;  // stages with the projected bit of TEXTURETRANSFORMFLAGS
};

// Constants: c0 an eye vector, c1 a colour.
const float kLookupConstants[2][4] = {{0.3f, -0.2f, 1.0f, 0}, {0.2f, 0.4f, 0.6f, 0.8f}};

struct LookupVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float t[4][4];
};
constexpr uint32_t kLookupFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (4 << D3DFVF_TEXCOUNT_SHIFT) |
                                (2 << 16) | (2 << 18) | (2 << 20) | (2 << 22);
constexpr uint32_t kQuad = 4;  // pixels on a side
constexpr uint32_t kClear = 0xFF0000FF;  // what a discarded pixel keeps

// Draws a 4x4 quad at (x0, y0) with the case's coordinate sets.
D3dResult DrawLookupQuad(IDirect3DDevice9* device, float x0, float y0, const LookupCase& c) {
  LookupVertex v[4];
  for (uint32_t i = 0; i < 4; ++i) {
    float fx = float(i & 1), fy = float(i >> 1);
    v[i] = {x0 - 0.5f + fx * kQuad, y0 - 0.5f + fy * kQuad, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, {}};
    for (uint32_t s = 0; s < 4; ++s) c.coords[s].At(fx, fy, v[i].t[s]);
  }
  const LookupVertex list[6] = {v[0], v[1], v[2], v[1], v[3], v[2]};
  if (D3dResult r = device->SetFVF(kLookupFvf)) return r;
  return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(LookupVertex));
}

constexpr Coord Fixed(float x, float y, float z, float w) { return {{x, y, z, w}, {}, {}}; }
// u and v across the quad from `o` to 1 + `o` (with o = 0 the texel centres
// of a 4-wide texture at the pixel centres), z and w fixed.
constexpr Coord Across(float z, float w, float o = 0) { return {{o, o, z, w}, {1, 0, 0, 0}, {0, 1, 0, 0}}; }
// Off the texel edges of levels 16, 8 and 4 wide alike.
constexpr float kLevelsOffset = 1.0f / 32;

const LookupCase kLookupCases[] = {
    // 1.1-1.3: a lookup at two channels of an earlier stage's result.
    {"texreg2ar reads (a, r)", "ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", {kGridA, kGridB},
     {Across(0, 1)}, {}, 0},
    {"texreg2gb reads (g, b)", "ps_1_2\ntex t0\ntexreg2gb t1, t0\nmov r0, t1", {kGridA, kGridB},
     {Across(0, 1)}, {}, 0},
    {"texreg2ar and texreg2gb of one stage", "ps_1_3\ntex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\nlrp r0, c1, t1, t2",
     {kGridA, kGridB, kGridB}, {Across(0, 1)}, {}, 0},
    // The 3x2 matrix: rows from stages 1 and 2's coordinates, times t0.
    {"texm3x2tex", "ps_1_1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2",
     {kGridA, kNoTexture, kGridB}, {Across(0, 1), Fixed(0, 0, 0.5f, 0), Fixed(0.5f, 0, 0, 0)}, {}, 0},
    // The 3x3 matrix: a cube lookup along M * n, along its reflection of the
    // eye in the coordinates' w, or of the eye in c0.
    {"texm3x3tex on a cube",
     "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
     {kGridA, kNoTexture, kNoTexture, kFaces},
     {Across(0, 1), Fixed(1, 0, 0.2f, 0), Fixed(0, 0.6f, 0, 0), Fixed(0, 0, 0.35f, 0)}, {}, 0},
    {"texm3x3tex on a 2-D texture",
     "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
     {kGridA, kNoTexture, kNoTexture, kGridB},
     {Across(0, 1), Fixed(0, 0.5f, 0, 0), Fixed(0.5f, 0, 0, 0), Fixed(0, 0, 1, 0)}, {}, 0},
    {"3x3 reflection lookup, eye in the coordinates' w",
     "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3",
     {kGridA, kNoTexture, kNoTexture, kFaces},
     {Across(0, 1), {{1, 0.4f, 0, 0.5f}, {0, 0, 0, -1}, {}}, {{0, 0.5f, 0.2f, 0.1f}, {0, 0, 0, 0.5f}, {0, 0, 0, -0.5f}},
      {{0, 0, 0.3f, 1}, {0, 0, 0, -0.5f}, {0, 0, 0, 0.5f}}},
     {}, 0},
    {"3x3 reflection lookup, eye in c0",
     "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\nmov r0, t3",
     {kGridA, kNoTexture, kNoTexture, kFaces},
     {Across(0, 1), Fixed(1, 0.2f, 0, 0), Fixed(0, 1, 0.1f, 0), Fixed(0.1f, 0, 1, 0)}, {}, 0},
    // 1.1 texbem on a projected stage: its coordinate (w = 2) is divided,
    // the bend is not.
    {"texbem divides its own coordinate on a projected stage", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1",
     {kBumps, kGridB}, {Across(0, 1), {{0, 0, 0, 2}, {2, 0, 0, 0}, {0, 2, 0, 0}}},
     {{}, {0.25f, 0.5f, 0, -0.25f}}, 0, 0x2},
    {"texbeml on a projected cube stage takes the direction", "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1",
     {kBumps, kFaces}, {Across(0, 1), Fixed(0.1f, -0.2f, 1, -1)}, {{}, {0.25f, 0.5f, 0, -0.25f}}, 0, 0x2},
    // 1.4 bem: t1 bent by t0's (du, dv) through stage 1's matrix (the
    // destination's), then looked up in the second phase.
    {"bem with the destination stage's matrix",
     "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1\nbem r1.xy, r1, r0\nphase\ntexld r1, r1\nmov r0, r1",
     {kBumps, kGridB}, {Across(0, 1), Across(0, 1)}, {{0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.5f, 0, -0.25f}}, 0},
    // 1.4 projection: _dz and _dw divide .xy on a 2-D lookup; a cube takes
    // the direction as it is (q = -1 would turn it around).
    {"texld _dz", "ps_1_4\ntexld r0, t0_dz", {kGridB},
     {{{0, 0, 1.5f, 0}, {1, 0, 0.5f, 0}, {0, 1, 0.5f, 0}}}, {}, 0},
    {"texld _dw", "ps_1_4\ntexld r0, t0_dw", {kGridB},
     {{{0, 0, 0, 1.5f}, {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}}}, {}, 0},
    {"texcrd _dz then a lookup", "ps_1_4\ntexcrd r1.rgb, t1_dz\nphase\ntexld r0, r1", {kGridB},
     {{}, {{0, 0, 1.5f, 0}, {1, 0, 0.5f, 0}, {0, 1, 0.5f, 0}}}, {}, 0},
    {"texcrd _dw as a colour", "ps_1_4\ntexcrd r0.rgb, t0_dw\nmov r0.a, c1", {},
     {{{0.1f, 0.2f, 0.3f, 1}, {0.5f, 0, 0.2f, 1}, {0, 0.5f, 0, 0.5f}}}, {}, 0},
    {"texld _dz on a cube", "ps_1_4\ntexld r0, t0_dz", {kFaces},
     {{{0.1f, 0.1f, -1.2f, 1}, {0.6f, 0, 0, 0}, {0, 0, 0.4f, 0}}}, {}, 0},
    // 2.0 texkill tests the components of its mask (here w, then x and y
    // with z left out); 1.x tests x, y and z.
    {"texkill of a 2.0 coordinate", "ps_2_0\ndcl t0\ntexkill t0\nmov oC0, c1", {},
     {{{0.5f, 0.5f, 0.5f, -0.5f}, {0, 0, 0, 1}, {}}}, {}, 0},
    {"texkill of a 2.0 temporary's .xy", "ps_2_0\ndcl t0\nmov r0, t0\ntexkill r0.xy\nmov oC0, c1", {},
     {{{-0.5f, 0.5f, -1, 1}, {1, 0, 0, 0}, {0, -0.8f, 0, 0}}}, {}, 0},
    {"texkill of a 2.0 temporary's .w", "ps_2_0\ndcl t0\nmov r0, t0\ntexkill r0.w\nmov oC0, c1", {},
     {{{-1, -1, -1, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, -1}}}, {}, 0},
    {"texkill of a 1.4 temporary", "ps_1_4\ntexcrd r1, t0\ntexkill r1\nmov r0, c1", {},
     {{{0.5f, 0.5f, -0.5f, -1}, {0, 0, 1, 0}, {}}}, {}, 0},
    // 2.0: texldp divides by w on a 2-D sampler only; texldb biases the level
    // by w (the coordinates step 4 texels of level 0 a pixel: level 2).
    {"texldp", "ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0", {kGridB},
     {{{0, 0, 0, 1.5f}, {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}}}, {}, 0},
    {"texldp on a cube", "ps_2_0\ndcl t0\ndcl_cube s0\ntexldp r0, t0, s0\nmov oC0, r0", {kFaces},
     {{{0.1f, 0.1f, -1.2f, -1}, {0.6f, 0, 0, 0}, {0, 0, 0.4f, 0}}}, {}, 0},
    {"texldb without bias", "ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0", {kLevels},
     {Across(0, 0, kLevelsOffset)}, {}, 2},
    {"texldb down one level", "ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0", {kLevels},
     {Across(0, -1, kLevelsOffset)}, {}, 2},
    {"texldb down two levels", "ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0", {kLevels},
     {Across(0, -2, kLevelsOffset)}, {}, 2},
    {"texldb on a cube", "ps_2_0\ndcl t0\ndcl_cube s1\ntexldb r0, t0, s1\nmov oC0, r0", {kNoTexture, kFaces},
     {{{-1, 0.2f, 0.1f, -1}, {0, 0, 1.8f, 0}, {0, 0.4f, 0, 0}}}, {}, 0},
};

TEST_F(D3d9DeviceTest, PixelProgramLookupsMatchTheInterpreter) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DBaseTexture9* textures[6] = {};
  for (uint32_t k = 1; k < 6; ++k) {
    textures[k] = MakeTexture(m_device, TexKind(k));
    ASSERT_TRUE(textures[k]) << k;
  }
  std::vector<IDirect3DPixelShader9*> shaders;
  for (const LookupCase& c : kLookupCases) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(d3d9ps::Assemble(c.text, &tokens, &error)) << c.what << ": " << error;
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(tokens.data(), uint32_t(tokens.size()), &shader), D3D_OK) << c.what;
    shaders.push_back(shader);
  }
  ASSERT_EQ(m_device->SetPixelShaderConstantF(0, &kLookupConstants[0][0], 2), D3D_OK);
  for (uint32_t s = 0; s < 4; ++s) m_device->SetSamplerState(s, D3DSAMP_MIPFILTER, 1);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  const uint32_t perRow = kSize / (2 * kQuad);
  for (uint32_t i = 0; i < std::size(kLookupCases); ++i) {
    const LookupCase& c = kLookupCases[i];
    for (uint32_t s = 0; s < 4; ++s) {
      m_device->SetTexture(s, textures[c.textures[s]]);
      for (uint32_t k = 0; k < 4; ++k)
        m_device->SetTextureStageState(s, D3DTSS_BUMPENVMAT00 + k, std::bit_cast<uint32_t>(c.bump[s][k]));
    }
    for (uint32_t s = 0; s < 4; ++s)
      m_device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, (c.projected >> s) & 1 ? 0x104 : 0);
    ASSERT_EQ(m_device->SetPixelShader(shaders[i]), D3D_OK);
    float x = float(i % perRow * 2 * kQuad), y = float(i / perRow * 2 * kQuad);
    ASSERT_EQ(DrawLookupQuad(m_device, x, y, c), D3D_OK) << c.what;
  }
  ASSERT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
  for (uint32_t s = 0; s < 4; ++s) {
    m_device->SetTexture(s, nullptr);
    m_device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();

  for (uint32_t i = 0; i < std::size(kLookupCases); ++i) {
    const LookupCase& c = kLookupCases[i];
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(d3d9ps::Assemble(c.text, &tokens, &error));
    d3d9ps::Program program;
    ASSERT_TRUE(d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) << error;
    d3d9ps::Variant variant;
    variant.projected = c.projected;
    for (uint32_t s = 0; s < 4; ++s)
      variant.textures[s] = c.textures[s] == kFaces ? 2 : c.textures[s] != kNoTexture ? 1 : 0;
    float margin = 1;
    auto sample = [&](uint32_t n, const float* coord, float bias, float* out) {
      CpuSample(c.textures[n], c.lod, coord, bias, out, &margin);
    };
    d3d9ps::PsInputs in;
    const float white[4] = {1, 1, 1, 1};
    memcpy(in.v[0], white, sizeof(white));
    memcpy(in.c, kLookupConstants, sizeof(kLookupConstants));
    memcpy(in.bump, c.bump, sizeof(c.bump));
    uint32_t x0 = i % perRow * 2 * kQuad, y0 = i / perRow * 2 * kQuad;
    for (uint32_t py = 0; py < kQuad; ++py)
      for (uint32_t px = 0; px < kQuad; ++px) {
        float fx = (float(px) + 0.5f) / kQuad, fy = (float(py) + 0.5f) / kQuad;
        for (uint32_t s = 0; s < 4; ++s) c.coords[s].At(fx, fy, in.tex[s]);
        float color[4];
        bool kept = d3d9ps::Interpret(program, variant, in, sample, color);
        uint32_t got = Pixel(rgba, x0 + px, y0 + py), want = kept ? Argb(color) : kClear;
        EXPECT_TRUE(Near(got, want, 1)) << c.what << " at " << px << ", " << py << std::hex << ": drawn " << got
                                        << ", interpreter " << want;
      }
    // A case near a texel edge or a cube's face edge would test the rounding.
    EXPECT_GT(margin, 0.05f) << c.what << " samples near an edge";
  }
  for (IDirect3DPixelShader9* s : shaders) s->Release();
  for (IDirect3DBaseTexture9* t : textures)
    if (t) t->Release();
}

// oDepth replaces the quad's depth both in the depth test and in what the
// depth buffer keeps.
TEST_F(D3d9DeviceTest, PixelProgramDepthIsTestedAndWritten) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  const char* text = "ps_2_0\ndcl t0\nmad r0, t0.x, c2.x, c2.y\nmov oDepth, r0.x\nmov oC0, c0";
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error;
  IDirect3DPixelShader9* depth = nullptr;
  ASSERT_EQ(m_device->CreatePixelShader(tokens.data(), uint32_t(tokens.size()), &depth), D3D_OK);
  // c0 red, c1 green, c2: depth = u * 0.5 + 0.25 (0.3125 to 0.6875 at the pixel centres).
  const float constants[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.5f, 0.25f, 0, 0}};
  ASSERT_EQ(m_device->SetPixelShaderConstantF(0, &constants[0][0], 3), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.5f, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetRenderState(D3DRS_ZENABLE, 1);
  m_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  m_device->SetPixelShader(depth);
  // Tested: the quad's own z (0.9) would fail LESS against 0.5 everywhere.
  m_device->SetRenderState(D3DRS_ZFUNC, 2);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF, 0.9f), D3D_OK);
  // Written: drawn with ALWAYS over z 0.1, then a green quad at 0.5 with LESS
  // passes only where the program wrote more than 0.5.
  m_device->SetRenderState(D3DRS_ZFUNC, 8);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 12, 4, 0xFFFFFFFF, 0.1f), D3D_OK);
  m_device->SetRenderState(D3DRS_ZFUNC, 2);
  m_device->SetPixelShader(nullptr);
  DiffuseOnly(m_device);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 12, 4, 0xFF00FF00, 0.5f), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  d3d9ps::Program program;
  ASSERT_TRUE(d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) << error;
  d3d9ps::PsInputs in;
  memcpy(in.c, constants, sizeof(constants));
  for (uint32_t x = 0; x < 4; ++x) {
    in.tex[0][0] = (float(x) + 0.5f) / 4;
    float color[4], z = -1;
    ASSERT_TRUE(d3d9ps::Interpret(program, d3d9ps::Variant(), in, nullptr, color, &z));
    ASSERT_GT(std::fabs(z - 0.5f), 0.05f);
    bool nearer = z < 0.5f;
    EXPECT_EQ(Pixel(rgba, x, 1), nearer ? 0xFFFF0000u : 0xFF0000FFu) << x << " depth " << z;
    EXPECT_EQ(Pixel(rgba, 8 + x, 1), nearer ? 0xFFFF0000u : 0xFF00FF00u) << x << " depth " << z;
  }
  depth->Release();
}

}  // namespace
