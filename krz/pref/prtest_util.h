// Recording services for the preference tests.
#pragma once

#include <cstdint>
#include <vector>

#include "krz/pref/prapi.h"

struct PrefRecorder {
  struct Notice {
    uint32_t msg;
    uint32_t pref;
    uintptr_t value;
  };
  std::vector<Notice> notices;
  std::vector<uint8_t> accountBlob, characterBlob;
  unsigned accountSends = 0, characterSends = 0;
  uint32_t territory = 0;
  bool playback = false;
  bool adapterKnown = false;
  uint32_t caps = 0;
  uint64_t videoMemory = 0;
  // Armed timers: location → context-clock due time; UINT32 max when none.
  uint32_t due[PREF_LOCATION_COUNT] = {~0u, ~0u, ~0u};
  unsigned timerAdds = 0;
};

// Installs recording services and resets the module; the clock starts at 0.
PrefRecorder& PrefTestInstall();
// Puts the program's own adapter query and device metrics (the graphics
// device's) in place of the recorder's (call after PrefTestInstall).
void PrefTestUseGraphicsDevice();
// Advances the test clock to t (ms), firing due flush timers in order.
void PrefTestRunUntil(uint32_t t);
uint32_t PrefTestNow();
// Closes the test content archive (call when a suite ends; pending idle
// work of the archive must be gone before the process exits).
void PrefTestCloseArchive();
