// Frame rectangles: placement, the layout queue and pass, measuring, queries,
// mapping and the hit test.
#include <algorithm>
#include <cmath>

#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grtransform.h"

namespace {

// Turns placements, which are relative to a parent's client area, into absolute frame, client and
// clip rects in UI units with y growing upward. Setters write the placement record and move the
// frame to the tail of one shared queue. FrRectLayoutPass drains that queue: it computes a rect,
// applies it, arranges the contents and marks the frame laid out, and a changed client or clip
// rect queues the children in turn. Messages sent on the way can destroy the frame, so its id is
// copied first and validated after the send, before the pointer is used again.
constexpr float TOLERANCE = 0.1f;

using Queue = LIST_DECLARE(FrRectPart, queueLink);
// The links live inside FrRectPart, so a frame is in the queue at most once, and queueing it again
// moves it instead of adding a second entry.
Queue s_queue;

// Moves a part to the layout queue's tail (from wherever it is, or from no
// list): the same links as Unlink and InsertTail, inline for the setters
// that run once per frame and label. A part already last stays.
inline void QueueAtTail(FrRectPart* part) {
  CLink* link = &part->queueLink;
  CLink* terminator = &s_queue.m_terminator;
  // Already last: the order would not change, so repeated setter calls on one frame cost a single
  // comparison.
  if (terminator->m_prevLink == link) return;
  link->Unlink();
  CLink* prev = terminator->m_prevLink;
  link->m_prevLink = prev;
  link->m_nextNode = prev->m_nextNode;  // the queue's terminator mark
  // The two directions store different things: the forward field holds the address of the part,
  // the backward one the address of the link inside it.
  prev->m_nextNode = uintptr_t(part);
  terminator->m_prevLink = link;
}

// Empty rects (x0 == x1) pass. A NaN edge fails, because comparisons with NaN are false.
bool IsValidRect(const FrameRect& r) { return r.x0 <= r.x1 && r.y0 <= r.y1; }

// Callers compare against the stored rect, which stays untouched while the difference is within
// tolerance. Several steps of 0.05 therefore do not get lost: they add up until the sum exceeds
// 0.1 and the rect is replaced.
bool Differs(float a, float b) { return std::fabs(a - b) > TOLERANCE; }
bool RectDiffers(const FrameRect& a, const FrameRect& b) {
  return Differs(a.x0, b.x0) || Differs(a.y0, b.y0) || Differs(a.x1, b.x1) ||
         Differs(a.y1, b.y1);
}
// Compares sizes and ignores position: 0..10 against 5..15 differs for RectDiffers but not here.
// This separates a move from a resize.
bool DimsDiffer(const FrameRect& a, const FrameRect& b) {
  return Differs(a.x1 - a.x0, b.x1 - b.x0) || Differs(a.y1 - a.y0, b.y1 - b.y0);
}

FrameRect Screen() {
  Vec2 ui = FrameGetUiSize();
  return {0, 0, ui.x, ui.y};
}

// Detached concerns clipping: such a frame is clipped by the screen and not by its parent.
// ComputeFrameRect still places a popup or overlay relative to the parent's client area, except
// for a modal popup.
bool IsDetached(const IFrame* frame) {
  return !frame->relation.GetParent() ||
         (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
}

Vec2 ClientDims(const IFrame* frame) {
  const FrameRect& c = frame->rect.client;
  return {c.x1 - c.x0, c.y1 - c.y0};
}

// The parent's client dims (the UI size for the root).
Vec2 ParentClientDims(const IFrame* frame) {
  IFrame* parent = frame->relation.GetParent();
  return parent ? ClientDims(parent) : FrameGetUiSize();
}

// One axis of the placement table; lowBit anchors to the low side, highBit to the high side.
void PlaceAxis(uint32_t flags, uint32_t lowBit, uint32_t highBit, float v1, float v2, float extent,
               float* lo, float* hi) {
  bool low = flags & lowBit, high = flags & highBit;
  // Stretched: v1 and v2 are insets from the two sides. With extent 200, values 10 and 20 give
  // 10..180; when the insets exceed the extent, the span collapses onto its low edge.
  if (low && high) {
    *lo = v1;
    *hi = std::max(extent - v2, *lo);
    return;
  }
  // Anchored low, both values count from the low side. Anchored high, both count back from the
  // extent, so v1 is the larger: 50 and 10 in 200 give 150..190. With neither bit they reach out
  // from the middle: 40 and 60 give 60..160.
  if (low) {
    *lo = v1;
    *hi = v2;
  } else if (high) {
    *lo = extent - v1;
    *hi = extent - v2;
  } else {
    *lo = extent / 2 - v1;
    *hi = extent / 2 + v2;
  }
  // An upside-down span becomes empty at its high edge. An empty span has size 0, which
  // ComputeFrameRect takes as a request to measure.
  if (*hi < *lo) *lo = *hi;
}

// The placement rect relative to the parent's client area of dims.
FrameRect PlacementRect(const FramePlacement& p, const Vec2& dims) {
  FrameRect r;
  // The low side of y is the bottom. FRAME_PLACE_UNPLACED is not looked at here, so the default
  // record of zeros gives an empty span at the middle, and its zero size leads to measuring.
  PlaceAxis(p.flags, FRAME_PLACE_LEFT, FRAME_PLACE_RIGHT, p.x1, p.x2, dims.x, &r.x0, &r.x1);
  PlaceAxis(p.flags, FRAME_PLACE_BOTTOM, FRAME_PLACE_TOP, p.y1, p.y2, dims.y, &r.y0, &r.y1);
  return r;
}

// The values of one axis from a position and size.
void ValuesAxis(uint32_t flags, uint32_t lowBit, uint32_t highBit, float pos, float size,
                float extent, float* v1, float* v2) {
  // The inverse of PlaceAxis, case by case, and the two must change together. Anchored high with
  // extent 200, position 150 and size 40 give 50 and 10, which PlaceAxis turns back into 150..190.
  bool low = flags & lowBit, high = flags & highBit;
  if (low && high) {
    *v1 = pos;
    *v2 = extent - pos - size;
  } else if (low) {
    *v1 = pos;
    *v2 = pos + size;
  } else if (high) {
    *v1 = extent - pos;
    *v2 = extent - pos - size;
  } else {
    *v1 = extent / 2 - pos;
    *v2 = pos + size - extent / 2;
  }
}

// A new size on one axis, by the anchoring.
void SizeAxis(uint32_t flags, uint32_t lowBit, uint32_t highBit, float size, float* v1,
              float* v2) {
  // A negative size becomes 1, but 0 is kept, since a zero size means the axis is measured at
  // layout.
  if (size < 0) size = 1;
  bool low = flags & lowBit, high = flags & highBit;
  // A stretched axis gets its size from the parent, so a requested size has no effect on it.
  if (low && high) return;
  if (low) {
    *v2 = *v1 + size;
  } else if (high) {
    *v1 = *v2 + size;
  } else {
    // d is how far the span's centre lies from the parent's middle, and it is preserved. Values 40
    // and 60 give d = 10; a size of 50 then yields 15 and 35, a span of 50 still centred 10 past
    // the middle.
    float d = (*v2 - *v1) / 2;
    *v1 = size / 2 - d;
    *v2 = size / 2 + d;
  }
}

// Queues direct children and goes no deeper: grandchildren follow during the pass if a child's own
// client or clip rect changes.
void QueueChildren(IFrame* frame) {
  for (IFrame* child = FrRelationGetRelative(frame, FRAME_REL_FIRST_CHILD, nullptr); child;
       child = FrRelationGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
    FrRectQueue(child, false);
}

IFrame* LookupOrRoot(FrameId frameId) {
  if (!frameId) {
    IFrame* root = FrRelationGetRoot();
    ASSERTMSG(root, "root");
    return root;
  }
  return FrameLookup(frameId);
}

// The frame rect of one frame; false when the frame was destroyed while measured.
bool ComputeFrameRect(IFrame* frame, FrameRect* out) {
  IFrame* parent = frame->relation.GetParent();
  Vec2 ui = FrameGetUiSize();
  // The root covers the whole UI area, whatever its placement says.
  if (!parent) {
    *out = {0, 0, ui.x, ui.y};
    return true;
  }
  // Copies the parent's client rect as it stands: placement, minimum size and scroll offset play
  // no part.
  if (frame->styles & FRAME_STYLE_PARENT_CLIENT) {
    *out = parent->rect.client;
    return true;
  }
  // Taken before FrameCalcSize, whose messages may destroy the frame.
  FrameId id = frame->msg.m_id;
  Vec2 pdims = ClientDims(parent);
  const FramePlacement& p = frame->rect.placement;
  FrameRect place = PlacementRect(p, pdims);
  float w = place.x1 - place.x0, h = place.y1 - place.y0;
  // h is overwritten by measuring below, and the top-anchored case still needs to know whether the
  // placement itself gave a height.
  float placeHeight = h;
  int32_t pw = MathRound(pdims.x), ph = MathRound(pdims.y);
  // A zero size means "find it out", per axis: first from the form, then by measuring. An axis
  // with a size from the placement keeps it.
  if (w == 0 || h == 0) {
    int32_t fw, fh;
    FrFormGetControlSize(frame, pw, ph, &fw, &fh);
    if (w == 0) w = float(fw);
    if (h == 0) h = float(fh);
  }
  if (w == 0 || h == 0) {
    // The known axis serves as the limit for the unknown one: a frame 120 wide with no height is
    // measured within 120 by the UI height, and the measured width is then ignored.
    Vec2 measured = FrameCalcSize(id, {w != 0 ? w : ui.x, h != 0 ? h : ui.y});
    if (!CMsg::Validate(id)) return false;
    if (w == 0) w = measured.x;
    if (h == 0) h = measured.y;
  }
  int32_t minW, minH;
  FrameGetMinSize(id, &minW, &minH);
  // The minimum also overrides a size given by the placement. The position is not adjusted for it,
  // so the frame grows to the right and upward.
  w = std::max(w, float(minW));
  h = std::max(h, float(minH));
  float x = 0, y = 0;
  if (!(p.flags & FRAME_PLACE_UNPLACED)) {
    x = place.x0;
    y = place.y0;
    // With a top anchor and no height, place.y0 is the frame's top edge, so the frame must hang
    // below it. In a parent 300 high, values of 20 give y0 = 280; a measured height of 50 moves y
    // to 230 and keeps the top at 280.
    if ((p.flags & FRAME_PLACE_VSTRETCH) == FRAME_PLACE_TOP && placeHeight == 0) y -= h;
  } else if (FrFormHasLayout(frame)) {
    int32_t fx, fy;
    // The form counts y downward from the parent's top, hence the flip: fy = 20 and h = 50 in a
    // height of 300 give y = 230.
    FrFormGetControlPosition(frame, pw, ph, int32_t(w), int32_t(h), &fx, &fy);
    x = float(fx);
    y = pdims.y - float(fy) - h;
  }
  FrameRect r;
  // Both bits are needed. A modal popup is centred on the UI area, and the x and y found above are
  // dropped.
  if ((frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) ==
      (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) {
    r.x0 = (ui.x - w) / 2;
    r.y0 = (ui.y - h) / 2;
  } else {
    // The parent's scroll offset is added here, so scrolling a parent only takes effect once its
    // children are laid out again.
    r.x0 = parent->rect.client.x0 + float(parent->rect.scrollX) + x;
    r.y0 = parent->rect.client.y0 + float(parent->rect.scrollY) + y;
  }
  r.x1 = r.x0 + w;
  r.y1 = r.y0 + h;
  if (r.x1 < r.x0) r.x0 = r.x1;
  if (r.y1 < r.y0) r.y0 = r.y1;
  *out = r;
  return true;
}

// Shifts the span without resizing it, then trims what still does not fit. With extent 800,
// 700..900 becomes 600..800, while 0..1000 is shifted to -200..800 and trimmed to 0..800.
void KeepOnScreen(FrameRect* r, float extent, float FrameRect::*lo, float FrameRect::*hi) {
  if (r->*lo < 0) {
    float shift = -(r->*lo);
    r->*lo += shift;
    r->*hi += shift;
  } else if (r->*hi > extent) {
    float shift = r->*hi - extent;
    r->*lo -= shift;
    r->*hi -= shift;
  }
  r->*lo = std::max(r->*lo, 0.0f);
  r->*hi = std::min(r->*hi, extent);
}

// Applies a frame rect; false when the frame was destroyed or the step ended.
bool ApplyFrameRect(IFrame* frame, FrameRect r) {
  ASSERTMSG(IsValidRect(r), "MathRectIsValid(rect)");
  FrameId id = frame->msg.m_id;
  FrRectPart& part = frame->rect;
  IFrame* parent = frame->relation.GetParent();
  Vec2 ui = FrameGetUiSize();
  if (frame->styles & FRAME_STYLE_POPUP) {
    KeepOnScreen(&r, ui.x, &FrameRect::x0, &FrameRect::x1);
    KeepOnScreen(&r, ui.y, &FrameRect::y0, &FrameRect::y1);
  }
  // When nothing differs beyond the tolerance, part.frame keeps its old value. The steps below
  // work from part.frame, not r, so that client rect and messages agree with what is stored.
  bool frameChanged = RectDiffers(r, part.frame);
  bool frameResized = frameChanged && DimsDiffer(r, part.frame);
  if (frameChanged) part.frame = r;

  FrameRect given = FrRectGivenClip(frame, true);
  // The comparisons are strict: a frame that merely touches the edge of the given clip counts as
  // clipped.
  bool clipped = !(r.x0 < given.x1 && r.x1 > given.x0 && r.y0 < given.y1 && r.y1 > given.y0);
  if (clipped != bool(frame->state & FRAME_STATE_CLIPPED)) {
    if (clipped)
      FrameStateChange(frame, FRAME_STATE_CLIPPED, 0, 0);
    else
      FrameStateChange(frame, 0, FRAME_STATE_CLIPPED, 0);
  }

  FrameMsgInsets insets{};
  frame->msg.Send(FRAME_MSG_INSETS, nullptr, &insets);
  if (!CMsg::Validate(id)) return false;
  FrameRect client{part.frame.x0 + insets.left, part.frame.y0 + insets.bottom,
                   part.frame.x1 - insets.right, part.frame.y1 - insets.top};
  // Insets wider than the frame would turn the client rect inside out, so it collapses onto its
  // high edge: a frame 0..10 with insets of 8 on both sides gives 8..2, stored as 2..2.
  if (client.x0 > client.x1) client.x0 = client.x1;
  if (client.y0 > client.y1) client.y0 = client.y1;
  bool clientChanged = RectDiffers(client, part.client);
  bool clientResized = DimsDiffer(client, part.client);
  if (clientChanged) part.client = client;

  FrameRect clip;
  // These frames narrow the clip to their own client area. The test comes before IsDetached, so a
  // popup that scrolls is also cut by its parent's clip rather than by the screen.
  if (parent && ((frame->styles & FRAME_STYLE_3D_VIEW) || (frame->state & FRAME_STATE_SCROLLS))) {
    const FrameRect& pc = parent->rect.clip;
    clip = {std::max(client.x0, pc.x0), std::max(client.y0, pc.y0), std::min(client.x1, pc.x1),
            std::min(client.y1, pc.y1)};
    // Client and parent clip may not overlap at all; the clip is then empty instead of inverted.
    if (clip.x0 > clip.x1) clip.x0 = clip.x1;
    if (clip.y0 > clip.y1) clip.y0 = clip.y1;
  } else if (IsDetached(frame)) {
    clip = Screen();
  } else {
    // An ordinary frame passes its parent's clip on unchanged, so its children may draw outside
    // its own client rect.
    clip = parent->rect.clip;
  }
  bool clipChanged = RectDiffers(clip, part.clip);
  if (clipChanged) part.clip = clip;

  // The content part's notices: a resize rebuilds the layers, a move re-places
  // their models.
  FrContentInvalidate(frame, frameResized ? FRAME_CONTENT_FRAME_RESIZED : FRAME_CONTENT_FRAME_MOVED,
                      0);
  if (clientResized)
    FrContentInvalidate(frame, FRAME_CONTENT_CLIENT_RESIZED, 0);
  else if (clientChanged || clipChanged)
    FrContentInvalidate(frame, FRAME_CONTENT_CLIENT_MOVED, 0);
  // Children hold absolute rects, so even a pure move makes theirs stale. They go to the tail and
  // are reached after this frame has been marked laid out.
  if (clientChanged || clipChanged) QueueChildren(frame);

  if (clientResized || (frame->state & FRAME_STATE_REMEASURE)) {
    // Cleared before the message is sent, so that a handler asking for another remeasure sets the
    // flag anew and the request is not wiped out.
    FrameStateChange(frame, 0, FRAME_STATE_REMEASURE, 0);
    FrameMsgRemeasured msg{part.client.x1 - part.client.x0, part.client.y1 - part.client.y0,
                           {part.frame.x0 - part.client.x0, part.frame.y0 - part.client.y0,
                            part.frame.x1 - part.client.x0, part.frame.y1 - part.client.y0}};
    frame->msg.Send(FRAME_MSG_REMEASURED, &msg, nullptr);
    if (!CMsg::Validate(id)) return false;
  }
  // A frame laid out for the first time gets the geometry message even when its rect equals the
  // zeroed initial one.
  if (!frameChanged && (frame->state & FRAME_STATE_LAID_OUT)) return true;
  if (parent) {
    const FrameRect& pc = parent->rect.client;
    FrameMsgGeometry msg{part.frame.x0 - pc.x0, part.frame.y0 - pc.y0,
                         part.frame.x1 - part.frame.x0, part.frame.y1 - part.frame.y0,
                         pc.x1 - pc.x0, pc.y1 - pc.y0};
    frame->msg.Send(FRAME_MSG_GEOMETRY, &msg, nullptr);
    if (!CMsg::Validate(id)) return false;
  }
  return true;
}

// Step 1 of FrameUpdateSize, shared with the creation and destruction hooks.
void UpdateParent(IFrame* frame) {
  // The parent's id and the styles are copied up front, because FrameUpdateSize sends
  // notifications that may destroy frames. That call comes back here for the parent, so the update
  // climbs as long as the ancestors carry the parent-size style.
  IFrame* parent = frame->relation.GetParent();
  if (!parent) return;
  FrameId parentId = parent->msg.m_id;
  uint32_t styles = frame->styles;
  if (styles & FRAME_STYLE_PARENT_SIZE) FrameUpdateSize(parentId);
  // The update's notification may have destroyed the parent.
  if ((styles & FRAME_STYLE_PARENT_REMEASURE) && CMsg::Validate(parentId))
    FrRectQueue(FrameLookup(parentId), true);
}

// Queues a parent ahead of its children. The pass needs this order, as it drops a child whose
// parent is not laid out yet. The zeroed rects make the new ones count as changed, so the notices
// and messages go out again.
void RelayoutTree(IFrame* frame) {
  FrameStateChange(frame, 0, FRAME_STATE_LAID_OUT, 0);
  frame->rect.client = frame->rect.clip = frame->rect.frame = FrameRect{};
  FrRectQueue(frame, false);
  for (IFrame* child = FrRelationGetRelative(frame, FRAME_REL_FIRST_CHILD, nullptr); child;
       child = FrRelationGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
    RelayoutTree(child);
}

}  // namespace

// ---------------------------------------------------------------------------
// Queue and pass

void FrRectCreate(IFrame* frame, IFrame* parent) {
  // The pass gets from a popped part back to its frame through owner, so it is set before the part
  // enters the queue.
  frame->rect.owner = frame;
  frame->rect.hasParent = parent != nullptr;
  s_queue.InsertTail(&frame->rect);
}

void FrRectOnCreate(IFrame* frame) { UpdateParent(frame); }

// Unlinking comes after the parent update: if that update queues this frame again, the entry is
// still removed and no dead part stays in the queue.
void FrRectDestroy(IFrame* frame) {
  UpdateParent(frame);
  frame->rect.queueLink.Unlink();
}

// The remeasure state makes the layout send FRAME_MSG_REMEASURED even if the client size turns out
// the same.
void FrRectQueue(IFrame* frame, bool remeasure) {
  if (remeasure) FrameStateChange(frame, FRAME_STATE_REMEASURE, 0, 0);
  QueueAtTail(&frame->rect);
}

void FrRectLayoutPass() {
  // The part leaves the queue before it is processed, so its handlers can queue it again for
  // another turn. The loop ends when the queue is empty, so a handler that requeues on each layout
  // would keep it running.
  while (FrRectPart* part = s_queue.PopHead()) {
    IFrame* frame = part->owner;
    IFrame* parent = frame->relation.GetParent();
    // Without a laid-out parent there is no valid client rect to place against. The child is
    // dropped, and comes back through QueueChildren when the parent's client or clip rect changes.
    if (parent && !(parent->state & FRAME_STATE_LAID_OUT)) continue;
    FrameId id = frame->msg.m_id;
    FrameRect r;
    if (!ComputeFrameRect(frame, &r)) continue;
    if (!ApplyFrameRect(frame, r)) continue;
    if (!CMsg::Validate(id)) continue;
    FrLayoutArrange(frame, ClientDims(frame));
    if (!CMsg::Validate(id)) continue;
    // Set last, when the rects and the arrangement are complete: the check above relies on it
    // before it lets children through.
    FrameStateChange(frame, FRAME_STATE_LAID_OUT, 0, 0);
  }
}

void FrRectRelayoutAll() {
  if (IFrame* root = FrRelationGetRoot()) RelayoutTree(root);
}

// A detached frame gets the screen rect as it is, without snapping, even when snapped is true. A
// frame that gets past the first line has a parent.
FrameRect FrRectGivenClip(IFrame* frame, bool snapped) {
  if (IsDetached(frame)) return Screen();
  FrameRect clip = frame->relation.GetParent()->rect.clip;
  if (snapped) FrameSnapRectOutward(&clip);
  return clip;
}

uint32_t FrRectHitTest(IFrame* frame, const Vec2& point) {
  FrameRect given = FrRectGivenClip(frame, false);
  // Low edges belong to the rect and high edges do not, so of two adjoining frames just one
  // contains a point on their shared edge.
  if (!(point.x >= given.x0 && point.x < given.x1 && point.y >= given.y0 && point.y < given.y1))
    return 0;
  const FrRectPart& part = frame->rect;
  // The geometric answer is merely the default. The message is sent even when the point lies
  // outside the frame rect, and the handler can change the result through the pointer.
  uint32_t result = point.x >= part.frame.x0 && point.x < part.frame.x1 &&
                    point.y >= part.frame.y0 && point.y < part.frame.y1;
  FrameId id = frame->msg.m_id;
  FrameMsgHitTest msg{{point.x - part.frame.x0, point.y - part.frame.y0},
                      part.frame.x1 - part.frame.x0, part.frame.y1 - part.frame.y0, &result};
  frame->msg.Send(FRAME_MSG_HIT_TEST, &msg, nullptr);
  // The client test runs for a plain hit of 1; other results are returned as the frame's handler
  // left them. It starts from that same 1, which stands unless the second handler changes it.
  if (result != 1 || !CMsg::Validate(id)) return result;
  msg = {{point.x - part.client.x0, point.y - part.client.y0}, part.client.x1 - part.client.x0,
         part.client.y1 - part.client.y0, &result};
  frame->msg.Send(FRAME_MSG_HIT_TEST_CLIENT, &msg, nullptr);
  return result;
}

// ---------------------------------------------------------------------------
// Placement

namespace {

// The placement of a frame with a parent from a position and size in the
// parent's client dims, queued for layout.
void SetPlacedRect(IFrame* frame, const Vec2& dims, const Vec2& position, const Vec2& size,
                   uint32_t flags) {
  // Anchors other than left and bottom are computed from dims, the parent's current client size,
  // so that size has to be up to date when they are used. Later parent resizes then keep the
  // distance to the chosen anchor.
  FramePlacement& p = frame->rect.placement;
  p.flags = flags;
  ValuesAxis(flags, FRAME_PLACE_LEFT, FRAME_PLACE_RIGHT, position.x, size.x, dims.x, &p.x1, &p.x2);
  ValuesAxis(flags, FRAME_PLACE_BOTTOM, FRAME_PLACE_TOP, position.y, size.y, dims.y, &p.y1,
             &p.y2);
  FrRectQueue(frame, false);
}

}  // namespace

void FrameSetRectFlags(FrameId frameId, const Vec2& position, const Vec2& size, uint32_t flags) {
  IFrame* frame = FrameLookup(frameId);
  // The root has no parent to be placed in, so the call does nothing for it.
  if (!frame->rect.hasParent) return;
  SetPlacedRect(frame, ParentClientDims(frame), position, size, flags);
}

void FrameSetRect(FrameId frameId, const Vec2& position, const Vec2& size) {
  FrameSetRectFlags(frameId, position, size, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
}

// One look-up of the frame and of its parent's dims (the overhead labels set
// every origin every frame); a frame already placed from its bottom-left
// corner needs neither the dims nor the placement table.
void FrameSetOrigin(FrameId frameId, const Vec2& position) {
  IFrame* frame = FrameLookup(frameId);
  if (!frame->rect.hasParent) return;
  FramePlacement& p = frame->rect.placement;
  // The flags must match exactly. The span is shifted with its size kept: x values 10 and 60 moved
  // to 100 become 100 and 150. A size of 0 stays 0, so a measured frame remains measured.
  if (p.flags == (FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM)) {
    // The table's low-anchored axis: an upside-down span is empty.
    const float w = p.x2 < p.x1 ? 0.0f : p.x2 - p.x1;
    const float h = p.y2 < p.y1 ? 0.0f : p.y2 - p.y1;
    p = {FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM, position.x, position.y, position.x + w,
         position.y + h};
    QueueAtTail(&frame->rect);
    return;
  }
  const Vec2 dims = ParentClientDims(frame);
  // The size comes from the placement, not from the last layout, so a measured axis passes on its
  // 0 and is measured again.
  const FrameRect r = PlacementRect(frame->rect.placement, dims);
  SetPlacedRect(frame, dims, position, {r.x1 - r.x0, r.y1 - r.y0},
                FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
}

void FrameSetOriginTopLeft(FrameId frameId, const Vec2& position) {
  IFrame* frame = FrameLookup(frameId);
  if (!frame->rect.hasParent) return;
  FramePlacement& p = frame->rect.placement;
  FrameRect r = PlacementRect(p, ParentClientDims(frame));
  float w = r.x1 - r.x0, h = r.y1 - r.y0;
  // Anchored to the top, the first y value is the distance to the bottom edge and the second to
  // the top edge. In a parent 300 high, y = 20 with height 50 stores 70 and 20, which PlaceAxis
  // turns into 230..280.
  p = {FRAME_PLACE_LEFT | FRAME_PLACE_TOP, position.x, position.y + h, position.x + w,
       position.y};
  FrRectQueue(frame, false);
}

void FrameSetPlacement(FrameId frameId, const FramePlacement& placement) {
  IFrame* frame = FrameLookup(frameId);
  frame->rect.placement = placement;
  FrRectQueue(frame, false);
}

void FrameGetPosition(FrameId frameId, FramePlacement* position) {
  // Hands out the stored record, whose values mean different things by anchor. The laid-out
  // position comes from FrameGetGeometry.
  ASSERTMSG(position, "position");
  *position = FrameLookup(frameId)->rect.placement;
}

void FrameSetWidth(FrameId frameId, float width) {
  IFrame* frame = FrameLookup(frameId);
  FramePlacement& p = frame->rect.placement;
  // A width of 0 hands the axis over to measuring; on a stretched axis the call leaves the values
  // alone.
  SizeAxis(p.flags, FRAME_PLACE_LEFT, FRAME_PLACE_RIGHT, width, &p.x1, &p.x2);
  FrRectQueue(frame, false);
}

void FrameSetHeight(FrameId frameId, float height) {
  IFrame* frame = FrameLookup(frameId);
  FramePlacement& p = frame->rect.placement;
  SizeAxis(p.flags, FRAME_PLACE_BOTTOM, FRAME_PLACE_TOP, height, &p.y1, &p.y2);
  FrRectQueue(frame, false);
}

void FrameSetSize(FrameId frameId, const Vec2& size) {
  IFrame* frame = FrameLookup(frameId);
  FramePlacement& p = frame->rect.placement;
  SizeAxis(p.flags, FRAME_PLACE_LEFT, FRAME_PLACE_RIGHT, size.x, &p.x1, &p.x2);
  SizeAxis(p.flags, FRAME_PLACE_BOTTOM, FRAME_PLACE_TOP, size.y, &p.y1, &p.y2);
  FrRectQueue(frame, false);
}

void FrameSetMinSize(FrameId frameId, int32_t width, int32_t height) {
  IFrame* frame = FrameLookup(frameId);
  // Narrowed before comparing, so that the test uses the values as stored. A minimum of 0 means
  // none of its own, and FrameGetMinSize then falls back to the form's.
  int16_t w = int16_t(width), h = int16_t(height);
  if (w == frame->rect.minWidth && h == frame->rect.minHeight) return;
  frame->rect.minWidth = w;
  frame->rect.minHeight = h;
  FrRectQueue(frame, false);
}

void FrameSetMaxSize(FrameId frameId, int32_t width, int32_t height) {
  IFrame* frame = FrameLookup(frameId);
  int16_t w = int16_t(width), h = int16_t(height);
  if (w == frame->rect.maxWidth && h == frame->rect.maxHeight) return;
  frame->rect.maxWidth = w;
  frame->rect.maxHeight = h;
  FrRectQueue(frame, false);
}

void FrameSetScroll(FrameId frameId, const Vec2& offset) {
  IFrame* frame = FrameLookup(frameId);
  // Offsets are rounded to whole units, so a change that rounds to the same value causes no
  // layout.
  int32_t x = MathRound(offset.x), y = MathRound(offset.y);
  FrRectPart& part = frame->rect;
  if ((frame->state & FRAME_STATE_SCROLLS) && x == part.scrollX && y == part.scrollY) return;
  part.scrollX = x;
  part.scrollY = y;
  // The first scroll also switches the frame to clipping at its own client area, so it must be
  // laid out itself. Later scrolls move just the children.
  if (!(frame->state & FRAME_STATE_SCROLLS)) {
    FrameStateChange(frame, FRAME_STATE_SCROLLS, 0, 0);
    FrRectQueue(frame, false);
  }
  QueueChildren(frame);
}

void FrameUpdateLayout(FrameId frameId) { FrRectQueue(FrameLookup(frameId), true); }

void FrameUpdateSize(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  UpdateParent(frame);
  if (!CMsg::Validate(frameId)) return;
  IFrame* parent = frame->relation.GetParent();
  if (!parent) return;
  frame->msg.Notify(FRAME_NOTIFY_SIZE, 0, 0);
  if (!CMsg::Validate(frameId)) return;
  Vec2 pdims = ClientDims(parent);
  FrameRect place = PlacementRect(frame->rect.placement, pdims);
  int32_t fw, fh;
  FrFormGetControlSize(frame, MathRound(pdims.x), MathRound(pdims.y), &fw, &fh);
  // The frame needs a new layout only if its size on some axis comes from measuring, that is,
  // neither the placement nor the form fixes it. A frame with a fixed size is left where it is.
  if ((place.x1 - place.x0 == 0 && fw == 0) || (place.y1 - place.y0 == 0 && fh == 0))
    FrRectQueue(frame, false);
}

// ---------------------------------------------------------------------------
// Measuring and queries

Vec2 FrameCalcSize(FrameId frameId, const Vec2& limits) {
  IFrame* frame = FrameLookup(frameId);
  int32_t minW, minH;
  FrameGetMinSize(frameId, &minW, &minH);
  // A limit of 0 or less means unlimited, and a positive one is raised to the minimum size.
  float lw = limits.x > 0 ? std::max(limits.x, float(minW)) : FRAME_SIZE_UNLIMITED;
  float lh = limits.y > 0 ? std::max(limits.y, float(minH)) : FRAME_SIZE_UNLIMITED;
  FrameMsgInsets insets{};
  frame->msg.Send(FRAME_MSG_INSETS, nullptr, &insets);
  if (!CMsg::Validate(frameId)) return {0, 0};
  // Handlers and layout measure the client area, so the insets come off first and are added back
  // at the end: a limit of 200 with insets of 5 on both sides offers 190, and a client width of
  // 100 returns 110.
  float aw = std::max(lw - insets.left - insets.right, 0.0f);
  float ah = std::max(lh - insets.bottom - insets.top, 0.0f);
  Vec2 result{0, 0};
  FrameMsgMeasure msg{aw, ah, &result};
  frame->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
  if (!CMsg::Validate(frameId)) return {0, 0};
  // The sources are asked in order: the measure message, the form's default size, then the layout.
  // A later one fills just the axes still at 0. The default size is capped at the available space;
  // the layout's answer is taken as it is.
  if (result.x == 0 || result.y == 0) {
    int32_t dw, dh;
    FrFormGetDefaultSize(frame, &dw, &dh);
    if (result.x == 0) result.x = std::min(float(dw), aw);
    if (result.y == 0) result.y = std::min(float(dh), ah);
  }
  if (result.x == 0 || result.y == 0) {
    Vec2 anchors = FrLayoutMeasure(frame, {aw, ah});
    if (!CMsg::Validate(frameId)) return {0, 0};
    if (result.x == 0) result.x = anchors.x;
    if (result.y == 0) result.y = anchors.y;
  }
  return {result.x + insets.left + insets.right, result.y + insets.bottom + insets.top};
}

Vec2 FrameCalcNaturalSize(FrameId frameId) { return FrameCalcSize(frameId, {0, 0}); }

FrameMsgInsets FrameGetInsets(FrameId frameId) {
  FrameMsgInsets insets{};
  FrameLookup(frameId)->msg.Send(FRAME_MSG_INSETS, nullptr, &insets);
  return insets;
}

void FrameGetMinSize(FrameId frameId, int32_t* width, int32_t* height) {
  IFrame* frame = FrameLookup(frameId);
  int32_t fw, fh;
  FrFormGetMinSize(frame, &fw, &fh);
  *width = frame->rect.minWidth ? frame->rect.minWidth : fw;
  *height = frame->rect.minHeight ? frame->rect.minHeight : fh;
}

void FrameGetGeometry(FrameId frameId, Vec2* position, Vec2* size, Vec2* parentClientSize,
                      uint32_t* placementFlags) {
  IFrame* frame = LookupOrRoot(frameId);
  const FrRectPart& part = frame->rect;
  IFrame* parent = frame->relation.GetParent();
  // Each output may be null. The values are those of the last layout, so a setter's change shows
  // up after the next pass.
  if (position) {
    if (parent)
      *position = {part.frame.x0 - parent->rect.client.x0, part.frame.y0 - parent->rect.client.y0};
    else
      *position = {0, 0};
  }
  if (size) *size = {part.frame.x1 - part.frame.x0, part.frame.y1 - part.frame.y0};
  if (parentClientSize) *parentClientSize = ParentClientDims(frame);
  if (placementFlags) *placementFlags = part.placement.flags;
}

FrameRect FrameGetClipRect(FrameId frameId) { return LookupOrRoot(frameId)->rect.clip; }

void FrameMapPoint(Vec2* out, FrameId source, const Vec2& point, FrameId target) {
  ASSERTMSG(source != target, "srcFrameId != dstFrameId");
  // An id of 0 stands for absolute coordinates, since its origin stays at 0. From a client area at
  // x = 100 to one at 30, point 5 maps to 75.
  Vec2 from{0, 0}, to{0, 0};
  if (source) from = {FrameLookup(source)->rect.client.x0, FrameLookup(source)->rect.client.y0};
  if (target) to = {FrameLookup(target)->rect.client.x0, FrameLookup(target)->rect.client.y0};
  *out = {point.x + from.x - to.x, point.y + from.y - to.y};
}

void FrameMapNormalizedPoint(Vec2* out, FrameId frameId, const Vec2& point) {
  // Maps -1..1 onto the client area from its lower left: in a width of 200, x = 0 gives 100 and
  // 0.5 gives 150.
  Vec2 dims = ClientDims(FrameLookup(frameId));
  *out = {(point.x + 1) / 2 * dims.x, (point.y + 1) / 2 * dims.y};
}

// ---------------------------------------------------------------------------
// Transforms

void FrRectSetDrawTransforms(IFrame* frame, bool ownClip) {
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  FrameRect r = ownClip ? frame->rect.clip : FrRectGivenClip(frame, false);
  FrameSnapRectOutward(&r);
  float w = r.x1 - r.x0, h = r.y1 - r.y0;
  // An empty clip would divide by zero, so both transforms stay at identity.
  if (!(w > 0) || !(h > 0)) return;
  Vec3 scale{2 / w, 2 / h, 1};
  Vec3 depth;
  GrTransformScreenToWorld(&depth, scale.x, scale.y, uint32_t(scale.z));
  float z = depth.z;
  // Scale and offset bring the clip rect onto -1..1. For x from 100 to 300 the scale is 0.01 and
  // the offset -2, so 100 maps to -1 and 300 to 1, before the factor z that both share.
  Vec3 offset{-(r.x0 + r.x1) / w * z, -(r.y0 + r.y1) / h * z, 0};
  GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, {scale.x * z, scale.y * z, scale.z * z},
                            offset);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  Vec2 origin;
  // Drawing is relative to the client area's lower left. Snapping that origin to a pixel keeps the
  // contents aligned with the pixel grid.
  FrameSnapPointToPixel(&origin, {frame->rect.client.x0, frame->rect.client.y0});
  GrTransformTranslate(GR_TRANSFORM_VIEW, {origin.x, origin.y, 1});
}

void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t flags) {
  ASSERTMSG(fov > 0.0f, "fov > 0.0f");
  ASSERTMSG(zFar > 0.0f, "zFar > 0.0f");
  IFrame* frame = FrameLookup(frameId);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  const FrameRect& clip = frame->rect.clip;
  float w = clip.x1 - clip.x0, h = clip.y1 - clip.y0;
  // With an empty clip the projection stays at identity, which also avoids dividing by a zero
  // height in the aspect ratio below.
  if (!(w > 0) || !(h > 0)) return;
  if (flags) fov = GrTransformConvertFov(fov, 1.3333334f, GR_PERSPECTIVE_DIAGONAL, flags);
  // The aspect ratio is that of the clip rect, not the client rect, so a partly clipped frame gets
  // the shape of its visible part.
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, w / h, flags);
}
