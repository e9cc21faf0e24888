// Texture formats sampled from hand-made 4x4 textures, S3TC blocks decoded by
// hand, mip chains and the level surfaces.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"

namespace {

// A 4x4 texture whose every texel is `texel` (of `bytes` bytes).
IDirect3DTexture9* Solid(IDirect3DDevice9* device, uint32_t format, const void* texel,
                         uint32_t bytes) {
  // Starts as null so that a failed creation can be told apart. The checks here are EXPECTs
  // because an ASSERT returns without a value and cannot be used in a function that returns a
  // pointer. The caller owns the returned reference and has to release it.
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return nullptr;
  D3DLOCKED_RECT locked;
  // Rows are addressed through the returned Pitch, since a driver may pad them. With 3-byte
  // texels, for instance, a row holds 12 bytes of data but may be stored wider.
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * bytes, texel,
             bytes);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

// Clamps before rounding, so a sum or product outside 0..1 saturates as it does in an 8-bit
// target. For example 32/127 + 128/255 is about 0.754 and becomes 192 (0xC0).
uint32_t Q(float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }
// Takes alpha first and builds 0xAARRGGBB. Q returns at most 255, so the four fields cannot spill
// into each other.
uint32_t Pack(float a, float r, float g, float b) {
  return Q(a) << 24 | Q(r) << 16 | Q(g) << 8 | Q(b);
}

// The formats whose values need mapping into 0..1 (signed V8U8, R32F beyond 1)
// go through the combiner with a texture factor; the others are selected.
TEST_F(D3d9DeviceTest, MoreFormatsSampleAsThePlatformDoes) {
  // The expected values include alpha, so the target needs a format that stores it.
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  // These are the bytes 0x80 and 0x40 as fractions, the same values the texture factors 0x80808080
  // and 0x40404040 carry. The expected colours are therefore computed from exactly what the
  // combiner gets.
  const float half = 128.0f / 255.0f, quarter = 64.0f / 255.0f;
  struct Case {
    uint32_t format, bytes;
    // Four bytes hold the largest texel in the table. Multi-byte texels are listed in memory
    // order, so R8G8B8 as {0x10, 0x20, 0x30} is blue, green, red and reads back as 0xFF302010.
    uint8_t texel[4];
    // One op serves both colour and alpha: 2 passes the texture through, 4 multiplies it by the
    // factor and 7 adds the factor. A channel the format lacks reads as 1, so R32F times 0x40
    // gives 0x40 in green, blue and alpha.
    uint32_t op, factor, want;
    int tolerance;
  } cases[] = {
      {D3DFMT_R8G8B8, 3, {0x10, 0x20, 0x30}, 2, 0, 0xFF302010, 0},
      // Luminance 0xA in the low nibble, alpha 0x5: (L, L, L, A) = 0xAA, 0x55.
      {D3DFMT_A4L4, 1, {0x5A}, 2, 0, 0x55AAAAAA, 1},
      // V8U8 (U 32, V -32) + 0.5: (0.252 + 0.502, -0.252 + 0.502, 1, 1).
      {D3DFMT_V8U8,
       2,
       {0x20, 0xE0},
       7,
       0x80808080,
       Pack(1, 32.0f / 127 + half, -32.0f / 127 + half, 1),
       1},
      {D3DFMT_R32F, 4, {}, 4, 0x40404040, Pack(quarter, 3.0f * quarter, quarter, quarter), 1},
      {D3DFMT_R32F, 4, {}, 2, 0, Pack(1, 0.25f, 1, 1), 1},
  };
  // The two R32F rows are filled by index, so these indices must follow any reordering of the
  // table. The value 3 shows that the sample is not clamped before the multiply: 3 * 64/255 gives
  // red 192, while a clamped 1 would give 64.
  const float three = 3.0f, aQuarter = 0.25f;
  memcpy(cases[3].texel, &three, 4);
  memcpy(cases[4].texel, &aQuarter, 4);
  // No case expects 0, so a quad that failed to reach the target shows up as a mismatch.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    IDirect3DTexture9* t = Solid(m_device, c.format, c.texel, c.bytes);
    ASSERT_NE(t, nullptr) << c.format;
    m_device->SetTexture(0, t);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
    SetStage(m_device, 0, c.op, 2, 3, c.op, 2, 3);
    // Case i covers pixels i * 4 to i * 4 + 3 in x, so the quads sit side by side without overlap
    // and one readback after the loop serves all of them.
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, 0xFFFFFFFF), D3D_OK);
    t->Release();
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // Reads the second pixel of the quad in both directions, away from its outer edge. Case 3, for
  // instance, spans x 12 to 15 and is read at 13.
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(Near(Pixel(rgba, i * 4 + 1, 1), cases[i].want, cases[i].tolerance))
        << "case " << i << ": " << std::hex << Pixel(rgba, i * 4 + 1, 1) << " want "
        << cases[i].want;
}

