/*
 * Implements two controls as frame procedures: a scroll bar and a slider. Each keeps a
 * heap-allocated state object in the frame's parameter word from CREATE to DESTROY, and asks
 * itself for metrics and drawing through messages. Painting caches the client size that later hit
 * tests and drags rely on. The scroll bar does not move its own position on user input: it
 * notifies the parent, which has to send the new position back. The slider stores its fraction
 * first and then reports the changed value. A notification may destroy the control, so handlers
 * pass that outcome up and the procedure returns at once.
 */
#include "engine/controls/ctlscroll.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t LAYER_TRACK = 4;  // arrows and track; the slider's track
constexpr uint32_t LAYER_THUMB = 5;  // thumb; the slider's knob
constexpr uint32_t MASK_TRACK = 1u << LAYER_TRACK;
constexpr uint32_t MASK_THUMB = 1u << LAYER_THUMB;

constexpr uint32_t TIMER_REPEAT = 0;
// A held arrow or track acts once on the press, again after half a second, and then about ten
// times a second.
constexpr float REPEAT_FIRST = 0.5f;
constexpr float REPEAT_NEXT = 0.1f;
// EaseOut has the factor 4 = 1 / 0.25 built in, so a new duration needs a new factor there.
constexpr float SMOOTH_SECONDS = 0.25f;

constexpr uint32_t COLOR_ARROW = 0xff606060;
constexpr uint32_t COLOR_TRACK = 0xffc8c8c8;
constexpr uint32_t COLOR_THUMB = 0xff808080;

// Engine key codes.
constexpr uint32_t KEY_PAGE_DOWN = 26;
constexpr uint32_t KEY_PAGE_UP = 27;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_LEFT = 29;
constexpr uint32_t KEY_RIGHT = 30;
constexpr uint32_t KEY_UP = 31;

constexpr uint32_t BUTTON_LEFT_MASK = 1u << FRAME_MOUSE_BUTTON_LEFT;

// A notification to the parent; false when it destroyed the control (its
// state is gone then and must not be touched).
bool Notify(FrameId frameId, uint32_t code, uintptr_t value) {
  // The parent runs arbitrary code inside this call. Callers finish their writes to the state
  // before it and touch nothing afterwards when the result is false.
  FrameNotifyParent(frameId, code, value, 0);
  return FrameIsValid(frameId);
}

// Widens through the signed type, so a negative position keeps its sign when the receiver casts
// the value back to int32_t.
uintptr_t PosValue(int32_t pos) { return uintptr_t(intptr_t(pos)); }

void RestartTimer(FrameId frameId, float seconds) {
  // The pending timer goes first, so the new delay counts from now.
  FrameKillTimer(frameId, TIMER_REPEAT);
  FrameSetTimer(frameId, TIMER_REPEAT, seconds);
}

// ---------------------------------------------------------------------------
// Scroll bar

// The geometry along the axis, from the cached client size.
struct ScrollGeometry {
  float length = 0;      // L
  float arrow = 0;       // A
  float track = 0;       // T = L - 2A
  float thumb = 0;       // the thumb's length
  float step = 0;        // the thumb's travel per position
  float thumbStart = 0;  // d of the thumb's start
};

struct ScrollHit {
  uint32_t element = CTL_SCROLL_ELEMENT_NONE;
  float grab = 0;  // with the thumb: d - thumb start
};

// An animated scroll in progress.
struct SmoothScroll {
  int32_t delta = 0;
  float elapsed = 0;
};

// The state. The two axis classes differ only in how a distance along the
// axis (from the start end) maps to x or y and how rectangles are built.
class ScrollBar {
 public:
  // A frame may be destroyed in the middle of an animated scroll, which the bar owns.
  virtual ~ScrollBar() { delete smooth; }

  // The distance of a coordinate (x, or y for a vertical bar) from the start end.
  virtual float Distance(float coord) const = 0;
  virtual float Coord(const FrameMsgMouse& m) const = 0;
  virtual float Length() const = 0;
  virtual float Across() const = 0;
  // The rectangle over the whole thickness from distance d0 to d1.
  virtual FrameRect Rect(float d0, float d1) const = 0;

  // The count of positions, the last valid position and the clamp, in 64 bits:
  // ranges come from outside (a platform record's count among them).
  // A page of 0 (before one is set) is taken as 1, so pos never leaves the range.
  int64_t Count() const { return int64_t(max) - int64_t(min) + 1; }
  int64_t Page() const { return std::max<int64_t>(page, 1); }
  bool Scrollable() const { return Page() < Count(); }
  int32_t Clamp(int64_t wanted) const {
    // When everything fits on one page there is a single valid position, min. Otherwise the last
    // one leaves a full page: a range of 0 to 99 with a page of 10 ends at 90.
    if (!Scrollable()) return min;
    return int32_t(std::min(std::max(wanted, int64_t(min)), Last()));
  }
  int64_t Last() const { return int64_t(max) - Page() + 1; }
  // k of the thumb's placement: the positions from the range's start to pos,
  // or with CTL_SCROLL_STYLE_REVERSE from pos to the last position.
  int64_t ThumbIndex() const {
    // With a range of 0 to 99 and a page of 10, position 0 gives index 90, so a reversed bar shows
    // its first position at the far end.
    if (styles & CTL_SCROLL_STYLE_REVERSE) return Last() - pos;
    return int64_t(pos) - min;
  }

