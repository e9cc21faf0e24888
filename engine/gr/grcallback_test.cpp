// The driver callback table: slot order and the device slots.
#include "engine/gr/grcallback.h"

#include <gtest/gtest.h>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

namespace {

using GrCallback = GrDeviceFixture;

// Turns function pointers of different types into one type that can be compared. F is normally
// deduced; an overloaded function, such as IGrModelGetSubmodelTransforms below, needs its
// signature spelled out so that the right overload is taken.
template <typename F>
const void* Addr(F* function) {
  return reinterpret_cast<const void*>(function);
}

TEST(GrCallbackTable, SlotsAreInOrderAndEndWithANullEntry) {
  // Written out by position and not by member name, so two functions of equal signature that trade
  // places, which the compiler accepts, fail here.
  const void* expected[] = {
      Addr(IGrCollageGetIds),          Addr(IGrNop),
      Addr(IGrDeviceGetConstants),     Addr(IGrDeviceGetMetric),
      Addr(IGrDeviceGetMode),          Addr(IGrDeviceGetParentWindow),
      Addr(IGrDeviceGetTitle),         Addr(IGrDeviceSetMetric),
      Addr(IGrDeviceSetMode),          Addr(IGrDeviceNotifyReset),
      Addr(IGrDynasetGetVertexFormat), Addr(IGrDynasetGetIndexCount),
      Addr(IGrDynasetGetVertexCount),  Addr(IGrDynasetOutputVertices),
      Addr(IGrVertexGetPlaneDistances), Addr(IGrVertexConvert),
      Addr(IGrGeosetGetIndices),       Addr(IGrGeosetGetVertices),
      Addr(IGrIdMarkUsed),             Addr(IGrModelGetTag),
      Addr(IGrPerfAddCounter),         Addr(IGrPerfGraphGetData),
      Addr(IGrPerfGraphSetToggles),    Addr(IGrMaterialGetPassStages),
      Addr(GrMatConstRegister),        Addr(IGrMatConstGetName),
      Addr(IGrMaterialGetShaderData),  Addr(IGrPixelProgramGetData),
      Addr(IGrVertexProgramGetData),   Addr(IGrMaterialIsBinary),
      Addr(IGrTextureReleaseBits),     Addr(DdiTextureBlt),
      Addr(DdiTextureBltRect),         Addr(DdiTextureCubeBlt),
      Addr(IGrTextureGetInfo),         Addr(IGrTextureGetUploadFormat),
      Addr(IGrTextureGetType),         Addr(IGrTextureIsValid),
      Addr(IGrTransformGetSnapshot),   Addr(IGrTransformGetSubmodelView),
      Addr<void(uint32_t, uint32_t, const GrMatrix**)>(IGrModelGetSubmodelTransforms), Addr(IGrModelGetSubmodelMatrices),
      Addr(IGrModelGetBumpMatrices),   Addr(IGrModelGetTexCoordMatrices),
      nullptr,
  };
  // Equal sizes show that the list has all 45 entries, and they make the copy and the loop below
  // stay within both arrays.
  static_assert(sizeof(expected) == sizeof(IGrCallbackTable));
  const void* slots[GR_CALLBACK_SLOTS + 1];
  // Copying the bytes out avoids reading the struct through a pointer of another type. The loop
  // runs to GR_CALLBACK_SLOTS inclusive, which takes in the null entry.
  memcpy(slots, &g_grCallbackTable, sizeof(slots));
  for (uint32_t slot = 0; slot <= GR_CALLBACK_SLOTS; ++slot)
    EXPECT_EQ(slots[slot], expected[slot]) << "slot " << slot;
}

TEST_F(GrCallback, ModeSlotsAnswerNoModeBeforeTheFirstAndChangeNothingForTheSameMode) {
  HGrDevice device = CreateValidated();
  uint32_t id = Id(device);
  uint32_t mode = 7;
  // Validation alone gives a device no mode, so the slot answers false.
  EXPECT_FALSE(g_grCallbackTable.deviceGetMode(id, &mode));
  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  // Validating again clears what the mode change left pending, so that the zeros below speak only
  // of the slot calls.
  EXPECT_TRUE(GrDeviceValidate(device));
  EXPECT_TRUE(g_grCallbackTable.deviceGetMode(id, &mode));
  EXPECT_EQ(mode, uint32_t(GR_MODE_WINDOWED));
  // The same mode: nothing, whatever the flag; a fallback mode without the flag
  // is stored without marking anything.
  g_grCallbackTable.deviceSetMode(id, GR_MODE_WINDOWED, true);
  EXPECT_EQ(Ptr(device)->m_pending, 0u);
  g_grCallbackTable.deviceSetMode(id, GR_MODE_HIDDEN, false);
  EXPECT_EQ(Ptr(device)->m_pending, 0u);
  EXPECT_EQ(Ptr(device)->m_mode, uint32_t(GR_MODE_HIDDEN));
  // Returning from the hidden mode is a real change, and with the flag it marks everything as
  // pending.
  g_grCallbackTable.deviceSetMode(id, GR_MODE_WINDOWED, true);
  EXPECT_EQ(Ptr(device)->m_pending, uint32_t(GR_PENDING_ALL));
}

TEST_F(GrCallback, SetMetricMarksPendingOnlyWithItsFlagAndReachesTheTextureLimits) {
  HGrDevice device = CreateValidated();
  uint32_t id = Id(device);
  GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
  EXPECT_TRUE(GrDeviceValidate(device));
  // Without the flag the value is stored but nothing becomes pending.
  g_grCallbackTable.deviceSetMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX, 640, false);
  EXPECT_EQ(Ptr(device)->m_pending, 0u);
  g_grCallbackTable.deviceSetMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_MAX_CX, 2048, false);
  g_grCallbackTable.deviceSetMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 65536, true);
  // Only the gamma call passed the flag, so its bit stands alone; the two sizes stored before it
  // leave no trace.
  EXPECT_EQ(Ptr(device)->m_pending, 0x20u);
  uint32_t value = 0;
  EXPECT_TRUE(g_grCallbackTable.deviceGetMetric(id, GR_METRIC_BACKBUFFER_CX, &value));
  EXPECT_EQ(value, 640u);
  EXPECT_TRUE(g_grCallbackTable.deviceGetMetric(id, GR_METRIC_TEXTURE_MAX_CX, &value));
  EXPECT_EQ(value, 2048u);
  // No caps have been stored, so the read fails, and it clears value instead of leaving the 2048
  // of the read before.
  EXPECT_FALSE(g_grCallbackTable.deviceGetMetric(id, GR_METRIC_CAPS, &value));
  EXPECT_EQ(value, 0u);
  // A null parent window is an ordinary answer here, not a failure.
  EXPECT_EQ(g_grCallbackTable.deviceGetParentWindow(id), nullptr);
  g_grCallbackTable.nop();
}

TEST_F(GrCallback, DeathSlotThreeBeforeAModeDeadIdsAndUnfilledSlotsAreFatal) {
  // Each death test then starts the test program anew instead of only forking, which keeps other
  // threads' state out of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HGrDevice device = CreateValidated();
  uint32_t id = Id(device);
  uint32_t value;
  // The device is valid but has no mode, so the mode assertion in IGrDeviceGetMetric ends the
  // process. The empty pattern accepts any message; only the exit code counts.
  EXPECT_EXIT(g_grCallbackTable.deviceGetMetric(id, GR_METRIC_CAPS, &value),
              testing::ExitedWithCode(1), "");
  // Moves far enough from the one id in use to name no device.
  EXPECT_EXIT(g_grCallbackTable.deviceNotifyReset(id + 100), testing::ExitedWithCode(1), "");
  // No texture has been created in this test, so the id cannot be resolved.
  EXPECT_EXIT(g_grCallbackTable.textureGetType(1), testing::ExitedWithCode(1), "");
}

}  // namespace
