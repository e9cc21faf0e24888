// Feeds arbitrary bytes to the blob reader of both locations (every version
// included, the first input byte choosing the location) and writes the blobs
// back: nothing may crash or assert, and the account blob stays within what
// its sender accepts.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/rtl/assert.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prdata.h"

namespace {

void Broadcast(uint32_t, const PrefNotice*) {}
void Send(unsigned, const uint8_t*) {}
uint32_t Territory() { return 0; }
bool Adapter(uint32_t* caps, uint64_t* mem) {
  *caps = 0;
  *mem = 0;
  return false;
}
bool Device(PrefHardwareMetrics* m) {
  *m = {};
  return false;
}
void KeyRemap(unsigned, const uint32_t*) {}
void TimerAdd(float, uintptr_t) {}
void TimerCancel(uintptr_t) {}
bool Playback() { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = false;
  if (!initialized) {
    *PrefGetServices() = PrefServices{Send,     Send,      Territory, Adapter,     Device,
                                      KeyRemap, Broadcast, TimerAdd,  TimerCancel, Playback};
    // No archive here: the local profile is not read.
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    initialized = true;
  }
  if (size < 1) return 0;
  unsigned location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
  PrefResetAccount();
  PrefReadData(location, unsigned(size - 1), data + 1);
  uint8_t out[PREF_BLOB_MAX];
  for (unsigned l : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
    unsigned bytes = PrefWriteData(l, out, sizeof(out));
    ASSERT(bytes <= PREF_BLOB_MAX);
  }
  return 0;
}
