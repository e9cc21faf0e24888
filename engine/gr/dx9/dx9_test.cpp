// The back end's execute entry against a fake callback table, with the
// stand-in (headless, on Mesa's software renderer) behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "testing/testdir.h"

namespace {

// A record of the given size and type, zero-filled.
std::vector<uint8_t> Record(uint32_t type, uint32_t size) {
  std::vector<uint8_t> r(size, 0);
  DdiPut32(r.data(), DDI_OFS_SIZE, size);
  DdiPut32(r.data(), DDI_OFS_TYPE, type);
  return r;
}

uint32_t Exec(uint32_t deviceId, const std::vector<uint8_t>& records) {
  return DdiExecute(deviceId, uint32_t(records.size()), records.data());
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The fake engine side: metric writes are recorded.
struct MetricWrite {
  uint32_t deviceId, mode, metric, value;
  bool pending;
};
std::vector<MetricWrite> g_metrics;
IGrCallbackTable FakeTable() {
  IGrCallbackTable t{};
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = 2;
    return true;
  };
  t.deviceSetMetric = [](uint32_t id, uint32_t mode, uint32_t metric, uint32_t value, bool p) {
    g_metrics.push_back({id, mode, metric, value, p});
  };
  return t;
}
IGrCallbackTable g_table = FakeTable();

// Command 12 with the device made by a test hook: a 64x64 stand-in device.
uint32_t CreateTestDevice(IDx9::DxContext* c) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = params.BackBufferHeight = 64;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = 1;
  params.EnableAutoDepthStencil = 1;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  if (IDxD3DGet()->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &c->device) != D3D_OK)
    return DDI_ERR_NO_DEVICE;
  c->hasStencil = true;
  c->devMode = 2;
  c->hasWindow = true;  // the device's own hidden window stands for the device window
  return DDI_OK;
}

uint32_t Create(uint32_t deviceId, uint32_t adapter = 0) {
  std::vector<uint8_t> r = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
  DdiPut32(r.data(), DdiCreate::ADAPTER, adapter);
  DdiPutPtr(r.data(), DdiCreate::TABLE, &g_table);
  return Exec(deviceId, r);
}

uint32_t Destroy(uint32_t deviceId) { return Exec(deviceId, Record(DDI_CMD_DESTROY, DdiDestroy::SIZE)); }

class Dx9Test : public ::testing::Test {
 protected:
  void SetUp() override {
    D3d9TestEnvironment();
    d3d9::testing::ClearInjections();
    IDxGetHooks() = IDxHooks{};
    IDxGetHooks().createDevice = CreateTestDevice;
    g_metrics.clear();
  }
  void TearDown() override {
    for (uint32_t id = IDxContextTableSize(); id-- > 0;) {
      if (IDxContextForTest(id)) Destroy(id);
    }
    // Empty entries left by commands on ids without a context: command 26 trims.
    std::vector<uint8_t> info = Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE);
    DdiPut32(info.data(), DdiAdapterInfo::ADAPTER, 99);
    if (IDxContextTableSize()) Exec(0, info);
    IDxD3DFreeIfUnused();
    EXPECT_EQ(IDxContextTableSize(), 0u);
    EXPECT_EQ(IDxBoundThread(), 0u);
    EXPECT_EQ(IDxD3DUsers(), 0u);
    D3d9SetAdapterSettings({});
    d3d9::testing::OverrideCaps(nullptr);
    d3d9::testing::SetExtraAdapters({});
    IDxCompatSetTablesForTest(nullptr);
    EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
  }
};

TEST_F(Dx9Test, EntriesAreRegisteredAndTheNullInterfaceAnswers7) {
  EXPECT_TRUE(IDxRegistered());
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_DIRECT3D9), &DdiExecute);
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_NULL), &DdiNullExecute);
  for (uint32_t type = 0; type < DDI_CMD_TYPES; ++type) {
    std::vector<uint8_t> r = Record(type, 64);
    EXPECT_EQ(DdiGetExecute(GR_INTERFACE_NULL)(0, 64, r.data()), DDI_ERR_NOT_POSSIBLE) << type;
  }
  EXPECT_EQ(DdiNullExecute(3, 0, nullptr), DDI_ERR_NOT_POSSIBLE);
}

