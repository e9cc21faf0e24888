// The device binding of the event system: the held handle goes with the
// interactive context; a second binding and a device that fails validation
// are fatal.
#include "engine/event/evtgr.h"

#include <gtest/gtest.h>

#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice_testutil.h"
#include "testing/testdir.h"

namespace {

// Ends the context from inside its own loop, so the test can wait for the release that comes with
// its destruction.
void ShutDownAtFirstRender(const EventInfo*, const void*) { EventContextShutdown(); }

void OnCreate(const EventInfo*, const void*) {
  EventHandlerRegister(EVENT_RENDER, ShutDownAtFirstRender, 0);
}

class EvtGr : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    ASSERT_EQ(0u, EventSchedulerContextCount());
    EventSchedulerResetForTest();
  }
  void TearDown() override {
    EXPECT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
    // Binding leaves EvtGrReleaseDevice registered. Left in place, it would run for a later
    // context and assert, since no device would be held.
    EventSetShutdownCallback(nullptr);
    EventSchedulerResetForTest();
    GrDeviceFixture::TearDown();
  }
};

TEST_F(EvtGr, TheInteractiveContextsEndReleasesTheDevice) {
  HGrDevice device = Create();
  // Counted before binding, so the checks see just the handle that the event system adds and gives
  // back.
  const int32_t callers = Ptr(device)->RefCount();
  EvtGrBindDevice(device);
  EXPECT_EQ(callers + 1, Ptr(device)->RefCount());
  // The binding sent the start-up settings.
  EXPECT_FALSE(SettingsSent(m_rec.Records()).empty());
  EventContextCreate(OnCreate, 0, nullptr, nullptr);
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EXPECT_EQ(callers, Ptr(device)->RefCount());
}

TEST_F(EvtGr, SecondBindingIsFatal) {
  HGrDevice device = Create();
  // The first call has to succeed, as it is what sets s_grDevice.
  EXPECT_ASSERTS(
      {
        EvtGrBindDevice(device);
        EvtGrBindDevice(device);
      },
      "!s_grDevice");
  EXPECT_ASSERTS(EvtGrBindDevice(nullptr), "device");
}

TEST_F(EvtGr, DeviceThatFailsValidationIsFatal) {
  HGrDevice device = Create();
  // The settings command reports an error, so validation fails after the handle has already been
  // duplicated and the release callback registered.
  m_rec.SetResult(DDI_CMD_SETTINGS, DDI_ERR_NOT_POSSIBLE, 1);
  EXPECT_ASSERTS(EvtGrBindDevice(device), "Failed to validate Gr device");
}

}  // namespace