// --- S3TC blocks made and decoded by hand
struct Rgb {
  // Plain ints leave room for the weighted sums in Palette, which reach 3 * 255 = 765 before the
  // division.
  int r, g, b;
};
// Repeats the top bits of each field in the low bits, so the full range is reached: red 31 becomes
// 248 | 7 = 255, green 63 becomes 252 | 3 = 255, and 0 stays 0. A plain shift would stop at 248
// and 252.
Rgb Expand565(uint16_t c) {
  int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}
// The four colours of a colour block (three and transparent black when
// c0 <= c1 and `dxt1`), as 0xAARRGGBB.
void Palette(uint16_t c0, uint16_t c1, bool dxt1, uint32_t* out) {
  Rgb p0 = Expand565(c0), p1 = Expand565(c1);
  auto pack = [](int r, int g, int b, int a) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  };
  out[0] = pack(p0.r, p0.g, p0.b, 255);
  out[1] = pack(p1.r, p1.g, p1.b, 255);
  // The order of the endpoints picks the mode for DXT1 alone; the colour blocks of the other
  // formats have four colours whatever their order.
  if (!dxt1 || c0 > c1) {
    // Integer division truncates, and a decoder may round differently, which is why blended
    // entries get a tolerance of 1. Red 0xF800 and green 0x07E0 give (170, 85, 0) here and (85,
    // 170, 0) for entry 3.
    out[2] = pack((2 * p0.r + p1.r) / 3, (2 * p0.g + p1.g) / 3, (2 * p0.b + p1.b) / 3, 255);
    out[3] = pack((p0.r + 2 * p1.r) / 3, (p0.g + 2 * p1.g) / 3, (p0.b + 2 * p1.b) / 3, 255);
  } else {
    // Blue 0x001F and red 0xF800 average to (127, 0, 127), as 255 / 2 truncates.
    out[2] = pack((p0.r + p1.r) / 2, (p0.g + p1.g) / 2, (p0.b + p1.b) / 2, 255);
    out[3] = 0;
  }
}
// A colour block whose texel i takes palette entry i % 4.
void ColorBlock(uint16_t c0, uint16_t c1, uint8_t* out) {
  // The endpoints are copied in the machine's byte order, which is the block's own layout on a
  // little-endian host.
  memcpy(out, &c0, 2);
  memcpy(out + 2, &c1, 2);
  // Each row is one byte with two bits per texel, the leftmost texel in the lowest bits. All four
  // rows are equal, so the palette entry of a texel is simply its column.
  for (int row = 0; row < 4; ++row) out[4 + row] = 0b11100100;  // entries 0, 1, 2, 3
}

