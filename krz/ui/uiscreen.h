// Screenshots: the key of action 174 arms a shot; the root takes it on the
// first after-render message, with the best terrain, reflection, shadow and
// texture settings, as a numbered JPEG (or 24-bit BMP) in the folder "Screens"
// of the user's data folder.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Prepares a shot (hides the interface unless keepInterface); nothing while a
// shot waits.
void UiScreenshotBegin(bool keepInterface);
// Whether a shot waits for the next render.
bool UiScreenshotIsWaiting();
// Names, writes and reports the shot, then restores the settings and the
// interface.
void UiScreenshotCapture();
// The next free path "Screens/krzNNN.jpg" (the folder is made); false when the
// folder cannot be made or 999 numbers are used.
bool UiScreenshotMakeName(unsigned chars, wchar* path);
// Reads the last rendered frame and writes it to path (JPEG, or BMP when
// option "bmp" is set or the JPEG cannot be written; path then ends ".bmp").
bool UiScreenshotWrite(unsigned chars, wchar* path);

// The map and agent-view preferences a shot raises.
constexpr uint32_t UI_SCREEN_MAP_PREF_REFLECTIONS = 1;
constexpr uint32_t UI_SCREEN_MAP_PREF_TERRAIN = 2;
constexpr uint32_t UI_SCREEN_AV_PREF_SHADOWS = 0;
// Chat channel of the reports, and their texts.
constexpr uint32_t UI_SCREEN_CHANNEL = 10;
constexpr uint32_t UI_SCREEN_TEXT_SAVED = 1862;
constexpr uint32_t UI_SCREEN_TEXT_FAILED = 1863;
