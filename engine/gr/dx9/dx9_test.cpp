// The back end's execute entry against a fake callback table, with the
// stand-in (headless, on Mesa's software renderer) behind it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "platform/d3d9/d3d9.h"
#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shadercache.h"
#include "platform/d3d9/d3d9vshader.h"

namespace {

using dx9test::Record;

// The size passed is the vector's length in bytes, so the vector must hold complete records laid
// end to end. The result is that of the whole batch and not of one record: LoopResults shows that
// the last record decides it.
uint32_t Exec(uint32_t deviceId, const std::vector<uint8_t>& records) {
  return DdiExecute(deviceId, uint32_t(records.size()), records.data());
}

// Concatenates whole records in argument order without padding, so that one Exec walks them as a
// single batch. The order matters to the caller, since a bad record gives an error at the end of a
// batch but not before a good one.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The fake engine side: metrics per mode, the mode, and what the driver
// writes back.
struct MetricWrite {
  // `pending` keeps the last argument of the set-metric callback. The tests use it to tell a
  // change that came from the user, such as a dragged window, from a value the driver wrote back
  // itself.
  uint32_t deviceId, mode, metric, value;
  bool pending;
};
// One set of metrics serves the whole process: the callbacks ignore the device id they are given,
// so two contexts in one test read and write the same values.
struct FakeEngine {
  uint32_t mode = GR_MODE_WINDOWED;
  uint32_t metric[GR_MODES][GR_METRICS] = {};
  // One bit per metric id for each mode. It separates a metric that was never set from one set to
  // 0, which the driver can tell apart through the callback's return value.
  uint32_t valid[GR_MODES] = {};
  std::vector<MetricWrite> writes;
  uint32_t resets = 0;
  HWindow parent = nullptr;
  uint8_t cursorAlpha = 0xFF;
  uint32_t cursorColor = 0x00112233;
  // Stores the value and marks it present. The presence bit is made by shifting 1u by the id, so
  // metric ids must stay below 32.
  void Set(uint32_t m, uint32_t id, uint32_t value) {
    metric[m][id] = value;
    valid[m] |= 1u << id;
  }
  // Counts by adding the flag itself, which converts to 0 or 1.
  uint32_t PendingWrites() const {
    uint32_t n = 0;
    for (const MetricWrite& w : writes) n += w.pending;
    return n;
  }
};
FakeEngine g_engine;
// This refers to the vector inside g_engine. It stays good when SetUp assigns a new FakeEngine,
// because the assignment replaces the contents of the member and not the member itself.
std::vector<MetricWrite>& g_metrics = g_engine.writes;

// The callbacks are lambdas without captures, since the table holds plain function pointers; that
// is why their state lives in globals. Entries not filled here stay null from the empty
// initialiser, and the shader fixtures set some of them for their own tests.
IGrCallbackTable FakeTable() {
  IGrCallbackTable t{};
  t.deviceGetMetric = [](uint32_t, uint32_t id, uint32_t* value) {
    // The look-up goes through the engine's current mode, so a metric set for full screen is not
    // seen while the mode is windowed. A metric that is not set gives false and also writes 0, so
    // the output is defined either way.
    bool valid = (g_engine.valid[g_engine.mode] >> id) & 1;
    *value = valid ? g_engine.metric[g_engine.mode][id] : 0;
    return valid;
  };
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = g_engine.mode;
    return true;
  };
  t.deviceGetParentWindow = [](uint32_t) -> WinHandleTag* { return g_engine.parent; };
  t.deviceGetTitle = [](uint32_t) { return "Test window"; };
  // Besides logging the write, the value is stored as if the engine had accepted it, pending or
  // not. A later read by the driver therefore sees what it wrote, which the window rectangle and
  // refresh rate tests rely on.
  t.deviceSetMetric = [](uint32_t id, uint32_t mode, uint32_t metric, uint32_t value, bool p) {
    g_engine.writes.push_back({id, mode, metric, value, p});
    g_engine.Set(mode, metric, value);
  };
  // The mode takes effect at once and is not logged, so tests check a mode written back by the
  // driver through g_engine.mode.
  t.deviceSetMode = [](uint32_t, uint32_t mode, bool) { g_engine.mode = mode; };
  t.deviceNotifyReset = [](uint32_t) { ++g_engine.resets; };
  t.perfAddCounter = [](uint32_t, int32_t) {};
  // Fills a 32 x 32 image row by row, stepping by the pitch in bytes. Format 12 gets one byte per
  // pixel holding the alpha, format 0 four bytes of ARGB and format 5 two bytes of full red. With
  // another format the buffer is left as it was.
  t.textureBlt = [](uint32_t, void* bits, uint32_t format, uint32_t pitch, uint32_t) {
    auto* row = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < 32; ++y, row += pitch) {
      for (uint32_t x = 0; x < 32; ++x) {
        if (format == 12) {
          row[x] = g_engine.cursorAlpha;
        } else if (format == 0) {
          // With an alpha of 127 and the default colour the pixel is 0x7F112233. The cast comes
          // before the shift so that an alpha of 128 or more does not shift into the sign bit of
          // an int.
          uint32_t argb = uint32_t(g_engine.cursorAlpha) << 24 | g_engine.cursorColor;
          memcpy(row + x * 4, &argb, 4);
        } else if (format == 5) {
          const uint16_t red = 0xF800;
          memcpy(row + x * 2, &red, 2);
        }
      }
    }
  };
  return t;
}
// Create puts the address of this table into its record, so the table has to outlive the contexts;
// as a global it does. It is not const because the shader tests add callbacks to it and take them
// out again.
IGrCallbackTable g_table = FakeTable();

// Makes a context in the given slot; the device itself comes later, from the settings command.
// With no adapter named it uses the first one.
uint32_t Create(uint32_t deviceId, uint32_t adapter = 0) {
  std::vector<uint8_t> r = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
  DdiPut32(r.data(), DdiCreate::ADAPTER, adapter);
  DdiPutPtr(r.data(), DdiCreate::TABLE, &g_table);
  return Exec(deviceId, r);
}

uint32_t Destroy(uint32_t deviceId) { return Exec(deviceId, Record(DDI_CMD_DESTROY, DdiDestroy::SIZE)); }

// Command 17 with the pending bits, run alone to see its own result.
uint32_t Settings(uint32_t deviceId, uint32_t bits) {
  // A batch of one record, so the settings result is not hidden behind a later record.
  std::vector<uint8_t> r = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
  DdiPut32(r.data(), DdiSettings::BITS, bits);
  return Exec(deviceId, r);
}

// The context of device 0 with its window and a 64 x 64 windowed device.
IDx9::DxContext* CreateWithDevice(uint32_t bits = 0x2080) {
  // Returns null when either step fails. A context can exist without a device, so callers check
  // both the pointer and its device. The size of 64 x 64 comes from the metrics that SetUp stores
  // before this runs.
  if (Create(0) != DDI_OK) return nullptr;
  if (Settings(0, bits) != DDI_OK) return nullptr;
  return IDxContextForTest(0);
}

// Ends a frame on the given context. A nonzero notice skips the real present and the frame limiter
// but still counts the frame, as the limiter test shows.
uint32_t Present(uint32_t deviceId, uint32_t resetNotice = 0) {
  std::vector<uint8_t> r = Record(DDI_CMD_PRESENT, DdiPresent::SIZE);
  DdiPut32(r.data(), DdiPresent::RESET_NOTICE, resetNotice);
  return Exec(deviceId, r);
}

// The stand-in's call log lines that start with a prefix.
std::vector<std::string> LogLines(const char* prefix) {
  // LogTake empties the log, so lines with another prefix are lost as well. Two checks on the same
  // stretch of calls need one LogLines with a common prefix, and a second call right after the
  // first comes back empty.
  std::vector<std::string> out;
  for (const std::string& line : d3d9::testing::LogTake())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Collects each section as "title: text" in place of the real writer, so a test can count the
// sections and read their wording.
std::vector<std::string> g_sections;

// Base of the device tests. SetUp puts the process-wide state back to a known start, and TearDown
// releases what the test made and then checks that nothing is left, so a leak fails the test that
// caused it and not a later one.
class Dx9Test : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::ResetStandIn();
    // A fresh engine drops the metrics, recorded writes and mode of the previous test. The two
    // back buffer sizes have to be set after it, or they would be wiped again.
    g_engine = FakeEngine{};
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 64);
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, 64);
    WinSoftReset();
    OsInputResetForTest();
    g_sections.clear();
    IDxSetSectionWriterForTest([](const char* title, const char* text) {
      g_sections.push_back(std::string(title) + ": " + text);
    });
  }
  void TearDown() override {
    // Counts down from the top because destroying the highest context shrinks the table. The
    // decrement inside the condition lets the loop reach id 0 and stop there without the unsigned
    // index wrapping in the body.
    for (uint32_t id = IDxContextTableSize(); id-- > 0;) {
      if (IDxContextForTest(id)) Destroy(id);
    }
    // Empty entries left by commands on ids without a context: command 26 trims.
    std::vector<uint8_t> info = Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE);
    // The adapter number lies beyond those the tests set up, and the answer is not looked at: the
    // record is sent for its trimming of the table.
    DdiPut32(info.data(), DdiAdapterInfo::ADAPTER, 99);
    if (IDxContextTableSize()) Exec(0, info);
    IDxD3DFreeIfUnused();
    // These checks come after the contexts are destroyed and the Direct3D object is given up.
    // Earlier they would count things that are still rightly in use.
    EXPECT_EQ(IDxContextTableSize(), 0u);
    EXPECT_EQ(IDxBoundThread(), 0u);
    EXPECT_EQ(IDxD3DUsers(), 0u);
    EXPECT_EQ(IDxShownCount(), 0);
    EXPECT_EQ(WinCount(), 0u) << "device windows left";
    // The settings, caps, compat tables, frame clock and section writer are process-wide
    // overrides. They are cleared even if the test never set them, so the next test does not
    // inherit them.
    D3d9SetAdapterSettings({});
    d3d9::testing::OverrideCaps(nullptr);
    d3d9::testing::SetExtraAdapters({});
    d3d9::testing::LogEnable(false);
    IDxCompatSetTablesForTest(nullptr);
    IDxSetFrameClockForTest(nullptr, nullptr);
    IDxSetSectionWriterForTest(nullptr);
    EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
    // Takes the GL errors gathered during the test and turns each into a failure, so an error
    // raised in the middle of a passing test is still seen.
    for (const std::string& error : d3d9::testing::TakeGlErrors()) ADD_FAILURE() << "GL: " << error;
    OsInputResetForTest();
  }
};

TEST_F(Dx9Test, EntriesAreRegisteredAndTheNullInterfaceAnswers7) {
  // The two interfaces have separate entry points. The null one gives the same refusal for each
  // command type, and for an empty batch with a null pointer too, so it cannot be reading the
  // records. The real one answers an empty batch with success.
  EXPECT_TRUE(IDxRegistered());
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_DIRECT3D9), &DdiExecute);
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_NULL), &DdiNullExecute);
  for (uint32_t type = 0; type < DDI_CMD_TYPES; ++type) {
    std::vector<uint8_t> r = Record(type, 64);
    EXPECT_EQ(DdiGetExecute(GR_INTERFACE_NULL)(0, 64, r.data()), DDI_ERR_NOT_POSSIBLE) << type;
  }
  EXPECT_EQ(DdiNullExecute(3, 0, nullptr), DDI_ERR_NOT_POSSIBLE);
}

// The result of a batch comes from its last record. Context 1 is used with slot 0 left empty, so
// the run also covers an id that is not the first in the table.
TEST_F(Dx9Test, LoopResults) {
  EXPECT_EQ(DdiExecute(0, 0, nullptr), DDI_OK);
  // An unknown last type gives 9; one before it does not stop the loop.
  std::vector<uint8_t> fog = Record(DDI_CMD_FOG, DdiFog::SIZE);
  // A context with a device is needed here, since the later steps run a clear and mark the device
  // as lost.
  ASSERT_EQ(Create(1), DDI_OK);
  ASSERT_EQ(Settings(1, 0x2080), DDI_OK);
  EXPECT_EQ(Exec(1, Join({Record(19, 8), fog})), DDI_OK);
  EXPECT_EQ(Exec(1, Join({fog, Record(19, 8)})), DDI_ERR_BAD_COMMAND);
  EXPECT_EQ(Exec(1, Join({fog, Record(40, 12)})), DDI_ERR_BAD_COMMAND);
  // A last record failing with 2 (a lost device that cannot be restored) gives 0.
  IDxContextForTest(1)->devLost = true;
  // The count of 2 covers the two attempts a restore makes, with D24S8 and then with D16, so
  // neither can succeed.
  d3d9::testing::Inject(d3d9::testing::Op::Reset, D3DERR_DEVICELOST, 0, 2);
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  EXPECT_EQ(Exec(1, Join({Record(19, 8), clear})), DDI_OK);
  // Command 21 consumes the whole batch (word 3 bytes).
  std::vector<uint8_t> batch = Record(DDI_CMD_BATCH, 24);
  // The batch record claims its full 24 bytes. The words written at offsets 16 and 20 look like a
  // record of 16 bytes with type 99, which would end the batch with an error if the loop stepped
  // into it.
  DdiPut32(batch.data(), DdiBatch::BYTES, 24);
  DdiPut32(batch.data(), 16, 16);  // a sub-record that would be unknown if read
  DdiPut32(batch.data(), 20, 99);
  EXPECT_EQ(Exec(1, batch), DDI_OK);
}

// Commands are run here through DdiExecuteCommand and not Exec, because the batch loop turns a
// lost device in the last record into success and would hide the result under test.
TEST_F(Dx9Test, ClearWhileLostWithAFailedRestoreClearsNothing) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  DdiPut32(clear.data(), DdiClear::FLAGS, 0x7);
  DdiPut32(clear.data(), DdiClear::COLOR, 0xFF00FF00);
  uint32_t consumed = 0;
  ASSERT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_OK);
  EXPECT_EQ(consumed, DdiClear::SIZE);
  EXPECT_TRUE(c->inScene);
  // The clear has opened a scene. The test closes it on the device and resets the context's flag
  // with it, so that both agree before the pixels are read and the loss is simulated.
  c->device->EndScene();
  c->inScene = false;
  uint32_t w, h;
  EXPECT_EQ(c->device->TestReadColor(&w, &h)[1], 0xFF);  // green
  c->devLost = true;
  DdiPut32(clear.data(), DdiClear::COLOR, 0xFFFF0000);
  // The restore (a reset with D24S8, then D16) fails.
  d3d9::testing::Inject(d3d9::testing::Op::Reset, D3DERR_DEVICELOST, 0, 2);
  // Both restore attempts are used up by the injected failures, so the clear gives up before
  // drawing: the loss stays recorded and no scene is opened.
  EXPECT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_DEVICE_LOST);
  EXPECT_TRUE(c->devLost);
  EXPECT_FALSE(c->inScene);
  // The bytes come in the order red, green, blue, alpha. Red still 0 and green still 0xFF show
  // that the picture of the first clear is untouched, since the second colour was pure red.
  std::vector<uint8_t> rgba = c->device->TestReadColor(&w, &h);
  EXPECT_EQ(rgba[0], 0x00);
  EXPECT_EQ(rgba[1], 0xFF) << "the lost clear drew nothing";
}

