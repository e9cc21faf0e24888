// Fixed-function rules as tables against values computed here: blend factors,
// depth and stencil, culling, colour write masks, fog, depth bias, bump
// mapping; and the constant buffers and the program cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// Takes the 8-bit channel that starts at bit `shift` of an ARGB colour as 0..1: Ch(0x99CC6633, 16)
// reads 0xCC, which is 0.8.
float Ch(uint32_t v, int shift) { return float((v >> shift) & 0xFF) / 255.0f; }
// The way back from 0..1 to a byte, rounded to nearest. The clamp stands in for the saturation of
// the render target, so a blend sum above 1 becomes 255 and does not spill into the next channel.
uint32_t Q(float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// Blends one source colour over one cleared destination colour, a 4x4 cell per factor pair, then
// works out each cell on the CPU from the formula. The drawing and checking loops both derive the
// cell from the case index, so a change to the grid has to be made in both.
TEST_F(D3d9DeviceTest, BlendFactorsMatchTheirFormulas) {
  // The format needs a stored alpha channel, because factors 7, 8 and 11 read the destination's
  // alpha.
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  const uint32_t src = 0x99CC6633, dst = 0x4D3380E6;
  // The factor f for source (s) and destination (d) colours, per channel k
  // (0 alpha, 1..3 colour).
  auto factor = [&](uint32_t f, int shift, bool isAlpha) -> float {
    float sa = Ch(src, 24), da = Ch(dst, 24);
    switch (f) {
      case 1:
        return 0;
      case 2:
        return 1;
      case 3:
        return Ch(src, shift);
      case 4:
        return 1 - Ch(src, shift);
      case 5:
        return sa;
      case 6:
        return 1 - sa;
      case 7:
        return da;
      case 8:
        return 1 - da;
      case 9:
        return Ch(dst, shift);
      case 10:
        return 1 - Ch(dst, shift);
      case 11:
        // SRCALPHASAT: the colour channels get min(sa, 1 - da), here min(0.6, 0.698) = 0.6, while
        // the alpha channel gets 1.
        return isAlpha ? 1 : std::min(sa, 1 - da);
      default:
        return 0;
    }
  };
  // D3DBLEND numbers for the source and destination factors of one quad.
  struct Case {
    uint32_t src, dst;
  };
  std::vector<Case> cases;
  // Varies one side at a time: each source factor against ZERO (1), then each destination factor
  // with ONE (2) as source. The pair {2, 1} comes up twice, which costs a cell and changes
  // nothing.
  for (uint32_t f = 1; f <= 11; ++f) {
    cases.push_back({f, 1});
    cases.push_back({2, f});
  }
  cases.push_back({12, 1});  // BOTHSRCALPHA: SRCALPHA, INVSRCALPHA
  cases.push_back({13, 1});  // BOTHINVSRCALPHA: INVSRCALPHA, SRCALPHA
  // Each cell is drawn once, so the destination a quad blends with is still this clear colour and
  // not the result of an earlier case.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, dst, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  for (uint32_t i = 0; i < cases.size(); ++i) {
    m_device->SetRenderState(D3DRS_SRCBLEND, cases[i].src);
    m_device->SetRenderState(D3DRS_DESTBLEND, cases[i].dst);
    // Sixteen cells to a row: case 17 lands at x 4, y 4.
    float x = float(i % 16 * 4), y = float(i / 16 * 4);
    ASSERT_EQ(DrawTestQuad(m_device, x, y, x + 4, y + 4, src), D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t i = 0; i < cases.size(); ++i) {
    uint32_t fs = cases[i].src, fd = cases[i].dst;
    // The two BOTH modes set both factors from the source state alone, so the destination state
    // given with them is overridden. For 12, red comes to 0.8 * 0.6 + 0.2 * 0.4 = 0.56, stored as
    // 143.
    if (fs == 12) fs = 5, fd = 6;
    if (fs == 13) fs = 6, fd = 5;
    uint32_t want = 0;
    for (int shift : {24, 16, 8, 0}) {
      // Source times its factor plus destination times its factor, with alpha going through the
      // same sum as the colours. ONE with ONE gives blue 0.2 + 0.902, which Q clamps to 255.
      float v = Ch(src, shift) * factor(fs, shift, shift == 24) +
                Ch(dst, shift) * factor(fd, shift, shift == 24);
      want |= Q(v) << shift;
    }
    uint32_t got = Pixel(rgba, i % 16 * 4 + 1, i / 16 * 4 + 1);
    // One step of difference per channel is allowed, as the GPU may round a blend differently from
    // Q.
    EXPECT_TRUE(Near(got, want, 1)) << "src " << cases[i].src << " dst " << cases[i].dst << ": "
                                    << std::hex << got << " want " << want;
  }
}

// Draws a grid with one column per compare function and one row per depth, against a buffer
// cleared to 0.5. Three more cells check that depth writes can be turned on and off and that the
// depth test can be disabled.
TEST_F(D3d9DeviceTest, DepthFunctionsAndDepthWrite) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  // Nearer than, equal to and farther than the cleared 0.5. These values are exact in binary, so
  // the equal row does not hang on rounding.
  const float depths[3] = {0.25f, 0.5f, 0.75f};
  for (uint32_t func = 1; func <= 8; ++func) {
    m_device->SetRenderState(D3DRS_ZFUNC, func);
    // With writes off, a quad that passes leaves the cleared 0.5 as it was, and every function is
    // compared with the same value.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    for (uint32_t k = 0; k < 3; ++k)
      ASSERT_EQ(DrawTestQuad(m_device, float(func * 4), float(k * 4), float(func * 4 + 4),
                             float(k * 4 + 4), 0xFFFFFFFF, depths[k]),
                D3D_OK);
  }
  // Depth write: a near quad written, then a farther one under LESSEQUAL.
  m_device->SetRenderState(D3DRS_ZFUNC, 4);
  // The red quad stores 0.3, so the green one at 0.4 fails LESSEQUAL and the cell stays red.
  m_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  ASSERT_EQ(DrawTestQuad(m_device, 40, 0, 44, 4, 0xFFFF0000, 0.3f), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 40, 0, 44, 4, 0xFF00FF00, 0.4f), D3D_OK);
  // The same pair without writes: the buffer keeps 0.5, both quads pass, and the later green one
  // is what remains.
  m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  ASSERT_EQ(DrawTestQuad(m_device, 48, 0, 52, 4, 0xFFFF0000, 0.3f), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 48, 0, 52, 4, 0xFF00FF00, 0.4f), D3D_OK);
  // ZENABLE off ignores depth.
  m_device->SetRenderState(D3DRS_ZENABLE, 0);
  // Depth 0.9 would fail LESSEQUAL against 0.5, so a blue cell shows that the test was skipped.
  ASSERT_EQ(DrawTestQuad(m_device, 56, 0, 60, 4, 0xFF0000FF, 0.9f), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t func = 1; func <= 8; ++func) {
    for (uint32_t k = 0; k < 3; ++k) {
      int cmp = k == 0 ? -1 : k == 1 ? 0 : 1;  // fragment against the cleared 0.5
      // The D3DCMP numbers written out as conditions on cmp. Function 1, NEVER, matches no term
      // and so expects the clear colour.
      bool pass = func == 8 || (func == 2 && cmp < 0) || (func == 3 && cmp == 0) ||
                  (func == 4 && cmp <= 0) || (func == 5 && cmp > 0) || (func == 6 && cmp != 0) ||
                  (func == 7 && cmp >= 0);
      EXPECT_EQ(Pixel(rgba, func * 4 + 1, k * 4 + 1), pass ? 0xFFFFFFFFu : 0xFF000000u)
          << "func " << func << " depth " << depths[k];
    }
  }
  EXPECT_EQ(Pixel(rgba, 41, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(rgba, 49, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(rgba, 57, 1), 0xFF0000FFu);
}

// Runs each stencil operation on its own cell and then makes the results visible. Stencil values
// cannot be read from the colour buffer, so a second set of quads paints a cell white where its
// stencil equals the expected value.
TEST_F(D3d9DeviceTest, StencilOps) {
  // One cell: the stencil value it starts with, the compare function, the operations for pass,
  // stencil fail and depth fail, the quad's depth, and the value expected afterwards. The
  // reference is 9 throughout, so REPLACE (3) yields 9. Operations 4 and 5 saturate, keeping 255
  // and 0, while 7 and 8 wrap from 255 to 0 and from 0 to 255. INVERT (6) turns 5 into 250.
  struct Case {
    uint32_t start, func, pass, fail, zfail;
    float z;
    uint32_t want;
  } cases[] = {
      {5, 8, 1, 1, 1, 0.5f, 5},   {5, 8, 2, 1, 1, 0.5f, 0},     {5, 8, 3, 1, 1, 0.5f, 9},
      {5, 8, 4, 1, 1, 0.5f, 6},   {255, 8, 4, 1, 1, 0.5f, 255}, {5, 8, 5, 1, 1, 0.5f, 4},
      {0, 8, 5, 1, 1, 0.5f, 0},   {5, 8, 6, 1, 1, 0.5f, 250},   {255, 8, 7, 1, 1, 0.5f, 0},
      {0, 8, 8, 1, 1, 0.5f, 255}, {5, 1, 1, 3, 1, 0.5f, 9},     {5, 8, 1, 1, 3, 0.9f, 9},
      {9, 3, 2, 1, 1, 0.5f, 0},   {8, 3, 2, 1, 1, 0.5f, 8},
  };
  // Depth 0.75 lets the quads at 0.5 pass and makes the one at 0.9 fail, which is how the
  // depth-fail operation is reached.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0xFF000000, 0.75f, 0),
            D3D_OK);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    // A clear limited to one rectangle gives each cell its own starting stencil value without
    // touching its neighbours.
    D3DRECT r{int32_t(i * 4), 0, int32_t(i * 4 + 4), 4};
    ASSERT_EQ(m_device->Clear(1, &r, D3DCLEAR_STENCIL, 0, 1, cases[i].start), D3D_OK);
  }
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  m_device->SetRenderState(D3DRS_STENCILENABLE, 1);
  m_device->SetRenderState(D3DRS_STENCILREF, 9);
  // Depth and colour stay as cleared during this pass. Otherwise the white quads drawn here would
  // already make the final check succeed, whatever the stencil held.
  m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    m_device->SetRenderState(D3DRS_STENCILFUNC, c.func);
    m_device->SetRenderState(D3DRS_STENCILPASS, c.pass);
    m_device->SetRenderState(D3DRS_STENCILFAIL, c.fail);
    m_device->SetRenderState(D3DRS_STENCILZFAIL, c.zfail);
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, 0xFFFFFFFF, c.z),
              D3D_OK);
  }
  // Read each value back: a quad that passes only where stencil == want.
  m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // The depth test is off for the read-back, so that the stencil comparison alone decides whether
  // a cell turns white.
  m_device->SetRenderState(D3DRS_ZENABLE, 0);
  // EQUAL, with KEEP on pass and fail, so reading a value does not change it.
  m_device->SetRenderState(D3DRS_STENCILFUNC, 3);
  m_device->SetRenderState(D3DRS_STENCILPASS, 1);
  m_device->SetRenderState(D3DRS_STENCILFAIL, 1);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    // The expected value becomes the reference. A cell whose stencil differs from it stays black
    // and fails the check below.
    m_device->SetRenderState(D3DRS_STENCILREF, cases[i].want);
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, 0xFFFFFFFF), D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Pixel(rgba, i * 4 + 1, 1), 0xFFFFFFFFu) << "case " << i;
}

