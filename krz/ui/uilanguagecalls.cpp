// The languages' real neighbours (a test links a recording table instead).
#include "base/os/install/install.h"
#include "base/os/ossysinfo.h"
#include "base/services/url.h"
#include "engine/frame/frscale.h"
#include "engine/text/text.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uilanguage.h"

// Hands out one table that binds each language step to the function that does it. The initialiser
// is positional, so the order must match the members of UiLanguageCalls; the object is static, so
// the returned reference stays valid after the call.
const UiLanguageCalls& UiLanguageGetCalls() {
  static const UiLanguageCalls calls{
      UiGetState,
      InstallGetTerritory,
      MissionCliIsGameMaster,
      GcApiGetAccountTerritory,
      OsGetUserLanguage,
      PrefSetValue,
      TextSetLanguage,
      GcApiSetLanguage,
      UrlSetLanguage,
      MissionCliSetLanguage,
      MissionCliSetAudioLanguage,
      FrameSetLanguage,
      TextSetDownloadFunc,
      TextSetLanguageFiles,
      DownloadRequest,
  };
  return calls;
}