TEST_F(Dx9Test, AdapterInfoOnAnEmptyTableGrowsTrimsAndUnbinds) {
  std::vector<uint8_t> mode = Record(DDI_CMD_DISPLAY_MODE, DdiDisplayMode::SIZE);
  DdiPut32(mode.data(), DdiDisplayMode::ADAPTER, 9);
  // Adapter 9 does not exist, yet running a command for id 5 has already grown the table to six
  // entries (ids 0 to 5) and bound the calling thread. Commands on ids without a context leave
  // such empty entries behind.
  EXPECT_EQ(Exec(5, mode), DDI_ERR_NO_DEVICE);
  EXPECT_EQ(IDxContextTableSize(), 6u);
  EXPECT_NE(IDxBoundThread(), 0u);
  std::vector<uint8_t> info = Record(DDI_CMD_ADAPTER_INFO, DdiAdapterInfo::SIZE);
  uint32_t memory = 0;
  DdiPutPtr(info.data(), DdiAdapterInfo::VALUE, &memory);
  // The adapter info command answers without a context and then trims. No live context is left
  // below id 5, so the table shrinks to nothing and the thread is unbound. The memory is 256 MB in
  // bytes, 268435456.
  EXPECT_EQ(Exec(5, info), DDI_OK);
  EXPECT_EQ(memory, 256u << 20);
  EXPECT_EQ(IDxContextTableSize(), 0u);
  EXPECT_EQ(IDxBoundThread(), 0u);
}

// The capacity counts characters with the terminator. For "nvidia", 7 fits it whole, 6 cuts it to
// "nvidi", 1 leaves only the terminator and 0 writes nothing at all.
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
    // Both buffers start as '#' with a terminator at index 4, so an untouched buffer reads "####".
    // That tells capacity 0, which writes nothing, from capacity 1, which writes an empty string.
    wchar vendor[8], description[8];
    std::fill(std::begin(vendor), std::end(vendor), u'#');
    std::fill(std::begin(description), std::end(description), u'#');
    vendor[4] = description[4] = 0;
    // Starts at a value the command does not give, so reading 1 afterwards proves that the result
    // was written.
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

// Slot 1 was never created. Destroying context 2 therefore trims two entries and the table falls
// from 3 to 1, while the thread stays bound until the last context is gone.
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

// Clearing bit 0x800000 takes 0x400000 with it, so both bits of 0xC00000 are gone. The engine
// hears of it through one metric write, whose value also carries 0x200000 for the stencil buffer
// of the current device.
TEST_F(Dx9Test, DisableCapsTakesConstantsAlongAndAssertsItsMask) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The device creation has written metrics of its own. They are dropped here so that the single
  // write expected below is the one from the disable command.
  g_metrics.clear();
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
  // A mask outside the bits that may be disabled is a programming error and asserts.
  EXPECT_ASSERTS(Exec(0, r), "cmd.disabledDevCaps & allowDisable");
}

TEST_F(Dx9Test, FogAndHaze) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  std::vector<uint8_t> fog = Record(DDI_CMD_FOG, DdiFog::SIZE);
  // The colour holds red 0xFF, green 0x80 and blue 0x01. Each channel is scaled by 0.003921569,
  // about 1/255, so blue comes out as that factor alone.
  DdiPut32(fog.data(), DdiFog::COLOR, 0x00FF8001);
  DdiPutF32(fog.data(), DdiFog::START, 10);
  DdiPutF32(fog.data(), DdiFog::END, 30);
  EXPECT_EQ(Exec(0, fog), DDI_OK);
  EXPECT_TRUE(c->fogOn);
  // With start 10 and end 30 the scale is 1 / (30 - 10) = 0.05 and the offset 30 / (30 - 10) =
  // 1.5, so the factor falls from 1 at the start to 0 at the end.
  EXPECT_FLOAT_EQ(c->fogParams[2], 0.05f);
  EXPECT_FLOAT_EQ(c->fogParams[3], 1.5f);
  EXPECT_EQ(c->fogColor[0], 255 * 0.003921569f);
  EXPECT_EQ(c->fogColor[2], 0.003921569f);
  DdiPutF32(fog.data(), DdiFog::START, 0);
  DdiPutF32(fog.data(), DdiFog::END, 0);
  EXPECT_EQ(Exec(0, fog), DDI_OK);
  EXPECT_FALSE(c->fogOn);
  // Start equal to end: off like haze of that kind, logged once, and the
  // parameters of the last fog kept finite.
  {
    // Three commands with start equal to end, at two different distances, give one log line
    // between them. The capture covers only this block.
    TestLogCapture log;
    for (float at : {40.0f, 40.0f, -3.0f}) {
      DdiPutF32(fog.data(), DdiFog::START, at);
      DdiPutF32(fog.data(), DdiFog::END, at);
      EXPECT_EQ(Exec(0, fog), DDI_OK);
      EXPECT_FALSE(c->fogOn) << at;
    }
    // The scale is still that of the fog from 10 to 30: the division by a zero span is not done,
    // so no infinity can reach the shader constants.
    EXPECT_FLOAT_EQ(c->fogParams[2], 0.05f);
    const std::vector<std::u16string>& lines = log.Messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::u16string(u"Dx9: fog whose start equals its end is off")),
              1);
  }

  std::vector<uint8_t> haze = Record(DDI_CMD_HAZE, DdiHaze::SIZE);
  DdiPutF32(haze.data(), DdiHaze::START, 5);
  DdiPutF32(haze.data(), DdiHaze::END, 7);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_TRUE(c->hazeOn);
  // The span is 7 - 5 = 2 and the value is 0.25, the reciprocal of the span squared, where the fog
  // above stores the reciprocal of the span itself.
  EXPECT_FLOAT_EQ(c->hazeParams[1], 0.25f);
  DdiPutF32(haze.data(), DdiHaze::START, 7);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_FALSE(c->hazeOn);
  // Ignored under compat 0x8.
  c->adapter.compatFlags |= 0x8;
  // A start of 1 against an end of 7 would be a usable haze, so it is the compat flag alone that
  // keeps it off.
  DdiPutF32(haze.data(), DdiHaze::START, 1);
  EXPECT_EQ(Exec(0, haze), DDI_OK);
  EXPECT_FALSE(c->hazeOn);
}

TEST_F(Dx9Test, InputMethodCommandsNeedAWindowAndAKnownOperation) {
  ASSERT_EQ(Create(0), DDI_OK);
  std::vector<uint8_t> r = Record(DDI_CMD_IME, DdiIme::SIZE);
  DdiPut32(r.data(), DdiIme::COMMAND, 7);
  HWindow window = IDxContextForTest(0)->window;
  // The window is taken away to test the early return and put back straight after. The assertion
  // case needs it, and so does TearDown, which would otherwise find a device window left over.
  IDxContextForTest(0)->window = nullptr;
  EXPECT_EQ(Exec(0, r), DDI_OK) << "no window: nothing to do";
  IDxContextForTest(0)->window = window;
  EXPECT_ASSERTS(Exec(0, r), "No valid case for switch variable 'command'");
}

// Checks the mapping from the engine's vertex format bits to Direct3D FVF codes and then the
// declaration built from such a code. No device is involved, so this is a plain test without the
// fixture.
TEST(Dx9Fvf, ConversionAndDeclarations) {
  EXPECT_EQ(IDxFvfFromGrFvf(0x3), 0x8006u);
  // The two coordinate bits 0x100 and 0x200 together become a count: two sets, which an FVF code
  // writes as 0x200. With bit 0x1 giving the position code 0x002 the result is 0x202.
  EXPECT_EQ(IDxFvfFromGrFvf(0x301), 0x202u);
  EXPECT_EQ(IDxFvfFromGrFvf(0x1 | 0x4 | 0x8 | 0x100), 0x152u);
  EXPECT_EQ(IDxFvfFromGrFvf(0x1 | 0x40 | 0x100), 0x40102u);
  // Position takes 12 bytes, then blend indices, colour, normal, tangent and binormal take 4 bytes
  // each at offsets 12 to 28, and the two texture floats start at 32. Bit 0x40000 alone brings in
  // the packed normal, tangent and binormal.
  std::vector<DxVertexElement> d = IDxFvfBuildDeclaration(0x8006 | 0x40 | 0x40000 | 0x100, 0);
  struct Want {
    uint16_t offset;
    uint8_t type, usage, index;
  } want[] = {{0, 2, 0, 0}, {12, 4, 2, 0}, {16, 4, 10, 0}, {20, 4, 3, 0},
              {24, 4, 6, 0}, {28, 4, 7, 0}, {32, 1, 5, 0}};
  // One more element than the table lists: the end marker, with stream 0xFF and type 17, which
  // Direct3D requires at the end of a declaration.
  ASSERT_EQ(d.size(), std::size(want) + 1);
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(d[i].offset, want[i].offset) << i;
    EXPECT_EQ(d[i].type, want[i].type) << i;
    EXPECT_EQ(d[i].usage, want[i].usage) << i;
  }
  EXPECT_EQ(d.back().stream, 0xFF);
  EXPECT_EQ(d.back().type, 17);
  // Bit 0x1000000 of the second argument changes the packed blend indices from a colour (type 4)
  // to UBYTE4 (type 5). Element 1 is the one right after the position.
  EXPECT_EQ(IDxFvfBuildDeclaration(0x8006, 0x1000000)[1].type, 5) << "UBYTE4 blend indices";
  EXPECT_ASSERTS(IDxFvfFromGrFvf(0x80), "currFlag");
}

// A version matches from the lower bound up to, but not including, the upper one. With bounds 100
// and 200, versions 100 and 199 gain flag 0x100 while 99 and 200 do not.
TEST_F(Dx9Test, CompatRulesMatchVersionsInclusiveBelowExclusiveAbove) {
  DxCompatTables tables;
  // Device 0x10 falls into the first range, so it gets class 3 and subclass 7. The rule for
  // subclass 8 must then not apply, and its flag 0x4 is absent from the expected values.
  tables.vendorClasses = {{0x1002, 0, 0x00FF, 3, 7}, {0x1002, 0x100, 0xFFFF, 3, 8}};
  // The second rule has zeros for its ids and an open version range, so it matches whatever the
  // card is. Its 0x2 and the 0x1 that a hardware device gets in any case make up the 0x3 common to
  // the four cases.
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
  // With the tables cleared the flags fall back to 0x1 alone and the family comes from the
  // built-in data.
  IDx9::DxAdapterDevice a{};
  a.deviceType = D3DDEVTYPE_HAL;
  IDxCompatCompute(IDxD3DGet(), &a);
  EXPECT_EQ(a.compatFlags, 0x1u);
  EXPECT_EQ(a.family1, 2u);
  // A hardware device only.
  a.deviceType = 2;
  // The flags held 0x1 from the call before and now read 0, so the function overwrites the field
  // and does not add to it.
  IDxCompatCompute(IDxD3DGet(), &a);
  EXPECT_EQ(a.compatFlags, 0u);
  // IDxD3DGet made the object without counting a user. One acquire and release takes the count up
  // to 1 and back to 0, and the last release frees the object.
  IDxD3DAcquire();
  IDxD3DRelease();
}

// Runs four made-up adapters through the enumeration: the base one, one without hardware
// rasterisation, one with many constants and one with a newer vertex shader but no pixel shader.
TEST_F(Dx9Test, EnumerationRulesThroughTheCapsSeam) {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  caps.VertexShaderVersion = 0xFFFE0101;
  caps.PixelShaderVersion = 0xFFFF0101;
  caps.MaxVertexShaderConst = 80;
  // The stage count is the smaller of the blend stages and the simultaneous textures, so 8 and 4
  // give 4.
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 4;
  caps.MaxUserClipPlanes = 6;
  D3DCAPS9 big = caps, noPs = caps, soft = caps;
  big.MaxVertexShaderConst = 512;
  noPs.VertexShaderVersion = 0xFFFE0200;
  noPs.PixelShaderVersion = 0;
  soft.DevCaps = 0;
  d3d9::testing::OverrideCaps(&caps);
  // Together with the base caps this gives ordinals 0 to 3. The second is skipped, so the list has
  // three entries and entry 1 has ordinal 2: the index in the list and the ordinal differ from
  // there on.
  d3d9::testing::SetExtraAdapters({soft, big, noPs});
  D3d9AdapterSettings s;
  // 8192 MB does not fit a 32-bit byte count and would wrap to 0. The expected 0xFFF00000 is 4095
  // MB, the largest whole number of megabytes that fits.
  s.videoMemory = "8192 MB";
  s.displayModes = {{640, 480, 60, 0}, {800, 600, 60, 0}};
  D3d9SetAdapterSettings(s);
  ASSERT_EQ(IDxD3DAcquire(), 1u);
  ASSERT_EQ(IDxAdapterCount(), 3u) << "the device without hardware rasterisation is skipped";
  IDx9::DxAdapterDevice a[3];
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(IDxAdapterGet(i, &a[i]));
  // The reported 80 constants are raised to 96, while 512 are cut down to 256. The adapter without
  // a pixel shader gets 0, because its shader capability bits are off altogether.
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
  // The mode number counts from 0, so 1 is the second of the two modes set above and 2 is already
  // past the end, which gives its own error code.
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
  // A single rule that matches any card sets both flags at once. The result is 16 MB in place of
  // the 256 MB the other tests see.
  tables.rules = {{0, 0, 0, 0, ~0ull, 0x8000000 | 0x10000000}};
  IDxCompatSetTablesForTest(&tables);
  ASSERT_EQ(IDxD3DAcquire(), 1u);
  IDx9::DxAdapterDevice a;
  ASSERT_TRUE(IDxAdapterGet(0, &a));
  EXPECT_EQ(a.videoMemory, 16u << 20);
  IDxD3DRelease();
}

TEST(Dx9Bind, ReportFailureNamesTheResultAndTheCaller) {
  // The code has its top bit set, which makes it negative as an HRESULT and therefore a failure.
  // The message prints it in hexadecimal.
  EXPECT_ASSERTS(IDxReportFailure(int32_t(0x88760001u)), "!FAILED(result), result = 0x88760001");
  // The assertion names this source file, so the place reported is that of the caller and not of
  // the helper.
  EXPECT_ASSERTS(IDxReportFailure(1), "dx9_test.cpp");
}

// --- the device life cycle

