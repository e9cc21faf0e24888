// The UI scale, language changes and pixel snapping.
#include "engine/frame/frscale.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frameint.h"

namespace {

// Keeps the UI size and the size of one pixel in UI units, both derived from the screen's pixel
// size and the font scale. FrameSetScreenSize is where these values change; the UI size step and
// the language reach it through RecomputeForEventScreen and then lay the frames out again. The
// snapping helpers at the end read s_pixelSize on each call, so coordinates snapped before a scale
// change have to be snapped again after it.
uint32_t s_screenWidth = 0;
uint32_t s_screenHeight = 0;
float s_uiWidth = 1024.0f;
float s_uiHeight = 768.0f;
float s_pixelSize = 1.0f;
bool s_badScaleLogged = false;

// The event context's screen size; a context that has none yet keeps the
// stored size.
void RecomputeForEventScreen() {
  EventScreenSize size = EventGetScreenSize();
  if (!size.width || !size.height) {
    size.width = s_screenWidth;
    size.height = s_screenHeight;
  }
  FrameSetScreenSize(size.width, size.height);
}

}  // namespace

void FrameSetScreenSize(uint32_t width, uint32_t height) {
  if (width > FRAME_SCREEN_SIDE_MAX || height > FRAME_SCREEN_SIDE_MAX) {
    LogMsgA(2, "Frame: Screen size %ux%u is out of range; keeping %ux%u", width, height,
            s_screenWidth, s_screenHeight);
    return;
  }
  float uiWidth = float(width);
  float uiHeight = float(height);
  float scale = FrameGetFontScale();
  // Written as a negated test so that NaN, which compares false with everything, is caught too.
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    if (!s_badScaleLogged) LogMsgA(2, "Frame: Font scale %g is invalid; using 1", double(scale));
    s_badScaleLogged = true;
    scale = 1.0f;
  } else {
    // A good scale rearms the message, so a later bad one is logged again.
    s_badScaleLogged = false;
  }
  if (width < 792 || height < 536) {
    // The tighter side decides: 640x480 gives k = min(0.896, 0.808), so the UI becomes 792x594
    // before the font scale. A zero side makes k 0 and skips the division.
    float k = std::min(uiHeight / 536.0f, uiWidth / 792.0f);
    if (k > 0.0f) {
      uiWidth /= k;
      uiHeight /= k;
    }
  } else if (uint64_t(width) * width + uint64_t(height) * height < 1638400) {
    // The limit is a diagonal of 1280 pixels: 1000x700 gives 1490000, so the scale drops to 0.9
    // and a pixel becomes 1.111 units.
    scale *= 0.9f;
  }
  s_pixelSize = 1.0f / scale;
  s_uiWidth = uiWidth * s_pixelSize;
  s_uiHeight = uiHeight * s_pixelSize;
  if (width != s_screenWidth || height != s_screenHeight) {
    s_screenWidth = width;
    s_screenHeight = height;
    // Sent after all values are stored, so a handler reads the new ones. A change of font scale
    // alone sends nothing.
    CMsg::Broadcast(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
  }
}

float FrameGetPixelSize() { return s_pixelSize; }
Vec2 FrameGetUiSize() { return {s_uiWidth, s_uiHeight}; }

void FrameSetUiSize(int32_t step) {
  // The step goes first because the recompute reads the font scale; the layout goes last because
  // it needs the new sizes.
  FrameFontSetScaleStep(step);
  RecomputeForEventScreen();
  FrRectRelayoutAll();
}

bool FrameIsUiSizeAuto() { return false; }

void FrameSetLanguage(int32_t language, uint32_t flags) {
  if (!(flags & FRAME_LANGUAGE_KEEP_LAYOUT)) {
    FrameFontSetFamily(language);
    RecomputeForEventScreen();
    FrRectRelayoutAll();
  }
  FrNonClientRefreshTitles();
  FrameMsgLanguage msg{language, int32_t((flags >> 1) & 1)};
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &msg, nullptr);
}

float FrameSnapToPixel(float x) { return MathCeil(x / s_pixelSize - 0.01f) * s_pixelSize; }

void FrameSnapRectUp(FrameRect* rect) {
  rect->x0 = FrameSnapToPixel(rect->x0);
  rect->y0 = FrameSnapToPixel(rect->y0);
  rect->x1 = FrameSnapToPixel(rect->x1);
  rect->y1 = FrameSnapToPixel(rect->y1);
}

void FrameSnapRectOutward(FrameRect* rect) {
  // The 0.01 keeps a hair below a pixel on it: with 1-unit pixels 4.995 stays 5, while 4.98 drops
  // to 4.
  rect->x0 = MathFloor(rect->x0 / s_pixelSize + 0.01f) * s_pixelSize;
  rect->y0 = MathFloor(rect->y0 / s_pixelSize + 0.01f) * s_pixelSize;
  rect->x1 = FrameSnapToPixel(rect->x1);
  rect->y1 = FrameSnapToPixel(rect->y1);
}

void FrameSnapPointToPixel(Vec2* out, const Vec2& point) {
  out->x = MathRoundFloat(point.x / s_pixelSize) * s_pixelSize;
  out->y = MathRoundFloat(point.y / s_pixelSize) * s_pixelSize;
}

// The size is kept, so the far corner may lie off the grid: 10.4 to 20.7 becomes 10 to 20.3. out
// must not be client itself, whose x0 is read again after out->x0 is written.
void FrameSnapClientOrigin(FrameRect* out, const FrameRect& client) {
  Vec2 origin;
  FrameSnapPointToPixel(&origin, {client.x0, client.y0});
  out->x0 = origin.x;
  out->y0 = origin.y;
  out->x1 = origin.x + (client.x1 - client.x0);
  out->y1 = origin.y + (client.y1 - client.y0);
}