TEST_F(Dx9Test, LoopResults) {
  EXPECT_EQ(DdiExecute(0, 0, nullptr), DDI_OK);
  // An unknown last type gives 9; one before it does not stop the loop.
  std::vector<uint8_t> fog = Record(DDI_CMD_FOG, DdiFog::SIZE);
  ASSERT_EQ(Create(1), DDI_OK);
  EXPECT_EQ(Exec(1, Join({Record(19, 8), fog})), DDI_OK);
  EXPECT_EQ(Exec(1, Join({fog, Record(19, 8)})), DDI_ERR_BAD_COMMAND);
  EXPECT_EQ(Exec(1, Join({fog, Record(40, 12)})), DDI_ERR_BAD_COMMAND);
  // A last record failing with 2 (a lost device that cannot be restored) gives 0.
  IDxContextForTest(1)->devLost = true;
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  EXPECT_EQ(Exec(1, Join({Record(19, 8), clear})), DDI_OK);
  // Command 21 consumes the whole batch (word 3 bytes).
  std::vector<uint8_t> batch = Record(DDI_CMD_BATCH, 24);
  DdiPut32(batch.data(), DdiBatch::BYTES, 24);
  DdiPut32(batch.data(), 16, 16);  // a sub-record that would be unknown if read
  DdiPut32(batch.data(), 20, 99);
  EXPECT_EQ(Exec(1, batch), DDI_OK);
}

TEST_F(Dx9Test, ClearWhileLostWithAFailedRestoreClearsNothing) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  DdiPut32(clear.data(), DdiClear::FLAGS, 0x7);
  DdiPut32(clear.data(), DdiClear::COLOR, 0xFF00FF00);
  uint32_t consumed = 0;
  ASSERT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_OK);
  EXPECT_EQ(consumed, DdiClear::SIZE);
  EXPECT_TRUE(c->inScene);
  c->device->EndScene();
  c->inScene = false;
  uint32_t w, h;
  EXPECT_EQ(c->device->TestReadColor(&w, &h)[1], 0xFF);  // green
  c->devLost = true;
  DdiPut32(clear.data(), DdiClear::COLOR, 0xFFFF0000);
  IDxGetHooks().restore = [](IDx9::DxContext*, uint32_t bits) { return bits == 0x80 && false; };
  EXPECT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_DEVICE_LOST);
  EXPECT_FALSE(c->inScene);
  std::vector<uint8_t> rgba = c->device->TestReadColor(&w, &h);
  EXPECT_EQ(rgba[0], 0x00);
  EXPECT_EQ(rgba[1], 0xFF) << "the lost clear drew nothing";
}

TEST_F(Dx9Test, AdapterInfoOnAnEmptyTableGrowsTrimsAndUnbinds) {
  std::vector<uint8_t> mode = Record(DDI_CMD_DISPLAY_MODE, DdiDisplayMode::SIZE);
  DdiPut32(mode.data(), DdiDisplayMode::ADAPTER, 9);
  EXPECT_EQ(Exec(5, mode), DDI_ERR_NO_DEVICE);
  EXPECT_EQ(IDxContextTableSize(), 6u);
  EXPECT_NE(IDxBoundThread(), 0u);
  std::vector<uint8_t> info = Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE);
  uint32_t memory = 0;
  DdiPutPtr(info.data(), DdiAdapterInfo::VALUE, &memory);
  EXPECT_EQ(Exec(5, info), DDI_OK);
  EXPECT_EQ(memory, 256u << 20);
  EXPECT_EQ(IDxContextTableSize(), 0u);
  EXPECT_EQ(IDxBoundThread(), 0u);
}

