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

// ---------------------------------------------------------------------------
// The carousel frame.

#include "engine/frame/frame.h"

struct HandleRec;
using HGrMaterial = HandleRec*;

// Class messages (the parameter is the card index where one is named).
enum : uint32_t {
  UI_CARD_MSG_ADD = 70,           // const UiCardAddMsg*
  UI_CARD_MSG_CLEAR = 71,         // remove every card
  UI_CARD_MSG_DISABLE = 72,       // index
  UI_CARD_MSG_ENABLE = 73,        // index
  UI_CARD_MSG_GET_SELECTED = 74,  // returns the selected card, -1 none
  UI_CARD_MSG_IS_IN_VIEW = 75,    // index; returns 1 when its path position is in [0, 1]
  UI_CARD_MSG_RESTART_FADE = 76,
  UI_CARD_MSG_SELECT = 77,        // index: selected without a notification, scrolled into view
  UI_CARD_MSG_SET_MATERIAL = 78,  // const UiCardMaterialMsg*
  UI_CARD_MSG_SET_CAPTION = 79,   // const UiCardCaptionMsg*
};
// Notifications to the parent: value 1 points at a UiCardNotice (8: value 1
// is the card index).
enum : uint32_t {
  UI_CARD_NOTIFY_HIGHLIGHT = 6,
  UI_CARD_NOTIFY_SELECTED = 7,
  UI_CARD_NOTIFY_DISABLED_CLICK = 8,
};
struct UiCardAddMsg {
  uint32_t enabled;
  HGrMaterial material;  // the card takes its own reference
  float texRect[4];      // left, top, right, bottom
};
struct UiCardMaterialMsg {
  uint32_t index;
  HGrMaterial material;
};
constexpr uint32_t UI_CARD_CAPTION_VERTICAL = 0x1;
struct UiCardCaptionMsg {
  uint32_t index;
  uint32_t flags;
  FrameId carousel;
  const wchar* coded;
};
struct UiCardNotice {
  uint32_t flag;  // under the mouse (6) or double click (7)
  uint32_t index;
};

// The carousel's frame procedure; its create parameter points at a
// UiCardSelectParams.
uintptr_t UiCardSelectProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Live cards of every carousel (the shared glow model lives while any does).
uint32_t UiCardSelectLiveCards();
// The caption models of a carousel's card as last built (borrowed: valid until
// the caption is built again), for tests and diagnostics: one line, or one
// model per glyph when the glyphs are stacked. None for an unknown frame or
// card.
std::vector<HandleRec*> UiCardSelectCaptionModels(FrameId carousel, uint32_t index);