// The device window shown on a display marks the single-instance holder's
// window shown; without a display it does not.
TEST_F(Dx9Test, AShownDeviceWindowMarksTheProgramShown) {
  bool timedOut = false;
  // The program must hold the single-instance mark first; the result 0 means there was no other
  // holder. The shown flag is then cleared so that only the device window can set it.
  ASSERT_EQ(OsCheckSingleInstance(u"Dx9ShownTest", &timedOut), 0u);
  OsSingleInstanceSetShown(false);
  OsWindowSetHeadlessForTest(1);
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The window counts as shown in the window layer even when headless, but the single-instance
  // flag stays off: the flag depends on a display being there and not on the window's show state.
  EXPECT_EQ(WinGetShowState(c->window), unsigned(SW_SHOW));
  EXPECT_FALSE(OsSingleInstanceIsShown());
  Destroy(0);
  OsWindowSetHeadlessForTest(0);
  c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_TRUE(OsSingleInstanceIsShown());
  // The headless override and the shown flag belong to the process, so both are put back before
  // the next test runs.
  OsWindowSetHeadlessForTest(-1);
  OsSingleInstanceSetShown(false);
}

TEST_F(Dx9Test, SettingsCreateAWindowedDeviceAtTheMetricsSize) {
  // Logging is switched on before the device exists, because the first CreateDevice call is the
  // thing examined.
  d3d9::testing::LogEnable(true);
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
  EXPECT_TRUE(c->hasStencil);
  EXPECT_EQ(c->backBufferDesc.Width, 64u);
  EXPECT_EQ(c->backBufferDesc.Format, uint32_t(D3DFMT_X8R8G8B8));
  std::vector<std::string> creates = LogLines("CreateDevice");
  ASSERT_EQ(creates.size(), 1u);
  // Behaviour 0x50 is hardware vertex processing (0x40) with the pure device flag (0x10), and
  // depth 75 is D3DFMT_D24S8.
  EXPECT_EQ(creates[0], "CreateDevice(0, behaviour 0x50, depth 75) = 0") << "pure hardware, D24S8";
  // Metrics of every mode, not pending; the caps with the stencil bit.
  uint32_t seen = 0;
  for (const MetricWrite& w : g_metrics) {
    EXPECT_FALSE(w.pending) << w.metric;
    if (w.metric == GR_METRIC_VIDEO_MEMORY) {
      EXPECT_EQ(w.value, 256u << 20);
      seen |= 1u << w.mode;
    }
    if (w.metric == GR_METRIC_CAPS) {
      EXPECT_EQ(w.value, c->adapter.caps | 0x200000);
    }
  }
  EXPECT_EQ(seen, 7u);
  EXPECT_EQ(WinGetShowState(c->window), unsigned(SW_SHOW));
  EXPECT_EQ(g_engine.resets, 0u) << "a creation is no reset";
  // The fixed states.
  struct State {
    uint32_t state, value;
  } states[] = {{D3DRS_NORMALIZENORMALS, 1}, {D3DRS_DITHERENABLE, 0}, {D3DRS_LOCALVIEWER, 0}};
  for (const State& k : states) {
    // Starts at a value that none of the states should have, so a read that leaves the variable
    // alone would not pass by chance.
    uint32_t value = 99;
    ASSERT_EQ(c->device->GetRenderState(k.state, &value), D3D_OK);
    EXPECT_EQ(value, k.value) << k.state;
  }
}

TEST_F(Dx9Test, ALostDesktopModeReadsAs1024x768) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  EXPECT_EQ(c->desktopMode.RefreshRate, 60u);
  d3d9::testing::Inject(d3d9::testing::Op::GetAdapterDisplayMode, D3DERR_DEVICELOST);
  // The lost device leaves no mode to read, so fixed values are taken: 1024 x 768 in X8R8G8B8 with
  // a refresh rate of 0 for unknown. That 0 also goes to the engine as the last metric write.
  IDxDesktopRefresh(c);
  EXPECT_EQ(c->desktopMode.Width, 1024u);
  EXPECT_EQ(c->desktopMode.RefreshRate, 0u);
  EXPECT_EQ(c->desktopMode.Format, uint32_t(D3DFMT_X8R8G8B8));
  EXPECT_EQ(g_metrics.back().metric, GR_METRIC_DISPLAY_REFRESH);
  EXPECT_EQ(g_metrics.back().value, 0u);
  // Another failure is reported.
  d3d9::testing::Inject(d3d9::testing::Op::GetAdapterDisplayMode, D3DERR_NOTAVAILABLE);
  // Only the loss has a fallback. Another error code asserts, and the message carries the code.
  EXPECT_ASSERTS(IDxDesktopRefresh(c), "!FAILED(result), result = 0x88760004");
}

TEST_F(Dx9Test, D24S8FailingFallsBackToD16WithoutStencil) {
  // Every attempt with D24S8 (pure, plain, software) fails.
  d3d9::testing::Inject(d3d9::testing::Op::CreateDeviceD24S8, D3DERR_NOTAVAILABLE, 0, 3);
  d3d9::testing::LogEnable(true);
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_FALSE(c->hasStencil);
  EXPECT_EQ(c->depthFormat, uint32_t(D3DFMT_D16));
  std::vector<std::string> creates = LogLines("CreateDevice");
  // Three attempts with D24S8 and then the first with D16 make four. The last line shows the pure
  // hardware behaviour again, so the fallback starts over from the best one.
  ASSERT_EQ(creates.size(), 4u);
  EXPECT_EQ(creates[3], "CreateDevice(0, behaviour 0x50, depth 80) = 0");
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  DdiPut32(clear.data(), DdiClear::FLAGS, 0x7);
  EXPECT_EQ(Exec(0, clear), DDI_OK);
  std::vector<std::string> clears = LogLines("Clear");
  ASSERT_EQ(clears.size(), 1u);
  // The clear asked for 0x7 and the device got 0x3: bit 0x4, the stencil, is taken out because D16
  // has none. Direct3D refuses to clear a stencil the depth buffer lacks.
  EXPECT_EQ(clears[0].rfind("Clear(0, 0x3,", 0), 0u) << "no stencil clear: " << clears[0];
  for (const MetricWrite& w : g_metrics) {
    if (w.metric == GR_METRIC_CAPS) {
      EXPECT_EQ(w.value & 0x200000, 0u);
    }
  }
}

TEST_F(Dx9Test, BothDepthFormatsFailingLeaveTheDeviceLost) {
  // Six failures are needed: three vertex processing choices for each of the two depth formats.
  d3d9::testing::Inject(d3d9::testing::Op::CreateDevice, D3DERR_NOTAVAILABLE, 0, 6);
  ASSERT_EQ(Create(0), DDI_OK);
  EXPECT_EQ(Settings(0, 0x2080), DDI_ERR_SETTINGS);
  // The context survives the failed settings. It has no device, is marked lost and has an empty
  // back buffer description, and the frames that follow must cope with that state.
  IDx9::DxContext* c = IDxContextForTest(0);
  EXPECT_TRUE(c->devLost);
  EXPECT_EQ(c->device, nullptr);
  EXPECT_EQ(c->backBufferDesc.Width, 0u);
  // Frames go on without a device (no assertion): a clear tries to create it
  // and reports the loss, present ends the frame.
  d3d9::testing::Inject(d3d9::testing::Op::CreateDevice, D3DERR_NOTAVAILABLE, 0, 6);
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  // The clear runs by itself so that its DDI_DEVICE_LOST is visible. It tries the creation again,
  // which is why six more failures were injected just before.
  uint32_t consumed = 0;
  EXPECT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_DEVICE_LOST);
  uint32_t frames = c->frameCounter;
  EXPECT_EQ(Present(0), DDI_OK);
  // The frame is counted although nothing was presented, so code that waits for the counter to
  // move does not hang on a lost device.
  EXPECT_EQ(c->frameCounter, frames + 1);
  EXPECT_EQ(c->device, nullptr);
  // The engine keeps its bits and tries again.
  EXPECT_EQ(Settings(0, 0x2080), DDI_OK);
  // The injected failures are spent, so sending the same settings bits a second time makes the
  // device.
  EXPECT_FALSE(c->devLost);
  EXPECT_NE(c->device, nullptr);
}

TEST_F(Dx9Test, CreationTriesPureThenPlainThenSoftwareVertexProcessing) {
  // Two failures use up the pure and the plain hardware attempts. The third, 0x20 for software
  // vertex processing, succeeds, and the context remembers that it runs in software.
  d3d9::testing::Inject(d3d9::testing::Op::CreateDevice, D3DERR_NOTAVAILABLE, 0, 2);
  d3d9::testing::LogEnable(true);
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_TRUE(c->softwareVertexProcessing);
  std::vector<std::string> creates = LogLines("CreateDevice");
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_EQ(creates[2], "CreateDevice(0, behaviour 0x20, depth 75) = 0");
  // The context is destroyed so that the compat rule set below takes part in a new creation.
  EXPECT_EQ(Destroy(0), DDI_OK);
  // Without hardware vertex processing: software, pure first.
  DxCompatTables tables;
  tables.rules = {{0, 0, 0, 0, ~0ull, 0x40}};
  IDxCompatSetTablesForTest(&tables);
  c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_TRUE(c->softwareVertexProcessing);
  creates = LogLines("CreateDevice");
  ASSERT_EQ(creates.size(), 1u);
  // 0x30 is software vertex processing with the pure flag. Under this rule the two hardware
  // attempts are left out, so a single call is logged.
  EXPECT_EQ(creates[0], "CreateDevice(0, behaviour 0x30, depth 75) = 0");
}

// A loss found by present is not an error for the frame: the command succeeds and only marks the
// context. The next clear does the restoring, and it can fail for as long as the device is not
// ready.
TEST_F(Dx9Test, ALostPresentIsRestoredByTheNextClear) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  d3d9::testing::Inject(d3d9::testing::Op::PresentLost, D3DERR_DEVICELOST);
  EXPECT_EQ(Present(0), DDI_OK);
  EXPECT_TRUE(c->devLost);
  std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  uint32_t consumed = 0;
  // Still lost: the reset cannot succeed yet.
  EXPECT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_DEVICE_LOST);
  EXPECT_EQ(g_engine.resets, 0u);
  d3d9::testing::MakeDeviceReady();
  // Empties the queue so that the reset message found below can only come from this restore.
  OsInputResetForTest();
  EXPECT_EQ(DdiExecuteCommand(0, c, clear.data(), &consumed), DDI_OK);
  EXPECT_FALSE(c->devLost);
  EXPECT_TRUE(c->inScene);
  EXPECT_EQ(g_engine.resets, 1u) << "the engine hears of the reset";
  // The loop drains the queue and remembers whether the message was among the rest, since its
  // position in the queue is not fixed here.
  bool resetSeen = false;
  OsMsg msg;
  while (OsInputGetMsg(&msg)) resetSeen |= msg.type == OS_INPUT_RESET;
  EXPECT_TRUE(resetSeen) << "0x8001 reached the input queue";
  EXPECT_EQ(Present(0), DDI_OK);
  EXPECT_FALSE(c->devLost);
}

// A fake clock for the frame limiter: sleeping moves it to the deadline.
uint64_t g_nowNs = 0;
// How long each sleep of the limiter would have been, in milliseconds. Frames that do not sleep
// leave no entry, so the length of the list counts the sleeps.
std::vector<uint64_t> g_sleepsMs;
void UseFakeClock() {
  // The clock starts at one second and moves only when a test or a sleep moves it, so the expected
  // times are exact. The sleep callback receives a point in time and not a duration, hence the
  // subtraction before the clock jumps to it.
  g_nowNs = 1000000000ull;
  g_sleepsMs.clear();
  IDxSetFrameClockForTest([] { return g_nowNs; },
                          [](uint64_t until) {
                            g_sleepsMs.push_back((until - g_nowNs) / 1000000);
                            g_nowNs = until;
                          });
}

TEST_F(Dx9Test, TheFrameLimiterKeepsADeadline) {
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, 60);
  IDx9::DxContext* c = CreateWithDevice(0x2090);
  ASSERT_TRUE(c && c->device);
  // 1000 / 60 is 16.67 and is kept as whole milliseconds, 16.
  EXPECT_EQ(c->frameTimeMs, 16u);
  UseFakeClock();
  // A steady 5 ms frame at a 16 ms cap sleeps 11 ms every frame.
  for (int frame = 0; frame < 5; ++frame) {
    // The first present has no earlier frame to measure from and does not sleep. From then on 5 ms
    // of work leave 16 - 5 = 11 ms, so five frames give four sleeps.
    g_nowNs += 5000000;
    EXPECT_EQ(Present(0), DDI_OK);
  }
  EXPECT_EQ(g_sleepsMs, (std::vector<uint64_t>{11, 11, 11, 11}));
  // A late frame does not sleep; the next one is measured from it.
  g_sleepsMs.clear();
  // 40 ms is past the 16 ms deadline, so there is no sleep. The next frame again sleeps 11 ms and
  // not less, which shows that lateness is not carried over to be caught up.
  g_nowNs += 40000000;
  EXPECT_EQ(Present(0), DDI_OK);
  g_nowNs += 5000000;
  EXPECT_EQ(Present(0), DDI_OK);
  EXPECT_EQ(g_sleepsMs, (std::vector<uint64_t>{11}));
  // Word 2 = 1: no Present, no limiter, yet the frame counts.
  g_sleepsMs.clear();
  d3d9::testing::LogEnable(true);
  uint32_t frames = c->frameCounter;
  g_nowNs += 1000000;
  EXPECT_EQ(Present(0, 1), DDI_OK);
  EXPECT_TRUE(g_sleepsMs.empty());
  EXPECT_TRUE(LogLines("Present").empty());
  EXPECT_EQ(c->frameCounter, frames + 1);
  // No limit: no sleep.
  g_engine.valid[GR_MODE_WINDOWED] &= ~(1u << GR_METRIC_FRAME_RATE);
  // Taking away the frame rate metric has no effect by itself: the frame time is read again only
  // when settings bit 0x10 is applied.
  ASSERT_EQ(Settings(0, 0x10), DDI_OK);
  EXPECT_EQ(c->frameTimeMs, 0u);
  EXPECT_EQ(Present(0), DDI_OK);
  EXPECT_TRUE(g_sleepsMs.empty());
}

TEST_F(Dx9Test, PresentEndsTheInputFrameAndAnnouncesARequestedReset) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The queue is emptied after the device creation, so the message found below belongs to the
  // present.
  OsInputResetForTest();
  c->devResetRequested = true;
  EXPECT_EQ(Present(0), DDI_OK);
  EXPECT_FALSE(c->devResetRequested);
  bool presented = false;
  OsMsg msg;
  while (OsInputGetMsg(&msg)) presented |= msg.type == OS_INPUT_PRESENTED;
  EXPECT_TRUE(presented) << "0x8000 reached the input queue";
}

TEST_F(Dx9Test, MultisamplingLevelsChooseSampleCounts) {
  // Level 3 gives 4 samples and level 1 gives 2. Compat flag 0x200 switches multisampling off
  // whatever level is asked for.
  struct Case {
    uint32_t level, compat, samples;
  } cases[] = {{3, 0, 4}, {1, 0, 2}, {3, 0x200, 0}};
  for (const Case& k : cases) {
    DxCompatTables tables;
    tables.rules = {{0, 0, 0, 0, ~0ull, k.compat}};
    IDxCompatSetTablesForTest(&tables);
    // The level and the rule are in place before the device is created, and each case destroys its
    // device again, so no case sees the choice made for the one before.
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, k.level);
    IDx9::DxContext* c = CreateWithDevice();
    ASSERT_TRUE(c && c->device) << k.level;
    EXPECT_EQ(c->multiSampleType, k.samples) << k.level;
    EXPECT_EQ(c->backBufferDesc.MultiSampleType, k.samples) << k.level;
    EXPECT_EQ(Destroy(0), DDI_OK);
    IDxCompatSetTablesForTest(nullptr);
  }
}

