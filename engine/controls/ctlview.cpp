/*
 * Shows one page frame through a clip frame and scrolls it with up to two bars, below an optional
 * header. CtlViewProc receives the messages: creation makes the state and the clip, and a new
 * measure runs Layout, which sizes the page, makes or destroys the bars and places everything. The
 * scroll position lives in the bars alone, and ApplyScroll copies it to the clip. Notifications
 * climb from the page through the clip to the view's parent, while messages unknown to the view go
 * down to the page. Many calls can run foreign code that destroys frames, hence the repeated
 * FrameIsValid checks.
 */
#include "engine/controls/ctlview.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

namespace {

// Page, header and clip frame: a size change of theirs re-measures and lays
// out their parent.
constexpr uint32_t CHILD_STYLES = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;
// Unlike the other children, the bars leave out FRAME_STYLE_PARENT_SIZE: Layout itself decides
// their size.
constexpr uint32_t BAR_STYLES = FRAME_STYLE_PARENT_REMEASURE;
// A page this much larger than the space still fits (rounding of measures).
constexpr float FIT_TOLERANCE = 0.1f;
// The gap between a bar and the page.
constexpr float BAR_GAP = 4;

// Margins placements: across the top, down the left or right edge, across the
// bottom, and filling what is left.
constexpr uint32_t PLACE_TOP =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;  // 0x130
constexpr uint32_t PLACE_LEFT =
    FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_ADVANCE_X;  // 0xC4
constexpr uint32_t PLACE_RIGHT =
    FRAME_MARGINS_RIGHT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_ADVANCE_X;  // 0xC8
constexpr uint32_t PLACE_BOTTOM =
    FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;         // 0x121
constexpr uint32_t PLACE_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;  // 0x60

// Made in Create, kept as an integer in *hdr->param and deleted on FRAME_MSG_DESTROY.
struct ViewState {
  int32_t lineStep = CTL_VIEW_LINE_STEP;
  FrameId frame = 0;
  // Affects only whether the bars are visible. A hidden bar is still created and placed and still
  // takes its space from the page.
  uint32_t showScrollBars = 1;
};

// Null when the frame has no state, as before creation and after destruction, so handlers test it
// before use.
ViewState* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ViewState*>(*hdr->param) : nullptr;
}

FrameId Clip(FrameId view) { return FrameGetChild(view, CTL_VIEW_CHILD_CLIP); }

// The page is the clip's child with code 0, not a direct child of the view. The result is 0 when
// either of the two is missing.
FrameId Page(FrameId view) {
  FrameId clip = Clip(view);
  return clip ? FrameGetChild(clip, 0) : 0;
}

bool VScrollAllowed(uint32_t styles) {
  return styles & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
}
bool HScrollAllowed(uint32_t styles) {
  return styles & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
}

// A missing bar reads as all zeros, which is how the resize notification shows that a direction
// had or has no bar.
CtlScrollData ScrollData(FrameId bar) {
  if (!bar) return {};
  CtlScrollRange range = CtlScrollGetRange(bar);
  return {CtlScrollGetPageSize(bar), range.min, range.max, CtlScrollGetPos(bar)};
}

// The size the view last gave the page (zero before the first layout). The
// placement is read rather than the applied rect: a layout that runs again
// before the page's own turn in the pass must not see the old size twice.
Vec2 PlacedSize(FrameId page) {
  FramePlacement p{};
  FrameGetPosition(page, &p);
  // Layout's FrameSetRect gives the page this kind of placement. With other flags the page has not
  // been placed by it yet, and the coordinates would not describe a size.
  if (p.flags != (FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM)) return {0, 0};
  return {p.x2 - p.x1, p.y2 - p.y1};
}

Vec2 RectSize(const FrameRect& r) { return {r.x1 - r.x0, r.y1 - r.y0}; }