TEST_F(Dx9Test, TextCopiesAreBounded) {
  D3d9AdapterSettings settings;
  settings.vendorId = 0x10DE;
  settings.description = "Board";
  D3d9SetAdapterSettings(settings);
  ASSERT_EQ(Create(0), DDI_OK);
  struct Case {
    uint32_t capacity;
    const char16_t* vendor;
    const char16_t* description;
  } cases[] = {{0, u"####", u"####"}, {1, u"", u""}, {6, u"nvidi", u"Board"}, {7, u"nvidia", u"Board"}};
  for (const Case& c : cases) {
    wchar vendor[8], description[8];
    std::fill(std::begin(vendor), std::end(vendor), u'#');
    std::fill(std::begin(description), std::end(description), u'#');
    vendor[4] = description[4] = 0;
    uint32_t has = 9;
    std::vector<uint8_t> r7 = Record(DDI_CMD_ADAPTER_VENDOR, DdiAdapterVendor::SIZE);
    DdiPutPtr(r7.data(), DdiAdapterVendor::RESULT, &has);
    DdiPut32(r7.data(), DdiAdapterVendor::CAPACITY, c.capacity);
    DdiPutPtr(r7.data(), DdiAdapterVendor::BUFFER, vendor);
    EXPECT_EQ(Exec(0, r7), DDI_OK);
    EXPECT_EQ(has, 1u);
    EXPECT_EQ(std::u16string(vendor), std::u16string(c.vendor)) << c.capacity;
    std::vector<uint8_t> r26 = Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE);
    DdiPut32(r26.data(), DdiAdapterInfo::CAPACITY, c.capacity);
    DdiPutPtr(r26.data(), DdiAdapterInfo::TEXT, description);
    EXPECT_EQ(Exec(0, r26), DDI_OK);
    EXPECT_EQ(std::u16string(description), std::u16string(c.description)) << c.capacity;
  }
  EXPECT_EQ(IDxContextTableSize(), 1u) << "command 26 keeps a live context";
}

TEST_F(Dx9Test, DestroyingTheHighestContextTrims) {
  ASSERT_EQ(Create(0), DDI_OK);
  ASSERT_EQ(Create(2), DDI_OK);
  EXPECT_EQ(IDxD3DUsers(), 2u);
  EXPECT_EQ(IDxContextTableSize(), 3u);
  EXPECT_EQ(Destroy(2), DDI_OK);
  EXPECT_EQ(IDxContextTableSize(), 1u);
  EXPECT_NE(IDxBoundThread(), 0u);
  EXPECT_EQ(Destroy(0), DDI_OK);
  EXPECT_EQ(IDxContextTableSize(), 0u);
  EXPECT_EQ(IDxBoundThread(), 0u);
  EXPECT_EQ(IDxD3DUsers(), 0u);
}

TEST_F(Dx9Test, DisableCapsTakesConstantsAlongAndAssertsItsMask) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  ASSERT_TRUE(c->adapter.caps & 0x800000);
  ASSERT_TRUE(c->adapter.caps & 0x400000);
  std::vector<uint8_t> r = Record(DDI_CMD_DISABLE_CAPS, DdiDisableCaps::SIZE);
  DdiPut32(r.data(), DdiDisableCaps::MASK, 0x800000);
  EXPECT_EQ(Exec(0, r), DDI_OK);
  EXPECT_EQ(c->adapter.caps & 0xC00000, 0u);
  ASSERT_EQ(g_metrics.size(), 1u);
  EXPECT_EQ(g_metrics[0].metric, 19u);
  EXPECT_EQ(g_metrics[0].mode, 2u);
  EXPECT_EQ(g_metrics[0].value, c->adapter.caps | 0x200000);
  DdiPut32(r.data(), DdiDisableCaps::MASK, 0x100);
  EXPECT_ASSERTS(Exec(0, r), "cmd.disabledDevCaps & allowDisable");
}

TEST_F(Dx9Test, FogAndHaze) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  std::vector<uint8_t> fog = Record(DDI_CMD_FOG, DdiFog::SIZE);
  DdiPut32(fog.data(), DdiFog::COLOR, 0x00FF8001);
  DdiPutF32(fog.data(), DdiFog::START, 10);
  DdiPutF32(fog.data(), DdiFog::END, 30);
  EXPECT_EQ(Exec(0, fog), DDI_OK);
  EXPECT_TRUE(c->fogOn);
  EXPECT_FLOAT_EQ(c->fogParams[2], 0.05f);
  EXPECT_FLOAT_EQ(c->fogParams[3], 1.5f);
  EXPECT_EQ(c->fogColor[0], 255 * 0.003921569f);
  EXPECT_EQ(c->fogColor[2], 0.003921569f);
  DdiPutF32(fog.data(), DdiFog::START, 0);
  DdiPutF32(fog.data(), DdiFog::END, 0);
  EXPECT_EQ(Exec(0, fog), DDI_OK);
  EXPECT_FALSE(c->fogOn);

  std::vector<uint8_t> haze = Record(DDI_CMD_HAZE, DdiHaze::SIZE);
  DdiPutF32(haze.data(), DdiHaze::START, 5);
  DdiPutF32(haze.data(), DdiHaze::END, 7);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_TRUE(c->hazeOn);
  EXPECT_FLOAT_EQ(c->hazeParams[1], 0.25f);
  DdiPutF32(haze.data(), DdiHaze::START, 7);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_FALSE(c->hazeOn);
  // Ignored under compat 0x8.
  c->adapter.compatFlags |= 0x8;
  DdiPutF32(haze.data(), DdiHaze::START, 1);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_FALSE(c->hazeOn);
}

