// The indicators' real neighbours (a test links a recording table instead).
#include "base/os/ostime.h"
#include "base/rtl/time.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/uidnstat.h"

namespace {
// Binds the indicators' call table to the program's download, network, mission and clock
// functions. The entries must keep the field order of UiIndicatorCalls, and this wrapper gives the
// connect target call the table's signature.
void GetConnectTarget(uint8_t* target) { MissionCliGetConnectTarget(target); }
}  // namespace

const UiIndicatorCalls& UiIndicatorGetCalls() {
  static const UiIndicatorCalls calls{
      DownloadPoll,       DownloadIsBusy,          DownloadTrackBegin,
      DownloadTrackEnd,   GcApiGetPing,            GetConnectTarget,
      MissionCliGetServerTime, OsGetTimeFormatFlags, TimeGetFileTime,
  };
  return calls;
}