// Each block is drawn one texel to one pixel and read back texel by texel. The expected values
// come from Palette and the alpha formulas below, not from a second decoder.
TEST_F(D3d9DeviceTest, S3tcBlocksMatchTheirHandDecodedTexels) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  if (m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT1) != D3D_OK)
    GTEST_SKIP() << "no S3TC on this renderer";
  // DXT1 in three-colour mode (c0 <= c1): entry 3 is transparent black.
  uint8_t dxt1[8];
  // 0x001F is less than 0xF800, which is what selects the mode; swapping the arguments would
  // produce a four-colour block.
  ColorBlock(0x001F, 0xF800, dxt1);
  // DXT3: explicit 4-bit alpha i for texel i; four-colour block (c0 > c1).
  uint8_t dxt3[16];
  // Two texels share a byte, the even one in the low nibble. For i = 3 the byte is 6 | 7 << 4 =
  // 0x76.
  for (int i = 0; i < 8; ++i) dxt3[i] = uint8_t((2 * i) | (2 * i + 1) << 4);
  ColorBlock(0xF800, 0x07E0, dxt3 + 8);
  // DXT5: alpha 200 and 50 with six interpolated steps, texel i takes code i % 8.
  uint8_t dxt5[16] = {200, 50};
  // Sixteen codes of three bits make 48 bits, and the last one is shifted by 45, so a 64-bit
  // accumulator is needed. The first alpha being greater than the second is what selects the
  // six-step mode.
  uint64_t codes = 0;
  for (int i = 0; i < 16; ++i) codes |= uint64_t(i % 8) << (3 * i);
  // The codes are stored lowest byte first in bytes 2 to 7, between the two alphas and the colour
  // block at byte 8.
  for (int k = 0; k < 6; ++k) dxt5[2 + k] = uint8_t(codes >> (8 * k));
  ColorBlock(0xF800, 0x07E0, dxt5 + 8);
  // DXT4 and DXT2 reuse the DXT5 and DXT3 blocks: premultiplied alpha concerns what the colours
  // mean, not how a block is stored, so the same texels are expected. The comparison loop picks
  // its formula by index, so the order of the rows matters.
  struct Case {
    uint32_t format;
    const uint8_t* block;
    uint32_t bytes;
  } cases[] = {{D3DFMT_DXT1, dxt1, 8},
               {D3DFMT_DXT3, dxt3, 16},
               {D3DFMT_DXT5, dxt5, 16},
               {D3DFMT_DXT4, dxt5, 16},
               {D3DFMT_DXT2, dxt3, 16}};
  // A nonzero clear colour is needed because entry 3 of the DXT1 block decodes to 0. On a target
  // cleared to 0 that column would pass even if nothing had been drawn.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x12345678, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  // Colour and alpha both come straight from the texture, so the quad's own colour has no part in
  // the comparison.
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, cases[i].format, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Pitch counts bytes per row of blocks, not per row of texels. A 4x4 level is a single block,
    // so the one memcpy below fills it completely.
    EXPECT_EQ(locked.Pitch, int32_t(cases[i].bytes)) << "one row of blocks";
    memcpy(locked.pBits, cases[i].block, cases[i].bytes);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    m_device->SetTexture(0, t);
    // The quads are 4 pixels wide at a spacing of 8, which leaves cleared columns between
    // neighbours.
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 8), 0, float(i * 8 + 4), 4, 0xFFFFFFFF), D3D_OK);
    t->Release();
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // One palette for DXT1 and one for the other four formats, whose blocks share the same
  // endpoints.
  uint32_t p1[4], p35[4];
  Palette(0x001F, 0xF800, true, p1);
  Palette(0xF800, 0x07E0, false, p35);
  // Codes 2 to 7 step from the first alpha towards the second in sevenths. Code 2 gives (6 * 200 +
  // 50) / 7 = 178 and code 7 gives (200 + 6 * 50) / 7 = 71, both truncated.
  auto dxt5Alpha = [](int code) {
    if (code == 0) return 200;
    if (code == 1) return 50;
    return ((8 - code) * 200 + (code - 1) * 50) / 7;
  };
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    for (uint32_t texel = 0; texel < 16; ++texel) {
      uint32_t x = texel % 4, y = texel / 4;
      uint32_t want;
      // Columns 0 and 1 take stored endpoints and have to match exactly; columns 2 and 3 take
      // derived entries and may be off by 1.
      bool interpolated = x >= 2;
      if (i == 0) {
        want = p1[x];
      } else if (i == 1 || i == 4) {
        // Multiplying by 17 repeats the 4-bit alpha in both nibbles, so 5 becomes 0x55 and 15
        // becomes 255. The palette's own alpha of 255 is masked off first.
        want = (p35[x] & 0xFFFFFF) | uint32_t(texel * 17) << 24;
      } else {
        want = (p35[x] & 0xFFFFFF) | uint32_t(dxt5Alpha(int(texel % 8))) << 24;
        // An alpha code of 2 or more is blended too, so here only texels 0, 1, 8 and 9 are
        // compared exactly.
        interpolated = interpolated || texel % 8 >= 2;
      }
      uint32_t got = Pixel(rgba, i * 8 + x, y);
      EXPECT_TRUE(Near(got, want, interpolated ? 1 : 0))
          << "format " << std::hex << cases[i].format << " texel " << std::dec << texel << ": "
          << std::hex << got << " want " << want;
    }
  }
  // With S3TC hidden the adapter and creation refuse DXT.
  d3d9::testing::HideS3tc(true);
  // Starts as null so that the check after the refused creation proves no texture was handed out.
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(t, nullptr);
  // Has to be undone before the DXT5 texture below is created. The checks since hiding are
  // EXPECTs, which do not leave the test, so a failure among them cannot skip this call.
  d3d9::testing::HideS3tc(false);
  // Block formats lock whole blocks.
  ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  // The first rectangle starts at x 2 and ends at 6, cutting through two 4x4 blocks, and is
  // refused. The second is exactly the bottom right block.
  D3DRECT odd{2, 0, 6, 4}, block{4, 4, 8, 8};
  EXPECT_EQ(t->LockRect(0, &locked, &odd, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &locked, &block, 0), D3D_OK);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  t->Release();
}