// The clip frame's offset from the bars: the page moves left by the
// horizontal position and up by the vertical one.
void ApplyScroll(FrameId view) {
  FrameId clip = Clip(view);
  if (!clip) return;
  FrameId hbar = FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL);
  FrameId vbar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
  // A missing bar counts as position 0. With the horizontal bar at 10 and the vertical one at 30
  // the offset is (-10, 30), since y grows upwards.
  float x = hbar ? -float(CtlScrollGetPos(hbar)) : 0;
  float y = vbar ? float(CtlScrollGetPos(vbar)) : 0;
  FrameSetScroll(clip, {x, y});
}

FrameId CreateChild(FrameId parent, int32_t code, const CtlViewFrameParams& params) {
  // A null proc is a request for no child. As the old child is destroyed before this call, such a
  // record simply removes the header or the content.
  if (!params.proc) return 0;
  return FrameCreate(parent, params.styles | CHILD_STYLES, code, params.proc, params.param,
                     nullptr);
}

// One bar of the layout: created when missing, shown by the flag, placed at
// its edge of r, which then loses a further gap on that side.
FrameId PlaceBar(FrameId view, int32_t code, uint32_t barStyles, FrameProc skin, bool show,
                 uint32_t placement, uint32_t edge, FrameRect* r) {
  FrameId bar = FrameGetChild(view, code);
  if (!bar) {
    bar = FrameCreate(view, barStyles, code, CtlScrollProc, 0, nullptr);
    if (!bar) return 0;
    // The skin is added only when the bar is created, so an existing bar keeps the one it started
    // with.
    if (skin) FrameAddClass(bar, skin, CLASS_FLAG_DISPATCHABLE);
    if (!FrameIsValid(bar)) return 0;
  }
  FrameShow(bar, show ? 1 : 0);
  if (!FrameIsValid(bar)) return 0;
  // The placement takes the bar's own thickness off r, and the next line takes off the gap, so
  // what is placed afterwards gets only the remaining space.
  FrameSetMargins(bar, placement, r, nullptr);
  FrameMarginsShrink(BAR_GAP, edge, r);
  return bar;
}

// Sets a bar to the range 0 to page with visible as its page size. The range is rounded up so that
// the last fraction of the page can be reached: 300.2 gives 301.
void SetBar(FrameId bar, float visible, float page) {
  if (!bar) return;
  // The position is set again after the new values, so that an intermediate
  // pair (new range with the old page, or the reverse) cannot cut it short.
  int32_t pos = CtlScrollGetPos(bar);
  CtlScrollSetRange(bar, {0, int32_t(std::ceil(page))});
  // Held at 0 or more before the cast, because a negative value would turn into a huge unsigned
  // page size.
  CtlScrollSetPageSize(bar, uint32_t(std::max(MathRound(visible), 0)));
  CtlScrollSetPos(bar, pos);
}

