// The SDL2 back end of the window layer. SDL video belongs to the thread that
// starts it (the creator of the first window); it is quit when the last window
// goes and may then start again on another thread. With no display (neither
// DISPLAY nor WAYLAND_DISPLAY set) SDL's offscreen driver is chosen explicitly.
#pragma once
#include <cstdint>

#include "platform/window/window.h"

union SDL_Event;

// Makes SDL the window layer's back end (while no window exists), and its
// text-editing bridge the input-method system (platform/window/sdl/imesdl.h).
void WinSdlInstall();
// Chooses SDL's offscreen video driver for every later start (tests).
void WinSdlUseOffscreen();
// Whether SDL video is running now.
bool WinSdlIsStarted();

// Turns one SDL event into window messages (the owner thread). Events of SDL
// windows the layer does not know are dropped.
void WinSdlHandleEvent(const SDL_Event& event);

// The set-1 scan code (extended: the E0 prefix) of an SDL scan code; false
// for keys without one.
bool WinSdlScanCode(uint32_t sdlScancode, uint32_t* scan, bool* extended);

// The SDL window id of a window (0 when it has no SDL window).
uint32_t WinSdlWindowId(HWindow window);
// Drawable pixels per window point of a window (1 when it has none).
float WinSdlScale(HWindow window);

// --- for tests: events of an SDL window id go to a window of the software
// desktop, with the pixel scale (drawable pixels per window point) given.
void WinSdlBindForTest(uint32_t sdlWindowId, HWindow window, float pixelScale);
void WinSdlUnbindForTest(uint32_t sdlWindowId);
