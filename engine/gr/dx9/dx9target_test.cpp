// The viewport and the read back of the back buffer, with the stand-in behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

uint32_t g_metric[GR_METRICS] = {};
uint32_t g_valid = 0;

struct Copy {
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
}

IGrCallbackTable FakeTable() {
  IGrCallbackTable t{};
  t.deviceGetMetric = [](uint32_t, uint32_t id, uint32_t* value) {
    bool valid = (g_valid >> id) & 1;
    *value = valid ? g_metric[id] : 0;
    return valid;
  };
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = GR_MODE_WINDOWED;
    return true;
  };
  t.deviceGetParentWindow = [](uint32_t) -> WinHandleTag* { return nullptr; };
  t.deviceGetTitle = [](uint32_t) { return "Target test"; };
  t.deviceSetMetric = [](uint32_t, uint32_t, uint32_t, uint32_t, bool) {};
  t.deviceSetMode = [](uint32_t, uint32_t, bool) {};
  t.deviceNotifyReset = [](uint32_t) {};
  t.perfAddCounter = [](uint32_t, int32_t) {};
  return t;
}
IGrCallbackTable g_table = FakeTable();

std::vector<uint8_t> Record(uint32_t type, uint32_t size) {
  std::vector<uint8_t> r(size, 0);
  DdiPut32(r.data(), DDI_OFS_SIZE, size);
  DdiPut32(r.data(), DDI_OFS_TYPE, type);
  return r;
}
uint32_t Exec(const std::vector<uint8_t>& r) { return DdiExecute(0, uint32_t(r.size()), r.data()); }

class Dx9TargetTest : public ::testing::Test {
 protected:
  void Start(uint32_t width, uint32_t height) {
    D3d9TestEnvironment();
    d3d9::testing::ClearInjections();
    IDxGetHooks() = IDxHooks{};
    IDxTextureInstallHooks(IDxGetHooks());
    IDxTargetInstallHooks(IDxGetHooks());
    g_copy = Copy{};
    g_valid = 0;
    g_metric[GR_METRIC_BACKBUFFER_CX] = width;
    g_metric[GR_METRIC_BACKBUFFER_CY] = height;
    g_valid |= 1u << GR_METRIC_BACKBUFFER_CX | 1u << GR_METRIC_BACKBUFFER_CY;
    WinSoftReset();
    OsInputResetForTest();
    std::vector<uint8_t> create = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
    DdiPutPtr(create.data(), DdiCreate::TABLE, &g_table);
    ASSERT_EQ(Exec(create), DDI_OK);
    std::vector<uint8_t> settings = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
    DdiPut32(settings.data(), DdiSettings::BITS, 0x2080);
    ASSERT_EQ(Exec(settings), DDI_OK);
    m_c = IDxContextForTest(0);
    ASSERT_TRUE(m_c && m_c->device);
  }
  void TearDown() override {
    d3d9::testing::ClearInjections();
    if (IDxContextForTest(0)) Exec(Record(DDI_CMD_DESTROY, DdiDestroy::SIZE));
    IDxD3DFreeIfUnused();
    EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
    for (const std::string& error : d3d9::testing::TakeGlErrors()) ADD_FAILURE() << "GL: " << error;
    OsInputResetForTest();
  }
  // Through the execute loop (direct: the handler alone, whose result the loop
  // would act on, e.g. restoring a lost device and running it again).
  uint32_t ReadPixels(bool direct = false) {
    std::vector<uint8_t> r = Record(DDI_CMD_READ_PIXELS, DdiReadPixels::SIZE);
    DdiPutPtr(r.data(), DdiReadPixels::ROUTINE, reinterpret_cast<void*>(&CopyRoutine));
    DdiPut32(r.data(), DdiReadPixels::FORMAT, 0);
    DdiPut32(r.data(), DdiReadPixels::WIDTH, 32);
    DdiPut32(r.data(), DdiReadPixels::HEIGHT, 16);
    DdiPutPtr(r.data(), DdiReadPixels::BITS, m_dest);
    return direct ? IDxCmdReadPixels(m_c, r.data()) : Exec(r);
  }
  IDx9::DxContext* m_c = nullptr;
  uint8_t m_dest[16] = {};
};

TEST(Dx9Hooks, StartUpFillsTheTextureBufferAndTargetHooks) {
  EXPECT_TRUE(IDxTextureHooksRegistered());
  EXPECT_TRUE(IDxBufferHooksRegistered());
  EXPECT_TRUE(IDxTargetHooksRegistered());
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

}  // namespace