TEST_F(Dx9Test, InputMethodCommandsNeedAWindowAndAKnownOperation) {
  ASSERT_EQ(Create(0), DDI_OK);
  std::vector<uint8_t> r = Record(DDI_CMD_IME, DdiIme::SIZE);
  DdiPut32(r.data(), DdiIme::COMMAND, 7);
  IDxContextForTest(0)->hasWindow = false;
  EXPECT_EQ(Exec(0, r), DDI_OK) << "no window: nothing to do";
  IDxContextForTest(0)->hasWindow = true;
  EXPECT_ASSERTS(Exec(0, r), "No valid case for switch variable 'command'");
}

TEST(Dx9Fvf, ConversionAndDeclarations) {
  EXPECT_EQ(IDxFvfFromGrFvf(0x3), 0x8006u);
  EXPECT_EQ(IDxFvfFromGrFvf(0x301), 0x202u);
  EXPECT_EQ(IDxFvfFromGrFvf(0x1 | 0x4 | 0x8 | 0x100), 0x152u);
  EXPECT_EQ(IDxFvfFromGrFvf(0x1 | 0x40 | 0x100), 0x40102u);
  std::vector<DxVertexElement> d = IDxFvfBuildDeclaration(0x8006 | 0x40 | 0x40000 | 0x100, 0);
  struct Want {
    uint16_t offset;
    uint8_t type, usage, index;
  } want[] = {{0, 2, 0, 0}, {12, 4, 2, 0}, {16, 4, 10, 0}, {20, 4, 3, 0},
              {24, 4, 6, 0}, {28, 4, 7, 0}, {32, 1, 5, 0}};
  ASSERT_EQ(d.size(), std::size(want) + 1);
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(d[i].offset, want[i].offset) << i;
    EXPECT_EQ(d[i].type, want[i].type) << i;
    EXPECT_EQ(d[i].usage, want[i].usage) << i;
  }
  EXPECT_EQ(d.back().stream, 0xFF);
  EXPECT_EQ(d.back().type, 17);
  EXPECT_EQ(IDxFvfBuildDeclaration(0x8006, 0x1000000)[1].type, 5) << "UBYTE4 blend indices";
  EXPECT_ASSERTS(IDxFvfFromGrFvf(0x80), "currFlag");
}

TEST_F(Dx9Test, CompatRulesMatchVersionsInclusiveBelowExclusiveAbove) {
  DxCompatTables tables;
  tables.vendorClasses = {{0x1002, 0, 0x00FF, 3, 7}, {0x1002, 0x100, 0xFFFF, 3, 8}};
  tables.rules = {{3, 7, 0, 100, 200, 0x100}, {0, 0, 0, 0, ~0ull, 0x2}, {3, 8, 0, 0, ~0ull, 0x4}};
  tables.families = {{7, 5, 6}};
  IDxCompatSetTablesForTest(&tables);
  struct Case {
    uint64_t version;
    uint32_t flags;
  } cases[] = {{99, 0x3}, {100, 0x103}, {199, 0x103}, {200, 0x3}};
  for (const Case& k : cases) {
    D3d9AdapterSettings s;
    s.vendorId = 0x1002;
    s.deviceId = 0x10;
    s.driverVersion = k.version;
    D3d9SetAdapterSettings(s);
    IDx9::DxAdapterDevice a{};
    a.deviceType = D3DDEVTYPE_HAL;
    IDxCompatCompute(IDxD3DGet(), &a);
    EXPECT_EQ(a.compatFlags, k.flags) << k.version;
    EXPECT_EQ(a.family1, 5u);
    EXPECT_EQ(std::u16string(a.vendorName), u"ati");
  }
  // The built-in tables: no rules, yet always 0x1.
  IDxCompatSetTablesForTest(nullptr);
  IDx9::DxAdapterDevice a{};
  a.deviceType = D3DDEVTYPE_HAL;
  IDxCompatCompute(IDxD3DGet(), &a);
  EXPECT_EQ(a.compatFlags, 0x1u);
  EXPECT_EQ(a.family1, 2u);
  // A hardware device only.
  a.deviceType = 2;
  IDxCompatCompute(IDxD3DGet(), &a);
  EXPECT_EQ(a.compatFlags, 0u);
  IDxD3DAcquire();
  IDxD3DRelease();
}

