// The agent view's preference accessors: only the shadow quality.
#include "base/rtl/assert.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmodules.h"

uint32_t AvPrefGet(uint32_t pref) {
  switch (pref) {
    case AV_PREF_SHADOW_QUALITY:
      return ShadowsGetQuality();
    default:
      // If the assertion lets execution go on, an unknown preference reads as 0 here, while
      // AvPrefSet drops the value, so a new preference needs a case in both switches.
      ASSERTMSG(false, "No valid case for switch variable 'pref'");
      return 0;
  }
}

void AvPrefSet(uint32_t pref, uint32_t value) {
  switch (pref) {
    case AV_PREF_SHADOW_QUALITY:
      ShadowsSetQuality(value);
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'pref'");
  }
}