  ScrollGeometry Geometry() const;
  ScrollHit HitTest(float d, const ScrollGeometry& g) const;
  ScrollHit HitTest(float d) const { return HitTest(d, Geometry()); }
  // The clamped position for the thumb dragged to the coordinate.
  int32_t DragPos(float coord) const;

  // The element pressed, held from mouse down to mouse up. While it is the thumb, Geometry places
  // the thumb by the mouse instead of by pos.
  uint32_t element = CTL_SCROLL_ELEMENT_NONE;
  FrameId frame = 0;
  uint32_t styles = 0;
  float width = 0, height = 0;  // the client size of the last paint
  float mouse = 0;              // x, or y for a vertical bar
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t min = 0, max = 0;
  // Owned, and null when no animated scroll is running.
  SmoothScroll* smooth = nullptr;
  // Where inside the thumb it was taken hold of. Subtracting it during a drag keeps the thumb from
  // jumping so that its start lies under the mouse.
  float grab = 0;
};

class ScrollBarHorz final : public ScrollBar {
 public:
  float Distance(float coord) const override { return coord; }
  float Coord(const FrameMsgMouse& m) const override { return m.x; }
  float Length() const override { return width; }
  float Across() const override { return height; }
  FrameRect Rect(float d0, float d1) const override { return {d0, 0, d1, height}; }
};

class ScrollBarVert final : public ScrollBar {
 public:
  // Distance 0 lies at y = height, so the start arrow of a bar 100 high with arrows of 16 covers y
  // 84 to 100. Rect swaps its two ends for the same reason, to keep y0 below y1.
  float Distance(float coord) const override { return height - coord; }
  float Coord(const FrameMsgMouse& m) const override { return m.y; }
  float Length() const override { return height; }
  float Across() const override { return width; }
  FrameRect Rect(float d0, float d1) const override { return {0, height - d1, width, height - d0}; }
};

CtlScrollMetrics ScrollMetrics(FrameId frameId) {
  // Zeroed before the query, because 0 is what Geometry and ScrollMeasure take as "not given" and
  // replace by a default.
  CtlScrollMetrics metrics{};
  FrameSendMessage(frameId, CTL_SCROLL_MSG_METRICS, nullptr, &metrics);
  return metrics;
}

// Works out all distances afresh from the cached size, the metrics, the range and the page. With
// length 200, arrows of 16, a range of 0 to 99 and a page of 10, the track is 168, the thumb grows
// from 16.8 to 32, and each position moves it 136 / 90, about 1.51.
ScrollGeometry ScrollBar::Geometry() const {
  ScrollGeometry g;
  g.length = Length();
  float t = ScrollMetrics(frame).arrowLength;
  if (t == 0) t = Across();
  // Arrows share a bar that is too short for both, so the track can shrink to 0 but not below it.
  g.arrow = std::min(t, g.length / 2);
  g.track = g.length - 2 * g.arrow;
  const int64_t count = Count();
  if (Scrollable()) {
    g.thumb = float(double(g.track) * double(Page()) / double(count));
    // A thumb under 32 would be hard to grab, but it may take no more than half the track, so that
    // some travel remains.
    if (g.thumb < 32) g.thumb = std::min(g.track / 2, 32.0f);
    // Scrollable means the page is smaller than the count, so the divisor is at least 1.
    g.step = float(double(g.track - g.thumb) / double(count - Page()));
  } else {
    g.thumb = g.track;
    g.step = 0;
  }
  if (element == CTL_SCROLL_ELEMENT_THUMB) {
    // std::clamp needs lo <= hi; a bar shorter than its arrows has hi < lo.
    g.thumbStart =
        std::max(std::min(Distance(mouse) - grab, g.length - g.arrow - g.thumb), g.arrow);
  } else {
    g.thumbStart = float(double(g.arrow) + double(ThumbIndex()) * double(g.step));
  }
  return g;
}

ScrollHit ScrollBar::HitTest(float d, const ScrollGeometry& g) const {
  ScrollHit hit;
  // Before the first paint the length is 0, so a point at any distance other than 0 hits nothing.
  if (d < 0 || d > g.length) return hit;
  if (d < g.arrow) {
    hit.element = CTL_SCROLL_ELEMENT_START_ARROW;
  } else if (d > g.length - g.arrow) {
    hit.element = CTL_SCROLL_ELEMENT_FAR_ARROW;
  } else if (d < g.thumbStart) {
    hit.element = CTL_SCROLL_ELEMENT_START_TRACK;
  } else if (d > g.thumbStart + g.thumb) {
    hit.element = CTL_SCROLL_ELEMENT_FAR_TRACK;
  } else {
    hit.element = CTL_SCROLL_ELEMENT_THUMB;
    hit.grab = d - g.thumbStart;
  }
  return hit;
}

// k is counted from the range's start (or back from the last position with
// CTL_SCROLL_STYLE_REVERSE), worked out in double and clamped to the range
// before it becomes an integer, so a far drag over a huge range neither
// overflows nor asserts.
int32_t ScrollBar::DragPos(float coord) const {
  if (!Scrollable()) return min;
  ScrollGeometry g = Geometry();
  double k = 0;
  // The step is 0 when the track has no length, as before the first paint, and k then stays 0. The
  // step and the arrow length do not depend on the drag, so the mouse position stored in the state
  // does not affect the result.
  if (g.step > 0) k = std::nearbyint((double(Distance(coord)) - g.arrow - grab) / g.step);
  const double last = double(Last());
  double wanted = (styles & CTL_SCROLL_STYLE_REVERSE) ? last - k : double(min) + k;
  wanted = std::min(std::max(wanted, double(min)), last);
  return Clamp(int64_t(wanted));
}