TEST_F(Dx9Test, FullScreenWith24BitsUsesX8R8G8B8AndWrites32Back) {
  g_engine.mode = GR_MODE_FULLSCREEN;
  g_engine.Set(GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
  // The bits leave out the 0x2000 of the default. No size was set for full screen, so the back
  // buffer takes the desktop's 1024 and not the 64 of the windowed metrics.
  IDx9::DxContext* c = CreateWithDevice(0x80);
  ASSERT_TRUE(c && c->device);
  EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
  EXPECT_EQ(c->backBufferDesc.Format, uint32_t(D3DFMT_X8R8G8B8));
  EXPECT_EQ(c->backBufferDesc.Width, 1024u) << "the headless desktop";
  bool written = false;
  for (const MetricWrite& w : g_metrics)
    if (w.mode == GR_MODE_FULLSCREEN && w.metric == GR_METRIC_COLOR_BITS)
      written |= w.value == 32 && !w.pending;
  // The engine asked for 24 bits but the format used takes 32 per pixel, and the true figure is
  // written back as a settled value. Other colour depth writes may come before it, so one match is
  // enough.
  EXPECT_TRUE(written);
  EXPECT_TRUE(WinIsFullscreen(c->window));
  // 16 bits give an R5G6B5 back buffer.
  g_engine.Set(GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 16);
  // Bit 0x1 applies the new colour depth to the existing device by a reset. The counter reads 1
  // because the creation before was not counted.
  ASSERT_EQ(Settings(0, 0x1), DDI_OK);
  EXPECT_EQ(c->backBufferDesc.Format, uint32_t(D3DFMT_R5G6B5));
  EXPECT_EQ(g_engine.resets, 1u);
}

TEST_F(Dx9Test, CompatFlagsChooseD16AndFullScreen) {
  struct Case {
    uint32_t flags;
    uint32_t mode, depth;
  } cases[] = {{0x4000, GR_MODE_WINDOWED, D3DFMT_D16}, {0x40000, GR_MODE_FULLSCREEN, D3DFMT_D24S8}};
  for (const Case& k : cases) {
    DxCompatTables tables;
    tables.rules = {{0, 0, 0, 0, ~0ull, k.flags}};
    IDxCompatSetTablesForTest(&tables);
    // The mode is set again for each case because the driver writes it back: the full-screen rule
    // leaves the engine in full screen.
    g_engine.mode = GR_MODE_WINDOWED;
    IDx9::DxContext* c = CreateWithDevice();
    ASSERT_TRUE(c && c->device) << k.flags;
    EXPECT_EQ(c->devMode, k.mode) << k.flags;
    EXPECT_EQ(g_engine.mode, k.mode) << "the mode is written back";
    EXPECT_EQ(c->depthFormat, k.depth) << k.flags;
    EXPECT_EQ(Destroy(0), DDI_OK);
    IDxCompatSetTablesForTest(nullptr);
  }
}

// When the ramp to set equals the one the device already has, the last entry of each colour is
// written with its low bit flipped, so the device still sees a difference.
TEST_F(Dx9Test, GammaRampFlipsTheLowBitOfAnUnchangedRamp) {
  // The gamma is a fixed-point number with 65536 for 1.0.
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_GAMMA, 65536);
  // Bit 0x1 creates the device without the later gamma step.
  IDx9::DxContext* c = CreateWithDevice(0x1);
  ASSERT_TRUE(c && c->device);
  D3DGAMMARAMP ramp{};
  c->device->GetGammaRamp(0, &ramp);
  // At gamma 1.0 entry i is i * 257, so 255 would give 65535. The last entry is left out of the
  // loop because it reads 65534, the flipped value.
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(ramp.red[i], i * 257) << i;
  EXPECT_EQ(ramp.red[255], 65534);
  EXPECT_EQ(ramp.green[255], 65534);
  EXPECT_EQ(ramp.blue[255], 65534);
  // Each settings call compares with what the device holds. It holds 65534, so the plain 65535
  // goes in; on the next call that is unchanged and is flipped back to 65534.
  ASSERT_EQ(Settings(0, 0x20), DDI_OK);
  c->device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[255], 65535) << "the plain ramp differs from the flipped one";
  ASSERT_EQ(Settings(0, 0x20), DDI_OK);
  c->device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.blue[255], 65534);
  // Gamma 2.0.
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_GAMMA, 2 * 65536);
  ASSERT_EQ(Settings(0, 0x20), DDI_OK);
  c->device->GetGammaRamp(0, &ramp);
  // Gamma 2.0 takes the square root: 64 / 255 is about 0.251, its root about 0.501, and times
  // 65535 rounded down that gives 32831.
  EXPECT_EQ(ramp.green[64], uint16_t(std::floor(std::sqrt(64.0 / 255.0) * 65535.0)));
}

TEST_F(Dx9Test, DeviceInfoIsWrittenOncePerProcess) {
  // The mark that the information was written lasts for the whole process, and other tests have
  // created devices by now. It has to be cleared for the first creation here to write.
  IDxResetDeviceInfoForTest();
  ASSERT_NE(CreateWithDevice(), nullptr);
  ASSERT_EQ(Destroy(0), DDI_OK);
  ASSERT_NE(CreateWithDevice(), nullptr);
  ASSERT_EQ(g_sections.size(), 1u);
  const std::string& text = g_sections[0];
  // rfind with position 0 tests for a start, so this checks the title and the first line together.
  // The two checks after it only ask for their lines somewhere in the text.
  EXPECT_EQ(text.rfind("DirectX Device Info: VendorId    = 0x0000\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Compat      = 0x00000001\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("VidMem      = 256 MB\r\n"), std::string::npos) << text;
}

TEST_F(Dx9Test, CommandThirteenResetsAndNotifies) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  d3d9::testing::LogEnable(true);
  EXPECT_EQ(Exec(0, Record(DDI_CMD_RESET, DdiReset::SIZE)), DDI_OK);
  std::vector<std::string> resets = LogLines("Reset");
  ASSERT_EQ(resets.size(), 1u);
  // Format 22 is X8R8G8B8 and depth 75 is D24S8: the reset repeats the size and formats the device
  // was created with.
  EXPECT_EQ(resets[0], "Reset(64x64, format 22, depth 75) = 0");
  EXPECT_EQ(g_engine.resets, 1u);
}

// --- the device window

TEST_F(Dx9Test, TheWindowIsCreatedHiddenAtTheWorkAreaWithAnInvisibleCursor) {
  // The work area has to be set before the context, because the window is placed when the context
  // is created. Its client area becomes 810 - 10 = 800 by 620 - 20 = 600 with the origin at (10,
  // 20).
  WinSoftSetWorkArea({10, 20, 810, 620});
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  ASSERT_NE(c->window, nullptr);
  EXPECT_EQ(WinGetShowState(c->window), unsigned(SW_HIDE));
  WinRect client{};
  ASSERT_TRUE(WinGetClientRect(c->window, &client));
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(c->window, &origin));
  EXPECT_EQ(origin.x, 10);
  EXPECT_EQ(origin.y, 20);
  char title[32];
  ASSERT_TRUE(WinGetTitle(c->window, title, sizeof(title)));
  EXPECT_STREQ(title, "Test window");
  ASSERT_TRUE(WinGetClassName(c->window, title, sizeof(title)));
  EXPECT_STREQ(title, "Zentharo_Dx_Window_Class");
  // The image starts with one element, so finding it empty shows that the call really replaced it.
  std::vector<uint32_t> cursor{1};
  int32_t hx = -1, hy = -1;
  ASSERT_TRUE(WinSoftGetCursorImage(c->window, &cursor, &hx, &hy));
  EXPECT_TRUE(cursor.empty()) << "the class cursor is invisible";
  // Command 8 hands out the window.
  void* window = nullptr;
  std::vector<uint8_t> r = Record(DDI_CMD_GET_WINDOW, DdiGetWindow::SIZE);
  DdiPutPtr(r.data(), DdiGetWindow::RESULT, &window);
  EXPECT_EQ(Exec(0, r), DDI_OK);
  EXPECT_EQ(window, static_cast<void*>(c->window));
}

// Each row gives the requested position and size, the work area and the style, followed by the
// client rectangle that should come out. The rectangle is also followed into the metrics and to
// the window layer.
TEST_F(Dx9Test, WindowRectangleTable) {
  ASSERT_EQ(Create(0), DDI_OK);
  IDx9::DxContext* c = IDxContextForTest(0);
  IDxDesktopRefresh(c);  // 1024 x 768 (headless)
  WinSoftSetScreenSize(1920, 1080);
  // A made-up handle that belongs to no window. The rectangle code is only meant to see that a
  // parent is present.
  static HWindow const kParent = reinterpret_cast<HWindow>(uintptr_t(0x77));
  struct Case {
    // In the edge cases 30 pixels stay in reach: x becomes 1920 - 30 = 1890 on the right and 30 -
    // 800 = -770 on the left. The top keeps 30 free for the title bar, so y = 10 becomes 30. The
    // largest height is 1040 - 30 = 1010, which from y = 40 ends at 1050.
    const char* name;
    uint32_t style;
    bool parent;
    WinRect work;
    int32_t x, y, width, height;
    uint32_t bits;
    WinRect want;
  } cases[] = {
      {"kept", 0, false, {0, 0, 1920, 1040}, 100, 50, 800, 600, 0, {100, 50, 900, 650}},
      {"below the top border", 0, false, {0, 0, 1920, 1040}, 100, 10, 800, 600, 0, {100, 30, 900, 630}},
      {"right edge", 0, false, {0, 0, 1920, 1040}, 5000, 50, 800, 600, 0, {1890, 50, 2690, 650}},
      {"left edge", 0, false, {0, 0, 1920, 1040}, -2000, 50, 800, 600, 0, {-770, 50, 30, 650}},
      {"too large", 0, false, {0, 0, 1920, 1040}, 0, 40, 3000, 2000, 0, {0, 40, 1920, 1050}},
      {"bit 0x80000", 0, false, {100, 50, 1000, 700}, 300, 300, 400, 300, 0x80000, {100, 80, 500, 380}},
      {"parent: no border", 0, true, {0, 0, 1920, 1040}, 100, 10, 800, 2000, 0, {100, 10, 900, 1050}},
      {"style 1: work area", 1, false, {100, 50, 1000, 700}, 5, 5, 64, 64, 0, {100, 50, 1000, 700}},
      {"style 2: display", 2, false, {100, 50, 1000, 700}, 5, 5, 64, 64, 0, {0, 0, 1920, 1080}},
  };
  // Sets the frame sizes by hand, so the expected values do not depend on what the desktop
  // reports. With a parent they are not applied, which is why that row keeps y = 10 and gets the
  // full 1040 in height.
  c->windowBorders = {4, 30, 4, 4};
  for (const Case& k : cases) {
    WinSoftSetWorkArea(k.work);
    c->workArea = k.work;
    g_engine.parent = k.parent ? kParent : nullptr;
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, k.style);
    // Positions can be negative but metrics are unsigned, so they travel as two's complement and
    // are compared in the same form.
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, uint32_t(k.x));
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, uint32_t(k.y));
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, uint32_t(k.width));
    g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, uint32_t(k.height));
    IDxWindowComputeRect(c, k.bits);
    EXPECT_EQ(c->windowRect.left, k.want.left) << k.name;
    EXPECT_EQ(c->windowRect.top, k.want.top) << k.name;
    EXPECT_EQ(c->windowRect.right, k.want.right) << k.name;
    EXPECT_EQ(c->windowRect.bottom, k.want.bottom) << k.name;
    // The corrected values go back into the engine's metrics, not the requested ones, so the
    // engine and the window agree on where the window is.
    EXPECT_EQ(g_engine.metric[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], uint32_t(k.want.left));
    EXPECT_EQ(g_engine.metric[GR_MODE_WINDOWED][GR_METRIC_BACKBUFFER_CY],
              uint32_t(k.want.bottom - k.want.top));
    // The window layer receives the client rectangle, never the frame.
    IDxWindowMove(c);
    WinRect bounds{};
    ASSERT_TRUE(WinSoftGetBounds(c->window, &bounds));
    EXPECT_EQ(bounds.left, k.want.left) << k.name;
    EXPECT_EQ(bounds.top, k.want.top) << k.name;
    EXPECT_EQ(bounds.right, k.want.right) << k.name;
    EXPECT_EQ(bounds.bottom, k.want.bottom) << k.name;
  }
  // The driver's own corrections must not count as user changes. A pending mark here would make
  // the engine apply them once more.
  EXPECT_EQ(g_engine.PendingWrites(), 0u);
}

// A windowed placement tells the input queue the client size (the window
// layer drops the desktop's echo of the placement, and SDL's offscreen driver
// sends none): the frame system draws nothing until it knows the size. The
// size written during the placement is no user change, so no metric is
// pending.
TEST_F(Dx9Test, AWindowedPlacementTellsTheInputQueueTheClientSize) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  ASSERT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 640);
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, 480);
  // The rectangle is computed before the queue and the write log are emptied, so that what is
  // found afterwards stems from the move alone.
  IDxWindowComputeRect(c, 0);
  OsInputResetForTest();
  g_metrics.clear();
  IDxWindowMove(c);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  OsMsg msg;
  while (OsInputGetMsg(&msg))
    if (msg.type == OS_INPUT_SIZE) sizes.push_back({msg.x, msg.y});
  // Exactly one size message is expected. None would leave the frame system without a size, and a
  // second would be a repeat.
  EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{640, 480}}));
  EXPECT_TRUE(g_metrics.empty());
  // The flag that marks a placement in progress must be down again afterwards, or later changes by
  // the user would be taken for the driver's own.
  EXPECT_FALSE(IDxUpdating());
}

