// The UI scale: the screen in UI units, the size of one pixel, the UI size
// step and the language, and the helpers that snap coordinates to whole pixels.
#pragma once

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// Recomputes the UI size and the pixel size for a screen of width x height
// pixels; broadcasts message 69 when the stored screen size changes. A side
// above FRAME_SCREEN_SIDE_MAX pixels is refused (logged, values kept); a font
// scale that is not a positive finite number counts as 1 (logged once).
constexpr uint32_t FRAME_SCREEN_SIDE_MAX = 32768;
void FrameSetScreenSize(uint32_t width, uint32_t height);
float FrameGetPixelSize();
Vec2 FrameGetUiSize();

// Sets the UI size step, recomputes for the event context's screen size and
// lays every frame out again.
void FrameSetUiSize(int32_t step);
int32_t FrameGetUiSizeStep();
bool FrameIsUiSizeAuto();  // always false

enum : uint32_t {
  FRAME_LANGUAGE_KEEP_LAYOUT = 0x1,  // no font family change, recompute or re-layout
  FRAME_LANGUAGE_FLAG = 0x2,         // passed on in message 64
};
void FrameSetLanguage(int32_t language, uint32_t flags);

// The next whole pixel at or above x (within 0.01 pixel above counts as on it).
float FrameSnapToPixel(float x);
void FrameSnapRectUp(FrameRect* rect);
// Left and bottom down, right and top up, to whole pixels.
void FrameSnapRectOutward(FrameRect* rect);
void FrameSnapPointToPixel(Vec2* out, const Vec2& point);
// The rect moved so that its lower left corner is on the nearest whole pixel.
void FrameSnapClientOrigin(FrameRect* out, const FrameRect& client);