ScrollBar* Scroll(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ScrollBar*>(*hdr->param) : nullptr;
}

void RequestElement(FrameId frameId, uint32_t kind, const FrameRect& rect, uint32_t layer) {
  // Drops empty parts, such as the track of a bar whose arrows already meet in the middle.
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  FrameDrawElement(frameId, kind, 0, rect, layer, nullptr);
}

void ScrollPaint(ScrollBar* s, const FrameMsgPaint& paint) {
  // The size has to be stored before Geometry, which reads it through Length and Across.
  s->width = paint.clientWidth;
  s->height = paint.clientHeight;
  const FrameId id = s->frame;
  const bool arrowsOnly = (s->styles & CTL_SCROLL_STYLE_ARROWS_ONLY) != 0;
  ScrollGeometry g = s->Geometry();
  if ((paint.invalid & MASK_THUMB) && !arrowsOnly)
    RequestElement(id, CTL_SCROLL_DRAW_THUMB, s->Rect(g.thumbStart, g.thumbStart + g.thumb),
                   LAYER_THUMB);
  if (paint.invalid & MASK_TRACK) {
    if (!arrowsOnly)
      RequestElement(id, CTL_SCROLL_DRAW_TRACK, s->Rect(g.arrow, g.length - g.arrow), LAYER_TRACK);
    RequestElement(id, CTL_SCROLL_DRAW_START_ARROW, s->Rect(0, g.arrow), LAYER_TRACK);
    RequestElement(id, CTL_SCROLL_DRAW_FAR_ARROW, s->Rect(g.length - g.arrow, g.length),
                   LAYER_TRACK);
  }
}

// The default look of the kinds 1 to 4; false for other kinds.
bool ScrollDrawElement(FrameId frameId, FrameDrawElementRecord* r) {
  uint32_t argb;
  switch (r->element) {
    case CTL_SCROLL_DRAW_FAR_ARROW:
    case CTL_SCROLL_DRAW_START_ARROW:
      argb = COLOR_ARROW;
      break;
    case CTL_SCROLL_DRAW_TRACK:
      argb = COLOR_TRACK;
      break;
    case CTL_SCROLL_DRAW_THUMB:
      argb = COLOR_THUMB;
      break;
    default:
      return false;
  }
  CtlAddColorRect(frameId, r->rect, argb, r->layer, r->model);
  return true;
}

// The codes for the far direction and the start direction, swapped with
// CTL_SCROLL_STYLE_REVERSE.
uint32_t Directed(const ScrollBar* s, uint32_t code) {
  // The pressed element tells a side of the bar, while the notification tells a direction in the
  // range. With the reversed style the far arrow leads to smaller positions, so next and previous
  // change places.
  if (!(s->styles & CTL_SCROLL_STYLE_REVERSE)) return code;
  switch (code) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
      return CTL_SCROLL_NOTIFY_LINE_PREV;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
      return CTL_SCROLL_NOTIFY_LINE_NEXT;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
      return CTL_SCROLL_NOTIFY_PAGE_PREV;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
      return CTL_SCROLL_NOTIFY_PAGE_NEXT;
    default:
      return code;
  }
}

// The pressed arrow's or track's notification, only while the stored mouse
// is still over the pressed element. False when the control was destroyed.
bool ElementAction(ScrollBar* s) {
  uint32_t code = 0;
  switch (s->element) {
    case CTL_SCROLL_ELEMENT_FAR_ARROW:
      code = CTL_SCROLL_NOTIFY_LINE_NEXT;
      break;
    case CTL_SCROLL_ELEMENT_START_ARROW:
      code = CTL_SCROLL_NOTIFY_LINE_PREV;
      break;
    case CTL_SCROLL_ELEMENT_FAR_TRACK:
      code = CTL_SCROLL_NOTIFY_PAGE_NEXT;
      break;
    case CTL_SCROLL_ELEMENT_START_TRACK:
      code = CTL_SCROLL_NOTIFY_PAGE_PREV;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'm_element'");
      return true;
  }
  // Paging stops by itself once the thumb has come under the mouse, since the hit is then the
  // thumb. The result is still true, so the timer goes on and the action resumes if the mouse
  // returns to the pressed element.
  if (s->HitTest(s->Distance(s->mouse)).element != s->element) return true;
  return Notify(s->frame, Directed(s, code), 0);
}

uintptr_t ScrollMouseDown(const FrameMsgHeader* hdr, ScrollBar* s, const FrameMsgMouse& m) {
  // The comparison is exact, so a left press while another button is held is ignored.
  if (m.buttonState != BUTTON_LEFT_MASK) return 0;
  // A press cancels the animation, so its ticks do not compete with the user for the position. The
  // next tick finds no animation and ends the tick registration.
  delete s->smooth;
  s->smooth = nullptr;
  s->mouse = s->Coord(m);
  ScrollHit hit = s->HitTest(s->Distance(s->mouse));
  s->element = hit.element;
  if (hit.element == CTL_SCROLL_ELEMENT_THUMB) s->grab = hit.grab;
  FrameInvalidate(hdr->frameId);
  // The range test counts on the two arrows and two tracks being numbered in one run from
  // FAR_ARROW to START_TRACK. ElementAction asserts for any other element.
  if (hit.element >= CTL_SCROLL_ELEMENT_FAR_ARROW &&
      hit.element <= CTL_SCROLL_ELEMENT_START_TRACK) {
    if (!ElementAction(s)) return 1;
    RestartTimer(hdr->frameId, REPEAT_FIRST);
  }
  return 0;
}

