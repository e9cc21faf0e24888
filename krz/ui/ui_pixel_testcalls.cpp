// The shell's neighbours for the pixel tests: sounds play nothing, and no
// language call is made.
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uilanguage.h"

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

// The root frame's neighbours of the shell: no indicator calls (the root only
// sets the background-download flag) and no district counts.
#include "krz/ui/uidistrict.h"
#include "krz/ui/uidnstat.h"

const UiIndicatorCalls& UiIndicatorGetCalls() {
  static const UiIndicatorCalls calls{};
  return calls;
}
void DistrictCountsCreate() {}
void DistrictCountsDestroy() {}
void DistrictCountsReset() {}