// Checks two independent states on one frame: triangles of both windings under the three cull
// modes near the top, and the sixteen colour write masks in a row starting at y 32.
TEST_F(D3d9DeviceTest, CullingAndColourWriteMasks) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  // 0x40 in all four channels differs from the white drawn over it, so a channel that was written
  // can be told from one that was masked. Alpha is included, which is why the format above stores
  // it.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x40404040, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  // On screen (y down): clockwise and counter-clockwise triangles over
  // pixels near the top left of an 8x8 cell.
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    m_device->SetRenderState(D3DRS_CULLMODE, mode);
    for (uint32_t ccw = 0; ccw < 2; ++ccw) {
      float x = float(mode * 8), y = float(ccw * 8);
      QuadVertex v[6];
      // Fills six vertices, but the draw below passes a primitive count of 1 and uses the first
      // three.
      QuadVertices(x, y, x + 8, y + 8, 0xFFFFFFFF, 0.5f, 0xFF000000, v);
      // v[0..2] is top-left, top-right, bottom-left: clockwise on screen.
      if (ccw) std::swap(v[1], v[2]);
      ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(QuadVertex)), D3D_OK);
    }
  }
  // Culling is turned off again so that it cannot remove the mask quads.
  m_device->SetRenderState(D3DRS_CULLMODE, 1);
  for (uint32_t mask = 0; mask < 16; ++mask) {
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
    ASSERT_EQ(DrawTestQuad(m_device, float(mask * 4), 32, float(mask * 4 + 4), 36, 0xFFFFFFFF),
              D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    for (uint32_t ccw = 0; ccw < 2; ++ccw) {
      // NONE draws both, CW (2) culls clockwise, CCW (3) culls counter-clockwise.
      bool drawn = mode == 1 || (mode == 2 && ccw) || (mode == 3 && !ccw);
      // One pixel in from the cell's corner lies inside the top-left triangle for both windings,
      // since swapping two vertices leaves its area the same.
      EXPECT_EQ(Pixel(rgba, mode * 8 + 1, ccw * 8 + 1), drawn ? 0xFFFFFFFFu : 0x40404040u)
          << "mode " << mode << " ccw " << ccw;
    }
  }
  for (uint32_t mask = 0; mask < 16; ++mask) {
    // Bits: 1 red, 2 green, 4 blue, 8 alpha.
    uint32_t want = (mask & 8 ? 0xFFu : 0x40u) << 24 | (mask & 1 ? 0xFFu : 0x40u) << 16 |
                    (mask & 2 ? 0xFFu : 0x40u) << 8 | (mask & 4 ? 0xFFu : 0x40u);
    // Mask 5 writes red and blue, so the cell should read 0x40FF40FF.
    EXPECT_EQ(Pixel(rgba, mask * 4 + 1, 33), want) << "mask " << mask;
  }
}

