// The viewport and the read back of the back buffer, with the stand-in behind.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex2d.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9quads.h"
#include "testing/testdir.h"

namespace {

// Engine textures: solid colours per cube face (one colour for 2-D ones).
struct FakeTexture {
  uint32_t type = DDI_TEXTURE_2D, width = 64, height = 64, levels = 1, flags = 0;
  uint32_t format = 0;
  uint32_t colors[6] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
};
std::map<uint32_t, FakeTexture> g_textures;
uint32_t g_cubeBlts = 0;
uint32_t g_rectColor = 0xFFA0B0C0;  // what region updates write
int32_t g_vidmemTotal = 0;             // the last present's estimate

void FillSolid(void* bits, uint32_t pitch, uint32_t width, uint32_t height, uint32_t color) {
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &color, 4);
}

struct Copy {
  std::vector<uint8_t> pixels;  // the source rows as handed over (pitch bytes each)
  uint32_t calls = 0;
  uint32_t destFormat = 0, destWidth = 0, destHeight = 0;
  bool hadPixels = false;
  uint32_t sourceFormat = 0, sourceWidth = 0, sourceHeight = 0, pitch = 0;
  uint32_t firstPixel = 0;
};
Copy g_copy;

void CopyRoutine(void*, uint32_t destFormat, uint32_t destWidth, uint32_t destHeight,
                 const void* sourceBits, uint32_t sourceFormat, uint32_t sourceWidth,
                 uint32_t sourceHeight, uint32_t sourcePitch) {
  ++g_copy.calls;
  g_copy.destFormat = destFormat;
  g_copy.destWidth = destWidth;
  g_copy.destHeight = destHeight;
  g_copy.hadPixels = sourceBits != nullptr;
  g_copy.sourceFormat = sourceFormat;
  g_copy.sourceWidth = sourceWidth;
  g_copy.sourceHeight = sourceHeight;
  g_copy.pitch = sourcePitch;
  if (sourceBits) memcpy(&g_copy.firstPixel, sourceBits, 4);
  g_copy.pixels.clear();
  if (sourceBits) {
    const auto* p = static_cast<const uint8_t*>(sourceBits);
    g_copy.pixels.assign(p, p + size_t(sourcePitch) * sourceHeight);
  }
}

// The ARGB pixel at (x, y) of the last copy (32-bit formats).
uint32_t CopyPixel(uint32_t x, uint32_t y) {
  uint32_t v = 0;
  memcpy(&v, g_copy.pixels.data() + size_t(y) * g_copy.pitch + x * 4, 4);
  return v;
}

IGrCallbackTable FakeTable() {
  IGrCallbackTable t = dx9test::FakeDeviceTable();
  t.perfAddCounter = [](uint32_t counter, int32_t amount) {
    if (counter == GR_COUNTER_VIDMEM_TOTAL) g_vidmemTotal = amount;
  };
  t.textureGetType = [](uint32_t id) { return g_textures[id].type; };
  t.textureGetInfo = [](uint32_t id, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
    const FakeTexture& f = g_textures[id];
    dims[0] = f.width;
    dims[1] = f.height;
    *levels = f.levels;
    *flags = f.flags;
  };
  t.textureGetUploadFormat = [](uint32_t id, uint32_t n, uint32_t* format, uint32_t* bpp) {
    if (n > 0) {
      *format = DX_TEXTURE_FORMAT_NONE;
      return false;
    }
    *format = g_textures[id].format;
    *bpp = 32;
    return true;
  };
  t.textureBlt = [](uint32_t id, void* bits, uint32_t, uint32_t pitch, uint32_t level) {
    const FakeTexture& f = g_textures[id];
    FillSolid(bits, pitch, std::max(f.width >> level, 1u), std::max(f.height >> level, 1u),
              f.colors[0]);
  };
  t.textureBltRect = [](uint32_t, void* const* bits, uint32_t, const uint32_t*, const uint32_t*,
                        const uint32_t* pitches, const uint32_t* rect, uint32_t levels) {
    for (uint32_t l = 0; l < levels; ++l)
      for (uint32_t y = rect[1] >> l; y < (rect[3] + (1u << l) - 1) >> l; ++y)
        for (uint32_t x = rect[0] >> l; x < (rect[2] + (1u << l) - 1) >> l; ++x)
          memcpy(static_cast<uint8_t*>(bits[l]) + y * pitches[l] + x * 4, &g_rectColor, 4);
  };
  t.textureCubeBlt = [](uint32_t id, uint32_t face, void* bits, uint32_t, uint32_t pitch,
                        uint32_t level) {
    const FakeTexture& f = g_textures[id];
    ++g_cubeBlts;
    FillSolid(bits, pitch, std::max(f.width >> level, 1u), std::max(f.width >> level, 1u),
              f.colors[face]);
  };
  return t;
}
IGrCallbackTable g_table = FakeTable();

