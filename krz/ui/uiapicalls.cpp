// The entry layer's real neighbours (a test links a recording table instead).
#include "krz/ui/uiapicalls.h"

#include <cstring>

#include "engine/controls/ctltextml_engine.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdlimpostor.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/sound/sound.h"
#include "krz/agentview/avapi.h"
#include "krz/alert/alert.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/game/gmapi.h"
#include "platform/window/window.h"

namespace {

// The range check comes before the table lookup, so an id equal to CONST_MISSION_MAPS or above
// never reaches ConstMissionGetClientData. The caller gets 0 then, which it cannot tell from a
// record whose type word is itself 0.
uint32_t MapGetType(uint32_t mapId) {
  if (mapId >= CONST_MISSION_MAPS) return 0;
  uint32_t type;
  // Copying the word out with memcpy avoids reading the record through a uint32_t pointer, so the
  // code makes no demand on its alignment or declared type.
  std::memcpy(&type, ConstMissionGetClientData(mapId) + 3 * sizeof(type), sizeof(type));
  return type;
}

}  // namespace

const UiApiCalls& UiApiGetCalls() {
  // The entries are matched to the fields of UiApiCalls by position alone, so a new call must go
  // in at the same place in both lists. The compiler catches a swap only where the signatures
  // differ: SndSetOptimizeStereo, SndSetHardware3d, SndSetEax and SndSetGlobalFocus could trade
  // places without an error.
  static const UiApiCalls calls{
      GrDeviceCreate,
      GrDeviceRelease,
      GrDeviceEnumDisplayMode,
      GrDeviceGetInterface,
      GrDeviceSetMode,
      GrDeviceSetModeMetric,
      GrDeviceGetModeMetric,
      GrDeviceGetMetric,
      GrDeviceValidate,
      GrDeviceSetTitle,
      GrDeviceSetCurrent,
      GrDeviceDisableCaps,
      GrDeviceGetWindow,
      WinMinimize,
      WinRestore,
      AlertShow,
      AlertAskYesNo,
      EventContextShutdown,
      FrameInitialize,
      FrameShutdown,
      FrameSetUiSize,
      FrameShowInterface,
      FrameSetKeyRemapTable,
      FrameFontRegister,
      FrameTextStyleSet,
      FrameLoadForms,
      CtlTextMlSetBullet,
      CtlTextMl::SetImageArchive,
      DownloadGetArchive,
      PostProcEnable,
      PostProcDisable,
      MapSetPref,
      MapApplyTerrainPrefs,
      GmApiSetCameraFov,
      GmApiSetCameraRotationSpeed,
      AvPrefSet,
      AvHideOverlays,
      SndSetWindow,
      SndSetMasterVolume,
      SndSetVolume,
      SndSetQuality,
      SndSetOptimizeStereo,
      SndSetHardware3d,
      SndSetEax,
      SndSetGlobalFocus,
      SndPlay,
      ModelImpostorsStart,
      ModelImpostorsStop,
      ModelEffectsSetup,
      GcApiGetTerritory,
      GcApiGetAccountTerritory,
      MissionCliGetDistrictLanguage,
      MissionCliIsAltArtTerritory,
      MapGetType,
      MissionCliGetMapGameType,
  };
  // The table is a constant local static, built once, so callers may keep the reference for as
  // long as the program runs.
  return calls;
}