// Covers vertex fog, with the factor taken from specular alpha, and then depth bias on coplanar
// quads. Both parts share one frame in separate cells.
TEST_F(D3d9DeviceTest, FogFactorsAndDepthBias) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  const uint32_t diffuse = 0xFF20C040, fogColor = 0xFF8040F0;
  m_device->SetRenderState(D3DRS_FOGENABLE, 1);
  m_device->SetRenderState(D3DRS_FOGCOLOR, fogColor);
  // 0 gives the fog colour alone, 255 the diffuse colour alone, and 128 a mix of about half each.
  const uint32_t factors[3] = {0, 128, 255};  // specular alpha: the fog factor
  for (uint32_t i = 0; i < 3; ++i)
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, diffuse, 0.5f,
                           factors[i] << 24),
              D3D_OK);
  // Pre-transformed vertices without specular are not fogged.
  struct Plain {
    float x, y, z, rhw;
    uint32_t diffuse;
  } plain[3] = {{12, 0, 0.5f, 1, diffuse}, {20, 0, 0.5f, 1, diffuse}, {12, 8, 0.5f, 1, diffuse}};
  // The FVF must describe Plain field by field: position with rhw, then diffuse. Leaving out the
  // specular flag is what this triangle tests, so it is drawn while fog is still enabled.
  ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, plain, sizeof(Plain)), D3D_OK);
  // Fog is off from here on, so the bias quads show their own colours.
  m_device->SetRenderState(D3DRS_FOGENABLE, 0);
  // Depth bias: a coplanar quad under LESS passes only when biased nearer.
  m_device->SetRenderState(D3DRS_ZFUNC, 2);
  // Red lays down depth 0.5 over both halves, x 32 to 40. The two green quads that follow each
  // cover one half.
  ASSERT_EQ(DrawTestQuad(m_device, 32, 0, 40, 4, 0xFFFF0000, 0.5f), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 32, 0, 36, 4, 0xFF00FF00, 0.5f), D3D_OK);
  m_device->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(-0.0005f));
  // The render state is a DWORD that carries the bits of a float. With the bias of -0.0005 this
  // half compares about 0.4995 with the stored 0.5 and passes LESS.
  ASSERT_EQ(DrawTestQuad(m_device, 36, 0, 40, 4, 0xFF00FF00, 0.5f), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t i = 0; i < 3; ++i) {
    // Linear mix: fog * (1 - f) + diffuse * f per colour channel, with alpha left at 255. For
    // factor 128, red is 128 * 0.498 + 32 * 0.502, about 80, and the whole pixel is 0xFF508098.
    float f = float(factors[i]) / 255.0f;
    uint32_t want = 0xFF000000u;
    for (int shift : {16, 8, 0})
      want |= Q(Ch(fogColor, shift) * (1 - f) + Ch(diffuse, shift) * f) << shift;
    EXPECT_TRUE(Near(Pixel(rgba, i * 4 + 1, 1), want, 1))
        << "factor " << factors[i] << ": " << std::hex << Pixel(rgba, i * 4 + 1, 1) << " want "
        << want;
  }
  EXPECT_EQ(Pixel(rgba, 13, 1), diffuse);
  EXPECT_EQ(Pixel(rgba, 33, 1), 0xFFFF0000u) << "coplanar quad without bias";
  EXPECT_EQ(Pixel(rgba, 37, 1), 0xFF00FF00u) << "coplanar quad biased nearer";
}