TEST_F(Dx9Test, EnumerationRulesThroughTheCapsSeam) {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  caps.VertexShaderVersion = 0xFFFE0101;
  caps.PixelShaderVersion = 0xFFFF0101;
  caps.MaxVertexShaderConst = 80;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 4;
  caps.MaxUserClipPlanes = 6;
  D3DCAPS9 big = caps, noPs = caps, soft = caps;
  big.MaxVertexShaderConst = 512;
  noPs.VertexShaderVersion = 0xFFFE0200;
  noPs.PixelShaderVersion = 0;
  soft.DevCaps = 0;
  d3d9::testing::OverrideCaps(&caps);
  d3d9::testing::SetExtraAdapters({soft, big, noPs});
  D3d9AdapterSettings s;
  s.videoMemory = "8192 MB";
  s.displayModes = {{640, 480, 60, 0}, {800, 600, 60, 0}};
  D3d9SetAdapterSettings(s);
  ASSERT_EQ(IDxD3DAcquire(), 1u);
  ASSERT_EQ(IDxAdapterCount(), 3u) << "the device without hardware rasterisation is skipped";
  IDx9::DxAdapterDevice a[3];
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(IDxAdapterGet(i, &a[i]));
  EXPECT_EQ(a[0].vsConstants, 96u);
  EXPECT_EQ(a[0].stages, 4u);
  EXPECT_EQ(a[0].vsConstantsMax128, 128u);
  EXPECT_EQ(a[1].ordinal, 2u);
  EXPECT_EQ(a[1].vsConstants, 256u);
  EXPECT_EQ(a[2].caps & 0xC00000, 0u) << "VS 2.0 without PS 1.1";
  EXPECT_EQ(a[2].vsConstants, 0u);
  EXPECT_EQ(a[0].videoMemory, 0xFFF00000u);
  EXPECT_EQ(a[0].compatFlags & 1, 1u);

  std::vector<uint8_t> r = Record(DDI_CMD_DISPLAY_MODE, DdiDisplayMode::SIZE);
  uint32_t w = 0, h = 0, bits = 0, refresh = 0;
  DdiPutPtr(r.data(), DdiDisplayMode::WIDTH, &w);
  DdiPutPtr(r.data(), DdiDisplayMode::HEIGHT, &h);
  DdiPutPtr(r.data(), DdiDisplayMode::COLOR_BITS, &bits);
  DdiPutPtr(r.data(), DdiDisplayMode::REFRESH, &refresh);
  DdiPut32(r.data(), DdiDisplayMode::MODE, 1);
  EXPECT_EQ(Exec(0, r), DDI_OK);
  EXPECT_EQ(w, 800u);
  EXPECT_EQ(bits, 24u);
  DdiPut32(r.data(), DdiDisplayMode::MODE, 2);
  EXPECT_EQ(Exec(0, r), DDI_ERR_NO_MODE);
  IDxD3DRelease();
  EXPECT_EQ(IDxAdapterCount(), 0u) << "freed with the last user";
  // Run left an empty table entry 0; command 26 trims it.
  Exec(0, Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE));
}

TEST_F(Dx9Test, VideoMemoryCompatSizes) {
  DxCompatTables tables;
  tables.rules = {{0, 0, 0, 0, ~0ull, 0x8000000 | 0x10000000}};
  IDxCompatSetTablesForTest(&tables);
  ASSERT_EQ(IDxD3DAcquire(), 1u);
  IDx9::DxAdapterDevice a;
  ASSERT_TRUE(IDxAdapterGet(0, &a));
  EXPECT_EQ(a.videoMemory, 16u << 20);
  IDxD3DRelease();
}

TEST(Dx9Bind, ReportFailureNamesTheResultAndTheCaller) {
  EXPECT_ASSERTS(IDxReportFailure(int32_t(0x88760001u)), "!FAILED(result), result = 0x88760001");
  EXPECT_ASSERTS(IDxReportFailure(1), "dx9_test.cpp");
}

}  // namespace
