// The UI shell's entry layer: the login record, the device and UI start and
// shutdown, and the frame-rate cap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/types.h"
#include "engine/sound/sound.h"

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

// Creates the device and chooses its modes from the preferences and options;
// safeStart (Alt, Ctrl and Shift held at start) forces 800 x 600 at refresh 0.
// On success *device holds the creator's handle. False when no device was made
// or no mode validates (*device then holds a made device, or null).
bool UiCreateGraphicsDevice(HandleRec** device, bool safeStart);

// The UI state the "Game" frame answers to UI_MSG_GET_STATE, or UI_STATE_NONE
// while no screen answers.
constexpr uint32_t UI_MSG_GET_STATE = 0x10000170;
enum : uint32_t {
  UI_STATE_ACCOUNT_EDIT = 0,
  UI_STATE_PREGAME_LOGIN = 1,
  UI_STATE_PREGAME_CHAR_SELECT = 2,
  UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
  UI_STATE_CHAR_CREATE = 4,
  UI_STATE_PREGAME = 5,  // the pregame without one of its screens
  UI_STATE_STORE = 6,
  UI_STATE_LOADING = 7,
  UI_STATE_GAME = 8,
  UI_STATE_LEAVING_GAME = 9,
  UI_STATE_NONE = 10,
};
uint32_t UiGetState();

// Plays a content file (by file id) as a 2-D interface sound; loop plays it
// with the looping flag. Returns the sound handle (none when it cannot play).
constexpr uint32_t UI_SOUND_FLAGS = 0x2042;
constexpr uint32_t UI_SOUND_FLAGS_LOOP = 0x2062;
HSound UiPlaySound(uint32_t fileId, bool loop = false);

// URL launches: each broadcasts UI_MSG_LAUNCH_URL with a pointer to the
// NUL-terminated UTF-8 address; the root frame opens it. urlId is 1..51.
constexpr uint32_t UI_MSG_LAUNCH_URL = 0x1000017B;
void UiLaunchUrl(unsigned urlId);
void UiLaunchUrlString(const char* url);
void UiLaunchUrlWide(const wchar* url);
// Whether the address is one of the wiki's ("wiki." in it).
bool UiUrlIsWiki(const char* url);

// The district to offer for a map: territory (-2 international) and language.
void UiGetPreferredDistrict(uint32_t mapId, int32_t* territory, int32_t* language);

// Placement flags of a rect within its parent (frame placement bits: 2 left,
// 8 right, 4 bottom, 0x10 top in the frame system's upward rects); without
// noCentre an axis whose centre is nearest the parent's centre gets none.
constexpr uint32_t UI_ANCHOR_LEFT = 2;
constexpr uint32_t UI_ANCHOR_RIGHT = 8;
constexpr uint32_t UI_ANCHOR_NEAR_Y = 4;
constexpr uint32_t UI_ANCHOR_FAR_Y = 0x10;
uint32_t UiCalcAnchorFlags(const float pos[2], const float size[2], const float parentSize[2],
                           bool noCentre);

// The file id of a skill's image: the alternate art in the territories that
// use it when the skill has one, else the normal image (0 for no skill record).
uint32_t UiSkillGetImageFile(uint32_t skillId);
// The same choice over a 160-byte skill record: the image (word 35), or the
// alternate (word 36, 0 none) when altArt.
uint32_t UiSkillChooseImage(const uint8_t* record, bool altArt);

// The text id of a territory's name (-2 international; 100298 none).
uint32_t UiTerritoryGetNameText(int32_t territory);

// The frame system's UI size step for the "UiScale" preference: 0..2 as they
// stand; -1 (automatic) by the screen: -1 below 1024 x 768, 0 below
// 1280 x 1024, 1 below 1600 x 1200, else 2.
int32_t UiChooseUiSizeStep(int32_t scale, uint32_t width, uint32_t height);

// The interactive context's frame-rate cap for a request (0: none of the
// caller's own): the fps option or the "FpsLimit" preference, clamped to
// 15..400, and no cap at all when vertical sync already paces at the refresh.
void UiSetFrameRateLimit(uint32_t request);
// The cap UiSetFrameRateLimit would set (what it hands to EventSetFrameRate).
uint32_t UiComputeFrameRateLimit(uint32_t request, uint32_t fpsOption, int32_t fpsLimitPref,
                                 bool deviceExists, uint32_t refresh, bool verticalSync);