// The viewport's depth range reaches GL: z 0.3 under MinZ 0.5, MaxZ 1 is
// stored as 0.65, which a later 0.6 passes under LESS and 0.7 does not.
TEST_F(D3d9DeviceTest, ViewportDepthRangeScalesDepth) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  // Both viewports cover the same pixels and differ in depth range alone, so switching between
  // them moves no quad on screen.
  D3DVIEWPORT9 narrow{0, 0, kSize, kSize, 0.5f, 1.0f}, whole{0, 0, kSize, kSize, 0.0f, 1.0f};
  ASSERT_EQ(m_device->SetViewport(&narrow), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFF0000, 0.3f), D3D_OK);
  ASSERT_EQ(m_device->SetViewport(&whole), D3D_OK);
  m_device->SetRenderState(D3DRS_ZFUNC, 2);
  // If the range were ignored, the first quad would have stored 0.3, this one would fail LESS, and
  // the cell would stay red.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFF00FF00, 0.6f), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 4, 0, 8, 4, 0xFFFF0000, 0.3f), D3D_OK);
  ASSERT_EQ(m_device->SetViewport(&narrow), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 4, 0, 8, 4, 0xFF0000FF, 0.4f), D3D_OK);  // 0.7
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(rgba, 5, 1), 0xFFFF0000u);
}

