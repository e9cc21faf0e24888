// The steps of the UI's device start that UiCreateDevice runs in order (each
// through the neighbours of uiapicalls.h), and the preference ids they read.
#pragma once

#include <cstdint>

#include "krz/ui/uiapi.h"

struct HandleRec;

// Value preferences.
enum : unsigned {
  UI_PREF_FULLSCREEN_GAMMA = 8,
  UI_PREF_LAST_DEVICE = 12,
  UI_PREF_REFRESH = 13,
  UI_PREF_SCREEN_SIZE_X = 14,
  UI_PREF_SCREEN_SIZE_Y = 15,
  UI_PREF_TEX_FILTER_MODE = 23,
  UI_PREF_WINDOW_POS_X = 30,
  UI_PREF_WINDOW_POS_Y = 31,
  UI_PREF_WINDOW_SIZE_X = 32,
  UI_PREF_WINDOW_SIZE_Y = 33,
  UI_PREF_CAMERA_FOV = 36,
  UI_PREF_CAMERA_ROTATION_SPEED = 37,
  UI_PREF_SCREEN_BORDERLESS = 38,
};
// Enum preferences.
enum : unsigned {
  UI_PREF_MULTI_SAMPLE = 1,
  UI_PREF_SHADER_QUALITY = 3,
  UI_PREF_UI_SCALE = 6,
};
// Flag preferences.
enum : unsigned {
  UI_PREF_LANGUAGE_AUDIO_MATCH_TEXT = 19,
  UI_PREF_WINDOWED = 46,
  UI_PREF_VERTICAL_SYNC = 65,
  UI_PREF_WINDOWED_FULLSCREEN = 83,
};

// The embedded texts of the device start's alerts and their URL ids.
enum : unsigned {
  UI_TEXT_NO_3D = 59,
  UI_TEXT_UNSUPPORTED_ADAPTER = 57,
  UI_TEXT_CONTINUE = 56,
  UI_URL_NO_3D = 1,
  UI_URL_UNSUPPORTED_ADAPTER = 2,
};

// The file of the model effects table and the art of the markup bullet.
constexpr uint32_t UI_MODEL_EFFECTS_FILE = 206255;

// An adapter range {PCI vendor, first device, last device}.
struct UiAdapterRange {
  uint32_t vendor, first, last;
};
// Table A (refused unless the player continues, at every start) and table B
// (warned once per device, for three vendors).
const UiAdapterRange* UiAdapterTableA(unsigned* count);
const UiAdapterRange* UiAdapterTableB(unsigned* count);

// Step 3: checks the made device's adapter against both tables, asking the
// player on a match. False when the player declines or the device is not
// usable after the warning (the caller closes it).
bool UiCheckAdapter(HandleRec* device);
// Step 6: the text and audio languages, then the string files.
void UiChooseLanguages();
// Step 10: the rendering and sound settings of the record and the preferences.
void UiApplySettings(HandleRec* device, const UiLoginRecord& record);
// Step 12: the fonts and text styles of the program constants. An empty font
// definition (cell height 0) is skipped, with one log line for all of them.
// Returns the number of fonts registered.
unsigned UiRegisterFonts();
// Step 13 (the bullet, the markup's image archive, the form file) and its undo.
void UiSetMarkupAndForms();
void UiClearMarkup();