// Each level has its own colour, so the colour of a pixel tells which level was sampled.
TEST_F(D3d9DeviceTest, ShortMipChainSamplesItsLastLevelAndLevelSurfacesLock) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  // 8x8 with two levels of a full chain of four: level 1 (4x4) is the last.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  ASSERT_EQ(t->GetLevelCount(), 2u);
  const uint32_t colors[2] = {0xFFFF0000, 0xFF00FF00};
  for (uint32_t level = 0; level < 2; ++level) {
    // Through the level's surface.
    IDirect3DSurface9* surface = nullptr;
    // Hands out a reference to the surface, released at the end of each pass; the texture itself
    // stays alive for the draws.
    ASSERT_EQ(t->GetSurfaceLevel(level, &surface), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u >> level);
    EXPECT_EQ(desc.Format, uint32_t(D3DFMT_A8R8G8B8));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // A lock through the surface also counts as a lock of the texture's level. The refused call
    // gets the same `locked` variable, so the writes below depend on it leaving the pointer and
    // pitch of the first lock in place.
    EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "the level is locked";
    for (uint32_t y = 0; y < desc.Height; ++y)
      for (uint32_t x = 0; x < desc.Width; ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4,
               &colors[level], 4);
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    surface->Release();
  }
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  m_device->SetTexture(0, t);
  // Without a mip filter only the base level is sampled, and the minified quad would come out red.
  m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, 1);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 8, 8, 0xFFFFFFFF), D3D_OK);  // level 0
  // Eight texels fall on one pixel, which asks for level log2(8) = 3. The chain ends at level 1,
  // so the lookup has to stop there and give green.
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 9, 1, 0xFFFFFFFF), D3D_OK);  // minified past the chain
  // MAXMIPLEVEL and SetLOD move the base level.
  m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1);
  ASSERT_EQ(DrawTestQuad(m_device, 16, 0, 24, 8, 0xFFFFFFFF), D3D_OK);
  // Put back to 0 so that the last quad tests SetLOD alone.
  m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  // SetLOD returns the previous value, which is still 0 because MAXMIPLEVEL belongs to the sampler
  // and not to the texture.
  EXPECT_EQ(t->SetLOD(1), 0u);
  ASSERT_EQ(DrawTestQuad(m_device, 24, 0, 32, 8, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // The first, third and fourth quads are all 8x8 pixels. At that scale level 0 would be chosen,
  // so green in the last two can come only from the moved base level.
  EXPECT_EQ(Pixel(rgba, 3, 3), colors[0]);
  EXPECT_EQ(Pixel(rgba, 8, 0), colors[1]);
  EXPECT_EQ(Pixel(rgba, 19, 3), colors[1]);
  EXPECT_EQ(Pixel(rgba, 27, 3), colors[1]);
  t->Release();
}

TEST_F(D3d9DeviceTest, SystemMemoryTexturesAreCpuOnly) {
  IDirect3DTexture9* t = nullptr;
  // A level count of 0 asks for the full chain, here 4x4, 2x2 and 1x1.
  ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  D3DLOCKED_RECT locked;
  // Level 2 is a single L8 texel, so one byte is all there is to read.
  ASSERT_EQ(t->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<uint8_t*>(locked.pBits), 0) << "zero-filled";
  ASSERT_EQ(t->UnlockRect(2), D3D_OK);
  EXPECT_EQ(m_device->SetTexture(0, t), D3DERR_INVALIDCALL) << "not sampled";
  // Armed after the first texture exists, so that the failure hits the creation below. The
  // injected code has to reach the caller unchanged and the output pointer has to stay null.
  d3d9::testing::Inject(d3d9::testing::Op::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DTexture9* failed = nullptr;
  EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &failed, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(failed, nullptr);
  t->Release();
}

// Address modes through sampler objects: coordinates 0..2 over 8 pixels of a
// 4x4 texture whose columns are distinct.
TEST_F(D3d9DeviceTest, SamplerAddressModes) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  // The columns differ in red alone, which lets the table below list just the red byte.
  const uint32_t columns[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), columns, 16);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  // Pixel x samples u = (x + 0.5) / 4. Pixel 5 has u = 1.375: wrapping gives 0.375 and column 1
  // (0x20), mirroring gives 0.625 and column 2 (0x30), clamping gives the last column (0x40), and
  // the border mode gives the border colour.
  struct Case {
    uint32_t mode;
    uint32_t want[8];
  } cases[] = {
      {1, {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40}},  // WRAP
      {2, {0x10, 0x20, 0x30, 0x40, 0x40, 0x30, 0x20, 0x10}},  // MIRROR
      {3, {0x10, 0x20, 0x30, 0x40, 0x40, 0x40, 0x40, 0x40}},  // CLAMP
      {4, {0x10, 0x20, 0x30, 0x40, 0x80, 0x80, 0x80, 0x80}},  // BORDER
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  m_device->SetTexture(0, t);
  // Red 0x80 occurs in none of the columns, so a border texel cannot be mistaken for a clamped
  // one.
  m_device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF800000);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, cases[i].mode);
    // Each mode gets its own band of four rows. Only u runs to 2; v stays within 0..1, so the V
    // address mode, which is not set here, does not matter.
    ASSERT_EQ(DrawTestQuad(m_device, 0, float(i * 4), 8, float(i * 4 + 4), 0xFFFFFFFF, 0.5f,
                           0xFF000000, 2, 1),
              D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // Reads the second row of each band and puts the listed byte back into the red field of an
  // opaque colour.
  for (uint32_t i = 0; i < std::size(cases); ++i)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel(rgba, x, i * 4 + 1), 0xFF000000u | cases[i].want[x] << 16)
          << "mode " << cases[i].mode << " x " << x;
  t->Release();
}