using dx9test::Exec;
using dx9test::Record;

class Dx9TargetTest : public ::testing::Test {
 protected:
  void Start(uint32_t width, uint32_t height, uint32_t multisample = 0) {
    dx9test::ResetStandIn();
    IDxTextureInstallHooks(IDxGetHooks());
    IDxBufferInstallHooks(IDxGetHooks());
    IDxTargetInstallHooks(IDxGetHooks());
    g_copy = Copy{};
    g_textures.clear();
    g_cubeBlts = 0;
    dx9test::ResetFake("Target test", width, height);
    if (multisample) dx9test::Fake().Set(GR_METRIC_MULTISAMPLE, multisample);
    dx9test::StartFakeDevice(&g_table, &m_c);
  }
  void TearDown() override { dx9test::FinishFakeDevice(); }
  // Through the execute loop (direct: the handler alone, whose result the loop
  // would act on, e.g. restoring a lost device and running it again).
  uint32_t ReadPixels(bool direct = false) {
    std::vector<uint8_t> r = Record(DDI_CMD_READ_PIXELS, DdiReadPixels::SIZE);
    DdiPutPtr(r.data(), DdiReadPixels::ROUTINE, reinterpret_cast<void*>(&CopyRoutine));
    DdiPut32(r.data(), DdiReadPixels::FORMAT, 0);
    DdiPut32(r.data(), DdiReadPixels::WIDTH, m_destWidth);
    DdiPut32(r.data(), DdiReadPixels::HEIGHT, m_destHeight);
    DdiPutPtr(r.data(), DdiReadPixels::BITS, m_dest);
    return direct ? IDxCmdReadPixels(m_c, r.data()) : Exec(r);
  }
  uint32_t RenderTarget(uint32_t id, uint32_t useDepth, bool direct = false) {
    std::vector<uint8_t> r = Record(DDI_CMD_RENDER_TARGET, DdiRenderTarget::SIZE);
    DdiPut32(r.data(), DdiRenderTarget::TEXTURE, id);
    DdiPut32(r.data(), DdiRenderTarget::USE_DEPTH, useDepth);
    return direct ? IDxCmdRenderTarget(m_c, r.data()) : Exec(r);
  }
  uint32_t CopyToTexture(uint32_t id, bool direct = false) {
    std::vector<uint8_t> r = Record(DDI_CMD_COPY_TO_TEXTURE, DdiCopyToTexture::SIZE);
    DdiPut32(r.data(), DdiCopyToTexture::TEXTURE, id);
    return direct ? IDxCmdCopyToTexture(m_c, r.data()) : Exec(r);
  }
  void Viewport(float x0, float y0, float x1, float y1) {
    std::vector<uint8_t> r = Record(DDI_CMD_VIEWPORT, DdiViewport::SIZE);
    DdiPutF32(r.data(), DdiViewport::X0, x0);
    DdiPutF32(r.data(), DdiViewport::Y0, y0);
    DdiPutF32(r.data(), DdiViewport::X1, x1);
    DdiPutF32(r.data(), DdiViewport::Y1, y1);
    DdiPut32(r.data(), DdiViewport::IN_FRAME, 1);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  void Clear(uint32_t flags, uint32_t color) {
    std::vector<uint8_t> r = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
    DdiPut32(r.data(), DdiClear::FLAGS, flags);
    DdiPut32(r.data(), DdiClear::COLOR, color);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  void Present() {
    std::vector<uint8_t> r = Record(DDI_CMD_PRESENT, DdiPresent::SIZE);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  // A render-target texture of the engine.
  void AddTarget(uint32_t id, uint32_t width, uint32_t height, uint32_t format = 0) {
    g_textures[id] = FakeTexture{};
    g_textures[id].width = width;
    g_textures[id].height = height;
    g_textures[id].flags = 0x10000;
    g_textures[id].format = format;
  }
  // The size of the device's current depth surface (zeros: none).
  void DepthSize(uint32_t* width, uint32_t* height) {
    IDirect3DSurface9* depth = nullptr;
    *width = *height = 0;
    if (m_c->device->GetDepthStencilSurface(&depth) != D3D_OK || !depth) return;
    D3DSURFACE_DESC desc{};
    depth->GetDesc(&desc);
    depth->Release();
    *width = desc.Width;
    *height = desc.Height;
  }
  uint32_t TargetWidth() {
    IDirect3DSurface9* target = nullptr;
    if (m_c->device->GetRenderTarget(0, &target) != D3D_OK || !target) return 0;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    target->Release();
    return desc.Width;
  }
  IDx9::DxContext* m_c = nullptr;
  uint32_t m_destWidth = 32, m_destHeight = 16;
  uint8_t m_dest[16] = {};
};

TEST(Dx9Hooks, StartUpFillsTheTextureBufferAndTargetHooks) {
  EXPECT_TRUE(IDxTextureHooksRegistered());
  EXPECT_TRUE(IDxBufferHooksRegistered());
  EXPECT_TRUE(IDxTargetHooksRegistered());
  // The command handlers of render targets, copies and read backs are plugged
  // in. Other tests reset the process-wide table, so look at what the
  // installers write into a fresh one.
  IDxHooks hooks{};
  IDxTextureInstallHooks(hooks);
  IDxTargetInstallHooks(hooks);
  EXPECT_EQ(hooks.renderTarget, &IDxCmdRenderTarget);
  EXPECT_EQ(hooks.copyToTexture, &IDxCmdCopyToTexture);
  EXPECT_EQ(hooks.readPixels, &IDxCmdReadPixels);
  EXPECT_EQ(hooks.targetEndFrame, &IDxTargetEndFrame);
  EXPECT_TRUE(hooks.textureReleaseDefault && hooks.textureRecreateDefault);
}

TEST_F(Dx9TargetTest, ViewportFractionsBecomePixels) {
  Start(1024, 768);
  struct Case {
    float x0, y0, x1, y1;
    uint32_t x, y, width, height;
  } cases[] = {
      {0, 0, 1, 1, 0, 0, 1024, 768},
      {0, 0.5f, 1, 1, 0, 0, 1024, 384},  // y from the bottom: the upper half
      {0.25f, 0, 0.75f, 0.5f, 256, 384, 512, 384},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> r = Record(DDI_CMD_VIEWPORT, DdiViewport::SIZE);
    DdiPutF32(r.data(), DdiViewport::X0, k.x0);
    DdiPutF32(r.data(), DdiViewport::Y0, k.y0);
    DdiPutF32(r.data(), DdiViewport::X1, k.x1);
    DdiPutF32(r.data(), DdiViewport::Y1, k.y1);
    DdiPut32(r.data(), DdiViewport::IN_FRAME, 1);
    ASSERT_EQ(Exec(r), DDI_OK);
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(m_c->device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.X, k.x);
    EXPECT_EQ(vp.Y, k.y);
    EXPECT_EQ(vp.Width, k.width);
    EXPECT_EQ(vp.Height, k.height);
  }
  // Not applied now: only stored.
  std::vector<uint8_t> r = Record(DDI_CMD_VIEWPORT, DdiViewport::SIZE);
  DdiPutF32(r.data(), DdiViewport::X1, 0.5f);
  DdiPutF32(r.data(), DdiViewport::Y1, 0.5f);
  ASSERT_EQ(Exec(r), DDI_OK);
  D3DVIEWPORT9 vp{};
  ASSERT_EQ(m_c->device->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 512u);
  EXPECT_EQ(m_c->viewport[2], 0.5f);
}

TEST_F(Dx9TargetTest, ReadBackOfTheBackBuffer) {
  Start(64, 64);
  ASSERT_EQ(m_c->device->Clear(0, nullptr, 1, 0xFF336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_EQ(g_copy.calls, 1u);
  EXPECT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(g_copy.firstPixel, 0xFF336699u);
  EXPECT_EQ(g_copy.sourceFormat, 0u);
  EXPECT_EQ(g_copy.sourceWidth, 64u);
  EXPECT_EQ(g_copy.pitch, 256u);
  EXPECT_EQ(g_copy.destWidth, 32u);
  EXPECT_EQ(g_copy.destHeight, 16u);
  // A zero size never calls the routine.
  m_c->backBufferDesc.Width = 0;
  ASSERT_EQ(ReadPixels(), DDI_OK);
  EXPECT_EQ(g_copy.calls, 1u);
  m_c->backBufferDesc.Width = 64;
}

TEST_F(Dx9TargetTest, FailedCopiesHandOverNoPixels) {
  Start(64, 64);
  ASSERT_EQ(m_c->device->Clear(0, nullptr, 1, 0xFF336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);  // the surface now holds a frame
  struct Case {
    D3dResult injected;
    uint32_t want;
  } cases[] = {{D3DERR_DEVICELOST, 2}, {D3DERR_NOTAVAILABLE, 7}, {D3DERR_INVALIDCALL, 9}};
  for (const Case& k : cases) {
    g_copy = Copy{};
    d3d9::testing::Inject(d3d9::testing::Op::GetRenderTargetData, k.injected);
    EXPECT_EQ(ReadPixels(true), k.want);
    EXPECT_EQ(g_copy.calls, 1u);
    EXPECT_FALSE(g_copy.hadPixels) << "the last frame must not pass for this one";
    EXPECT_EQ(g_copy.pitch, 0u);
  }
}


// Render into a texture target through commands 18, 20 and the clear, read it
// back through command 16 and compare with the image the commands describe.
TEST_F(Dx9TargetTest, RenderToATextureTargetAndReadItBack) {
  Start(64, 64);
  AddTarget(5, 32, 16);
  ASSERT_EQ(RenderTarget(5, 1), DDI_OK);
  EXPECT_EQ(m_c->devRenderTarget, 5u);
  EXPECT_FALSE(m_c->depthDisabled);
  EXPECT_EQ(TargetWidth(), 32u);
  uint32_t w = 0, h = 0;
  DepthSize(&w, &h);
  EXPECT_EQ(w, 64u) << "a target inside the back buffer uses the device's depth surface";
  Viewport(0, 0, 1, 1);
  Clear(0x3, 0xFF204060);
  Viewport(0.5f, 0.5f, 1, 1);  // the upper right quarter
  Clear(0x1, 0xFFC08000);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_EQ(g_copy.calls, 1u);
  ASSERT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(g_copy.sourceFormat, 0u);
  EXPECT_EQ(g_copy.sourceWidth, 32u);
  EXPECT_EQ(g_copy.sourceHeight, 16u);
  EXPECT_EQ(g_copy.pitch, 128u);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      uint32_t want = (x >= 16 && y < 8) ? 0xFFC08000u : 0xFF204060u;
      ASSERT_EQ(CopyPixel(x, y), want) << x << ", " << y;
    }
  // Back to the back buffer: its depth surface and the stored viewport return.
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  EXPECT_EQ(TargetWidth(), 64u);
  DepthSize(&w, &h);
  EXPECT_EQ(w, 64u);
  D3DVIEWPORT9 vp{};
  ASSERT_EQ(m_c->device->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.X, 32u);
  EXPECT_EQ(vp.Width, 32u);
  // The held surfaces go at present.
  bool held = false;
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_TRUE(held);
  Present();
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_FALSE(held);
}

TEST_F(Dx9TargetTest, TheRenderTargetDepthSurfaceGrowsAndIsReused) {
  Start(1024, 768, 3);  // 4 samples
  ASSERT_EQ(m_c->multiSampleType, 4u);
  AddTarget(1, 2048, 2048);
  AddTarget(2, 512, 1024);
  AddTarget(3, 256, 256);
  ASSERT_EQ(RenderTarget(1, 1), DDI_OK);
  uint32_t w = 0, h = 0;
  bool held = false;
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_EQ(w, 2048u);
  EXPECT_EQ(h, 2048u);
  DepthSize(&w, &h);
  EXPECT_EQ(w, 2048u);
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(RenderTarget(2, 1), DDI_OK);
  ASSERT_EQ(RenderTarget(3, 1), DDI_OK) << "small, but the back buffer is multisampled";
  size_t creates = 0;
  for (const std::string& line : d3d9::testing::LogTake())
    creates += line.rfind("CreateDepthStencilSurface", 0) == 0;
  d3d9::testing::LogEnable(false);
  EXPECT_EQ(creates, 0u);
  DepthSize(&w, &h);
  EXPECT_EQ(w, 2048u);
  Clear(0x3, 0xFF000000);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  // A reset needs every default-pool object gone: the depth surface goes first.
  ASSERT_EQ(Exec(Record(DDI_CMD_RESET, DdiReset::SIZE)), DDI_OK);
  EXPECT_FALSE(m_c->devLost);
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_EQ(w, 0u);
  // The 512 x 1024 target alone, then a 1024 x 512 one: grown to the larger
  // of both sizes in each direction.
  ASSERT_EQ(RenderTarget(2, 1), DDI_OK);
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(h, 1024u);
  AddTarget(4, 1024, 512);
  ASSERT_EQ(RenderTarget(4, 1), DDI_OK);
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 1024u);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  // The present's video memory estimate counts the depth surface (D24S8).
  Present();
  int32_t with = g_vidmemTotal;
  ASSERT_EQ(Exec(Record(DDI_CMD_RESET, DdiReset::SIZE)), DDI_OK);
  Present();
  EXPECT_EQ(with - g_vidmemTotal, 1024 * 1024 * 4);
}

TEST_F(Dx9TargetTest, RenderTargetResults) {
  Start(64, 64);
  AddTarget(1, 128, 128);
  AddTarget(2, 32, 32);
  // Out of video memory for the depth surface: 8, with the target set.
  d3d9::testing::Inject(d3d9::testing::Op::CreateDepthStencilSurface, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(RenderTarget(1, 1, true), DDI_ERR_OUT_OF_VIDMEM);
  EXPECT_EQ(TargetWidth(), 128u);
  uint32_t w = 0, h = 0;
  DepthSize(&w, &h);
  EXPECT_EQ(w, 0u) << "no depth surface";
  // An internal driver error: 3 and a reset request.
  d3d9::testing::Inject(d3d9::testing::Op::SetRenderTarget, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(RenderTarget(2, 1, true), DDI_RESET_PENDING);
  EXPECT_TRUE(m_c->devResetRequested);
  m_c->devResetRequested = false;
  // No depth wanted: none set, and a clear with depth is refused.
  ASSERT_EQ(RenderTarget(2, 0), DDI_OK);
  EXPECT_TRUE(m_c->depthDisabled);
  DepthSize(&w, &h);
  EXPECT_EQ(w, 0u);
  EXPECT_ASSERTS(Clear(0x2, 0), "!context->depthDisabled");
  // ... unless the compatibility flags ask for depth anyway.
  m_c->adapter.compatFlags |= 0x800000;
  ASSERT_EQ(RenderTarget(2, 0), DDI_OK);
  EXPECT_TRUE(m_c->depthDisabled);
  DepthSize(&w, &h);
  EXPECT_EQ(w, 64u);
  // A target whose texture cannot be made answers 8 and leaves the device as it was.
  AddTarget(3, 16, 16);
  d3d9::testing::Inject(d3d9::testing::Op::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, 0, 2);
  EXPECT_EQ(RenderTarget(3, 1, true), DDI_ERR_OUT_OF_VIDMEM);
  EXPECT_EQ(TargetWidth(), 32u);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  // Lost: 2, nothing changes; also while the device could not be made yet.
  m_c->devLost = true;
  EXPECT_EQ(RenderTarget(2, 1, true), DDI_DEVICE_LOST);
  IDirect3DDevice9* device = std::exchange(m_c->device, nullptr);
  EXPECT_EQ(RenderTarget(2, 1, true), DDI_DEVICE_LOST);
  EXPECT_EQ(CopyToTexture(2, true), DDI_DEVICE_LOST);
  EXPECT_EQ(ReadPixels(true), DDI_DEVICE_LOST);
  m_c->device = device;
  m_c->devLost = false;
  EXPECT_EQ(m_c->devRenderTarget, DDI_INVALID_ID);
}

TEST_F(Dx9TargetTest, ARenderTargetThatFailsOnceIsMadeAfterFreeingBuffers) {
  Start(64, 64);
  AddTarget(1, 32, 32);
  AddTarget(2, 32, 32);
  ASSERT_TRUE(IDxBufferAllocate(m_c, DxBufferKind::Vertex, 32, 10, false));
  // Inside a batch the buffers stay.
  m_c->drawInBatch = true;
  d3d9::testing::Inject(d3d9::testing::Op::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
  IDxTextureGetD3d(m_c, 1);
  EXPECT_TRUE(IDxTextureInspect(m_c, 1).hasD3d);
  EXPECT_EQ(IDxBufferStats(m_c).buffers, 1u);
  m_c->drawInBatch = false;
  d3d9::testing::Inject(d3d9::testing::Op::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
  IDxTextureGetD3d(m_c, 2);
  EXPECT_TRUE(IDxTextureInspect(m_c, 2).hasD3d);
  EXPECT_EQ(IDxBufferStats(m_c).buffers, 0u);
}

TEST_F(Dx9TargetTest, ReadBackOfA640x480Frame) {
  Start(640, 480);
  m_destWidth = 640;
  m_destHeight = 480;
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF112233);
  Viewport(0, 0, 0.5f, 0.5f);  // the lower left quarter
  Clear(0x1, 0xFF445566);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(g_copy.sourceWidth, 640u);
  EXPECT_EQ(g_copy.sourceHeight, 480u);
  EXPECT_EQ(g_copy.pitch, 640u * 4);
  for (uint32_t y = 0; y < 480; y += 7)
    for (uint32_t x = 0; x < 640; x += 5) {
      uint32_t want = (x < 320 && y >= 240) ? 0xFF445566u : 0xFF112233u;
      ASSERT_EQ(CopyPixel(x, y), want) << x << ", " << y;
    }
}

TEST_F(Dx9TargetTest, ReadBackOfAMultisampledBackBufferGoesThroughAResolve) {
  Start(64, 64, 3);
  ASSERT_EQ(m_c->backBufferDesc.MultiSampleType, 4u);
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF0080FF);
  Viewport(0, 0.5f, 1, 1);  // the upper half
  Clear(0x1, 0xFFFF8000);
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  bool resolved = false;
  for (const std::string& line : d3d9::testing::LogTake())
    resolved |= line.rfind("StretchRect", 0) == 0;
  d3d9::testing::LogEnable(false);
  EXPECT_TRUE(resolved);
  ASSERT_TRUE(g_copy.hadPixels);
  for (uint32_t y = 0; y < 64; y += 3)
    for (uint32_t x = 0; x < 64; x += 3)
      ASSERT_EQ(CopyPixel(x, y), y < 32 ? 0xFFFF8000u : 0xFF0080FFu) << x << ", " << y;
  // No temporary surface: the multisampled buffer cannot be read, and the
  // routine gets no pixels.
  g_copy = Copy{};
  d3d9::testing::Inject(d3d9::testing::Op::CreateRenderTarget, D3DERR_OUTOFVIDEOMEMORY, 0, 2);
  EXPECT_EQ(ReadPixels(true), DDI_ERR_BAD_COMMAND);
  EXPECT_EQ(g_copy.calls, 1u);
  EXPECT_FALSE(g_copy.hadPixels);
  // A failed resolve copy likewise.
  g_copy = Copy{};
  d3d9::testing::Inject(d3d9::testing::Op::StretchRect, D3DERR_INVALIDCALL);
  EXPECT_EQ(ReadPixels(true), DDI_ERR_BAD_COMMAND);
  EXPECT_FALSE(g_copy.hadPixels);
  // One failed create is retried.
  g_copy = Copy{};
  d3d9::testing::Inject(d3d9::testing::Op::CreateRenderTarget, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(ReadPixels(true), DDI_OK);
  EXPECT_TRUE(g_copy.hadPixels);
}

TEST_F(Dx9TargetTest, FailedTextureReadBacksHandOverNoPixels) {
  Start(64, 64);
  AddTarget(4, 16, 16);
  ASSERT_EQ(RenderTarget(4, 1), DDI_OK);
  Clear(0x1, 0xFF00FF00);
  struct Case {
    D3dResult injected;
    uint32_t want;
  } cases[] = {{D3DERR_DEVICELOST, 2},
               {D3DERR_NOTAVAILABLE, 7},
               {D3DERR_DRIVERINTERNALERROR, 3},
               {D3DERR_INVALIDCALL, 9}};
  for (const Case& k : cases) {
    g_copy = Copy{};
    d3d9::testing::Inject(d3d9::testing::Op::GetRenderTargetData, k.injected);
    EXPECT_EQ(ReadPixels(true), k.want);
    EXPECT_EQ(g_copy.calls, 1u);
    EXPECT_FALSE(g_copy.hadPixels);
  }
  EXPECT_TRUE(m_c->devResetRequested);
  m_c->devResetRequested = false;
  // A copy of a texture that is no render target is not available.
  g_textures[8] = FakeTexture{};
  uint32_t format = 0, w = 0, h = 0;
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(IDxTextureGetSurface(m_c, 8, true, &format, &w, &h, &surface), DDI_ERR_NOT_POSSIBLE);
  EXPECT_EQ(surface, nullptr);
  ASSERT_EQ(IDxTextureGetSurface(m_c, 8, false, &format, &w, &h, &surface), DDI_OK);
  EXPECT_EQ(w, 64u);
  surface->Release();
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
}

TEST_F(Dx9TargetTest, CopyTheBackBufferIntoATexture) {
  Start(64, 64);
  AddTarget(1, 64, 64);
  AddTarget(2, 32, 64);
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF336699);
  ASSERT_EQ(CopyToTexture(1), DDI_OK);
  EXPECT_EQ(CopyToTexture(2), DDI_ERR_NOT_POSSIBLE) << "another size";
  // The texture now holds the frame: read it as a target.
  ASSERT_EQ(RenderTarget(1, 0), DDI_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(CopyPixel(0, 0), 0xFF336699u);
  EXPECT_EQ(CopyPixel(63, 63), 0xFF336699u);
  // Only from the back buffer.
  EXPECT_ASSERTS(CopyToTexture(1, true), "context->devRenderTarget == DDI_INVALID_ID");
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  // Lost: 2; a failed copy: 2 for a lost device, any other failure is fatal.
  d3d9::testing::Inject(d3d9::testing::Op::StretchRect, D3DERR_DEVICELOST);
  EXPECT_EQ(CopyToTexture(1, true), DDI_DEVICE_LOST);
  d3d9::testing::Inject(d3d9::testing::Op::StretchRect, D3DERR_INVALIDCALL);
  EXPECT_ASSERTS(CopyToTexture(1, true), "!FAILED(result)");
  m_c->devLost = true;
  EXPECT_EQ(CopyToTexture(1, true), DDI_DEVICE_LOST);
  m_c->devLost = false;
}

TEST_F(Dx9TargetTest, CopyFromAMultisampledBackBufferIntoAnotherFormat) {
  Start(64, 64, 3);
  AddTarget(1, 64, 64, 0);  // A8R8G8B8; the back buffer is X8R8G8B8
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF804020);
  ASSERT_EQ(CopyToTexture(1), DDI_OK);
  ASSERT_EQ(RenderTarget(1, 0), DDI_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(CopyPixel(10, 50), 0xFF804020u);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
}

// A cube texture of six solid faces, sampled along each axis through a
// pre-transformed quad whose coordinates all point one way.
TEST_F(Dx9TargetTest, ACubeTextureSamplesEachFaceAlongItsAxis) {
  Start(64, 64);
  FakeTexture cube;
  cube.type = 2;
  cube.width = cube.height = 8;
  cube.levels = 4;
  const uint32_t colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                              0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  memcpy(cube.colors, colors, sizeof(colors));
  g_textures[9] = cube;
  uint32_t id = 9;
  IDxTextureBind(m_c, 1.0f, 1, &id);
  DxTextureInfo info = IDxTextureInspect(m_c, 9);
  ASSERT_TRUE(info.hasD3d);
  EXPECT_EQ(info.levels, 4u);
  EXPECT_EQ(g_cubeBlts, 24u) << "every face, every level";
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v, w;
  };
  const uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT) | (1 << 16);
  const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  IDirect3DDevice9* d = m_c->device;
  SetStage(d, 0, 2, 2, 0, 2, 2, 0);  // SELECTARG1(TEXTURE)
  d->SetRenderState(D3DRS_ZENABLE, 0);
  ASSERT_EQ(d->BeginScene(), D3D_OK);
  for (uint32_t face = 0; face < 6; ++face) {
    float x0 = float(face * 10) - 0.5f, x1 = x0 + 8, y0 = -0.5f, y1 = 7.5f;
    const float* a = axes[face];
    Vertex v[6] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]},
                   {x1, y0, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]},
                   {x0, y1, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]},
                   {x1, y0, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]},
                   {x1, y1, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]},
                   {x0, y1, 0.5f, 1, 0xFFFFFFFF, a[0], a[1], a[2]}};
    ASSERT_EQ(d->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
  }
  ASSERT_EQ(d->EndScene(), D3D_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  for (uint32_t face = 0; face < 6; ++face)
    EXPECT_EQ(CopyPixel(face * 10 + 4, 4), colors[face]) << "face " << face;
}

