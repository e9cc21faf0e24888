// Sibling anchor layout: a container places its children in nine cells and
// beside, inside or aligned with each other.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"

struct IFrame;
class CFrAnchor;

// Anchor flags.
enum : uint32_t {
  FRAME_ANCHOR_ABOVE = 0x1,
  FRAME_ANCHOR_RIGHT_OF = 0x2,
  FRAME_ANCHOR_LEFT_OF = 0x4,
  FRAME_ANCHOR_BELOW = 0x8,
  FRAME_ANCHOR_CELL_EXTENT = 0x10,
  FRAME_ANCHOR_SPACING = 0x20,
  FRAME_ANCHOR_BOTTOM = 0x40,
  FRAME_ANCHOR_CENTER = 0x80,
  FRAME_ANCHOR_LEFT = 0x100,
  FRAME_ANCHOR_RIGHT = 0x200,
  FRAME_ANCHOR_TOP = 0x400,
  FRAME_ANCHOR_FIRST = 0x800,
  FRAME_ANCHOR_FILL_WIDTH = 0x10000,
  FRAME_ANCHOR_FILL_HEIGHT = 0x20000,
  FRAME_ANCHOR_NO_MEASURE_HEIGHT = 0x40000,
  FRAME_ANCHOR_NO_MEASURE_WIDTH = 0x80000,
  FRAME_ANCHOR_SIBLING_SIZE = 0x100000,
  FRAME_ANCHOR_AT_MOST_SIBLING = 0x200000,
  FRAME_ANCHOR_AT_LEAST_SIBLING = 0x400000,
  FRAME_ANCHOR_AT_MOST_PAIR = 0x800000,
  FRAME_ANCHOR_AT_LEAST_PAIR = 0x1000000,
  FRAME_ANCHOR_MARGIN = 0x2000000,
  FRAME_ANCHOR_SKIP_HIDDEN = 0x4000000,
};

// The container's anchors, in the order added.
struct FrLayoutAnchors {
  FrLayoutAnchors() : anchors(64) {}
  TArray<CFrAnchor*> anchors;
};

inline void FrLayoutCreate(IFrame*) {}
// Destroys every anchor, last first.
void FrLayoutDestroy(IFrame* frame);
// Places the anchored children in a client of size dims.
void FrLayoutArrange(IFrame* frame, const Vec2& dims);
// The client size the anchored children need within available.
Vec2 FrLayoutMeasure(IFrame* frame, const Vec2& available);

// Adds an anchor placing the child with childCode (sibling -1: the child placed
// last) and lays the container out again.
void FrameAddAnchor(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode);
// As FrameAddAnchor, with both size pairs.
void FrameAddAnchorSized(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode,
                         const Vec2& pair1, const Vec2& pair2);
