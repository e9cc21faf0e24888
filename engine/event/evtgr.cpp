// The graphics device binding of the event system.
#include "engine/event/evtgr.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/event/event.h"
#include "engine/gr/grdevice.h"

namespace {

HGrDevice s_grDevice = nullptr;  // a duplicate of the caller's handle

}  // namespace

void EvtGrBindDevice(HGrDevice device) {
  ASSERT(device);
  ASSERT(!s_grDevice);
  s_grDevice = HandleDuplicate(device);
  EventSetShutdownCallback(EvtGrReleaseDevice);
  if (!GrDeviceValidate(s_grDevice)) ErrAssert("Failed to validate Gr device", __FILE__, __LINE__);
}

void EvtGrReleaseDevice() {
  ASSERT(s_grDevice);
  HandleClose(s_grDevice);
  s_grDevice = nullptr;
}