TEST_F(Dx9Test, UserMovesAndSizesBecomePendingMetricsButMaximisedOrMinimisedSizesDoNot) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  g_metrics.clear();
  // These sizes say nothing about the normal window: a maximised one belongs to the desktop and a
  // minimised one is 0 x 0. Stored as metrics they would spoil the size to return to.
  WinInputSize(c->window, 300, 200, SIZE_MAXIMIZED);
  WinInputSize(c->window, 0, 0, SIZE_MINIMIZED);
  WinSendMessage(c->window, WM_MOVE, 0, 0x00100020);  // ignored while minimised
  // Peeking first means that WinGetMessage is called only with a message waiting. The loop also
  // ends when it returns false, as it does for WM_QUIT.
  WinMsg msg;
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  EXPECT_TRUE(g_metrics.empty());
  WinRestore(c->window);
  WinInputSize(c->window, 320, 240, SIZE_RESTORED);
  WinInputMoved(c->window, -5, 7);
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  // One bit per expected write, so 15 means that width, height, x and y all arrived, in whatever
  // order.
  uint32_t seen = 0;
  for (const MetricWrite& w : g_metrics) {
    EXPECT_TRUE(w.pending);
    if (w.metric == GR_METRIC_BACKBUFFER_CX && w.value == 320) seen |= 1;
    if (w.metric == GR_METRIC_BACKBUFFER_CY && w.value == 240) seen |= 2;
    if (w.metric == GR_METRIC_WINDOW_X && int32_t(w.value) == -5) seen |= 4;
    if (w.metric == GR_METRIC_WINDOW_Y && w.value == 7) seen |= 8;
  }
  EXPECT_EQ(seen, 15u);
  // A windowed move onto another display marks the back buffer width again.
  g_metrics.clear();
  // Pretends that the device was made on another display. The move then marks the width as pending
  // although it is still 320.
  c->devMonitor = 5;
  WinInputMoved(c->window, 9, 9);
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  bool widthMarked = false;
  for (const MetricWrite& w : g_metrics)
    widthMarked |= w.metric == GR_METRIC_BACKBUFFER_CX && w.pending && w.value == 320;
  EXPECT_TRUE(widthMarked);
}

TEST_F(Dx9Test, AltEnterRetriesFullScreenWithRefreshZeroThenFallsBack) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The headless display has 1024 x 768 at 60 only: 75 Hz fails.
  g_engine.Set(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
  d3d9::testing::LogEnable(true);
  // Alt+Enter reaches the window procedure as a menu key command with character 13. It is sent
  // directly, so the switch is finished when the call returns.
  WinSendMessage(c->window, WM_SYSCOMMAND, SC_KEYMENU, 13);
  EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
  EXPECT_FALSE(c->devLost);
  // The driver gives up the rate that failed and writes 0, which lets the display choose. The
  // attempts are D24S8 and D16 at 75 Hz and then D24S8 at 0, three resets in all.
  EXPECT_EQ(g_engine.metric[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE], 0u);
  std::vector<std::string> resets = LogLines("Reset");
  ASSERT_EQ(resets.size(), 3u) << "D24S8 and D16 at 75 Hz, then D24S8 at 0";
  EXPECT_EQ(c->backBufferDesc.Width, 1024u);
  // Back to windowed.
  WinSendMessage(c->window, WM_SYSCOMMAND, SC_KEYMENU, 13);
  EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
  // A full-screen switch that fails at every rate falls back to windowed.
  d3d9::testing::LogTake();
  // Four failures cover both depth formats at 75 Hz and again at 0. The fifth reset returns to the
  // windowed device and succeeds, which accounts for the five lines below.
  d3d9::testing::Inject(d3d9::testing::Op::Reset, D3DERR_NOTAVAILABLE, 0, 4);
  g_engine.Set(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
  WinSendMessage(c->window, WM_SYSCOMMAND, SC_KEYMENU, 13);
  EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
  EXPECT_EQ(g_engine.mode, GR_MODE_WINDOWED);
  EXPECT_FALSE(c->devLost);
  // Since even rate 0 failed, the engine gets its original 75 back and is not left with the value
  // of the failed attempt.
  EXPECT_EQ(g_engine.metric[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE], 75u) << "put back";
  EXPECT_EQ(LogLines("Reset").size(), 5u);
  EXPECT_EQ(c->backBufferDesc.Width, 64u);
  // Other Alt characters only count as handled.
  WinSendMessage(c->window, WM_SYSCOMMAND, SC_KEYMENU, 'x');
  EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
}

TEST_F(Dx9Test, AltEnterFromTheKeyboardTogglesFullScreen) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // Sends the two keys as the keyboard would, with Alt down at the time of Enter. The pump has to
  // translate the messages here, because the switch depends on the character made from the key
  // press.
  WinInputKey(c->window, 0x38, false, VK_MENU, true, false);
  WinInputKey(c->window, 0x1C, false, VK_RETURN, true, false);
  WinMsg msg;
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) {
    WinTranslateMessage(&msg);
    WinDispatchMessage(&msg);
  }
  EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
  EXPECT_EQ(g_engine.mode, GR_MODE_FULLSCREEN);
  // The key events are still in the input queue and are removed before the test ends.
  OsInputResetForTest();
}

TEST_F(Dx9Test, MaximiseSwitchesToFullScreen) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The mode has changed when this returns, with no message pumped in between.
  WinInputMaximized(c->window);
  EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
  EXPECT_FALSE(WinIsMaximized(c->window)) << "handled: the window layer restores it";
}

TEST_F(Dx9Test, CursorAlphaBelow128IsTransparent) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  // The alpha is cut at 128: below it a pixel becomes 0 altogether, from 128 up it is fully
  // opaque. So 128 gives 0xFF112233 and not 0x80112233.
  struct Case {
    uint8_t alpha;
    uint32_t want;
  } cases[] = {{127, 0}, {128, 0xFF112233}, {0, 0}, {255, 0xFF112233}};
  for (const Case& k : cases) {
    g_engine.cursorAlpha = k.alpha;
    std::vector<uint8_t> r = Record(DDI_CMD_SET_CURSOR, DdiSetCursor::SIZE);
    DdiPut32(r.data(), DdiSetCursor::TEXTURE, 5);
    DdiPut32(r.data(), DdiSetCursor::HOT_X, 3);
    DdiPut32(r.data(), DdiSetCursor::HOT_Y, 4);
    ASSERT_EQ(Exec(0, r), DDI_OK);
    std::vector<uint32_t> image;
    int32_t hx = 0, hy = 0;
    ASSERT_TRUE(WinSoftGetCursorImage(c->window, &image, &hx, &hy));
    ASSERT_EQ(image.size(), 32u * 32u);
    for (uint32_t pixel : image) ASSERT_EQ(pixel, k.want) << int(k.alpha);
    EXPECT_EQ(hx, 3);
    EXPECT_EQ(hy, 4);
  }
  // A 16-bit display: the colours come as R5G6B5.
  c->displayMode.Format = D3DFMT_R5G6B5;
  // 200 is above the cut, so the pixels are opaque and the colour conversion can be seen.
  g_engine.cursorAlpha = 200;
  {
    std::vector<uint8_t> r = Record(DDI_CMD_SET_CURSOR, DdiSetCursor::SIZE);
    DdiPut32(r.data(), DdiSetCursor::TEXTURE, 5);
    ASSERT_EQ(Exec(0, r), DDI_OK);
    std::vector<uint32_t> image;
    int32_t hx = 0, hy = 0;
    ASSERT_TRUE(WinSoftGetCursorImage(c->window, &image, &hx, &hy));
    ASSERT_EQ(image.size(), 32u * 32u);
    // Index 33 is the second pixel of the second row, so the row step is checked as well. The
    // 16-bit red 0xF800 has its five bits widened to a full 0xFF.
    EXPECT_EQ(image[33], 0xFFFF0000u) << "565 red expanded";
  }
  // No texture: back to the invisible cursor.
  std::vector<uint8_t> r = Record(DDI_CMD_SET_CURSOR, DdiSetCursor::SIZE);
  DdiPut32(r.data(), DdiSetCursor::TEXTURE, DDI_INVALID_ID);
  ASSERT_EQ(Exec(0, r), DDI_OK);
  std::vector<uint32_t> image{1};
  int32_t hx = 0, hy = 0;
  ASSERT_TRUE(WinSoftGetCursorImage(c->window, &image, &hx, &hy));
  EXPECT_TRUE(image.empty());
  EXPECT_FALSE(c->hwCursor);
}

TEST_F(Dx9Test, HiddenContextsKeepTheirMessagesFromTheInputQueue) {
  // The mode must be hidden before the context gets its device, because the settings command reads
  // it then.
  g_engine.mode = GR_MODE_HIDDEN;
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  EXPECT_EQ(c->devMode, GR_MODE_HIDDEN);
  EXPECT_EQ(WinGetShowState(c->window), unsigned(SW_HIDE));
  OsInputResetForTest();
  int32_t mark;
  uint32_t read, count;
  WinSendMessage(c->window, WM_KEYDOWN, 'A', 0x001E0001);
  WinSendMessage(c->window, WM_CLOSE, 0, 0);
  OsInputQueueState(&mark, &read, &count);
  // Neither the key nor the close request is queued. The hidden window thus takes no input away
  // from the visible program and cannot be closed by such a message.
  EXPECT_EQ(count, 0u);
  g_engine.mode = GR_MODE_WINDOWED;
  // Changing the engine's mode is not enough; the settings command has to carry it to the window.
  // After that the same key message is queued once.
  ASSERT_EQ(Settings(0, 0x80), DDI_OK);
  OsInputResetForTest();
  WinSendMessage(c->window, WM_KEYDOWN, 'A', 0x001E0001);
  OsInputQueueState(&mark, &read, &count);
  EXPECT_EQ(count, 1u);
  OsInputResetForTest();
}

TEST_F(Dx9Test, TheLastShownWindowsDestroyPostsTheQuit) {
  ASSERT_EQ(Create(0), DDI_OK);
  ASSERT_EQ(Create(1), DDI_OK);
  // The count goes by contexts with a live window that are not in hidden mode. Both windows are
  // still invisible at this point and count all the same.
  EXPECT_EQ(IDxShownCount(), 2);
  WinMsg msg;
  EXPECT_EQ(Exec(1, Record(DDI_CMD_DESTROY_WINDOW, DdiDestroyWindow::SIZE)), DDI_OK);
  EXPECT_EQ(IDxContextForTest(1)->window, nullptr);
  // The context outlives its window and turns to hidden mode, which takes it out of the shown
  // count. The other window is still counted, so no quit is posted yet.
  EXPECT_EQ(IDxContextForTest(1)->devMode, GR_MODE_HIDDEN);
  EXPECT_FALSE(WinPeekMessage(&msg));
  EXPECT_EQ(Exec(0, Record(DDI_CMD_DESTROY_WINDOW, DdiDestroyWindow::SIZE)), DDI_OK);
  ASSERT_TRUE(WinPeekMessage(&msg));
  EXPECT_EQ(msg.message, uint32_t(WM_QUIT));
  // WinGetMessage returns false for WM_QUIT, which is how a message loop learns to end. It also
  // takes the message off the queue, so none is left for later tests.
  EXPECT_FALSE(WinGetMessage(&msg));
  EXPECT_EQ(IDxShownCount(), 0);
}

TEST_F(Dx9Test, DisplayChangesApplyOrDefer) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  d3d9::testing::LogEnable(true);
  WinInputDisplayChange(32, 1024, 768);
  WinMsg msg;
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  EXPECT_EQ(LogLines("Reset").size(), 1u) << "a windowed device is reset at once";
  // While the driver is changing the device itself, a display change must not start a second reset
  // inside the first. Its bits are stored in deferredSettings and join the next settings command,
  // which also clears them.
  IDxUpdating() = true;
  WinSendMessage(c->window, WM_DISPLAYCHANGE, 32, 0);
  IDxUpdating() = false;
  EXPECT_EQ(c->deferredSettings, 0x2005u);
  ASSERT_EQ(Settings(0, 0x10), DDI_OK);
  EXPECT_EQ(c->deferredSettings, 0u);
  EXPECT_EQ(LogLines("Reset").size(), 1u) << "the deferred bits ran with the next update";
}

// --- the device window on SDL (offscreen) through the engine's device

class Dx9SdlTest : public Dx9Test {
 protected:
  void SetUp() override {
    // The base part runs first because it resets the software window layer; SDL is installed on
    // top of that. The offscreen choice has to come before the install.
    Dx9Test::SetUp();
    WinSdlUseOffscreen();
    WinSdlInstall();
  }
  void TearDown() override {
    // The base part destroys the windows while the SDL layer that made them is still in place.
    // Only then is the layer taken away.
    Dx9Test::TearDown();
    WinSetBackend(nullptr);
  }
};

TEST_F(Dx9SdlTest, EchoesOfTheDriversOwnMovesAndSizesAreDropped) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  ASSERT_NE(WinGetNativeWindow(c->window), nullptr) << "an SDL window";
  WinMsg msg;
  while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  // The engine moves and resizes the window.
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 40);
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 50);
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 96);
  g_engine.Set(GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, 80);
  // Applies the new position and size in one command. The recorded writes are cleared after it, so
  // any pending write counted later can only come from messages echoed by SDL.
  ASSERT_EQ(Settings(0, 0x2400), DDI_OK);
  EXPECT_EQ(c->backBufferDesc.Width, 96u);
  g_metrics.clear();
  // Handling a message can bring up further ones, so the queue is drained several times before the
  // count is taken.
  for (int pump = 0; pump < 3; ++pump)
    while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
  EXPECT_EQ(g_engine.PendingWrites(), 0u) << "no echo marked the window's own change pending";
  WinRect client{};
  ASSERT_TRUE(WinGetClientRect(c->window, &client));
  EXPECT_EQ(client.right, 96);
  EXPECT_EQ(client.bottom, 80);
}

// Answers create and destroy itself with 0, which lets the creation go on and keeps the default
// handling, and with it any quit message, out of this window's end. The rest goes to the default
// procedure.
intptr_t PlainProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

// Flag 0x1 clears the colour alone. The record goes to device 0, the one CreateWithDevice makes.
uint32_t ClearColor(uint32_t color) {
  std::vector<uint8_t> r = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
  DdiPut32(r.data(), DdiClear::FLAGS, 0x1);
  DdiPut32(r.data(), DdiClear::COLOR, color);
  return Exec(0, r);
}