// Measures the page in the whole space, decides on the bars, and measures again if they took some
// of it. For example, a 200 x 100 view that may scroll vertically has a page 300 high: 300 exceeds
// 100.1, so a bar is made. If the bar is 16 wide, 180 remain after the gap; the page is measured
// again at that width and may now be 340 high, giving a range of 0 to 340 and a page size of 100.
void Layout(FrameId view, ViewState* s, uint32_t styles, const FrameMsgRemeasured& msg) {
  FrameId page = Page(view);
  if (!page) return;
  FrameId header = FrameGetChild(view, CTL_VIEW_CHILD_HEADER);
  bool headerShown = header && FrameIsShown(header);

  FrameRect r{0, 0, msg.clientWidth, msg.clientHeight};
  // y grows upwards, so y1 is the top edge. It is saved because placing the header lowers r.y1.
  float headerHeight = 0, headerTop = r.y1;
  if (headerShown) {
    FrameMarginsParams placed{};
    FrameSetMargins(header, PLACE_TOP, &r, &placed);
    headerHeight = placed.outHeight;
  }
  const Vec2 space = RectSize(r);
  Vec2 visible = space;
  const bool hAllowed = HScrollAllowed(styles), vAllowed = VScrollAllowed(styles);
  // Passes 0 instead of the visible extent in a direction that may scroll, so that the page can
  // report a size larger than the view there.
  Vec2 size = FrameCalcSize(page, {hAllowed ? 0 : visible.x, vAllowed ? 0 : visible.y});
  if (!FrameIsValid(view) || !FrameIsValid(page)) return;
  // The old size and bar values have to be read here, before the bars are changed or destroyed and
  // the page is placed anew.
  const Vec2 oldSize = PlacedSize(page);
  CtlViewResizeInfo info{};
  info.oldSize = oldSize;
  info.oldH = ScrollData(FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL));
  info.oldV = ScrollData(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL));

  FrameProc skin = nullptr;
  // Sent to the view itself, so that a class added on top of it can name a skin. If nobody
  // answers, the skin stays null and the bars are plain.
  FrameSendMessage(view, CTL_VIEW_MSG_GET_SCROLL_SKIN, nullptr, &skin);
  if (!FrameIsValid(view)) return;

  const bool always = styles & CTL_VIEW_STYLE_SCROLL_ALWAYS;
  FrameId vbar = 0, hbar = 0;
  // The tolerance keeps rounding from producing a bar: a page 100.05 high still fits into 100.
  if (vAllowed && (always || size.y > visible.y + FIT_TOLERANCE)) {
    bool left = styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT;
    vbar = PlaceBar(view, CTL_VIEW_CHILD_VSCROLL, BAR_STYLES, skin, s->showScrollBars,
                    left ? PLACE_LEFT : PLACE_RIGHT,
                    left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT, &r);
  } else {
    // The position goes with the bar, and ApplyScroll then uses 0 for this direction.
    FrameDestroy(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL));
  }
  if (!FrameIsValid(view)) return;
  // Compared with the width before the vertical bar took its share. A page that just fitted gets
  // no second bar for that reason; it is measured again at the narrower width instead. The
  // vertical bar is placed first and so gets the full height, corner included.
  if (hAllowed && (always || size.x > visible.x + FIT_TOLERANCE)) {
    bool bottom = styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM;
    hbar = PlaceBar(view, CTL_VIEW_CHILD_HSCROLL, BAR_STYLES | CTL_SCROLL_STYLE_HORZ, skin,
                    s->showScrollBars, bottom ? PLACE_BOTTOM : PLACE_TOP,
                    bottom ? FRAME_MARGINS_BOTTOM : FRAME_MARGINS_TOP, &r);
  } else {
    FrameDestroy(FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL));
  }
  if (!FrameIsValid(view) || !FrameIsValid(page)) return;

  // The header again, at the view's top across what the side bars left, its
  // height kept (r already lost it).
  if (headerShown && FrameIsValid(header)) {
    FrameRect top{r.x0, r.y0, r.x1, headerTop};
    FrameMarginsParams fixed{FrameMarginsParams::INPUT_HEIGHT, 0, headerHeight, 0, 0, 0, 0};
    FrameSetMargins(header, PLACE_TOP, &top, &fixed);
  }

  const Vec2 left = RectSize(r);
  // The space was taken after the header, so a difference here can only come from a bar or its
  // gap.
  if (left.x != space.x || left.y != space.y) {
    visible = left;
    // Now the bars that really exist count, not the styles: a direction without a bar is held to
    // the visible extent even if it may scroll.
    size = FrameCalcSize(page, {hbar ? 0 : visible.x, vbar ? 0 : visible.y});
    if (!FrameIsValid(view) || !FrameIsValid(page)) return;
  }
  SetBar(vbar, visible.y, size.y);
  SetBar(hbar, visible.x, size.x);

  FrameId clip = Clip(view);
  FrameSetMargins(clip, PLACE_FILL, &r, nullptr);
  // A page narrower than the view sits at the left, or at the right with the align style. A wider
  // one starts at the left in either case.
  float x = (styles & CTL_VIEW_STYLE_ALIGN_RIGHT) && size.x < visible.x ? visible.x - size.x : 0;
  // By default the page's top meets the clip's top. A page 300 high in 100 visible gets y = -200,
  // so its top is at 100, and a scroll position then moves it up from there. Bottom alignment
  // applies only while the page is shorter than the view.
  float y = (styles & CTL_VIEW_STYLE_ALIGN_BOTTOM) && size.y < visible.y ? 0 : visible.y - size.y;
  FrameSetRect(page, {x, y}, size);
  // Needed after each layout, because a bar may just have gone and the clip would keep its old
  // offset.
  ApplyScroll(view);

  // The view takes the wheel only while a bar can be seen, so hidden bars switch it off as well.
  bool barShown = (vbar && FrameIsShown(vbar)) || (hbar && FrameIsShown(hbar));
  const uint32_t wheel = FRAME_MOUSE_FLAG_WHEEL;
  FrameSetMouseFlags(view, barShown ? wheel : 0, barShown ? 0 : wheel);

  if (size.x != oldSize.x || size.y != oldSize.y) {
    info.newSize = size;
    info.newH = ScrollData(hbar);
    info.newV = ScrollData(vbar);
    // Comes last, since the parent's handler may destroy the view. The record is on the stack and
    // its pointer is good only during the call.
    FrameNotifyParent(view, CTL_VIEW_NOTIFY_RESIZE, reinterpret_cast<uintptr_t>(&info), 0);
  }
}