// A BUMPENVMAP stage 0 with a V8U8 texture (du = 64/127, dv = 0) and
// M00 = 0.5 moves stage 1's lookup by about a quarter: one texel of four.
TEST_F(D3d9DeviceTest, BumpEnvMapBendsTheNextStage) {
  // Stage 0 supplies offsets and stage 1 supplies the colour, so the pixel read back is a texel of
  // the base texture, found at a shifted coordinate.
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* bump = nullptr;
  IDirect3DTexture9* base = nullptr;
  // A failed ASSERT inside a helper returns from the helper alone. The wrapper ends this test too,
  // before the null textures could be used.
  ASSERT_NO_FATAL_FAILURE(MakeBumpTextures(&bump, &base));
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetTexture(0, bump);
  m_device->SetTexture(1, base);
  // Operation 22 is D3DTOP_BUMPENVMAP, while the 2 given as operation for stage 1 is SELECTARG1,
  // which passes the looked-up texel through unchanged.
  SetStage(m_device, 0, 22, 2, 1, 22, 2, 1);
  SetStage(m_device, 1, 2, 2, 1, 2, 2, 1);
  // Stage 1 takes coordinate set 0, the same one as stage 0, so the bump offset is the whole
  // difference between the two lookups.
  m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  // Matrix entries are float bits in a DWORD, and the plain 0 used for the others is also the bit
  // pattern of 0.0f.
  m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, std::bit_cast<uint32_t>(0.5f));
  m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, 0);
  m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, 0);
  m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, 0);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  // The same without the bump stage reads the columns in place.
  SetStage(m_device, 0, 2, 2, 1, 2, 2, 1);
  m_device->SetTexture(0, base);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 12, 4, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t x = 0; x < 4; ++x) {
    // The shift in u is 0.5 * 64 / 127, about 0.252, or 1.008 texels of four. Pixel 0 samples at
    // 0.125 + 0.252 = 0.377, which is column 1, and pixel 3 passes 1 and wraps to column 0, hence
    // the modulo.
    EXPECT_EQ(Pixel(rgba, x, 1), kBumpColumns[(x + 1) % 4]) << x;
    EXPECT_EQ(Pixel(rgba, 8 + x, 1), kBumpColumns[x]) << x;
  }
  bump->Release();
  base->Release();
}

