// Frame rectangles: the placement record and its setters, the layout queue
// and pass, measuring, the geometry queries, coordinate mapping and the hit test.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"

struct IFrame;

// Placement flags.
enum : uint32_t {
  FRAME_PLACE_UNPLACED = 0x1,
  FRAME_PLACE_LEFT = 0x2,
  FRAME_PLACE_BOTTOM = 0x4,
  FRAME_PLACE_RIGHT = 0x8,
  FRAME_PLACE_TOP = 0x10,
  FRAME_PLACE_HSTRETCH = FRAME_PLACE_LEFT | FRAME_PLACE_RIGHT,
  FRAME_PLACE_VSTRETCH = FRAME_PLACE_BOTTOM | FRAME_PLACE_TOP,
};

// The placement record: flags and four values relative to the parent's client
// area (their meaning depends on the flags).
struct FramePlacement {
  uint32_t flags;
  float x1, y1, x2, y2;
};

// Message payloads.
struct FrameMsgInsets {  // 19 (reply, zeroed before the message)
  float left, bottom, right, top;
};
struct FrameMsgHitTest {  // 20 and 21
  Vec2 point;         // relative to the frame rect's (21) or client rect's (20) lower left
  float width, height;
  uint32_t* result;   // 1 hit, 0 none
};
struct FrameMsgGeometry {  // 48
  float x, y;  // frame rect's lower left relative to the parent's client origin
  float width, height;
  float parentWidth, parentHeight;
};
struct FrameMsgRemeasured {  // 51
  float clientWidth, clientHeight;
  FrameRect rect;  // the frame rect relative to the client origin
};
struct FrameMsgMeasure {  // 52
  float width, height;  // the available client size
  Vec2* result;         // the client size needed (zeroed first)
};

// The frame's rect part.
struct FrRectPart {
  TLink<FrRectPart> queueLink;
  FramePlacement placement{FRAME_PLACE_UNPLACED, 0, 0, 0, 0};
  // Whether the frame has a parent (only the root has none): fixed at
  // creation, since a frame keeps its parent for life and children go
  // first. Kept beside the placement so that the placement setters need
  // not read the relation part.
  bool hasParent = false;
  FrameRect client{};
  FrameRect clip{};
  FrameRect frame{};
  int16_t maxWidth = 0, maxHeight = 0;
  int16_t minWidth = 0, minHeight = 0;
  // Kept in 32 bits: a list scrolled past 32767 UI units must not wrap.
  int32_t scrollX = 0, scrollY = 0;
  IFrame* owner = nullptr;
};

// Construction enters the layout queue (parent: null for the root).
void FrRectCreate(IFrame* frame, IFrame* parent);
// Creation hook: styles 0x100 and 0x200 update the parent.
void FrRectOnCreate(IFrame* frame);
// Destroy hook: the same parent update, then the frame leaves the layout queue.
void FrRectDestroy(IFrame* frame);

// Moves the frame to the end of the layout queue (with state 0x2000 when remeasure).
void FrRectQueue(IFrame* frame, bool remeasure);
// Lays out every queued frame, including those queued meanwhile.
void FrRectLayoutPass();
// Queues every frame of the tree with its rects zeroed and 0x800 cleared.
void FrRectRelayoutAll();
// The hit result of an absolute point (messages 21, then 20).
uint32_t FrRectHitTest(IFrame* frame, const Vec2& point);
// The clip rect the parent gives the frame (the screen for popups, overlays
// and the root), snapped outward to whole pixels when snapped.
FrameRect FrRectGivenClip(IFrame* frame, bool snapped);

// The projection and view that draw the frame: into its own clip rect
// (ownClip) or the clip rect its parent gives it, snapped outward.
void FrRectSetDrawTransforms(IFrame* frame, bool ownClip);
// A perspective projection over the frame's clip rect (flags: the perspective
// type; a non-zero type converts fov from the diagonal of a 4:3 screen).
void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t flags);

// Placement.
void FrameSetRectFlags(FrameId frameId, const Vec2& position, const Vec2& size, uint32_t flags);
void FrameSetRect(FrameId frameId, const Vec2& position, const Vec2& size);
void FrameSetOrigin(FrameId frameId, const Vec2& position);
// y is the distance of the frame's top edge below the parent's top.
void FrameSetOriginTopLeft(FrameId frameId, const Vec2& position);
void FrameSetPlacement(FrameId frameId, const FramePlacement& placement);
void FrameGetPosition(FrameId frameId, FramePlacement* position);
void FrameSetSize(FrameId frameId, const Vec2& size);
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetMinSize(FrameId frameId, int32_t width, int32_t height);
void FrameSetMaxSize(FrameId frameId, int32_t width, int32_t height);
void FrameSetScroll(FrameId frameId, const Vec2& offset);
void FrameUpdateLayout(FrameId frameId);
void FrameUpdateSize(FrameId frameId);

// Measuring and queries.
constexpr float FRAME_SIZE_UNLIMITED = 100000.0f;
Vec2 FrameCalcSize(FrameId frameId, const Vec2& limits);
Vec2 FrameCalcNaturalSize(FrameId frameId);
FrameMsgInsets FrameGetInsets(FrameId frameId);
void FrameGetMinSize(FrameId frameId, int32_t* width, int32_t* height);
void FrameGetGeometry(FrameId frameId, Vec2* position, Vec2* size, Vec2* parentClientSize,
                      uint32_t* placementFlags);
FrameRect FrameGetClipRect(FrameId frameId);
void FrameMapPoint(Vec2* out, FrameId source, const Vec2& point, FrameId target);
void FrameMapNormalizedPoint(Vec2* out, FrameId frameId, const Vec2& point);