// The close box: the window procedure hands WM_CLOSE to the input queue, whose
// record destroys the window when it is read, or when the frame end drops it
// unread; command 2 destroys it directly. The device's GL context has left the
// window before SDL lets it go: no SDL call names the destroyed window (not the
// frame after the close, nor the device's release), that frame still clears
// the back buffer, its present is skipped, and the release leaves no object
// behind.
TEST_F(Dx9SdlTest, ClosingTheDeviceWindowLeavesNoCallOnTheDestroyedWindow) {
  // The three ways differ in who destroys the window: the reader of the input queue, the end of a
  // frame that drops the unread record, or the command itself. What is checked afterwards is the
  // same for all three.
  enum Way { kRead, kDropped, kCommand2 };
  for (Way way : {kRead, kDropped, kCommand2}) {
    SCOPED_TRACE(way == kRead      ? "the close record read"
                 : way == kDropped ? "the close record dropped unread"
                                   : "command 2");
    // A second plain window keeps the window layer's SDL video up.
    WinCreateInfo plain;
    plain.proc = PlainProc;
    plain.title = u"Plain";
    plain.hidden = true;
    HWindow other = WinCreate(plain);
    ASSERT_NE(other, nullptr);
    IDx9::DxContext* c = CreateWithDevice();
    ASSERT_TRUE(c && c->device);
    // The SDL window pointer is saved now, since the context forgets its window later. After the
    // destruction it is used as an address to compare with and is not followed.
    auto* sdl = static_cast<SDL_Window*>(WinGetNativeWindow(c->window));
    ASSERT_NE(sdl, nullptr);
    // Several complete frames make sure that the device has really drawn to the window before it
    // goes away.
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(ClearColor(0xFF0000FF), DDI_OK);
      ASSERT_EQ(Present(0), DDI_OK);
    }
    WinMsg msg;
    if (way == kCommand2) {
      ASSERT_EQ(Exec(0, Record(DDI_CMD_DESTROY_WINDOW, DdiDestroyWindow::SIZE)), DDI_OK);
    } else {
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = SDL_GetWindowID(sdl);
      WinSdlHandleEvent(close);
      while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
      ASSERT_NE(c->window, nullptr) << "the close box only queues the close";
    }
    if (way == kRead) {
      // The loop has no body because reading is enough: taking the close record off the queue is
      // what destroys the window.
      OsMsg input;
      while (OsInputGetMsg(&input)) {
      }
    } else if (way == kDropped) {
      // The record is dropped after some frame ends and not necessarily at the first, so up to
      // four frames are run. The bound keeps a window that never closes from hanging the test.
      for (int frame = 0; frame < 4 && c->window; ++frame) {
        ASSERT_EQ(ClearColor(0xFF0000FF), DDI_OK);
        ASSERT_EQ(Present(0), DDI_OK);
      }
    }
    ASSERT_EQ(c->window, nullptr) << "the window was destroyed";
    EXPECT_FALSE(c->devLost);
    // The last shown window posted the quit.
    while (WinPeekMessage(&msg) && WinGetMessage(&msg)) WinDispatchMessage(&msg);
    // From here on nothing may name the destroyed window (SDL answers such a
    // call with "Invalid window").
    d3d9::testing::WatchWindow(sdl);
    // SDL keeps its last error text until it is cleared, so an older message would otherwise be
    // mistaken for one from the calls below.
    SDL_ClearError();
    // The frame after the close.
    d3d9::testing::LogEnable(true);
    d3d9::testing::LogTake();
    EXPECT_EQ(ClearColor(0xFF00FF00), DDI_OK);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = c->device->TestReadColor(&w, &h);
    EXPECT_EQ(rgba.size(), size_t(64) * 64 * 4) << "the back buffer is still read";
    // The size check above does not stop the test, so the access is guarded. Red is in the lowest
    // byte here, and green sits in the middle byte.
    if (rgba.size() >= 4) {
      EXPECT_EQ(rgba[0] | rgba[1] << 8 | rgba[2] << 16, 0x00FF00)
          << "the clear after the close reached the back buffer";
    }
    EXPECT_EQ(Present(0), DDI_OK);
    EXPECT_TRUE(LogLines("Present").empty()) << "a context without a window presents nothing";
    d3d9::testing::LogEnable(false);
    EXPECT_EQ(Destroy(0), DDI_OK);
    EXPECT_EQ(d3d9::testing::WatchedWindowCalls(), 0u) << "calls named the destroyed window";
    EXPECT_EQ(std::string(SDL_GetError()).find("Invalid window"), std::string::npos)
        << SDL_GetError();
    // Stops the watch before the next round, where a new window could be given the same address.
    d3d9::testing::WatchWindow(nullptr);
    EXPECT_EQ(d3d9::testing::LiveObjects(), 0u);
    WinDestroy(other);
    OsInputResetForTest();
  }
}

TEST_F(Dx9SdlTest, GrDeviceCreateMakesTheWindowAndTheDeviceWithoutADisplay) {
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_NE(device, nullptr);
  uint32_t id = GrDeviceGetCurrentId();
  IDx9::DxContext* c = IDxContextForTest(id);
  ASSERT_NE(c, nullptr);
  HWindow window = GrDeviceGetWindow(device);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(WinGetNativeWindow(window), nullptr);
  GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 64);
  GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, 48);
  // The size metrics are set before the mode so that they are in place when the device is made.
  // The device is asked for only after the clear, which applies the settings still waiting.
  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  const uint32_t green = 0xFF00FF00;
  GrDeviceClear(device, GR_CLEAR_COLOR, &green);
  ASSERT_NE(c->device, nullptr);
  EXPECT_FALSE(c->devLost);
  EXPECT_EQ(c->backBufferDesc.Width, 64u);
  EXPECT_EQ(c->backBufferDesc.Height, 48u);
  GrDeviceEndFrame(device);
  EXPECT_EQ(c->frameCounter, 2u);
  EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_VIDEO_MEMORY), 256u << 20);
  GrDeviceRelease(device);
  EXPECT_EQ(IDxContextForTest(id), nullptr);
}

}  // namespace

// --- the state mirror

class Dx9StateTest : public Dx9Test {
 protected:
  void SetUp() override {
    Dx9Test::SetUp();
    // The hooks connect the state mirror and the shaders to the device code. They are installed
    // before any device exists, so the creation already runs with them.
    IDxShaderInstallHooks(IDxGetHooks());
  }
};

TEST_F(Dx9StateTest, BlocksChangeOnlyWhatDiffersAndAnEmptyBlockRestoresDefaults) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  d3d9::testing::LogEnable(true);
  d3d9::testing::LogTake();
  // SRCBLEND 5, DESTBLEND 6, ALPHABLENDENABLE 1, ZENABLE (no default) 0.
  const uint32_t blend[] = {(1u << 7) | (1u << 19) | (1u << 20) | (1u << 27), 0, 0, 5, 6, 1};
  // A block starts with two mask words, with one bit per state number, followed by one value for
  // each bit set, in ascending order. Here bits 7, 19, 20 and 27 of the first word take the values
  // 0, 5, 6 and 1, so the length is 2 + 4 = 6 words.
  IDxShaderApplyRenderStates(c, 6, blend);
  EXPECT_EQ(LogLines("Set"),
            (std::vector<std::string>{"SetRenderState(7, 0) = 0", "SetRenderState(19, 5) = 0",
                                      "SetRenderState(20, 6) = 0", "SetRenderState(27, 1) = 0"}));
  IDxShaderApplyRenderStates(c, 6, blend);
  EXPECT_TRUE(LogLines("Set").empty()) << "the same block again changes nothing";
  // A block keeping ZENABLE and dropping the rest returns them to their defaults.
  const uint32_t onlyZ[] = {1u << 7, 0, 0};
  IDxShaderApplyRenderStates(c, 3, onlyZ);
  // The states the new block no longer lists go back to their defaults: source blend 2 (one),
  // destination blend 1 (zero) and blending off. State 7 is listed with the same value and costs
  // nothing.
  EXPECT_EQ(LogLines("Set"),
            (std::vector<std::string>{"SetRenderState(19, 2) = 0", "SetRenderState(20, 1) = 0",
                                      "SetRenderState(27, 0) = 0"}));
  // One state through the mirror: its default costs nothing, a change one call.
  IDxShaderSetRenderState(c, 27, 0);
  // The logged 4279246896 is 0xFF102030 in decimal. The second identical call is caught by the
  // mirror, so only one line appears.
  IDxShaderSetRenderState(c, 34, 0xFF102030);
  IDxShaderSetRenderState(c, 34, 0xFF102030);
  EXPECT_EQ(LogLines("Set"), (std::vector<std::string>{"SetRenderState(34, 4279246896) = 0"}));
  // Stage and sampler blocks of one stage; an empty block returns stage 1 to
  // disabled.
  const uint32_t stage[] = {(1u << 1) | (1u << 4), 4, 2};
  // Stage and sampler blocks have a single mask word, since their state numbers are small: one
  // mask and two values make 3 words.
  IDxShaderApplyStageStates(c, 1, 3, stage);
  const uint32_t sampler[] = {(1u << 5) | (1u << 6), 2, 2};
  IDxShaderApplySamplerStates(c, 1, 3, sampler);
  const uint32_t empty[] = {0};
  // The mask of an empty block is still present but lists nothing, so both states set before
  // return to their defaults. For stage 1 that is 1, which disables the colour and alpha
  // operations.
  IDxShaderApplyStageStates(c, 1, 1, empty);
  IDxShaderApplySamplerStates(c, 1, 1, empty);
  EXPECT_EQ(LogLines("Set"),
            (std::vector<std::string>{
                "SetTextureStageState(1, 1, 4) = 0", "SetTextureStageState(1, 4, 2) = 0",
                "SetSamplerState(1, 5, 2) = 0", "SetSamplerState(1, 6, 2) = 0",
                "SetTextureStageState(1, 1, 1) = 0", "SetTextureStageState(1, 4, 1) = 0",
                "SetSamplerState(1, 5, 1) = 0", "SetSamplerState(1, 6, 1) = 0"}));
  // The defaults of the look-ups.
  EXPECT_EQ(IDxStageStateDefault(3, 11), 3u);
  // The defaults depend on the stage. The colour operation is 4 (modulate) on stage 0 and 1
  // (disabled) on later ones, and the coordinate index is the stage's own number.
  EXPECT_EQ(IDxStageStateDefault(0, 1), 4u);
  EXPECT_EQ(IDxRenderStateDefault(7), kDxNoDefault);
  // A block that drops a state without a default is fatal.
  const uint32_t none[] = {0, 0};
  // State 7 is set in the mirror and has no default to go back to, so the change cannot be carried
  // out. A block must go on listing such a state once an earlier one has set it.
  EXPECT_ASSERTS(IDxShaderApplyRenderStates(c, 2, none), "a block drops a state without a default");
  // A block whose length does not match its masks is fatal too.
  EXPECT_ASSERTS(IDxShaderApplyRenderStates(c, 4, onlyZ), "words == maskWords + listed");
}

TEST_F(Dx9StateTest, ResettingWritesEveryDefaultAndClearsTheMirror) {
  IDx9::DxContext* c = CreateWithDevice();
  ASSERT_TRUE(c && c->device);
  const uint32_t blend[] = {1u << 27, 0, 1};
  // Sets a state first, so that the empty mask after the reset shows a real change.
  IDxShaderApplyRenderStates(c, 3, blend);
  d3d9::testing::LogEnable(true);
  d3d9::testing::LogTake();
  IDxShaderResetStates(c);
  EXPECT_EQ(c->mirror.rsMask[0], 0u);
  std::vector<std::string> lines = LogLines("Set");
  // 11 render states, 8 x 7 sampler states, 8 x 11 stage states with stage
  // 0's TEXCOORDINDEX, then the two constant files.
  EXPECT_EQ(lines.size(), 11u + 56u + 8u * 11u + 1u + 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetSamplerState(7, 10, 1) = 0"), lines.end())
      << "sampler 7 gets its defaults outside the mirror";
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "SetTextureStageState(1, 11, 1) = 0"), lines.end())
      << "TEXCOORDINDEX of stages 1..7 is the device's own";
  // The overlay's states: blending on, stage 0 modulating diffuse.
  d3d9::testing::LogTake();
  // Only the differences from the defaults appear. Stage 0 already modulates its colour by
  // default, so that operation is not among the calls.
  IDxShaderSetOverlayStates(c);
  EXPECT_EQ(LogLines("Set"),
            (std::vector<std::string>{"SetRenderState(19, 5) = 0",
                                      "SetRenderState(20, 6) = 0", "SetRenderState(27, 1) = 0",
                                      "SetTextureStageState(0, 3, 0) = 0",
                                      "SetTextureStageState(0, 4, 4) = 0"}));
}

TEST_F(Dx9StateTest, ConstantIdsByName) {
  const struct {
    const char* name;
    uint32_t id;
  } cases[] = {{"grProjection", 0},      {"grWorldViewProj", 5},  {"grLightDirDiffuse0", 7},
               {"grLightDirDiffuse7", 14}, {"grLightPtPos3", 34}, {"grTexTrans7", 46},
               {"grBones", 53},          {"grHazeParams", 52},    {"grLightDirDiffuse8", 54},
               {"grUnknown", 54},        {"myWorld", 54},         {"g", 54},
               {"", 54}};
  // Members of an array are numbered in a row from its first id, so grLightDirDiffuse7 is 7 + 7 =
  // 14. An index of 8 or an unknown name gives 54, one more than the last valid id.
  for (const auto& k : cases) EXPECT_EQ(IDxShaderGetConstantId(k.name), k.id) << k.name;
}

// --- stage shaders

// Materials of the fake engine: per material id, its passes of stage
// definitions (texture stages, then the frame-blend stage) and shader flags.
struct FakeMaterial {
  // The last definition of a pass is its frame blend, and there must be one: FakePassStages
  // subtracts it from the count to get the number of texture stages.
  std::vector<std::vector<GrStageDef>> passes;
  uint32_t flags = 0;
};
std::vector<FakeMaterial> g_materials;
// Ids of the materials marked as used, in order. A mark is made when a shader is built, so the
// tests read this list to see whether a shader was built again.
std::vector<uint32_t> g_marked;

bool FakePassStages(uint32_t id, uint32_t pass, uint32_t* counts, void* out, uint32_t* flags,
                    uint32_t* last) {
  // An id or pass that is not there is refused. The shader code takes this as a material it cannot
  // draw, which the validate command test makes use of.
  if (id >= g_materials.size() || pass >= g_materials[id].passes.size()) return false;
  const std::vector<GrStageDef>& stages = g_materials[id].passes[pass];
  // The texture stages that fit the capacity, then the frame blend.
  uint32_t textures = std::min(uint32_t(stages.size()) - 1, counts[pass] - 1);
  // counts[pass] comes in as the room in the output and goes out as the number written; both
  // include the frame blend. With three texture stages and room for 3, two textures and the blend
  // are written and 3 is returned. The room must be at least 1, or the subtraction above wraps.
  auto* defs = static_cast<GrStageDef*>(out);
  for (uint32_t i = 0; i < textures; ++i) defs[i] = stages[i];
  defs[textures] = stages.back();
  counts[pass] = textures + 1;
  *flags = g_materials[id].flags;
  *last = pass + 1 == g_materials[id].passes.size();
  return true;
}

// The three -1 values at the end and the zeros before them leave the optional fields unused, so a
// test names only what it varies.
GrStageDef TextureStage(uint32_t colorOp, uint32_t alphaOp, uint32_t argFlags, uint32_t texFlags = 0) {
  return {argFlags, colorOp, alphaOp, texFlags, 0, 0, -1, -1, -1};
}
// A frame blend uses the same structure: the blend mode goes in the place of the colour operation,
// and GR_TEXOPS, the number of operations, stands in the alpha operation as a value that names
// none.
GrStageDef BlendStage(uint32_t mode, uint32_t texFlags = 0) {
  return {0, mode, GR_TEXOPS, texFlags, -1, 0, -1, -1, -1};
}