// Returns non-zero when the control was destroyed.
uintptr_t ScrollMouseMove(ScrollBar* s, const FrameMsgMouse& m) {
  if (!(m.buttonState & BUTTON_LEFT_MASK)) return 0;
  const float coord = s->Coord(m);
  if (s->element != CTL_SCROLL_ELEMENT_THUMB) {
    // Nothing happens yet: the next repeat timer compares this point with the pressed element.
    s->mouse = coord;
    return 0;
  }
  // The positions under the old and the new mouse point are compared, not pos, so the parent hears
  // once for each change even if it has not answered the last one.
  const int32_t before = s->DragPos(s->mouse);
  const int32_t after = s->DragPos(coord);
  s->mouse = coord;
  // The thumb follows the mouse smoothly, so it is redrawn even when the position stays the same.
  FrameInvalidateLayers(s->frame, MASK_THUMB);
  if (before != after && !Notify(s->frame, CTL_SCROLL_NOTIFY_SET_POS, PosValue(after))) return 1;
  return 0;
}

uintptr_t ScrollKey(ScrollBar* s, uint32_t key) {
  uint32_t code;
  switch (key) {
    case KEY_PAGE_DOWN:
      code = CTL_SCROLL_NOTIFY_PAGE_NEXT;
      break;
    case KEY_PAGE_UP:
      code = CTL_SCROLL_NOTIFY_PAGE_PREV;
      break;
    case KEY_DOWN:
    case KEY_RIGHT:
      code = CTL_SCROLL_NOTIFY_LINE_NEXT;
      break;
    case KEY_LEFT:
    case KEY_UP:
      code = CTL_SCROLL_NOTIFY_LINE_PREV;
      break;
    default:
      return 0;
  }
  // The result is 1 when the parent destroyed the control. A handled key returns 0 like an unknown
  // one, and so still goes on to the base class.
  return Notify(s->frame, Directed(s, code), 0) ? 0 : 1;
}

// Rises from 0 at t = 0 to 1 at t = 0.25, fast at first: halfway, at 0.125, it has already reached
// 0.75.
float EaseOut(float t) { return 1 - (1 - 4 * t) * (1 - 4 * t); }

// One tick of the smooth scroll. Each tick asks for the share of the delta
// the ease-out curve reached, less the share reached before, both rounded:
// the shares add up to the delta exactly, whatever the tick lengths.
uintptr_t ScrollTick(ScrollBar* s, const FrameMsgTick& tick) {
  if (!s->smooth) {
    // The tick after the last step ends up here, as does the first one after a press cancelled the
    // animation.
    FrameUnregisterMessage(s->frame, FRAME_MSG_TICK);
    return 0;
  }
  SmoothScroll* sm = s->smooth;
  const double delta = sm->delta;
  const double p0 = EaseOut(sm->elapsed);
  // Cut to the full duration, because the curve would fall again beyond it and a long tick would
  // take back part of the way.
  sm->elapsed = std::min(sm->elapsed + tick.smoothed, SMOOTH_SECONDS);
  const double p1 = EaseOut(sm->elapsed);
  // With a delta of 10 and two ticks of 0.125 seconds, the reached shares round to 8 and then 10,
  // so the ticks ask for 8 and 2.
  const int64_t step = int64_t(std::nearbyint(p1 * delta)) - int64_t(std::nearbyint(p0 * delta));
  const bool done = sm->elapsed >= SMOOTH_SECONDS;
  if (done) {
    // Freed before the notification, in which the parent may destroy the bar or begin another
    // animated scroll.
    delete sm;
    s->smooth = nullptr;
  }
  // Starts from the current pos, so the shares add up in practice only if the parent sets each
  // position it is asked for before the next tick.
  const int32_t wanted = s->Clamp(int64_t(s->pos) + step);
  return Notify(s->frame, CTL_SCROLL_NOTIFY_SET_POS, PosValue(wanted)) ? 0 : 1;
}

// Asks for the smallest move that shows the range, or as much of it as one page holds. The end is
// exclusive: at position 20 with a page of 10, an end of 30 is in view. A range that sticks out on
// both sides already fills the page and causes no move.
void ScrollShowRange(ScrollBar* s, const CtlScrollRange& range) {
  const int64_t first = range.min, end = range.max;
  const bool before = first < s->pos;
  const bool after = end > int64_t(s->pos) + s->Page();
  if (before == after) return;
  const bool fits = end - first <= s->Page();
  // At position 20 with a page of 10, the range 5 to 8 gives 5 and 35 to 40 gives 30. Ranges
  // longer than a page align by their nearer end: 5 to 25 gives 15, and 25 to 50 gives 25.
  const int64_t wanted = before == fits ? first : end - s->Page();
  Notify(s->frame, CTL_SCROLL_NOTIFY_SET_POS, PosValue(s->Clamp(wanted)));
}

void ScrollMeasure(const FrameMsgHeader* hdr, const FrameMsgMeasure& m) {
  CtlScrollMetrics metrics = ScrollMetrics(hdr->frameId);
  const bool horz = (hdr->styles & CTL_SCROLL_STYLE_HORZ) != 0;
  const float across = metrics.thickness != 0 ? metrics.thickness : CTL_SCROLL_DEFAULT_THICKNESS;
  float along = metrics.arrowLength != 0 ? 2 * metrics.arrowLength : 24.0f;
  // A full bar takes up the length it is offered, while one with arrows only stays as long as its
  // two arrows.
  if (!(hdr->styles & CTL_SCROLL_STYLE_ARROWS_ONLY))
    along = std::max(along, horz ? m.width : m.height);
  if (m.result) *m.result = horz ? Vec2{along, across} : Vec2{across, along};
}