// Follows shader constants from the setters through the getter to the buffers, and counts programs
// to show that drawing with known stage settings builds no new one.
TEST_F(D3d9DeviceTest, ConstantBuffersAndTheProgramCache) {
  float vs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float ps[4] = {-1, -2, -3, -4};
  // The range check covers start plus count: registers 255 and 256 run past the 256 vertex
  // registers, and 32 is one past the last pixel register.
  EXPECT_EQ(m_device->SetVertexShaderConstantF(255, vs, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetPixelShaderConstantF(32, ps, 1), D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->SetVertexShaderConstantF(10, vs, 2), D3D_OK);
  ASSERT_EQ(m_device->SetPixelShaderConstantF(31, ps, 1), D3D_OK);
  float back[8] = {};
  ASSERT_EQ(m_device->GetVertexShaderConstantF(10, back, 2), D3D_OK);
  EXPECT_EQ(memcmp(back, vs, sizeof(vs)), 0);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  // Counted after the first draw, so the program for the diffuse-only stages is already included.
  uint32_t programs = m_device->TestProgramCount();
  // Constants set after the first draw reach the buffers at the next.
  ASSERT_EQ(m_device->SetVertexShaderConstantF(200, ps, 1), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(m_device->TestProgramCount(), programs) << "same stages, same program";
  // Operation 4, MODULATE, changes the stage setup, and the next draw needs a second program.
  SetStage(m_device, 0, 4, 2, 0, 4, 2, 0);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(m_device->TestProgramCount(), programs + 1);
  // Going back to the first setup must find its program again, so the count stays where the second
  // one left it.
  DiffuseOnly(m_device);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(m_device->TestProgramCount(), programs + 1) << "cached";
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  // The flag selects the pixel constants when true and the vertex constants when false.
  std::vector<float> vsBuffer = m_device->TestReadConstantBuffer(false);
  std::vector<float> psBuffer = m_device->TestReadConstantBuffer(true);
  ASSERT_EQ(vsBuffer.size(), 256u * 4);
  ASSERT_EQ(psBuffer.size(), 32u * 4);
  // Four floats per register put register 10 at index 40, 200 at 800 and pixel register 31 at 124.
  // Registers 10 and 31 were set before the first draw and 200 between draws.
  EXPECT_EQ(memcmp(&vsBuffer[40], vs, sizeof(vs)), 0);
  EXPECT_EQ(memcmp(&vsBuffer[800], ps, sizeof(ps)), 0);
  EXPECT_EQ(memcmp(&psBuffer[124], ps, sizeof(ps)), 0);
}

// A user clip plane (reached only with injected compatibility flags) in the
// platform's clip space: x >= 0 keeps the right half of the viewport.
TEST_F(D3d9DeviceTest, ClipPlanesCutInClipSpace) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  // A point is kept where a*x + b*y + c*z + d*w >= 0, which for these coefficients is x >= 0.
  const float plane[4] = {1, 0, 0, 0};
  ASSERT_EQ(m_device->SetClipPlane(0, plane), D3D_OK);
  // The state is a bit mask of planes, and bit 0 enables plane 0.
  m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 64, 4, 0xFFFFFFFF), D3D_OK);
  m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  // The same width without the plane is the control: both sample columns must be white here, so
  // the black pixel in the upper band comes from clipping.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 8, 64, 12, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 20, 1), 0xFF000000u);
  EXPECT_EQ(Pixel(rgba, 40, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(rgba, 20, 9), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(rgba, 40, 9), 0xFFFFFFFFu);
}

