/*
 * Sets up and tears down Direct3D 9 driver tests at two levels. The lower level hand-builds DDI
 * records and runs them on device 0, with a callback table answering from one process-wide fake
 * device in place of the engine. The upper level, RealDevice, creates a device through the public
 * Gr calls on an offscreen SDL window. Both end in the same check for leftover D3D objects and GL
 * errors. StartFakeDevice installs no hooks itself, whereas RealDevice::Open does.
 */
#include "engine/gr/dx9/dx9_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/os/osinput.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grid.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform_test_seams.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"

namespace dx9test {

// The size must cover at least the size and type fields, because both are written through a bare
// pointer. Everything else stays zero until the caller fills it.
std::vector<uint8_t> Record(uint32_t type, uint32_t size) {
  std::vector<uint8_t> r(size, 0);
  DdiPut32(r.data(), DDI_OFS_SIZE, size);
  DdiPut32(r.data(), DDI_OFS_TYPE, type);
  return r;
}

uint32_t Exec(const std::vector<uint8_t>& records) {
  return DdiExecute(0, uint32_t(records.size()), records.data());
}

void ResetStandIn() {
  D3d9TestEnvironment();
  d3d9::testing::ClearInjections();
  // This empties the hook table, so it has to run before InstallAllHooks, as in RealDevice::Open.
  IDxGetHooks() = IDxHooks{};
}

void InstallAllHooks(DxSetVertexShaderProc setVertexShader) {
  IDxShaderInstallHooks(IDxGetHooks());
  IDxBufferInstallHooks(IDxGetHooks());
  IDxTextureInstallHooks(IDxGetHooks());
  IDxTargetInstallHooks(IDxGetHooks());
  IDxDrawInstallHooks(IDxGetHooks());
  IDxPerfHudInstallHooks(IDxGetHooks());
  IDxDrawSetVertexShaderForTest(setVertexShader);
}

void ExpectStandInClean() {
  // Runs before the count so that an unused D3D object isn't reported as a leak.
  IDxD3DFreeIfUnused();
  EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
  for (const std::string& error : d3d9::testing::TakeGlErrors()) ADD_FAILURE() << "GL: " << error;
}

// The callbacks in FakeDeviceTable capture nothing and reach their state through this instance.
// Its values last from test to test until ResetFake replaces them.
FakeDevice& Fake() {
  static FakeDevice fake;
  return fake;
}

void ResetFake(const char* title, uint32_t width, uint32_t height) {
  FakeDevice& fake = Fake();
  fake = FakeDevice{};
  fake.title = title;
  fake.Set(GR_METRIC_BACKBUFFER_CX, width);
  fake.Set(GR_METRIC_BACKBUFFER_CY, height);
}

IGrCallbackTable FakeDeviceTable() {
  IGrCallbackTable t{};
  t.deviceGetMetric = [](uint32_t, uint32_t id, uint32_t* value) {
    const FakeDevice& fake = Fake();
    // The range test comes first, so a too-large id neither shifts the mask nor indexes the array.
    // With a mask of binary 101, ids 0 and 2 are valid, while id 1 yields 0 and false.
    bool valid = id < GR_METRICS && ((fake.valid >> id) & 1);
    *value = valid ? fake.metric[id] : 0;
    return valid;
  };
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = Fake().mode;
    return true;
  };
  t.deviceGetParentWindow = [](uint32_t) -> WinHandleTag* { return nullptr; };
  t.deviceGetTitle = [](uint32_t) { return Fake().title; };
  // The setters drop their arguments, so what the driver reports here never shows up in Fake().
  t.deviceSetMetric = [](uint32_t, uint32_t, uint32_t, uint32_t, bool) {};
  t.deviceSetMode = [](uint32_t, uint32_t, bool) {};
  t.deviceNotifyReset = [](uint32_t) {};
  t.perfAddCounter = [](uint32_t, int32_t) {};
  t.idMarkUsed = [](uint32_t, uint32_t, uint32_t) {};
  return t;
}

// A failed ASSERT returns only from this function, so callers must check for fatal failure before
// using the context.
void StartFakeDevice(const IGrCallbackTable* table, IDx9::DxContext** context) {
  *context = nullptr;
  WinSoftReset();
  OsInputResetForTest();
  std::vector<uint8_t> create = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
  DdiPutPtr(create.data(), DdiCreate::TABLE, table);
  ASSERT_EQ(Exec(create), DDI_OK);
  std::vector<uint8_t> settings = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
  DdiPut32(settings.data(), DdiSettings::BITS, 0x2080);
  ASSERT_EQ(Exec(settings), DDI_OK);
  *context = IDxContextForTest(0);
  ASSERT_TRUE(*context && (*context)->device);
}

void FinishFakeDevice() {
  d3d9::testing::LogEnable(false);
  d3d9::testing::LogTake();
  // Cleared before the destroy record so that a leftover injection can't disturb teardown.
  d3d9::testing::ClearInjections();
  // The context test lets this run even when StartFakeDevice failed before creating one.
  if (IDxContextForTest(0)) Exec(Record(DDI_CMD_DESTROY, DdiDestroy::SIZE));
  ExpectStandInClean();
  OsInputResetForTest();
}

void RealDevice::Open(const RealDeviceOptions& options) {
  // The objects a test makes from here on get their ids in the order a fresh
  // process gives them (the render sort breaks ties by ids).
  GrIdOrderFreeIdsForTest();
  ResetStandIn();
  InstallAllHooks();
  WinSoftReset();
  OsInputResetForTest();
  WinSdlUseOffscreen();
  WinSdlInstall();
  GrDeviceResetInterfaceForTest();
  GrTransformResetForTest();
  GrLightResetSlots();
  if (options.execute) {
    // Swapped in before GrDeviceCreate so the replacement also sees the creation commands. The
    // previous function is handed out first, ready for forwarding.
    m_replaced = DdiSetExecute(GR_INTERFACE_DIRECT3D9, options.execute);
    if (options.replaced) *options.replaced = m_replaced;
  }
  device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_NE(device, nullptr);
  GrDeviceSetModeMetric(device, options.mode, GR_METRIC_BACKBUFFER_CX, options.width);
  GrDeviceSetModeMetric(device, options.mode, GR_METRIC_BACKBUFFER_CY, options.height);
  GrDeviceSetMode(device, options.mode);
  ASSERT_TRUE(GrDeviceValidate(device));
}

void RealDevice::Close() {
  if (device) GrDeviceRelease(device);
  device = nullptr;
  // Restored after the release, so the replacement still receives the device's last commands.
  if (m_replaced) DdiSetExecute(GR_INTERFACE_DIRECT3D9, m_replaced);
  m_replaced = nullptr;
  GrLightResetSlots();
  GrTransformResetForTest();
  GrDeviceResetInterfaceForTest();
  ExpectStandInClean();
  WinSetBackend(nullptr);
  OsInputResetForTest();
}

// The condition is tested before the deadline, so success during the last sleep still counts. A
// slow step can overrun the 30 seconds, and an empty step is skipped.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (step) step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool WaitForTextureFiles(const std::function<void()>& step) {
  return WaitUntil([] { return GrTextureFilePendingCount() == 0; }, step);
}

}  // namespace dx9test