// Answers with the page's size cut to what was offered, as the rest can be scrolled: a page of 150
// x 500 offered 200 x 100 gives 150 x 100. Without a page the result is left untouched.
void Measure(FrameId view, const FrameMsgMeasure& m) {
  FrameId page = Page(view);
  if (!page || !m.result) return;
  Vec2 size = FrameCalcSize(page, {m.width, m.height});
  *m.result = {std::min(size.x, m.width), std::min(size.y, m.height)};
}

// Turns the vertical bar if there is one, otherwise the horizontal one. The record's button field
// holds the signed wheel movement: a positive value scrolls back by a line step, anything else
// forward.
void Wheel(FrameId view, const ViewState* s, const FrameMsgMouse& m) {
  FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
  if (!bar) bar = FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL);
  if (!bar) return;
  CtlScrollSmoothScroll(bar, int32_t(m.button) < 1 ? s->lineStep : -s->lineStep);
}

void BarNotification(FrameId view, const ViewState* s, const FrameNotifyRecord& n) {
  FrameId bar = n.childId;
  switch (n.code) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
      CtlScrollSmoothScroll(bar, s->lineStep);
      break;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
      CtlScrollSmoothScroll(bar, -s->lineStep);
      break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
      // A page step is one line step short of the page size, so that some content stays in sight:
      // with a page size of 100 and a line step of 20 it moves by 80.
      CtlScrollSmoothScroll(bar, int32_t(CtlScrollGetPageSize(bar)) - s->lineStep);
      break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
      CtlScrollSmoothScroll(bar, s->lineStep - int32_t(CtlScrollGetPageSize(bar)));
      break;
    case CTL_SCROLL_NOTIFY_SET_POS:
      // The bar only asks for the new position. The view sets it and then moves the clip, in that
      // order, because ApplyScroll reads the position back from the bar.
      CtlScrollSetPos(bar, int32_t(n.value1));
      if (FrameIsValid(view)) ApplyScroll(view);
      break;
    default:
      break;
  }
}

void Notification(FrameId view, const ViewState* s, const FrameNotifyRecord& n) {
  // Only extended codes from direct children pass. Child codes are unique just among siblings, so
  // a deeper frame with the same code could otherwise be taken for a bar or the clip.
  if (n.code < FRAME_NOTIFY_EX || FrameGetParent(n.childId) != view) return;
  switch (n.childCode) {
    case CTL_VIEW_CHILD_CLIP:
      // Sent on in the view's name, so the parent hears the page's notifications as if they were
      // the view's own.
      FrameNotifyParent(view, n.code, n.value1, n.value2);
      break;
    case CTL_VIEW_CHILD_HSCROLL:
    case CTL_VIEW_CHILD_VSCROLL:
      if (s) BarNotification(view, s, n);
      break;
    default:  // the header's are not the view's concern
      break;
  }
}

void SetScrollPos(FrameId view, int32_t code, int32_t pos) {
  FrameId bar = FrameGetChild(view, code);
  // Without a bar the request is dropped and not remembered for a bar made later.
  if (!bar || CtlScrollGetPos(bar) == pos) return;
  CtlScrollSetPos(bar, pos);
  if (FrameIsValid(view)) ApplyScroll(view);
}

