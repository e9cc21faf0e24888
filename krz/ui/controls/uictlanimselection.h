// The animated selection frame: a band drawn round the frame (content layer
// 9) whose texture runs round it and scrolls. The band is a ring inside the
// unit square, fitted to the frame at each paint through its world
// transform; the scroll is the model's texture transform, moved on frame
// timer 0 every 1/60 s by the time passed on the clock (TimeGetMs) since the
// last move. The state lives in the per-frame word. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The band's texture (content file id).
constexpr uint32_t UI_CTL_ANIM_SELECTION_ART = 164397;

// Frame style: the thin band (inner edge 0.0519 of the size in, 0.2 texture
// widths per second) in place of the wide one (0.1299 in, 0.5 per second).
constexpr uint32_t UI_CTL_ANIM_SELECTION_STYLE_THIN = 0x1000;

// The band's ring: outer corners on the unit square, inner corners inset by
// `inset`; five pairs of vertices (outer, inner) from the bottom left corner
// round through the bottom right, top right and top left back to the bottom
// left, u running 0, 0.25, 0.5, 0.75, 1 along them, v from vOuter on the
// outer edge to vInner on the inner one; 24 indices (two triangles a side).
struct UiCtlAnimSelectionVertex {
  float x, y, z, u, v;
};
constexpr uint32_t UI_CTL_ANIM_SELECTION_VERTICES = 10;
constexpr uint32_t UI_CTL_ANIM_SELECTION_INDICES = 24;
void UiCtlAnimSelectionBuildRing(float inset, float vOuter, float vInner,
                                 UiCtlAnimSelectionVertex vertices[UI_CTL_ANIM_SELECTION_VERTICES],
                                 uint16_t indices[UI_CTL_ANIM_SELECTION_INDICES]);

// The inset and the scroll speed (texture widths per second) for the styles.
float UiCtlAnimSelectionInset(uint32_t styles);
float UiCtlAnimSelectionSpeed(uint32_t styles);
// The scroll offset after `elapsed` seconds more at `speed`, wrapped into 0..1.
float UiCtlAnimSelectionAdvance(float offset, float speed, float elapsed);

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply);