class Dx9ShaderTest : public Dx9StateTest {
 protected:
  void SetUp() override {
    Dx9StateTest::SetUp();
    g_materials.clear();
    g_marked.clear();
    // The material callbacks are in the shared table before the device is made. TearDown takes
    // them out after the contexts are gone, since a shader may still need them until then and
    // other fixtures expect them to be null.
    g_table.materialGetPassStages = FakePassStages;
    g_table.idMarkUsed = [](uint32_t, uint32_t type, uint32_t id) {
      if (type == 7) g_marked.push_back(id);
    };
    m_context = CreateWithDevice();
    ASSERT_TRUE(m_context && m_context->device);
    m_context->shaderFeatureSwitch = false;
  }
  void TearDown() override {
    Dx9StateTest::TearDown();
    g_table.materialGetPassStages = nullptr;
    g_table.idMarkUsed = nullptr;
  }
  std::vector<uint32_t> Record(uint32_t id, uint32_t pass = 0) {
    // The cast is not checked at run time, so the id has to name a material for which IDxShaderGet
    // gives a CShaderStage. This member also hides the record builder of the same name, which is
    // why tests in this fixture write ::Record.
    auto* s = static_cast<IDx9::CShaderStage*>(IDxShaderGet(m_context, id));
    return s->PassRecord(pass);
  }
  IDx9::DxContext* m_context = nullptr;
};

constexpr uint32_t kNone = 0xFFFFFFFFu;

TEST_F(Dx9ShaderTest, PassRecordsOfStageDefinitions) {
  // Texture modulated by diffuse with the current alpha, and a blend mode.
  const GrStageDef modulate = TextureStage(13, 16, 0x401);
  // The states of a blended pass with an alpha test. In ascending order they take 1 (test on), 5
  // and 6 (the blend factors), 1 (no culling), 1 (reference), 7 (greater or equal) and 1 (blending
  // on) in the record below.
  const uint32_t mask0Blend = (1u << 15) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 24) |
                              (1u << 25) | (1u << 27);
  // A record has three header words, three words for each stage with the closing one, then a stage
  // block and a sampler block per stage and at the end the render block. For mode 7 that is 3 + 6
  // + 3 + 4 + 2 + 10 = 28 words.
  struct Case {
    const char* what;
    std::vector<GrStageDef> stages;
    uint32_t flags;
    std::vector<uint32_t> record;
  } cases[] = {
      {"mode 7: GREATEREQUAL 1",
       {modulate, BlendStage(7)},
       0,
       {7, 0, 0, 0, kNone, 0, kNone, kNone, kNone,
        (1u << 3) | (1u << 4), 0, 3,              // COLORARG2 diffuse, ALPHAOP select arg 2
        (1u << 5) | (1u << 6) | (1u << 7), 2, 2, 1,  // linear, linear, point mip
        0, 0,                                     // the closing stage
        mask0Blend, 1u << 23, 1, 5, 6, 1, 1, 7, 1, 3}},
      {"mode 2 with the reference flag: LESSEQUAL 63, clockwise cull",
       {TextureStage(13, 13, 0x403, 0x40000), BlendStage(2)},
       0x8,
       {2, 0, 0, 0, kNone, 0, kNone, kNone, kNone,
        (1u << 3) | (1u << 4), 0, 4,              // ALPHAOP modulate, ALPHAARG2 current
        (1u << 5) | (1u << 6) | (1u << 7), 2, 2, 1,
        0, 0,
        (1u << 15) | (1u << 22) | (1u << 24) | (1u << 25) | (1u << 27), 1u << 23, 1, 2, 63, 4, 1,
        3}},
      {"complement, clamp, anisotropy flag without the cap, bias, wireframe, stencil",
       {TextureStage(15, 16, 0x1011, 0x4000 | 0x180 | 0x20000), BlendStage(0, 0x400000)},
       0x800000 | 0x40,
       {0, 0x4, 1, 0, kNone, 0, kNone, kNone, kNone,
        (1u << 2) | (1u << 3) | (1u << 4), 0x12, 0x11, 3,  // texture, complemented; current, complemented
        (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8), 3, 3, 2, 2, 2,
        std::bit_cast<uint32_t>(0.5f),
        0, 0,
        (1u << 8) | (1u << 22), 1u << 23, 2, 1, 4}},
  };
  uint32_t id = 0;
  for (const Case& k : cases) {
    // The material is added just before it is asked for, so its index equals id. Each record is
    // read once, and the list of marks below therefore names each material once.
    g_materials.push_back({{k.stages}, k.flags});
    EXPECT_EQ(Record(id), k.record) << k.what;
    ++id;
  }
  EXPECT_EQ(g_marked, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(Dx9ShaderTest, ApplyingAPassChangesOnlyWhatDiffersAndEndsTheCascade) {
  g_materials.push_back({{{TextureStage(13, 16, 0x401), BlendStage(7)}}, 0});
  // Stage 1 enabled by an earlier pass.
  const uint32_t stage1[] = {1u << 1, 4};
  // Leaves stage 1 switched on. The material has one texture stage, so its pass must switch stage
  // 1 off again, or the device would go on blending a second layer.
  IDxShaderApplyStageStates(m_context, 1, 2, stage1);
  d3d9::testing::LogEnable(true);
  d3d9::testing::LogTake();
  IDx9::DxPassInfo info;
  // Returns 1 on success and fills the pass information: this is the last pass, and it uses one
  // sampler with layer 0.
  ASSERT_EQ(IDxShaderBeginPass(m_context, 0, 0, &info), 1u);
  EXPECT_TRUE(info.last);
  EXPECT_EQ(info.samplerCount, 1u);
  EXPECT_EQ(info.layers[0], 0u);
  std::vector<std::string> lines = LogLines("Set");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetTextureStageState(1, 1, 1) = 0"), lines.end());
  // State 25 is the alpha comparison, and 7 is greater or equal, which blend mode 7 asks for.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetRenderState(25, 7) = 0"), lines.end());
  ASSERT_EQ(IDxShaderBeginPass(m_context, 0, 0, &info), 1u);
  EXPECT_TRUE(LogLines("Set").empty()) << "the same pass again costs no device call";
  // Command 32 answers 0 for it, 7 for a material that refuses; command 28
  // kind 7 frees the shader and the next use builds it again.
  std::vector<uint8_t> validate = ::Record(DDI_CMD_VALIDATE_MATERIAL, DdiValidateMaterial::SIZE);
  EXPECT_EQ(Exec(0, validate), DDI_OK);
  DdiPut32(validate.data(), DdiValidateMaterial::SHADER, 5);
  // Material 5 was never added, so the callback refuses it.
  EXPECT_EQ(Exec(0, validate), DDI_ERR_NOT_POSSIBLE);
  std::vector<uint8_t> release = ::Record(DDI_CMD_RELEASE_ID, DdiReleaseId::SIZE);
  DdiPut32(release.data(), DdiReleaseId::TYPE, 7);
  DdiPut32(release.data(), DdiReleaseId::ID, 0);
  EXPECT_EQ(Exec(0, release), DDI_OK);
  // The slot stays in the array but is empty, which tells the next use to build the shader again.
  // The new mark for material 0 below confirms it.
  EXPECT_EQ(m_context->shaderArray[0], nullptr);
  g_marked.clear();
  ASSERT_EQ(IDxShaderBeginPass(m_context, 0, 0, &info), 1u);
  EXPECT_EQ(g_marked, (std::vector<uint32_t>{0}));
}

// A pass's render-state block lists no fog colour: the colour of the fog must
// survive the block, pass after pass (an opaque pass takes the scene's colour,
// an additive one black).
TEST_F(Dx9ShaderTest, APassKeepsTheFogColourItsBlendModeAsks) {
  // Materials 0 and 1 should keep the scene's fog colour and material 2, which adds to the frame,
  // should get black: coloured fog would be added once more on top of what is already drawn.
  g_materials.push_back({{{TextureStage(13, 16, 0x401), BlendStage(7)}}, 0});
  g_materials.push_back({{{TextureStage(13, 16, 0x401), BlendStage(0)}}, 0});
  g_materials.push_back({{{TextureStage(13, 16, 0x401), BlendStage(3)}}, 0});
  std::vector<uint8_t> fog = ::Record(DDI_CMD_FOG, DdiFog::SIZE);
  DdiPut32(fog.data(), DdiFog::COLOR, 0xFFFFFFFF);
  DdiPutF32(fog.data(), DdiFog::START, 10);
  DdiPutF32(fog.data(), DdiFog::END, 30);
  EXPECT_EQ(Exec(0, fog), DDI_OK);
  ASSERT_TRUE(m_context->fogOn);
  IDx9::DxPassInfo info;
  uint32_t value = 0;
  // Going through the materials twice checks each change in both directions, so that the black of
  // the additive pass does not stay behind for the next one.
  for (uint32_t round = 0; round < 2; ++round) {
    for (auto [id, expected] : {std::pair{0u, 0xFFFFFFFFu}, std::pair{1u, 0xFFFFFFFFu},
                                std::pair{2u, 0u}, std::pair{0u, 0xFFFFFFFFu}}) {
      ASSERT_EQ(IDxShaderBeginPass(m_context, id, 0, &info), 1u);
      // Reads the device and not the mirror, since a mirror that has lost track of the device is
      // what would go wrong.
      ASSERT_EQ(m_context->device->GetRenderState(D3DRS_FOGCOLOR, &value), D3D_OK);
      EXPECT_EQ(value, expected) << "material " << id << " round " << round;
    }
  }
}

TEST_F(Dx9ShaderTest, RefusedPassesAreRetriedWithFewerStages) {
  // The third texture stage's operation cannot be built: the pass is asked
  // again with one stage fewer.
  g_materials.push_back(
      {{{TextureStage(13, 16, 0x401), TextureStage(13, 16, 0x401), TextureStage(1, 16, 0x401),
         BlendStage(0)}},
       0});
  // Two texture stages (stage 1 lists its COLOROP too), the closing pair, the
  // render block.
  EXPECT_EQ(Record(0).size(), 3u + 3u * 3u + (3u + 4u) + (4u + 4u) + 2u + 4u);
  // An adapter with one texture stage gets one.
  m_context->adapter.stages = 1;
  g_materials.push_back({{{TextureStage(13, 16, 0x401), TextureStage(13, 16, 0x401), BlendStage(0)}}, 0});
  std::vector<uint32_t> r = Record(1);
  ASSERT_GE(r.size(), 4u);
  // One texture stage and the closing one give 3 + 6 + 7 + 2 + 4 = 22 words.
  EXPECT_EQ(r.size(), 3u + 2u * 3u + 3u + 4u + 2u + 4u);
}

// --- the vertex shader of a draw pass

class Dx9VertexShaderTest : public Dx9ShaderTest {
 protected:
  void SetUp() override {
    Dx9ShaderTest::SetUp();
    // One textured stage reading coordinate set 0, lit (diffuse argument).
    g_materials.push_back({{{TextureStage(13, 16, 0x411), BlendStage(0)}}, 0});
    // Builds the shader of material 0 ahead of the tests, so that the calls they log are those of
    // setting the vertex shader.
    IDxShaderGet(m_context, 0);
  }
  void TearDown() override {
    // The shader limits are global to the translator, and one test lowers them. They are put back
    // even if that test fails halfway.
    d3d9vs::ResetLimits();
    Dx9ShaderTest::TearDown();
  }
  // Sets the shader for pass 0 of a material and fills m_map. False means that the draw item must
  // be skipped.
  bool Set(uint32_t fvf, uint32_t dir, uint32_t pt, const void* named = nullptr,
           uint32_t count = 0, uint32_t material = 0) {
    return IDxShaderSetVertexShader(m_context, material, 0, 0, fvf, dir, pt, named, count, m_map);
  }
  // One entry for each constant id from 0 to 53. An entry is kNone when the shader does not read
  // the constant; otherwise the register count is in the high 16 bits and the first register in
  // the low 16.
  uint32_t m_map[54] = {};
};

TEST_F(Dx9VertexShaderTest, EightLightsOfAKindGiveShadersWithSeven) {
  // Eight lights are asked for but each count has three bits in the state word, so 7 is the most
  // it can hold. The eighth light of each kind is dropped and the shader is still made.
  ASSERT_TRUE(Set(0x112, 8, 8));
  // Lights 0..6 of each kind have registers, the eighth none.
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_NE(m_map[7 + i], kNone) << "directional " << i;
    EXPECT_NE(m_map[23 + i], kNone) << "point " << i;
  }
  EXPECT_EQ(m_map[14], kNone);
  EXPECT_EQ(m_map[30], kNone);
  // The combined matrix takes four registers starting at register 0.
  EXPECT_EQ(m_map[5], 4u << 16 | 0);
  const uint32_t word = 0;
  // The counts are packed as 7 and 7 << 3 beside the flags 0x80 and 0x100, which makes 0x1BF.
  // Getting the same word back shows that the cache did not have to settle for a simpler shader.
  EXPECT_EQ(IDxShaderCacheFinalStateWord(m_context->shaderCache, 0x100 | 7 | 7 << 3 | 0x80, 0x112, 1,
                                         &word),
            0x100u | 7 | 7 << 3 | 0x80);
}

TEST_F(Dx9VertexShaderTest, ShaderAndFormatAreSetOnlyOnChange) {
  d3d9::testing::LogEnable(true);
  d3d9::testing::LogTake();
  ASSERT_TRUE(Set(0x10112, 1, 0));  // a tangent: a declaration, not an FVF code
  std::vector<std::string> first = LogLines("SetVertex");
  // The prefix matches both the shader and the declaration, so 2 means one call for each.
  EXPECT_EQ(first.size(), 2u);
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(m_context->device->GetVertexShader(&vs), D3D_OK);
  EXPECT_EQ(vs, m_context->vsCurrent);
  // GetVertexShader adds a reference, as COM getters do. Without this release the object would be
  // reported as left over in TearDown.
  if (vs) vs->Release();
  ASSERT_TRUE(Set(0x10112, 1, 0));
  EXPECT_TRUE(LogLines("SetVertex").empty());
  // Without the tangent the format can be written as an FVF code, so SetFVF is used in place of a
  // declaration.
  ASSERT_TRUE(Set(0x112, 1, 0));
  EXPECT_EQ(LogLines("SetFVF").size(), 1u);
  d3d9::testing::LogEnable(false);
}

TEST_F(Dx9VertexShaderTest, AShaderThatCannotBeMadeFailsTheDrawItem) {
  // Three instruction slots are too few for the generated shader. The second call has to fail like
  // the first, so that a failed entry in the cache is not taken for a usable shader.
  d3d9vs::ActiveLimits().slots = 3;
  EXPECT_FALSE(Set(0x112, 1, 0));
  EXPECT_FALSE(Set(0x112, 1, 0));
}