// Asks the bars to bring a rect of the page into sight, with its edges rounded outwards to whole
// positions.
void ScrollToRect(FrameId view, const FrameRect& rect) {
  if (FrameId hbar = FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL))
    CtlScrollShowRange(hbar, {int32_t(std::floor(rect.x0)), int32_t(std::ceil(rect.x1))});
  if (!FrameIsValid(view)) return;
  if (FrameId vbar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL)) {
    // The rect's y counts up from the page's bottom, while the bar counts down from its top, so
    // the edges are mirrored and swap places. With a maximum of 300, a rect from 250.4 to 270.2
    // becomes the range 29 to 50.
    int32_t max = CtlScrollGetRange(vbar).max;
    CtlScrollShowRange(vbar,
                       {max - int32_t(std::ceil(rect.y1)), max - int32_t(std::floor(rect.y0))});
  }
}

// The view's own messages; false for the others.
bool OwnMessage(const FrameMsgHeader* hdr, ViewState* s, void* param, void* reply) {
  FrameId id = hdr->frameId;
  // Some of these messages carry a number in the pointer argument itself; the others point to a
  // record, which must not be null.
  auto value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case CTL_VIEW_MSG_GET_HEADER_FRAME:
      ASSERTMSG(reply, "headerId");
      *static_cast<FrameId*>(reply) = FrameGetChild(id, CTL_VIEW_CHILD_HEADER);
      return true;
    case CTL_VIEW_MSG_GET_HSCROLL_DATA:
      ASSERTMSG(reply, "scrollData");
      *static_cast<CtlScrollData*>(reply) = ScrollData(FrameGetChild(id, CTL_VIEW_CHILD_HSCROLL));
      return true;
    case CTL_VIEW_MSG_GET_SCROLL_SKIN:  // nobody here names a skin
      // Counted as handled with the reply left alone; otherwise the question would be sent on to
      // the page.
      return true;
    case CTL_VIEW_MSG_GET_PAGE_FRAME:
      ASSERTMSG(reply, "pageId");
      *static_cast<FrameId*>(reply) = Page(id);
      return true;
    case CTL_VIEW_MSG_GET_VSCROLL_DATA:
      ASSERTMSG(reply, "scrollData");
      *static_cast<CtlScrollData*>(reply) = ScrollData(FrameGetChild(id, CTL_VIEW_CHILD_VSCROLL));
      return true;
    case CTL_VIEW_MSG_SHOW_SCROLL_BARS:
      ASSERTMSG(s, "ptr");
      s->showScrollBars = value ? 1 : 0;
      FrameUpdateLayout(id);
      return true;
    case CTL_VIEW_MSG_SCROLL_TO_RECT: {
      ASSERTMSG(param, "data");
      const auto& rect = *static_cast<const FrameRect*>(param);
      // An empty rect is accepted, a reversed one is not.
      ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "MathRectIsValid(data)");
      ScrollToRect(id, rect);
      return true;
    }
    case CTL_VIEW_MSG_SET_HEADER:
      ASSERTMSG(param, "data");
      // The old header goes first because the new one takes the same child code. Destroying it can
      // run code that removes the view, hence the check before creating.
      FrameDestroy(FrameGetChild(id, CTL_VIEW_CHILD_HEADER));
      if (FrameIsValid(id))
        CreateChild(id, CTL_VIEW_CHILD_HEADER, *static_cast<const CtlViewFrameParams*>(param));
      return true;
    case CTL_VIEW_MSG_SET_HSCROLL_POS:
      SetScrollPos(id, CTL_VIEW_CHILD_HSCROLL, int32_t(value));
      return true;
    case CTL_VIEW_MSG_SET_LINE_STEP:
      ASSERTMSG(s, "ptr");
      s->lineStep = int32_t(value);
      return true;
    case CTL_VIEW_MSG_SET_CONTENT: {
      ASSERTMSG(param, "data");
      FrameId clip = Clip(id);
      // Only the clip's children are replaced. The clip and the bars stay, so the new page starts
      // with the positions the bars hold.
      FrameDestroyChildren(clip);
      if (FrameIsValid(clip)) CreateChild(clip, 0, *static_cast<const CtlViewFrameParams*>(param));
      return true;
    }
    case CTL_VIEW_MSG_SET_VSCROLL_POS:
      SetScrollPos(id, CTL_VIEW_CHILD_VSCROLL, int32_t(value));
      return true;
    case CTL_VIEW_MSG_SHOW_HEADER: {
      FrameId header = FrameGetChild(id, CTL_VIEW_CHILD_HEADER);
      ASSERTMSG(header, "headerId");
      // The header has to exist. Layout gives a hidden one no space, so the layout is asked for
      // again after the change.
      FrameShow(header, value ? 1 : 0);
      if (FrameIsValid(id)) FrameUpdateLayout(id);
      return true;
    }
    default:
      return false;
  }
}