// Projected lookups: three-component coordinates (u q, v q, q) with
// COUNT3 | PROJECTED read what (u, v) reads; without the flag they wrap.
TEST_F(D3d9DeviceTest, ProjectedCoordinatesDivideByTheirLastComponent) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  const uint32_t columns[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), columns, 16);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  // The member order has to match the vertex format set below: a transformed position of four
  // floats, then one set of three. Its size of 28 bytes is the stride of the draw.
  struct V3 {
    float x, y, z, rhw;
    float u, v, q;
  };
  auto quad = [](float x0, float y0, V3* out) {
    // x1 and y1 are taken before the origin is shifted, which is why the vertices subtract 0.5
    // from them again.
    const float q = 2, x1 = x0 + 4, y1 = y0 + 4;
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad over pixels 0 to 3 has to run
    // from -0.5 to 3.5. Without the shift the samples would move by half a pixel.
    x0 -= 0.5f, y0 -= 0.5f;
    // The corner (1, 1) is stored as (2, 2, 2). Dividing by the last component restores 0..1,
    // while ignoring it leaves 0..2.
    const V3 v[6] = {{x0, y0, 0.5f, 1, 0, 0, q},
                     {x1 - 0.5f, y0, 0.5f, 1, q, 0, q},
                     {x0, y1 - 0.5f, 0.5f, 1, 0, q, q},
                     {x1 - 0.5f, y0, 0.5f, 1, q, 0, q},
                     {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, q, q, q},
                     {x0, y1 - 0.5f, 0.5f, 1, 0, q, q}};
    memcpy(out, v, sizeof(v));
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  m_device->SetTexture(0, t);
  // One coordinate set of three floats (TEXCOORDSIZE3 for set 0).
  ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | (1 << D3DFVF_TEXCOUNT_SHIFT) | (1 << 16)), D3D_OK);
  V3 v[6];
  for (uint32_t projected = 0; projected < 2; ++projected) {
    // 0x103 is PROJECTED (0x100) with COUNT3 (3); 0 leaves the coordinates as they are.
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, projected ? 0x103 : 0);
    quad(float(projected * 8), 0, v);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(V3)), D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t x = 0; x < 4; ++x) {
    // Undivided, u = (x + 0.5) / 2 lands on texel position 2x + 1, so the four pixels read columns
    // 1, 3, 1, 3. Divided by 2, u = (x + 0.5) / 4 reads column x.
    EXPECT_EQ(Pixel(rgba, x, 1), columns[(2 * x + 1) % 4]) << "plain, x " << x;
    EXPECT_EQ(Pixel(rgba, 8 + x, 1), columns[x]) << "projected, x " << x;
  }
  t->Release();
}

