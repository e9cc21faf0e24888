/*
 * Stateless arithmetic for horizontal bars: each result depends on the arguments alone, and
 * nothing here draws. A value and its maximum become a fraction, which the strip builder combines
 * with an image's tip columns into at most three textured quads laid edge to edge. One smoothstep
 * ease drives both the colour fades and the two halves of the flash. The spring keeps its amount
 * and velocity in the caller's variables, so both must be carried from step to step.
 */
#include "krz/ui/controls/uictlprogress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float FLASH_RISE = 0.2f;
constexpr float FLASH_FALL = 1.0f;
constexpr float SPRING_TIME = 0.5f;
constexpr float ARROW_WIDTH_PER_HEIGHT = 10.0f / 16.0f;
constexpr uint32_t TEAM_HEALTH_SKIN = 5;
constexpr uint32_t TEAM_HEALTH_FIRST = 10;
// The sources of skins 0..9 with the skin's own colour.
constexpr uint32_t SKIN_SOURCES[UI_CTL_PROGRESS_STAT_SKINS + 1] = {
    0, 1, 2, 3, 4, 5, 6, 8, 9, UI_CTL_PROGRESS_FILL_NONE};

}  // namespace

float UiCtlProgressFraction(uint32_t value, uint32_t maximum) {
  if (maximum == 0) return 0.0f;
  // Divided in double because a float cannot hold every integer above 2^24.
  return std::clamp(float(double(value) / double(maximum)), 0.0f, 1.0f);
}

UiCtlProgressTip UiCtlProgressTipColumns(const UiCtlProgressImage& image) {
  if (image.width <= 0) return {0, 0};
  const float fillEnd = std::clamp(image.tipA, 0.0f, image.width);
  // Equal tip values count as a width: 5, 5 puts the empty look at column 10. The lower bound
  // fillEnd keeps the tip from getting a negative width.
  const float emptyStart =
      std::clamp(image.tipB > image.tipA ? image.tipB : image.tipA + image.tipB, fillEnd,
                 image.width);
  return {fillEnd / image.width, emptyStart / image.width};
}

UiCtlProgressStrip UiCtlProgressBuildStrip(const FrameRect& rect, float fraction,
                                           const UiCtlProgressImage& image) {
  UiCtlProgressStrip strip{};
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  const float width = rect.x1 - rect.x0;
  strip.boundary = rect.x0 + f * width;
  const UiCtlProgressTip tip = UiCtlProgressTipColumns(image);
  // The tip at the rect's height, centred on the boundary.
  const float scale = image.height > 0 ? (rect.y1 - rect.y0) / image.height : 0.0f;
  // A 4-column tip of a 16-high image is 2 wide on a bar 8 high. An image without height gives a
  // tip of no width, so the outer quads meet at the boundary.
  const float tipWidth = (tip.emptyStart - tip.fillEnd) * image.width * scale;
  float tip0 = strip.boundary - tipWidth / 2, tip1 = strip.boundary + tipWidth / 2;
  float tipU0 = tip.fillEnd, tipU1 = tip.emptyStart;
  // Cut at the rect's edges, the texture alike.
  if (tipWidth > 0) {
    // Texture u per unit of x. On a full bar 10..110 with a tip 108..112 over u 5/16..9/16 this is
    // 1/16, so cutting 2 units ends the tip at 7/16.
    const float perUnit = (tipU1 - tipU0) / tipWidth;
    if (tip0 < rect.x0) {
      tipU0 += (rect.x0 - tip0) * perUnit;
      tip0 = rect.x0;
    }
    if (tip1 > rect.x1) {
      tipU1 -= (tip1 - rect.x1) * perUnit;
      tip1 = rect.x1;
    }
  }
  auto add = [&](float x0, float x1, float u0, float u1) {
    // Dropped quads shift the later ones down, so an index does not tell a quad's role: at
    // fraction 0 the tip can be quads[0].
    if (x1 > x0) strip.quads[strip.count++] = {x0, x1, u0, u1};
  };
  add(rect.x0, std::max(rect.x0, tip0), 0.0f, tip.fillEnd);
  add(tip0, tip1, tipU0, tipU1);
  add(std::min(rect.x1, tip1), rect.x1, tip.emptyStart, 1.0f);
  return strip;
}