void ThumbChanged(ScrollBar* s) { FrameInvalidateLayers(s->frame, MASK_THUMB); }

// ---------------------------------------------------------------------------
// Slider

constexpr uint32_t SLIDER_DRAGGING = 0x1;
constexpr uint32_t SLIDER_STEPPING = 0x2;

constexpr uint32_t COLOR_SLIDER_TRACK = 0xffc8c8c8;
constexpr uint32_t COLOR_KNOB = 0xff808080;
constexpr uint32_t COLOR_KNOB_DISABLED = 0xffc8c8c8;
constexpr float SLIDER_FIRST_STEP = 0.25f;

struct Slider {
  ~Slider() { HandleCloseSafe(knob); }

  bool Vertical() const { return (styles & CTL_SLIDER_STYLE_VERT) != 0; }
  // max - min in 64 bits; 0 (no steps) for a range of one value, and for a
  // reversed range, which has no knob placement either.
  int64_t Span() const { return std::max<int64_t>(int64_t(max) - int64_t(min), 0); }
  // Turns a fraction into a whole number of steps from min: in a range of 0 to 10, 0.34 is 3.4 and
  // becomes 3. Value, the knob's place and the snap on release share this rounding, so they agree.
  int64_t Steps(float f) const { return int64_t(std::nearbyint(double(f) * double(Span()))); }
  int32_t Value() const { return int32_t(min + Steps(fraction)); }
  float StepSize() const { return Span() > 0 ? float(1.0 / double(Span())) : 0.0f; }
  void Geometry();
  FrameRect KnobRect() const;
  float FractionAt(float x, float y) const;
  float Along(const FrameMsgMouse& m) const { return Vertical() ? m.y : m.x; }
  float KnobCentre() const;

  uint32_t flags = 0;
  float grab = 0;
  FrameId frame = 0;
  uint32_t styles = 0;
  int32_t min = 0, max = 0;
  // 0 at min and 1 at max. During a drag it lies anywhere between two steps, and the mouse release
  // snaps it to one.
  float fraction = 0;
  // Where a press beside the knob wants it to go. Timer steps approach it, and it follows the
  // mouse while the left button is held.
  float target = 0;
  float knobWidth = 0, knobHeight = 0, trackThickness = 0;
  float travelX = 0, travelY = 0;
  float width = 0, height = 0;  // the client size of the last paint
  // The model the knob was drawn into, owned here: closed before each rebuild and with the slider.
  // Null until a paint has built it.
  HGrModel knob = nullptr;
};

CtlSliderMetrics SliderMetrics(FrameId frameId) {
  CtlSliderMetrics metrics{};
  FrameSendMessage(frameId, CTL_SLIDER_MSG_METRICS, nullptr, &metrics);
  return metrics;
}

void Slider::Geometry() {
  CtlSliderMetrics metrics = SliderMetrics(frame);
  trackThickness = metrics.trackThickness;
  knobWidth = metrics.knobWidth;
  knobHeight = metrics.knobHeight;
  // How far the knob can move. It turns negative when the knob is larger than the client area, and
  // FractionAt answers 0 then.
  travelX = width - knobWidth;
  travelY = height - knobHeight;
}

FrameRect Slider::KnobRect() const {
  if (Vertical()) return {0, fraction * travelY, knobWidth, fraction * travelY + knobHeight};
  return {fraction * travelX, 0, fraction * travelX + knobWidth, knobHeight};
}

float Slider::KnobCentre() const {
  FrameRect r = KnobRect();
  return Vertical() ? (r.y0 + r.y1) / 2 : (r.x0 + r.x1) / 2;
}

// The fraction at a point along the axis, clamped; 0 without travel.
float Slider::FractionAt(float x, float y) const {
  float f = Vertical() ? (travelY > 0 ? (y - knobHeight / 2) / travelY : 0)
                       : (travelX > 0 ? (x - knobWidth / 2) / travelX : 0);
  return std::clamp(f, 0.0f, 1.0f);
}

Slider* SliderState(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Slider*>(*hdr->param) : nullptr;
}