// The two refused pairs differ in cause: one offers a colour format as the depth buffer, the other
// a luminance format as the render target.
TEST_F(D3d9DeviceTest, DepthStencilMatchesRenderTargetFormats) {
  struct Case {
    uint32_t target, depth;
    D3dResult want;
  } cases[] = {
      {D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3D_OK},
      {D3DFMT_R5G6B5, D3DFMT_D16, D3D_OK},
      {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
      {D3DFMT_L8, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.target, c.depth),
              c.want)
        << c.target << " " << c.depth;
}

}  // namespace

// Locks with NO_DIRTY_UPDATE leave the GL copy alone until AddDirtyRect, which
// uploads the rectangle in every level.
TEST_F(D3d9DeviceTest, NoDirtyUpdateLocksWaitForAddDirtyRect) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
  // An ASSERT inside this lambda leaves the lambda only, not the test. The whole level is locked
  // each time, so the coordinates count from the level's own corner and can reach any part of it.
  auto fill = [&](uint32_t level, uint32_t flags, uint32_t x1, uint32_t y1, uint32_t x2,
                  uint32_t y2, uint32_t color) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(level, &locked, nullptr, flags), D3D_OK);
    for (uint32_t y = y1; y < y2; ++y)
      for (uint32_t x = x1; x < x2; ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &color,
               4);
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
  };
  // Ordinary locks give both levels a known red before the flagged writes.
  fill(0, 0, 0, 0, 8, 8, red);
  fill(1, 0, 0, 0, 4, 4, red);
  // The right half of level 0 and of level 1 turn green, unseen so far.
  fill(0, D3DLOCK_NO_DIRTY_UPDATE, 4, 0, 8, 8, green);
  fill(1, D3DLOCK_NO_DIRTY_UPDATE, 2, 0, 4, 4, green);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  m_device->SetTexture(0, t);
  m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, 1);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  // Drawn between the flagged writes and AddDirtyRect, so it still has to show the old red in the
  // right half.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 8, 8, 0xFFFFFFFF), D3D_OK);
  // The rectangle is in level 0 texels. Level 1 takes half of each coordinate, (2, 0) to (4, 4),
  // which is exactly the part filled green there.
  D3DRECT dirty{4, 0, 8, 8};
  ASSERT_EQ(t->AddDirtyRect(&dirty), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 16, 8, 0xFFFFFFFF), D3D_OK);
  // Makes level 1 the base, so the 4x4 quad shows it one texel to one pixel.
  t->SetLOD(1);
  ASSERT_EQ(DrawTestQuad(m_device, 16, 0, 20, 4, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 6, 3), red) << "not uploaded before AddDirtyRect";
  // The second quad starts at x 8, so pixel 9 is column 1, outside the dirty rectangle, and pixel
  // 14 is column 6, inside it.
  EXPECT_EQ(Pixel(rgba, 9, 3), red);
  EXPECT_EQ(Pixel(rgba, 14, 3), green);
  EXPECT_EQ(Pixel(rgba, 16, 1), red) << "level 1";
  EXPECT_EQ(Pixel(rgba, 19, 1), green) << "level 1";
  t->Release();
}

