// The UI shell's entry layer: the login record, the device and UI start and
// shutdown, and the frame-rate cap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/types.h"

constexpr unsigned UI_LOGIN_TEXT_CHARS = 256;
constexpr unsigned UI_LOGIN_NAME_CHARS = 20;

// The start-up record of sound and screen settings and the login texts, built
// by the client's start routine and copied by UiCreateDevice. The password is a
// secret: whoever records or logs the record blanks it first.
struct UiLoginRecord {
  uint32_t flags;  // stays 0
  uint32_t soundEax;
  uint32_t soundOptimizeStereo;
  wchar email[UI_LOGIN_TEXT_CHARS];
  uint32_t safeVideoMode;
  uint32_t postProcess;
  uint32_t soundGlobalFocus;
  uint32_t soundHardware3d;
  wchar password[UI_LOGIN_TEXT_CHARS];
  wchar securityCharacterName[UI_LOGIN_NAME_CHARS];
  int32_t reflections;
  int32_t shadowQuality;
  int32_t terrainQuality;
  uint32_t textureLod;
  uint32_t noLod;
  uint32_t volMaster;
  uint32_t volMusic;
  uint32_t volBackground;
  uint32_t volDialog;
  uint32_t volEffect;
  uint32_t volUi;
  uint32_t soundQuality;
};
static_assert(offsetof(UiLoginRecord, soundEax) == 4);
static_assert(offsetof(UiLoginRecord, email) == 12);
static_assert(offsetof(UiLoginRecord, safeVideoMode) == 524);
static_assert(offsetof(UiLoginRecord, password) == 540);
static_assert(offsetof(UiLoginRecord, securityCharacterName) == 1052);
static_assert(offsetof(UiLoginRecord, reflections) == 1092);
static_assert(offsetof(UiLoginRecord, soundQuality) == 1136);
static_assert(sizeof(UiLoginRecord) == 1140);

// Keeps a copy of the record, creates the game window and the graphics device
// and applies the record's settings; on failure ends the interactive context
// and returns false.
bool UiCreateDevice(const UiLoginRecord* record);
// The UI's copy (valid after UiCreateDevice).
const UiLoginRecord* UiGetLoginRecord();
void UiStart();
void UiShutdown();

// The UI state the "Game" frame answers to UI_MSG_GET_STATE (1 pregame,
// 6 store, ...), or UI_STATE_NONE while no screen answers.
constexpr uint32_t UI_MSG_GET_STATE = 0x10000170;
constexpr uint32_t UI_STATE_NONE = 10;
uint32_t UiGetState();

// The interactive context's frame-rate cap for a request (0: none of the
// caller's own): the fps option or the "FpsLimit" preference, clamped to
// 15..400, and no cap at all when vertical sync already paces at the refresh.
void UiSetFrameRateLimit(uint32_t request);
// The cap UiSetFrameRateLimit would set (what it hands to EventSetFrameRate).
uint32_t UiComputeFrameRateLimit(uint32_t request, uint32_t fpsOption, int32_t fpsLimitPref,
                                 bool deviceExists, uint32_t refresh, bool verticalSync);