// The knob model stays where it was built; moving it only replaces its world
// transform, snapped to whole values.
void MoveKnob(Slider* s) {
  // With no model to move, a repaint of the layer builds one and SliderPaint places it.
  if (!s->knob) {
    FrameInvalidateLayers(s->frame, MASK_THUMB);
    return;
  }
  const int64_t span = s->Span();
  float offset = 0;
  // Whole steps, not the raw fraction, so a dragged knob jumps from value to value: over a range
  // of 0 to 4 with a travel of 80, a fraction of 0.3 rounds to step 1 and an offset of 20.
  if (span > 0)
    offset = float(double(s->Steps(s->fraction)) * (s->Vertical() ? s->travelY : s->travelX) /
                   double(span));
  // The push and the pop keep the world transform in use by the caller unchanged.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, s->Vertical() ? Vec3{0, offset, 0} : Vec3{offset, 0, 0});
  GrModelSetWorldTransform(s->knob, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// A fraction from user input: stored and shown when it changed, and the
// parent told when the value changed. False when the control was destroyed.
bool SetFraction(Slider* s, float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  if (s->Span() == 0) f = 0;
  if (f == s->fraction) return true;
  const int32_t before = s->Value();
  s->fraction = f;
  MoveKnob(s);
  const int32_t after = s->Value();
  // In a range of 0 to 10, a drag from 0.31 to 0.34 is stored but stays at value 3, so the parent
  // is not told.
  if (after == before) return true;
  return Notify(s->frame, CTL_SLIDER_NOTIFY_CHANGED, PosValue(after));
}

// One step towards the target, when it brings the knob closer. *alive is
// false when the control was destroyed. Returns whether a step was taken.
bool StepTowardsTarget(Slider* s, bool* alive) {
  *alive = true;
  const float step = s->StepSize();
  if (step <= 0) return false;
  const float f = s->fraction;
  const float next = s->target > f ? f + step : f - step;
  // Stops when another step would end no nearer. With steps of 0.1 and a target of 0.34, a knob at
  // 0.3 stays, since 0.4 would be farther off; without this test it would swing back and forth
  // around the target. A knob already on its target stops here too.
  if (std::fabs(s->target - f) <= std::fabs(s->target - next)) return false;
  *alive = SetFraction(s, next);
  return true;
}

void SliderPaint(Slider* s, const FrameMsgPaint& paint) {
  s->width = paint.clientWidth;
  s->height = paint.clientHeight;
  s->Geometry();
  const float w = s->width, h = s->height;
  const bool vert = s->Vertical();
  if (paint.invalid & MASK_TRACK) {
    const float t = s->trackThickness;
    FrameRect track = vert ? FrameRect{w / 2 - t / 2, 0, w / 2 + t / 2, h}
                           : FrameRect{0, h / 2 - t / 2, w, h / 2 + t / 2};
    FrameDrawElement(s->frame, CTL_SLIDER_DRAW_TRACK, 0, track, LAYER_TRACK, nullptr);
  }
  if (paint.invalid & MASK_THUMB) {
    // The previous model is given up before a new one is requested, and the pointer is cleared in
    // case the draw request yields none.
    HandleCloseSafe(s->knob);
    s->knob = nullptr;
    const float kw = s->knobWidth, kh = s->knobHeight;
    // The knob is built at the start of its travel, because MoveKnob adds the whole offset through
    // the transform.
    FrameRect knob = vert ? FrameRect{w / 2 - kw / 2, 0, w / 2 + kw / 2, kh}
                          : FrameRect{0, h / 2 - kh / 2, kw, h / 2 + kh / 2};
    FrameDrawElement(s->frame, CTL_SLIDER_DRAW_KNOB, 0, knob, LAYER_THUMB, &s->knob);
    if (s->knob) MoveKnob(s);
  }
}

uintptr_t SliderMouseDown(Slider* s, const FrameMsgMouse& m) {
  if (m.button != FRAME_MOUSE_BUTTON_LEFT) return 0;
  const FrameId id = s->frame;
  // The parent hears of the press before the knob moves, so PRESSED comes ahead of any CHANGED
  // from the same click.
  if (!Notify(id, CTL_SLIDER_NOTIFY_PRESSED, 0)) return 1;
  FrameRect r = s->KnobRect();
  if (m.x >= r.x0 && m.x < r.x1 && m.y >= r.y0 && m.y < r.y1) {
    // The distance from the knob's centre to the mouse is kept for the drag: a knob centred at 50
    // and taken at 53 has its centre at 60 when the mouse reaches 63.
    s->grab = s->Along(m) - s->KnobCentre();
    const float centre = s->Along(m) - s->grab;
    if (!SetFraction(s, s->Vertical() ? s->FractionAt(0, centre) : s->FractionAt(centre, 0)))
      return 1;
    s->flags |= SLIDER_DRAGGING;
    return 0;
  }
  s->target = s->FractionAt(m.x, m.y);
  s->flags |= SLIDER_STEPPING;
  bool alive;
  // The timer starts only after a real step, so a press that brings the knob no nearer to the
  // target sets up no repeat.
  if (StepTowardsTarget(s, &alive) && alive) RestartTimer(id, SLIDER_FIRST_STEP);
  return alive ? 0 : 1;
}

uintptr_t SliderMouseMove(Slider* s, const FrameMsgMouse& m) {
  if (s->flags & SLIDER_DRAGGING) {
    const float centre = s->Along(m) - s->grab;
    return SetFraction(s, s->Vertical() ? s->FractionAt(0, centre) : s->FractionAt(centre, 0)) ? 0
                                                                                               : 1;
  }
  // Only the goal changes here. The knob itself moves at the next timer step.
  if (m.buttonState & BUTTON_LEFT_MASK) s->target = s->FractionAt(m.x, m.y);
  return 0;
}

uintptr_t SliderMouseUp(Slider* s, const FrameMsgMouse& m) {
  if (m.button != FRAME_MOUSE_BUTTON_LEFT) return 0;
  if (s->flags & SLIDER_DRAGGING) {
    const int64_t span = s->Span();
    // Puts the fraction on the step it already rounds to, for example 0.34 to 0.3 in a range of 0
    // to 10. The value stays the same, so no CHANGED is due, only the RELEASED below.
    const float snapped = span > 0 ? float(double(s->Steps(s->fraction)) / double(span)) : 0.0f;
    if (snapped != s->fraction) {
      s->fraction = snapped;
      MoveKnob(s);
    }
    s->flags &= ~SLIDER_DRAGGING;
  } else {
    FrameKillTimer(s->frame, TIMER_REPEAT);
  }
  s->flags &= ~SLIDER_STEPPING;
  return Notify(s->frame, CTL_SLIDER_NOTIFY_RELEASED, PosValue(s->Value())) ? 0 : 1;
}

uintptr_t SliderKey(Slider* s, uint32_t key) {
  const float step = s->StepSize();
  // A range of one value has no steps, so the keys do nothing.
  if (step <= 0) return 0;
  switch (key) {
    case KEY_DOWN:
    case KEY_RIGHT:
      return SetFraction(s, s->fraction + step) ? 0 : 1;
    case KEY_LEFT:
    case KEY_UP:
      return SetFraction(s, s->fraction - step) ? 0 : 1;
    default:
      return 0;
  }
}

void SliderMeasure(Slider* s, const FrameMsgMeasure& m) {
  CtlSliderMetrics metrics = SliderMetrics(s->frame);
  const float span = float(s->Span());
  Vec2 size;
  if (s->Vertical()) {
    size.x = std::max(metrics.trackThickness, metrics.knobWidth);
    // Asks for half the thickness per step: 10 steps at a thickness of 8 make a length of 40.
    size.y = span * size.x / 2;
  } else {
    size.y = std::max(metrics.trackThickness, metrics.knobHeight);
    size.x = span * size.y / 2;
  }
  if (m.result) *m.result = size;
}

// Sets the value on behalf of the program, so unlike SetFraction it does not notify the parent.
// The value has to lie within the current range, which means a new range must be set first.
void SliderSetValue(Slider* s, int32_t value) {
  ASSERTMSG(value >= s->min, "value >= m_range.min");
  ASSERTMSG(value <= s->max, "value <= m_range.max");
  const int64_t span = s->Span();
  float f = span > 0 ? float(double(int64_t(value) - s->min) / double(span)) : 0.0f;
  f = std::clamp(f, 0.0f, 1.0f);
  if (f == s->fraction) return;
  s->fraction = f;
  MoveKnob(s);
}

}  // namespace

// Looks up the state and hands each message to its handler. The state is null before CREATE and
// after DESTROY, hence the tests. A non-zero handler result means the control is gone, and the
// procedure returns without calling FrameDefProc on it; other cases go on to the base class.
uintptr_t CtlScrollProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ScrollBar* s = Scroll(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT:
      if (ScrollDrawElement(id, static_cast<FrameDrawElementRecord*>(param))) return 0;
      break;
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_CREATE: {
      ScrollBar* bar = (hdr->styles & CTL_SCROLL_STYLE_HORZ)
                           ? static_cast<ScrollBar*>(new ScrollBarHorz)
                           : new ScrollBarVert;
      bar->frame = id;
      bar->styles = hdr->styles;
      *hdr->param = reinterpret_cast<uintptr_t>(bar);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // Cleared so that a message arriving after this one finds no state instead of a freed one.
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT:
      if (s) ScrollPaint(s, *static_cast<FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_KEY_DOWN:
      if (s && ScrollKey(s, static_cast<FrameMsgKey*>(param)->key)) return 0;
      break;
    case FRAME_MSG_MOUSE_DOWN:
      if (s && ScrollMouseDown(hdr, s, *static_cast<FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MOUSE_MOVE:
      if (s && ScrollMouseMove(s, *static_cast<FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MOUSE_UP:
      if (s && static_cast<FrameMsgMouse*>(param)->button == FRAME_MOUSE_BUTTON_LEFT) {
        // From here on the thumb is placed by pos again, so it jumps from the mouse to the
        // position the parent last set.
        s->element = CTL_SCROLL_ELEMENT_NONE;
        FrameInvalidate(id);
        FrameKillTimer(id, TIMER_REPEAT);
      }
      break;
    case FRAME_MSG_MEASURE:
      ScrollMeasure(hdr, *static_cast<FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TIMER:
      // The element is tested because ElementAction asserts when nothing is pressed.
      if (s && static_cast<FrameMsgTimer*>(param)->code == TIMER_REPEAT &&
          s->element != CTL_SCROLL_ELEMENT_NONE) {
        if (!ElementAction(s)) return 0;
        RestartTimer(id, REPEAT_NEXT);
      }
      break;
    case FRAME_MSG_TICK:
      if (s && ScrollTick(s, *static_cast<FrameMsgTick*>(param))) return 0;
      break;
    case CTL_SCROLL_MSG_GET_ELEMENT:
      ASSERTMSG(reply, "element");
      *static_cast<uint32_t*>(reply) = s ? s->element : 0;
      break;
    case CTL_SCROLL_MSG_GET_PAGE_SIZE:
      ASSERTMSG(reply, "size");
      *static_cast<uint32_t*>(reply) = s ? s->page : 0;
      break;
    case CTL_SCROLL_MSG_GET_POS:
      ASSERTMSG(reply, "pos");
      *static_cast<int32_t*>(reply) = s ? s->pos : 0;
      break;
    case CTL_SCROLL_MSG_GET_RANGE:
      ASSERTMSG(reply, "range");
      *static_cast<CtlScrollRange*>(reply) = s ? CtlScrollRange{s->min, s->max} : CtlScrollRange{};
      break;
    case CTL_SCROLL_MSG_SMOOTH_SCROLL:
      if (s) {
        // A request during a running animation reuses its object: the clock starts again with the
        // new delta, and the rest of the old one is dropped.
        if (!s->smooth) s->smooth = new SmoothScroll;
        *s->smooth = {int32_t(intptr_t(param)), 0};
        FrameRegisterMessage(id, FRAME_MSG_TICK);
      }
      break;
    case CTL_SCROLL_MSG_SHOW_RANGE: {
      ASSERTMSG(param, "range");
      const auto& range = *static_cast<const CtlScrollRange*>(param);
      ASSERTMSG(range.max >= range.min, "range.max >= range.min");
      if (s) {
        ScrollShowRange(s, range);
        // ScrollShowRange does not report whether its notification destroyed the control, so that
        // is checked here.
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case CTL_SCROLL_MSG_SET_PAGE_SIZE:
      if (s) {
        s->page = std::max(uint32_t(uintptr_t(param)), 1u);
        // A larger page lowers the last position: in a range of 0 to 99, going from 10 to 20 moves
        // position 90 to 80. The parent is not notified.
        s->pos = s->Clamp(s->pos);
        ThumbChanged(s);
      }
      break;
    case CTL_SCROLL_MSG_SET_POS:
      if (s) {
        // No notification follows, so the parent can answer SET_POS notifications with this
        // message without starting a loop.
        s->pos = s->Clamp(int32_t(intptr_t(param)));
        ThumbChanged(s);
      }
      break;
    case CTL_SCROLL_MSG_SET_RANGE: {
      ASSERTMSG(param, "range");
      const auto& range = *static_cast<const CtlScrollRange*>(param);
      ASSERTMSG(range.max >= range.min, "range.max >= range.min");
      // The order is tested again, so a reversed range is not stored even if the assertion lets
      // execution continue.
      if (s && range.max >= range.min) {
        s->min = range.min;
        s->max = range.max;
        s->pos = s->Clamp(s->pos);
        ThumbChanged(s);
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Asks through messages, so it works from outside for any frame that answers them. A range of 0 to
// 9 with a page of 10 fits and gives false.
bool CtlScrollIsScrollable(FrameId frameId) {
  const uint32_t page = CtlScrollGetPageSize(frameId);
  const CtlScrollRange range = CtlScrollGetRange(frameId);
  // A page of 0 (before one is set) counts as 1, as in the bar itself.
  return std::max<int64_t>(page, 1) < int64_t(range.max) - int64_t(range.min) + 1;
}

// Follows the same scheme as CtlScrollProc: state in the parameter word, null tests around its
// lifetime, and an early return once a handler reports that the control is gone.
uintptr_t CtlSliderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  Slider* s = SliderState(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* r = static_cast<FrameDrawElementRecord*>(param);
      if (r->element == CTL_SLIDER_DRAW_TRACK) {
        CtlAddColorRect(id, r->rect, COLOR_SLIDER_TRACK, r->layer, r->model);
        return 0;
      }
      if (r->element == CTL_SLIDER_DRAW_KNOB) {
        CtlAddColorRect(id, r->rect, FrameIsEnabled(id) ? COLOR_KNOB : COLOR_KNOB_DISABLED,
                        r->layer, r->model);
        return 0;
      }
      break;
    }
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_CREATE: {
      // The creation parameter is an optional pointer to the starting range, read during this
      // message. Without it the range is 0 to 0, which has no steps.
      const auto* range = reinterpret_cast<const CtlSliderRange*>(*static_cast<uintptr_t*>(param));
      auto* slider = new Slider;
      slider->frame = id;
      slider->styles = hdr->styles;
      if (range) {
        slider->min = range->min;
        slider->max = range->max;
      }
      *hdr->param = reinterpret_cast<uintptr_t>(slider);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT:
      if (s) SliderPaint(s, *static_cast<FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_KEY_DOWN:
      if (s && SliderKey(s, static_cast<FrameMsgKey*>(param)->key)) return 0;
      break;
    case FRAME_MSG_MOUSE_DOWN:
      if (s && SliderMouseDown(s, *static_cast<FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MOUSE_MOVE:
      if (s && SliderMouseMove(s, *static_cast<FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MOUSE_UP:
      if (s && SliderMouseUp(s, *static_cast<FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MEASURE:
      if (s) SliderMeasure(s, *static_cast<FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      FrameUpdateSize(id);
      break;
    case FRAME_MSG_TIMER:
      if (s && static_cast<FrameMsgTimer*>(param)->code == TIMER_REPEAT) {
        bool alive;
        if (StepTowardsTarget(s, &alive)) {
          if (!alive) return 0;
          // The delay is one step's share of a second, so crossing the full range takes about a
          // second whatever its size: 0.1 seconds per step for 0 to 10. When no step was taken the
          // timer is not set again.
          RestartTimer(id, s->StepSize());
        }
      }
      break;
    case CTL_SLIDER_MSG_SET_RANGE:
      ASSERTMSG(param, "range");
      if (s) {
        // The fraction is kept, so the value scales with the range: 0.3 means 3 in 0 to 10 and 30
        // in 0 to 100. The size is updated because SliderMeasure derives the length from the
        // number of steps.
        const auto& range = *static_cast<const CtlSliderRange*>(param);
        s->min = range.min;
        s->max = range.max;
        FrameInvalidateLayers(id, MASK_THUMB);
        FrameUpdateSize(id);
      }
      break;
    case CTL_SLIDER_MSG_SET_VALUE:
      if (s) SliderSetValue(s, int32_t(intptr_t(param)));
      break;
    case CTL_SLIDER_MSG_GET_VALUE:
      ASSERTMSG(reply, "value");
      *static_cast<int32_t*>(reply) = s ? s->Value() : 0;
      break;
    case CTL_SLIDER_MSG_METRICS:
      if (reply) *static_cast<CtlSliderMetrics*>(reply) = {4, 16, 8};
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
