// The hardware-dependent defaults against the Direct3D 9 back end over the
// stand-in (SDL's offscreen driver, Mesa's software renderer): at the first
// start, before any device exists, adapter 0 decides the quality levels; with
// the null driver they are the lowest; a device's own metrics answer once it
// exists.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"

namespace {

// Ids of the five preferences the hardware decides.
constexpr unsigned kReflections = 2, kShadowQuality = 4, kTerrainQuality = 5;  // enums
constexpr unsigned kPostProcess = 44;                                          // flag
constexpr unsigned kTextureLod = 22;                                           // value

struct Levels {
  int32_t reflections, terrain, shadow;
  uint32_t postProcess, textureLod;
  bool operator==(const Levels&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Levels& l) {
  return out << "{" << l.reflections << ", " << l.terrain << ", " << l.shadow << ", "
             << l.postProcess << ", " << l.textureLod << "}";
}

Levels Stored() {
  return {PrefGetEnum(kReflections), PrefGetEnum(kTerrainQuality), PrefGetEnum(kShadowQuality),
          PrefGetFlag(kPostProcess), PrefGetValue(kTextureLod)};
}
Levels Computed(const PrefHardwareDefaults& d) {
  return {int32_t(d.reflections), int32_t(d.terrainQuality), int32_t(d.shadowQuality),
          d.postProcess, d.textureLod};
}

class PrefHardwareTest : public testing::Test {
 protected:
  static void TearDownTestSuite() { PrefTestCloseArchive(); }
  void SetUp() override {
    D3d9TestEnvironment();
    GrDeviceResetInterfaceForTest();
  }
  void TearDown() override {
    D3d9SetAdapterSettings({});
    GrDeviceResetInterfaceForTest();
    IDxD3DFreeIfUnused();
  }
  // The stand-in reports this much video memory from its next enumeration.
  static void SetVideoMemory(const char* text) {
    IDxD3DFreeIfUnused();
    D3d9AdapterSettings settings;
    settings.videoMemory = text;
    D3d9SetAdapterSettings(settings);
  }
  // A first start of the preferences (no local profile) over the program's own
  // adapter query.
  static void FirstStart() {
    PrefTestInstall();
    PrefTestUseGraphicsDevice();
    PrefInitialize();
  }
};

TEST_F(PrefHardwareTest, TheFirstStartStoresTheLevelsOfAdapterZerosMemoryAndCapabilities) {
  // What the stand-in's adapter offers: hardware transform and lighting,
  // pixel shaders 1.1 and vertex shaders; A = B = 1 before a device exists.
  SetVideoMemory("256");
  uint32_t caps = 0, memory = 0;
  ASSERT_TRUE(GrDeviceGetAdapterInfo(GrDeviceSelectInterface(), 0, 0, nullptr, &caps, &memory));
  ASSERT_EQ(caps & 0x808100u, 0x808100u);
  ASSERT_EQ(memory, 256u << 20);
  struct Case {
    const char* memory;
    Levels levels;
  } cases[] = {
      {"256", {2, 3, 2, 1, 0}},  // post-processing needs 64 MB
      {"48", {2, 3, 2, 0, 0}},   // above 32 MB: the higher terrain and shadow levels
      {"24", {0, 2, 1, 0, 0}},   // reflections need 32 MB
      {"12", {0, 1, 1, 0, 1}},   // terrain level 2 needs 16 MB
      {"8", {0, 1, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SetVideoMemory(c.memory);
    FirstStart();
    EXPECT_EQ(Stored(), c.levels) << c.memory << " MB";
    PrefShutdown();
  }
}

TEST_F(PrefHardwareTest, TheNullDriverGivesTheLowestLevels) {
  const DdiExecuteProc replaced = DdiSetExecute(GR_INTERFACE_DIRECT3D9, DdiNullExecute);
  FirstStart();
  EXPECT_EQ(Stored(), (Levels{0, 1, 1, 0, 2}));
  PrefShutdown();
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, replaced);
}

TEST_F(PrefHardwareTest, ADevicesOwnMetricsAnswerOnceItExists) {
  SetVideoMemory("256");
  FirstStart();
  // No device yet: asked for the device's values, adapter 0 answers.
  PrefHardwareDefaults before;
  PrefGetHardwareDefaults(true, &before);
  EXPECT_EQ(Computed(before), Stored());
  // A device in windowed mode; its adapter family values (2 and 2) move the
  // reflections up a level.
  WinSdlUseOffscreen();
  WinSdlInstall();
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_NE(device, nullptr);
  GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 64);
  GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, 64);
  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  ASSERT_TRUE(GrDeviceValidate(device));
  ASSERT_EQ(GrDeviceGetMetric(device, GR_METRIC_FAMILY_B), 2u);
  PrefHardwareDefaults fromDevice;
  PrefGetHardwareDefaults(true, &fromDevice);
  EXPECT_EQ(Computed(fromDevice), (Levels{3, 3, 2, 1, 0}));
  PrefHardwareDefaults fromAdapter;
  PrefGetHardwareDefaults(false, &fromAdapter);
  EXPECT_EQ(Computed(fromAdapter), Stored());
  GrDeviceRelease(device);
  WinSetBackend(nullptr);
  PrefShutdown();
}

}  // namespace