// A scene of pixel-aligned quads (textured, blended, depth-tested): every
// sample of a pixel is covered alike, so the resolved 4x multisampled frame
// must equal the single-sample one.
void DrawScene(IDirect3DDevice9* device) {
  // Returns void because the ASSERT macros used here expand to a plain return.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // The largest values are 240, 240 and 180, so no channel overflows its byte, and the red and
      // green steps make the sixteen texels distinct.
      uint32_t v = 0xFF000000u | (x * 80) << 16 | (y * 80) << 8 | ((x ^ y) * 60);
      // Rows are stepped by the locked pitch, which may be larger than the 16 bytes of a row.
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &v, 4);
    }
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1, 0),
            D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetTexture(0, t);
  SetStage(device, 0, 4, 2, 0, 4, 2, 0);
  ASSERT_EQ(DrawTestQuad(device, 4, 4, 36, 36, 0xFFFFFFFF, 0.5f), D3D_OK);
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, 5);
  device->SetRenderState(D3DRS_DESTBLEND, 6);
  // Half-transparent orange at depth 0.25 lies in front of the textured quad and blends with it
  // where they overlap.
  ASSERT_EQ(DrawTestQuad(device, 20, 20, 60, 40, 0x80FF8000, 0.25f), D3D_OK);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Drawn last but farthest back at 0.75, so it shows where neither earlier quad has stored a
  // nearer depth. A broken depth test would change the overlaps.
  ASSERT_EQ(DrawTestQuad(device, 10, 30, 50, 60, 0xFF00C0C0, 0.75f), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetTexture(0, nullptr);
  t->Release();
}

// Draws the scene single-sampled, compares it with the golden image and with a copy made by
// GetRenderTargetData, then draws it again with four samples and holds the result to the same
// golden image.
TEST_F(D3d9DeviceTest, DrawnFrameRoundTripsAndItsMultisampledResolveMatches) {
  DrawScene(m_device);
  std::vector<uint8_t> single = ReadColor();
  EXPECT_EQ(
      GoldenCheck(KRZ_D3D9_GOLDEN_DIR, d3d9::testing::RouteKey(), "scene", single, kSize, kSize),
      "");
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  // GetRenderTargetData needs a system-memory destination whose size and format match the source.
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      uint32_t v;
      memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
      // Stops at the first differing pixel, so one bad copy does not print a message for the whole
      // frame.
      ASSERT_EQ(v, Pixel(single, x, y)) << x << "," << y;
    }
  copy->UnlockRect();
  copy->Release();
  // The test's references to the surfaces are dropped before the device is recreated for
  // multisampling.
  back->Release();
  // The single-sample checks have run by now, so a device without 4x support skips the second half
  // alone.
  if (m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr) !=
      D3D_OK)
    GTEST_SKIP() << "no 4x multisampling";
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.MultiSampleType = 4;
  ASSERT_EQ(Recreate(params), D3D_OK);
  DrawScene(m_device);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Uses the name "scene" again on purpose: the resolved frame has no golden image of its own and
  // must match the single-sample one.
  EXPECT_EQ(GoldenCheck(KRZ_D3D9_GOLDEN_DIR, d3d9::testing::RouteKey(), "scene", ReadColor(), kSize,
                        kSize),
            "");
}

}  // namespace
