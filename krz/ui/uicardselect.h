// The card carousel: picture cards on a curved 3D path inside a frame, which
// fade and flip in one after another, grow when pointed at or selected, scroll
// when there are more cards than fit, and report the chosen card to their
// parent.
//
// This file holds the carousel's geometry: where card i stands on the path,
// the path itself and its Catmull-Rom evaluation, the scroll clamp, scrolling
// the selected card into view and the keyboard's choice of the next enabled
// card.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/math.h"

// The carousel's creation parameters (six 32-bit words).
struct UiCardSelectParams {
  float cardWidth;
  float cardHeight;
  float endDepth;        // depth of the path's ends
  float referenceDepth;  // depth of the path's middle, where captions are measured
  float pixelScale;      // divisor of the caption scale
  uint32_t visibleCards;  // at least 2
};

// The path position of card i of n with v visible and scroll s: the card is in
// view when it lies in [0, 1].
float UiCardPathPosition(uint32_t i, uint32_t n, uint32_t v, float scroll);

// The camera's eye distance and the path with its view width and horizontal
// field of view for a frame of the size (pixels; (1, 1) before the first
// layout). The path has visibleCards - 1 points.
constexpr float UI_CARD_EYE_Z = -1.3032253f;
struct UiCardPath {
  std::vector<Vec3> points;
  float viewWidth = 2;
  float fov = 1.308997f;
};
void UiCardPathSetup(const UiCardSelectParams& params, const Vec2& size, UiCardPath* path);

// Position and tangent of the path at t in [0, 1] (asserted).
void UiCardPathEvaluate(const UiCardPath& path, float t, Vec3* position, Vec3* tangent);

// Clamps the scroll value and target: to [-m, m] with
// m = (0.5 (n - 1) - (0.5 v - 2)) / (v - 1) when m >= 0 and n > v - 2, else
// both become 0.
void UiCardClampScroll(uint32_t n, uint32_t v, float* value, float* target);

// The new scroll target that brings the selected card into view (the first
// card in view then sits second, or the selected card sits second to last),
// or the target unchanged when the card already stands within [0.1, 0.9].
float UiCardScrollIntoView(uint32_t selected, uint32_t n, uint32_t v, float scrollValue,
                           float scrollTarget);

// The next enabled card after from (forward) or before it, wrapping and trying
// each card once; from -1 starts before card 0 (forward) or after the last
// card. -1 when no card is enabled.
int32_t UiCardNextEnabled(const std::vector<bool>& enabled, int32_t from, bool forward);