// After a reset every managed texture samples as before and render targets
// are made again (empty) before anything else.
TEST_F(Dx9TargetTest, TexturesAreIntactAfterAReset) {
  Start(64, 64);
  g_textures[1] = FakeTexture{};
  g_textures[1].width = g_textures[1].height = 16;
  g_textures[1].colors[0] = 0xFF3060C0;
  AddTarget(2, 32, 32);
  uint32_t ids[2] = {1, 2};
  IDxTextureBind(m_c, 1.0f, 1, ids);
  IDxTextureUnbindAll(m_c);
  ASSERT_EQ(RenderTarget(2, 1), DDI_OK);  // the device draws into the texture
  Clear(0x1, 0xFF00FF00);
  ASSERT_TRUE(IDxBufferAllocate(m_c, DxBufferKind::Vertex, 32, 10, true));
  // A texture target at the reset: the device goes back to its back buffer,
  // so the reset (which needs every default-pool object released) succeeds.
  ASSERT_EQ(Exec(Record(DDI_CMD_RESET, DdiReset::SIZE)), DDI_OK);
  EXPECT_FALSE(m_c->devLost);
  EXPECT_EQ(m_c->devRenderTarget, DDI_INVALID_ID);
  EXPECT_EQ(IDxBufferStats(m_c).buffers, 0u) << "default-pool buffers do not survive";
  DxTextureInfo target = IDxTextureInspect(m_c, 2);
  EXPECT_TRUE(target.hasD3d);
  EXPECT_EQ(target.pool, uint32_t(D3DPOOL_DEFAULT));
  // The managed texture draws as before.
  IDxTextureBind(m_c, 1.0f, 1, ids);
  IDirect3DDevice9* d = m_c->device;
  SetStage(d, 0, 2, 2, 0, 2, 2, 0);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  ASSERT_EQ(d->BeginScene(), D3D_OK);
  ASSERT_EQ(DrawTestQuad(d, 0, 0, 64, 64, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(d->EndScene(), D3D_OK);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  EXPECT_EQ(CopyPixel(20, 20), 0xFF3060C0u);
  // The target renders again.
  IDxTextureUnbindAll(m_c);
  ASSERT_EQ(RenderTarget(2, 1), DDI_OK);
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF0000FF);
  ASSERT_EQ(ReadPixels(), DDI_OK);
  EXPECT_EQ(CopyPixel(5, 5), 0xFF0000FFu);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
}

// Destroying the context while a texture is the target lets the device go
// with nothing left alive (TearDown checks the live count).
TEST_F(Dx9TargetTest, DestroyWhileATextureIsTheTarget) {
  Start(64, 64);
  AddTarget(1, 128, 128);
  ASSERT_EQ(RenderTarget(1, 1), DDI_OK);
  uint32_t w = 0, h = 0;
  bool held = false;
  IDxTargetInspect(m_c, &w, &h, &held);
  EXPECT_EQ(w, 128u);
}


// A region update of a render target goes through its system-memory twin and
// changes exactly the rectangle, even after a read back filled the twin with
// an older frame.
TEST_F(Dx9TargetTest, RegionUpdateOfARenderTargetChangesOnlyTheRectangle) {
  Start(64, 64);
  AddTarget(3, 32, 32);
  ASSERT_EQ(RenderTarget(3, 1), DDI_OK);
  Viewport(0, 0, 1, 1);
  Clear(0x1, 0xFF111111);
  ASSERT_EQ(ReadPixels(), DDI_OK);  // the twin now holds this frame
  Clear(0x1, 0xFF222222);
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
  std::vector<uint8_t> r = Record(DDI_CMD_TEXTURE_REGION, DdiTextureRegion::SIZE);
  DdiPut32(r.data(), DdiTextureRegion::TEXTURE, 3);
  const uint32_t rect[4] = {4, 8, 12, 40};  // bottom clamped to 32
  for (uint32_t i = 0; i < 4; ++i) DdiPut32(r.data(), DdiTextureRegion::RECT + i * 4, rect[i]);
  ASSERT_EQ(Exec(r), DDI_OK);
  ASSERT_EQ(RenderTarget(3, 1), DDI_OK);
  g_copy = Copy{};
  ASSERT_EQ(ReadPixels(), DDI_OK);
  ASSERT_TRUE(g_copy.hadPixels);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      bool inside = x >= 4 && x < 12 && y >= 8;
      ASSERT_EQ(CopyPixel(x, y), inside ? g_rectColor : 0xFF222222u) << x << ", " << y;
    }
  ASSERT_EQ(RenderTarget(DDI_INVALID_ID, 1), DDI_OK);
}

}  // namespace