TEST_F(Dx9VertexShaderTest, ARefusedDeclarationFailsTheDrawItemAndIsTriedAgain) {
  d3d9::testing::Inject(d3d9::testing::Op::CreateVertexDeclaration, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(Set(0x10112, 1, 0));
  // The format is recorded only when the device has taken it. Were it stored on failure, the next
  // call would think it was already set and draw with the old one.
  EXPECT_EQ(m_context->vsFvf, 0u);
  EXPECT_TRUE(Set(0x10112, 1, 0));
  EXPECT_EQ(m_context->vsFvf, 0x10112u);
}

// A shader whose pass draws with a vertex program of the cache.
class FakeProgramShader : public IDx9::CShader {
 public:
  FakeProgramShader(IDx9::DxContext* c, uint32_t id, int32_t program)
      : CShader(c), m_id(id), m_program(program) {
    // The object enters itself in the context's array, which from then on holds the only pointer
    // to it. New slots are filled with null so that ids without a shader stay recognisable.
    if (c->shaderArray.size() <= id) c->shaderArray.resize(id + 1, nullptr);
    c->shaderArray[id] = this;
  }
  // Clears the slot before deleting, so the array never points at freed memory. The object deletes
  // itself and must therefore be made with new.
  void Destroy() override {
    m_context->shaderArray[m_id] = nullptr;
    delete this;
  }
  uint32_t ApplyPass(uint32_t, IDx9::DxPassInfo*) override { return 1; }
  uint32_t PassCount() const override { return 1; }
  void VertexInputs(uint32_t, int32_t* program, uint32_t* colorWord, uint32_t* coordCount,
                    const uint32_t** coords) const override {
    *program = m_program;
    *colorWord = 0;
    *coordCount = 0;
    *coords = nullptr;
  }
  bool IsValid() const override { return true; }

 private:
  uint32_t m_id;
  int32_t m_program;
};

TEST_F(Dx9VertexShaderTest, NamedConstantsComeFromTheDrawThenTheGlobals) {
  // A program reading "a" (register 10), "b" (60: past the copy of the
  // built-in registers) and "c" (20, only among the globals).
  static const float globals[3][4] = {{9, 9, 9, 9}, {8, 8, 8, 8}, {0.5f, 0.25f, 0, 1}};
  // The name's letter gives its id: "a" is 0, "b" is 1 and "c" is 2, and these are also the
  // indices into the global records.
  g_table.matConstRegister = [](const char* name, uint32_t) { return uint32_t(name[0] - 'a'); };
  g_table.deviceGetConstants = [](uint32_t, uint32_t* count, const float** records) {
    *count = 3;
    *records = globals[0];
  };
  const std::vector<uint32_t> tokens = {0xFFFE0101, 31, 0x80000000, 0x900F0000,
                                        20, 0xC00F0000, 0x90E40000, 0xA0E40000, 0xFFFF};
  // Builds the program in the cache's own layout. The offsets count from the word that holds them:
  // the tokens start at byte 28, after seven words, and the word at byte 12 therefore holds 16.
  std::vector<uint32_t> w = {IDx9::kShaderProgramTag, 0, uint32_t(tokens.size()), 16, 3, 0, 0};
  w.insert(w.end(), tokens.begin(), tokens.end());
  // The register list begins at byte 64, after 7 + 9 words, and this word is at byte 20, so it
  // holds 44. The values have to be set as the vector grows, because they are taken from its size
  // at that moment.
  w[5] = uint32_t(w.size() * 4 - 20);
  // Count and register are packed as in the constant map: one register each, at 10, 60 and 20.
  for (uint32_t reg : {1u << 16 | 10, 1u << 16 | 60, 1u << 16 | 20}) w.push_back(reg);
  w[6] = uint32_t(w.size() * 4 - 24);
  // Three offsets, then "a\0b\0c\0\0" (two words).
  size_t at = w.size();
  w.resize(at + 5, 0);
  // Each offset runs from its own word to its name, and the names are two bytes apart. For the
  // three names this gives 12, 10 and 8.
  for (uint32_t i = 0; i < 3; ++i) w[at + i] = (3 - i) * 4 + i * 2;
  memcpy(&w[at + 3], "a\0b\0c\0\0", 8);
  // The size leaves out the first two words. With 24 words in all it is 96 - 8 = 88 bytes.
  w[1] = uint32_t(w.size() * 4 - 8);
  ASSERT_TRUE(m_context->shaderCache);
  uint32_t program = IDxShaderCacheAddProgram(m_context->shaderCache, w.data(), uint32_t(w.size() * 4));
  ASSERT_NE(program, IDx9::kNoProgram);
  // The pointer is not kept because the constructor has put the object into the context's shader
  // array.
  new FakeProgramShader(m_context, 1, int32_t(program));
  // The draw's list: 20-byte records {id, four floats}, sorted by id.
  std::vector<uint8_t> named(40);
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  const uint32_t ida = 0, idb = 1;
  memcpy(&named[0], &ida, 4);
  memcpy(&named[4], a, 16);
  memcpy(&named[20], &idb, 4);
  memcpy(&named[24], b, 16);
  auto device = [&](uint32_t reg) {
    std::array<float, 4> v{};
    m_context->device->GetVertexShaderConstantF(reg, v.data(), 1);
    return v;
  };
  // "a" and "b" are in both lists and the draw's values win over the 9s and 8s of the globals. "c"
  // is missing from the draw, so register 20 gets the global value.
  ASSERT_TRUE(Set(0x2, 0, 0, named.data(), 2, 1));
  EXPECT_EQ(device(10), (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(device(60), (std::array<float, 4>{5, 6, 7, 8}));
  EXPECT_EQ(device(20), (std::array<float, 4>{0.5f, 0.25f, 0, 1}));
  for (uint32_t r : m_map) EXPECT_EQ(r, kNone) << "the program reads no built-in constant";
  // Register 60 is sent without touching what follows the copy of 0..52.
  for (const auto& r : m_context->mirror.psConstants)
    for (float f : r) EXPECT_EQ(f, 0.0f);
  // Registers the copy holds are sent only when they differ; 60 every time.
  const float junk[4] = {-1, -1, -1, -1};
  // Writes to the device behind the back of the context's copy. Register 10 keeps the junk, as the
  // copy says that nothing changed; register 60 lies past the copy, has nothing to compare with
  // and is sent again.
  m_context->device->SetVertexShaderConstantF(10, junk, 1);
  m_context->device->SetVertexShaderConstantF(60, junk, 1);
  ASSERT_TRUE(Set(0x2, 0, 0, named.data(), 2, 1));
  EXPECT_EQ(device(10), (std::array<float, 4>{-1, -1, -1, -1}));
  EXPECT_EQ(device(60), (std::array<float, 4>{5, 6, 7, 8}));
  g_table.matConstRegister = nullptr;
  g_table.deviceGetConstants = nullptr;
}

TEST_F(Dx9VertexShaderTest, PassesDrawnOnAQuadGiveTheColoursComputedByHand) {
  IDirect3DDevice9* d = m_context->device;
  // Two 2x2 textures: (FF, 80, 40) with alpha 0x20, and with alpha 0x80.
  auto texture = [&](uint32_t argb) {
    // Rows are placed by the pitch the lock returns, which can be larger than the 8 bytes of two
    // pixels. The caller gets the only reference and has to release it.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &argb, 4);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    return t;
  };
  IDirect3DTexture9* faint = texture(0x20FF8040);
  IDirect3DTexture9* half = texture(0x80FF8040);
  struct Case {
    const char* what;
    std::vector<GrStageDef> stages;
    IDirect3DTexture9* tex;
    uint32_t clear, want;
  };
  // The wanted colours follow from the blend alone. In mode 3 red is 0x10 + 0xFF, held at 0xFF,
  // green 0x20 + 0x80 = 0xA0 and blue 0x30 + 0x40 = 0x70. In mode 13 green is 0x80 * 0x80 / 0xFF,
  // about 0x40.
  const Case cases[] = {
      // Texture times the default white; alpha from the white diffuse.
      {"modulate, mode 7", {TextureStage(13, 16, 0x401), BlendStage(7)}, faint, 0xFF000000, 0xFFFF8040},
      // Alpha 0x20 passes LESSEQUAL 63 and replaces the frame.
      {"mode 2, reference flag, passes", {TextureStage(13, 13, 0x403, 0x40000), BlendStage(2)}, faint,
       0xFF000000, 0xFFFF8040},  // the back buffer keeps no alpha
      {"mode 2, reference flag, fails", {TextureStage(13, 13, 0x403, 0x40000), BlendStage(2)}, half,
       0xFF000000, 0xFF000000},
      // One plus one onto (10, 20, 30).
      {"mode 3 adds", {TextureStage(13, 16, 0x401), BlendStage(3)}, faint, 0xFF102030, 0xFFFFA070},
      // Destination colour times the source: (FF, 80, 40) x (80, 80, 80).
      {"mode 13 multiplies", {TextureStage(13, 16, 0x401), BlendStage(13)}, faint, 0xFF808080,
       0xFF804020},
      // The vertex colour through the generated shader (colour word 1).
      {"select the vertex colour", {TextureStage(0, 0, 0x30), BlendStage(0)}, faint, 0xFF000000,
       0xFF336699},
  };
  // The fields must match format 0x142 in order and size: position, colour and one coordinate
  // pair, 24 bytes together. The stream's stride is taken from this structure.
  struct Vertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
  };
  const Vertex quad[6] = {{-1, 1, 0.5f, 0xFF336699, 0, 0}, {1, 1, 0.5f, 0xFF336699, 1, 0},
                          {-1, -1, 0.5f, 0xFF336699, 0, 1}, {1, 1, 0.5f, 0xFF336699, 1, 0},
                          {1, -1, 0.5f, 0xFF336699, 1, 1}, {-1, -1, 0.5f, 0xFF336699, 0, 1}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* bytes = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
  memcpy(bytes, quad, sizeof(quad));
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // With an identity matrix the positions are used as clip coordinates, so the two triangles from
  // -1 to 1 cover the whole target and the centre pixel is surely drawn.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The fixture has already added a material, so the ids start after it and go up with each one
  // pushed.
  uint32_t id = uint32_t(g_materials.size());
  for (const Case& k : cases) {
    g_materials.push_back({{k.stages}, 0});
    // Depth is cleared to 1 and the quad lies at 0.5, so an earlier case cannot hide a later one.
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, k.clear, 1, 0), D3D_OK);
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    IDx9::DxPassInfo info;
    ASSERT_EQ(IDxShaderBeginPass(m_context, id, 0, &info), 1u) << k.what;
    ASSERT_EQ(d->SetTexture(0, k.tex), D3D_OK);
    ASSERT_TRUE(Set(0x142, 0, 0, nullptr, 0, id)) << k.what;
    ASSERT_NE(m_map[5], kNone);
    // The low half of the entry is the first register; the high half is the count and must be
    // masked off. The matrix takes four registers.
    ASSERT_EQ(d->SetVertexShaderConstantF(m_map[5] & 0xFFFF, identity, 4), D3D_OK);
    ASSERT_EQ(d->SetStreamSource(0, vb, 0, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    ASSERT_EQ(d->EndScene(), D3D_OK);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = d->TestReadColor(&w, &h);
    // The pixel in the middle of the target, at byte (32 * 64 + 32) * 4 = 8320 for 64 x 64. The
    // bytes are then rearranged from RGBA to the ARGB order of the expected values.
    const uint8_t* p = rgba.data() + (size_t(h / 2) * w + w / 2) * 4;
    uint32_t got = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      // Compares channel by channel and allows a difference of 1, since the products do not come
      // out as whole numbers and may be rounded either way.
      int diff = int((got >> shift) & 0xFF) - int((k.want >> shift) & 0xFF);
      EXPECT_LE(std::abs(diff), 1) << k.what << std::hex << ": got " << got << " want " << k.want;
    }
    ++id;
  }
  // The device holds references to what is bound. Unbinding first lets the releases below free the
  // buffer and the textures.
  ASSERT_EQ(d->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  ASSERT_EQ(d->SetTexture(0, nullptr), D3D_OK);
  vb->Release();
  faint->Release();
  half->Release();
}

TEST_F(Dx9VertexShaderTest, ACacheOfAnotherDeviceIsReplaced) {
  // As after the device was made again rather than reset.
  IDxShaderCacheDestroy(m_context->shaderCache);
  // The new cache belongs to no device, so it cannot match the context's. Setting a shader must
  // notice this and build a cache for the right device, since shaders of one device cannot be used
  // on another.
  m_context->shaderCache = IDxShaderCacheCreate(nullptr);
  EXPECT_TRUE(Set(0x112, 1, 0));
  EXPECT_EQ(IDxShaderCacheDevice(m_context->shaderCache), m_context->device);
  // One entry: the replacement started empty and holds just the shader this call asked for.
  EXPECT_EQ(IDxShaderCacheEntryCount(m_context->shaderCache), 1u);
}

// --- SDL's life cycle shared by the window layer and the stand-in

// The splash (a plain window of the window layer) shows while the hardware is
// probed and closes before the device is made: closing it gives back only the
// layer's share of SDL video, so the stand-in's stays up and the device made
// afterwards draws and presents a frame.
TEST(Dx9SdlLife, ASplashClosedBeforeTheDeviceLeavesVideoToTheStandIn) {
  // There is no fixture here, so the test resets the shared state itself.
  dx9test::ResetStandIn();
  WinSoftReset();
  OsInputResetForTest();
  WinSdlUseOffscreen();
  WinSdlInstall();
  WinCreateInfo info;
  info.title = u"Splash";
  info.width = 40;
  info.height = 20;
  // Returns 0 for whatever message arrives, so destroying the splash posts no quit.
  info.proc = [](HWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  HWindow splash = WinCreate(info);
  ASSERT_NE(nullptr, splash);
  // Three bytes per pixel make a row of 120 bytes, a multiple of 4, so no padding is needed at the
  // end of the rows.
  std::vector<uint8_t> bits(40 * 3 * 20, 0x80);
  EXPECT_TRUE(WinShowBitmap(splash, bits.data(), 40, 20));
  IDirect3D9* d3d = Direct3DCreate9(32);  // the first start's hardware probe
  ASSERT_NE(nullptr, d3d);
  // The probe happens while the splash is open, so the window layer and the Direct3D side both use
  // SDL video at this point. Releasing the object does not give up the second share.
  d3d->Release();
  EXPECT_TRUE(WinDestroy(splash));
  EXPECT_FALSE(WinSdlIsStarted());
  // The window layer has stopped, yet SDL video is still running. Had the layer shut it down for
  // everyone, the device opened below would have no video to work with.
  EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
  WinSetBackend(nullptr);

  dx9test::RealDevice gpu;
  // Open can fail with fatal checks, but those only leave Open itself. The wrapper carries the
  // failure over and ends this test before it uses a half-made device.
  ASSERT_NO_FATAL_FAILURE(gpu.Open({32, 16}));
  const uint32_t color = 0xFF2040C0;
  GrDeviceClear(gpu.device, GR_CLEAR_COLOR, &color);
  std::vector<uint32_t> argb(32 * 16);
  const uint32_t dims[2] = {32, 16};
  ASSERT_TRUE(GrDeviceReadPixels(gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
  // Pixel (7, 5) is at index 5 * 32 + 7 = 167. The alpha byte is masked off, as only the colour is
  // compared.
  EXPECT_EQ(0x2040C0u, argb[5 * 32 + 7] & 0xFFFFFF);
  GrDeviceEndFrame(gpu.device);
  gpu.Close();
}
