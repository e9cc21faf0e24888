// The neighbours the UI's entry layer drives: the graphics device, the alerts,
// the frame system's start, the settings' consumers (post-processing, map,
// camera, agent view, sound, models) and the connection and mission queries of
// the small UI services. uiapicalls.cpp (object library krz_ui_api_calls) binds
// the real ones; a test links a recording table in its place.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"

struct HandleRec;
struct WinHandleTag;
struct FrameFontExtents;
struct FrameFontRange;

struct UiApiCalls {
  // The graphics device.
  HandleRec* (*grDeviceCreate)(uint32_t interfaceId, uint32_t adapter, HandleRec* copyFrom);
  void (*grDeviceRelease)(HandleRec* device);
  bool (*grDeviceEnumDisplayMode)(uint32_t interfaceId, uint32_t adapter, uint32_t mode,
                                  uint32_t* width, uint32_t* height, uint32_t* colorBits,
                                  uint32_t* refreshRate);
  uint32_t (*grDeviceGetInterface)(HandleRec* device);
  void (*grDeviceSetMode)(HandleRec* device, uint32_t mode);
  void (*grDeviceSetModeMetric)(HandleRec* device, uint32_t mode, uint32_t metric,
                                uint32_t value);
  uint32_t (*grDeviceGetModeMetric)(HandleRec* device, uint32_t mode, uint32_t metric);
  uint32_t (*grDeviceGetMetric)(HandleRec* device, uint32_t metric);
  bool (*grDeviceValidate)(HandleRec* device);
  void (*grDeviceSetTitle)(HandleRec* device, const wchar* title);
  void (*grDeviceSetCurrent)(HandleRec* device);
  void (*grDeviceDisableCaps)(HandleRec* device, uint32_t mask);
  WinHandleTag* (*grDeviceGetWindow)(HandleRec* device);
  bool (*winMinimize)(WinHandleTag* window);
  bool (*winRestore)(WinHandleTag* window);
  // The alerts and the end of the interactive context.
  void (*alertShow)(const char* message, unsigned urlId);
  bool (*alertAskYesNo)(const char* message, const char* detail, unsigned urlId);
  void (*eventContextShutdown)();
  // The frame system.
  void (*frameInitialize)(HandleRec* device);
  void (*frameShutdown)();
  void (*frameSetUiSize)(int32_t step);
  void (*frameShowInterface)(int32_t show);
  void (*frameSetKeyRemapTable)(unsigned count, const uint32_t* table);
  void (*frameFontRegister)(uint32_t family, uint32_t step, uint32_t sizeIndex, uint32_t flags,
                            const FrameFontExtents& extents, uint32_t fileCount,
                            const wchar* const* filenames, const FrameFontRange* charRange);
  void (*frameTextStyleSet)(int32_t style, uint32_t font, uint32_t flags, const uint32_t* color,
                            const wchar* name);
  void (*frameLoadForms)(const wchar* filename);
  void (*ctlTextMlSetBullet)(const wchar* artFile, const Vec2* artSize, const Vec2* viewPos,
                             const Vec2* viewSize, const Vec2* offset);
  void (*ctlTextMlSetImageArchive)(HandleRec* archive);
  HandleRec* (*downloadGetArchive)();
  // The settings of the login record and the preferences.
  void (*postProcEnable)();
  void (*postProcDisable)();
  void (*mapSetPref)(uint32_t pref, int32_t value);
  void (*mapApplyTerrainPrefs)();
  void (*gmApiSetCameraFov)(float degrees);
  void (*gmApiSetCameraRotationSpeed)(float speed);
  void (*avPrefSet)(uint32_t pref, uint32_t value);
  void (*avHideOverlays)();
  void (*sndSetWindow)(WinHandleTag* window);
  void (*sndSetMasterVolume)(float volume);
  void (*sndSetVolume)(unsigned type, float volume);
  void (*sndSetQuality)(int32_t level);
  void (*sndSetOptimizeStereo)(uint32_t flag);
  void (*sndSetHardware3d)(uint32_t flag);
  void (*sndSetEax)(uint32_t flag);
  void (*sndSetGlobalFocus)(uint32_t flag);
  HandleRec* (*sndPlay)(const wchar* path, uint32_t flags);
  void (*modelImpostorsStart)();
  void (*modelImpostorsStop)();
  void (*modelEffectsSetup)(uint32_t fileId, const wchar* path);
  // The services' queries.
  int32_t (*gcApiGetTerritory)();
  int32_t (*gcApiGetAccountTerritory)();
  uint32_t (*missionCliGetDistrictLanguage)();
  bool (*missionCliIsAltArtTerritory)();
  // The map record's type (word 3 of the mission table's record; 0 for a map
  // id beyond the table).
  uint32_t (*mapGetType)(uint32_t mapId);
  // The district counts' game type of a map.
  uint32_t (*missionCliGetMapGameType)(uint32_t mapId, bool flag);
};
const UiApiCalls& UiApiGetCalls();
