// The shell's neighbours for the pixel tests: sounds play nothing, no
// language call is made, and the indicators see a download in progress, a
// latency of 300 ms, no map connection pending and fixed clocks.
#include <cstring>

#include "base/os/ostime.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uidnstat.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/ui_pixel_testutil.h"

const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.sndPlay = [](const wchar*, uint32_t) -> HandleRec* { return nullptr; };
    return c;
  }();
  return calls;
}

const UiLanguageCalls& UiLanguageGetCalls() {
  static const UiLanguageCalls calls{};
  return calls;
}

const UiIndicatorCalls& UiIndicatorGetCalls() {
  static const UiIndicatorCalls calls{
      [](uint64_t* bytes) { *bytes = UI_PIXEL_DOWNLOADED_BYTES; },
      [] { return true; },
      [](bool, bool) {},
      [] {},
      [](uint32_t* last, uint32_t* average) { *last = *average = UI_PIXEL_LATENCY_MS; },
      [](uint8_t* target) { std::memset(target, 0, MISSION_TARGET_BYTES); },
      [] { return UI_PIXEL_CLOCK_FILE_TIME; },
      [] { return OS_TIME_FORMAT_24HOUR | OS_TIME_FORMAT_TWO_DIGIT; },
      [] { return UI_PIXEL_CLOCK_FILE_TIME; },
  };
  return calls;
}
// The root frame creates, resets and destroys the district counts: none here.
void DistrictCountsCreate() {}
void DistrictCountsDestroy() {}
void DistrictCountsReset() {}