// Sets up the state and the clip frame, and the page if one was given. The frame must not have a
// state yet, and each direction can have its bar on one side only.
void Create(const FrameMsgHeader* hdr, void* param) {
  FrameId id = hdr->frameId;
  ASSERTMSG(!*hdr->param, "!*hdr.param");
  ASSERTMSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
              FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
            "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
            "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
  ASSERTMSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
              FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP)),
            "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && "
            "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP))");
  auto* s = new ViewState{};
  s->frame = id;
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  // The state is already stored at this point, so a message reaching the view while its children
  // are being created finds it.
  FrameId clip = FrameCreate(id, CHILD_STYLES, CTL_VIEW_CHILD_CLIP, CtlViewClipProc, 0, nullptr);
  if (!clip || !FrameIsValid(id)) return;
  FrameSetScroll(clip, {0, 0});
  // Clears all mouse flags of the clip, which is there only to cut off and shift the page.
  FrameSetMouseFlags(clip, 0, ~0u);
  // The creation parameter is itself a pointer to the page's record, or 0 for a view that starts
  // empty.
  const auto* content =
      reinterpret_cast<const CtlViewFrameParams*>(*static_cast<uintptr_t*>(param));
  if (content) CreateChild(clip, 0, *content);
}

}  // namespace

// Relays the page's extended notifications. They go out again in the clip's name, and that is the
// child code Notification looks for in the view.
uintptr_t CtlViewClipProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto& n = *static_cast<const FrameNotifyRecord*>(param);
    if (n.code >= FRAME_NOTIFY_EX && n.childCode == 0 && FrameGetParent(n.childId) == hdr->frameId)
      FrameNotifyParent(hdr->frameId, n.code, n.value1, n.value2);
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlViewProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  ViewState* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      Create(hdr, param);
      return 0;
    case FRAME_MSG_DESTROY:
      delete s;
      // Cleared so that State gives null, not a dangling pointer, for any message that still
      // arrives.
      if (hdr->param) *hdr->param = 0;
      return 0;
    case FRAME_MSG_MOUSE_WHEEL:
      if (s) Wheel(id, s, *static_cast<const FrameMsgMouse*>(param));
      break;
    case FRAME_MSG_NOTIFY:
      Notification(id, s, *static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_REMEASURED:
      if (s) Layout(id, s, hdr->styles, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(id, *static_cast<const FrameMsgMeasure*>(param));
      break;
    default:
      // Messages below FRAME_MSG_EX belong to the frame system and are not sent on to the page.
      if (hdr->msgId < FRAME_MSG_EX) break;
      if (OwnMessage(hdr, s, param, reply)) break;
      // Lets callers address the page's control through the view: the page's return value is
      // handed back and the default handling is skipped. Without a page the message falls through
      // to the default handling.
      if (FrameId page = Page(id)) return FrameSendMessage(page, hdr->msgId, param, reply);
      break;
  }
  // The handlers above may have destroyed the view, and then the default handling must not run on
  // it.
  if (!FrameIsValid(id)) return 0;
  return FrameDefProc(hdr, param, reply);
}