// UpdateTexture copies only the source's dirty rectangles, scaled per level,
// and then clears them; a new texture has none.
TEST_F(D3d9DeviceTest, UpdateTextureCopiesOnlyDirtyRectangles) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9 *source = nullptr, *dest = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                    nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &dest, nullptr),
            D3D_OK);
  const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
  auto fill = [&](IDirect3DTexture9* t, uint32_t level, uint32_t flags, const D3DRECT* rect,
                  uint32_t color) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(level, &locked, rect, flags), D3D_OK);
    // With a rectangle, the locked pointer already refers to its top left texel, so the loops
    // start at 0 and need just its size. Without one, the size is that of the level, 8 or 4.
    uint32_t w = rect ? uint32_t(rect->x2 - rect->x1) : 8u >> level;
    uint32_t h = rect ? uint32_t(rect->y2 - rect->y1) : 8u >> level;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &color, 4);
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
  };
  // The destination starts out all red, so green can only have come from a copy.
  fill(dest, 0, 0, nullptr, red);
  fill(dest, 1, 0, nullptr, red);
  // Every source texel is green, but only the right half of level 0 is dirty.
  fill(source, 0, D3DLOCK_NO_DIRTY_UPDATE, nullptr, green);
  fill(source, 1, D3DLOCK_NO_DIRTY_UPDATE, nullptr, green);
  // If this call copied the full levels, the left halves would turn green and the red checks at
  // the end would fail.
  ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK) << "nothing dirty: nothing copied";
  D3DRECT right{4, 0, 8, 8};
  ASSERT_EQ(source->AddDirtyRect(&right), D3D_OK);
  ASSERT_EQ(m_device->UpdateTexture(source, dest), D3D_OK);
  // The call has a direction: the MANAGED texture is refused as a source. Being refused, it must
  // also leave the green just copied in place.
  EXPECT_EQ(m_device->UpdateTexture(dest, source), D3DERR_INVALIDCALL) << "the source is SYSTEMMEM";
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  m_device->SetTexture(0, dest);
  m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, 1);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 8, 8, 0xFFFFFFFF), D3D_OK);
  // Switches to level 1 for the second quad, to show that the copy reached the smaller level too.
  dest->SetLOD(1);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 12, 4, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 1, 1), red);
  EXPECT_EQ(Pixel(rgba, 6, 6), green);
  // The dirty columns 4 to 7 of level 0 become columns 2 and 3 of level 1. Pixel 8 is column 0 and
  // stays red; pixel 11 is column 3 and turns green.
  EXPECT_EQ(Pixel(rgba, 8, 1), red) << "level 1";
  EXPECT_EQ(Pixel(rgba, 11, 1), green) << "level 1, scaled";
  source->Release();
  dest->Release();
}