float UiCtlProgressEase(float remaining, float span) {
  if (!(span > 0)) return 1.0f;
  // The position in the span, held in 0..1 first: a tick that steps past the
  // end (negative time left) stays at the end.
  const float c = std::clamp(1.0f - remaining / span, 0.0f, 1.0f);
  return std::clamp(3 * c * c - 2 * c * c * c, 0.0f, 1.0f);
}

uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float remaining, float span) {
  const float e = UiCtlProgressEase(remaining, span);
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
    // From 0xFF to 0x80 at half ease gives 191.5, which rounds to 0xC0.
    const float channel = std::clamp(std::round(a + (b - a) * e), 0.0f, 255.0f);
    out |= uint32_t(channel) << shift;
  }
  return out;
}

bool UiCtlProgressFlashAmount(float t, float* amount) {
  if (t < FLASH_RISE) {
    *amount = UiCtlProgressEase(FLASH_RISE - t, FLASH_RISE);
    return true;
  }
  // Here the elapsed time is passed as the time remaining, so the ease runs backwards from 1 to 0.
  if (t < FLASH_RISE + FLASH_FALL) {
    *amount = UiCtlProgressEase(t - FLASH_RISE, FLASH_FALL);
    return true;
  }
  *amount = 0;
  return false;
}

void UiCtlProgressSpringStep(float* amount, float* velocity, float target, float dt) {
  const float w = 2.0f / SPRING_TIME;
  const float x = w * dt;
  // Approximates exp(-x) by the reciprocal of its cubic series. It stays within 0..1 for any dt
  // from 0 up, so a long frame cannot make the spring blow up.
  const float e = 1.0f / (1.0f + x + x * x / 2 + x * x * x / 6);
  const float d = *amount - target;
  // Taken from the old amount and velocity, before either is overwritten below.
  const float k = (*velocity + w * d) * dt;
  *amount = target + (d + k) * e;
  *velocity = (*velocity - w * k) * e;
}

uint32_t UiCtlProgressArrowPlaces(const FrameRect& rect, int32_t count, float height,
                                  float textWidth, float* xs, uint32_t maxArrows) {
  if (count == 0 || !(height > 0) || !xs) return 0;
  // Widened first, since the absolute value of INT32_MIN does not fit in 32 bits.
  const int64_t n = std::llabs(int64_t(count));
  const float w = height * ARROW_WIDTH_PER_HEIGHT;
  const float centre = (rect.x0 + rect.x1) / 2;
  // Leaves one arrow width between the text and the first arrow.
  const float gap = textWidth > 0 ? (textWidth + 2 * w) / 2 : 3 * w / 2;
  uint32_t placed = 0;
  if (count > 0) {
    // A long row slides back towards the left to keep one arrow width free at the right edge. If
    // that start falls before the rect, the first check below ends the loop with none placed.
    float x = std::min(rect.x1 - float(n + 1) * w, centre + gap);
    for (int64_t i = 0; i < n && placed < maxArrows; ++i, x += w) {
      if (x < rect.x0 || x + w > rect.x1) break;
      xs[placed++] = x;
    }
  } else {
    // The last arrow's right edge, stepping left.
    float right = std::max(rect.x0 + float(n + 1) * w, centre - gap);
    for (int64_t i = 0; i < n && placed < maxArrows; ++i, right -= w) {
      if (right - w < rect.x0 || right > rect.x1) break;
      // Places run outwards from the centre, so these left edges descend, such as 85, 75.
      xs[placed++] = right - w;
    }
  }
  return placed;
}

uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId) {
  if (skin > UI_CTL_PROGRESS_STAT_SKINS) return UI_CTL_PROGRESS_FILL_NONE;
  if (colorId >= UI_CTL_PROGRESS_COLOR_IDS)
    return SKIN_SOURCES[skin];
  // Only skin 5 has team colours: colour id 3 gives source 13.
  return skin == TEAM_HEALTH_SKIN ? TEAM_HEALTH_FIRST + colorId : UI_CTL_PROGRESS_FILL_NONE;
}
