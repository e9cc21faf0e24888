// The window placement control.
#include "krz/ui/controls/uictlplace.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"

namespace {

constexpr uint32_t POPUP_STYLE = 0x20;
constexpr uint32_t TARGET_STYLE_NO_CENTRE = 0x800;
constexpr uint32_t OUTLINE_LAYER = 0;
constexpr uint32_t OUTLINE_SOLID = 0xffffffff;  // the outline's dash mask: no gaps
constexpr uint32_t LAYER_MASK_OUTLINE = 1u << OUTLINE_LAYER;
constexpr uint32_t LAYER_MASK_TITLE = 1u << UI_CTL_PLACE_TITLE_LAYER;
constexpr uint32_t TITLE_TEXT_FLAGS = 0x40;
constexpr int32_t TITLE_TEXT_STYLE = 3;
constexpr float SIZE_DIFFERENCE = 8;
// Key actions: down, left, right, up.
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;

// One per control, allocated in FRAME_MSG_CREATE, held through the frame's param word and deleted
// in FRAME_MSG_DESTROY.
struct Place {
  // True exactly while the control is registered for FRAME_MSG_TICK; change it only through Wait.
  bool waiting = false;  // for the target's position
  int32_t targetCode = 0;
  // The element clicked or, failing that, under the pointer; 0 for none. Moved reads it to learn
  // which edges to hold.
  uint32_t hitCode = 0;
  FrameId id = 0;
  unsigned pref = 0;
  PrefWindowPlacement saved{};  // the placement at creation
};

Place* Get(const FrameMsgHeader* hdr) { return reinterpret_cast<Place*>(*hdr->param); }

// The target is a sibling, found by its code under the common parent. It is looked up on every use
// and not stored, so callers must handle 0 when it does not exist.
FrameId Target(const Place& p) {
  const FrameId parent = FrameGetParent(p.id);
  return parent ? FrameGetChild(parent, p.targetCode) : 0;
}

struct Geometry {
  Vec2 pos, size, parent;
};
Geometry GetGeometry(FrameId frame) {
  Geometry g{};
  FrameGetGeometry(frame, &g.pos, &g.size, &g.parent, nullptr);
  return g;
}

uint32_t AnchorFlags(FrameId target, const Vec2& pos, const Vec2& size, const Vec2& parent) {
  const float p[2] = {pos.x, pos.y}, s[2] = {size.x, size.y}, ps[2] = {parent.x, parent.y};
  return UiCalcAnchorFlags(p, s, ps, FrameTestStyles(target, TARGET_STYLE_NO_CENTRE));
}

// The early return keeps registering and unregistering paired, however often the same state is
// asked for.
void Wait(Place& p, bool wait) {
  if (p.waiting == wait) return;
  p.waiting = wait;
  if (wait)
    FrameRegisterMessage(p.id, FRAME_MSG_TICK);
  else
    FrameUnregisterMessage(p.id, FRAME_MSG_TICK);
}

// The control takes the target's rect and anchor flags once the target is
// laid out; until then it waits, looking again each tick.
void Synchronise(Place& p) {
  const FrameId target = Target(p);
  if (target) {
    const Geometry g = GetGeometry(target);
    // A zero width or height counts as not laid out yet.
    if (g.size.x != 0 && g.size.y != 0) {
      // If the control was waiting, it still is during this call, so a geometry message handled
      // within it leaves Moved early and does not push the target.
      FrameSetRectFlags(p.id, g.pos, g.size, AnchorFlags(target, g.pos, g.size, g.parent));
      Wait(p, false);
      return;
    }
  }
  Wait(p, true);
}

// Stores the target's position, not the control's, since the two can differ in size.
void Save(const Place& p) {
  const FrameId target = Target(p);
  if (!target) return;
  FramePlacement pos{};
  FrameGetPosition(target, &pos);
  const PrefWindowLayout layout{pos.flags, {pos.x1, pos.y1, pos.x2, pos.y2}};
  PrefWindowPlacement placement{};
  PrefWindowSetFromLayout(p.pref, layout, &placement);
  PrefSetWindow(p.pref, placement);
}

// Moves the target (and the control with it) by one screen pixel.
void Nudge(Place& p, uint32_t key) {
  const FrameId target = Target(p);
  if (!target) return;
  const float step = FrameGetPixelSize();
  Geometry g = GetGeometry(target);
  switch (key) {
    case KEY_DOWN: g.pos.y -= step; break;
    case KEY_LEFT: g.pos.x -= step; break;
    case KEY_RIGHT: g.pos.x += step; break;
    case KEY_UP: g.pos.y += step; break;
    default: return;
  }
  // The anchor flags depend on the position, so they are worked out again after each step and
  // given to both frames.
  const uint32_t flags = AnchorFlags(target, g.pos, g.size, g.parent);
  FrameSetRectFlags(target, g.pos, g.size, flags);
  FrameSetRectFlags(p.id, g.pos, g.size, flags);
  Save(p);
}

// The control was moved or sized: the target follows, measured for the new
// size, keeping the edges opposite the dragged grip.
void Moved(Place& p, const FrameMsgGeometry& msg) {
  // While waiting, the control's rect may not match the target's, and following it would move the
  // target to a stale place.
  if (p.waiting) return;
  const FrameId target = Target(p);
  if (!target) return;
  // The target may settle on another size than the one dragged. With the control at y 100, height
  // 50, and a measured height of 40, y becomes 110 and the top edge stays at 150. With x 10, width
  // 100, measured width 90 and a left grip, x becomes 20 and the right edge stays at 110.
  const Vec2 size = FrameCalcSize(target, {msg.width, msg.height});
  Vec2 pos{msg.x, msg.y + msg.height - size.y};  // the left and top edges stay
  const uint32_t grip = p.hitCode;
  if (grip == FRAME_ELEMENT_TOP_LEFT || grip == FRAME_ELEMENT_BOTTOM_LEFT ||
      grip == FRAME_ELEMENT_LEFT)
    pos.x = msg.x + msg.width - size.x;  // the right edge stays
  if (grip == FRAME_ELEMENT_TOP_LEFT || grip == FRAME_ELEMENT_TOP_RIGHT ||
      grip == FRAME_ELEMENT_TOP)
    pos.y = msg.y;  // the bottom edge stays
  FrameSetRectFlags(target, pos, size,
                    AnchorFlags(target, pos, size, {msg.parentWidth, msg.parentHeight}));
  FrameInvalidateLayers(p.id, LAYER_MASK_OUTLINE);
}

void NonClientState(Place& p, const FrameMsgNonClientState& msg) {
  if (msg.click) FrameSetFocus(p.id);
  if ((msg.flags & 1) && msg.click == FRAME_ELEMENT_CAPTION) {
    // Brings back the placement read at creation but with the current visibility, so a window
    // shown or hidden since then stays as it is.
    PrefWindowPlacement placement = p.saved;
    if (PrefGetWindowVisible(p.pref))
      placement.flags |= PREF_WINDOW_VISIBLE;
    else
      placement.flags &= ~PREF_WINDOW_VISIBLE;
    PrefSetWindow(p.pref, placement);
  }
  // A click takes precedence over tracking, so the grip being pressed is the one recorded.
  p.hitCode = msg.click ? msg.click : msg.track;
  FrameInvalidateLayers(p.id, LAYER_MASK_OUTLINE);
}

// The eight grips' centres, in hit-code order 4..11.
void GripCentres(float w, float h, Vec2 out[8]) {
  out[0] = {0, h};      // top left
  out[1] = {w, h};      // top right
  out[2] = {w, 0};      // bottom right
  out[3] = {0, 0};      // bottom left
  out[4] = {w / 2, h};  // top
  out[5] = {w, h / 2};  // right
  out[6] = {w / 2, 0};  // bottom
  out[7] = {0, h / 2};  // left
}

FrameRect GripRect(const Vec2& c) {
  const float half = UI_CTL_PLACE_GRIP / 2;
  return {c.x - half, c.y - half, c.x + half, c.y + half};
}

void Paint(const Place& p, const FrameMsgPaint& msg) {
  const FrameId target = Target(p);
  if (!target) return;
  const Geometry own = GetGeometry(p.id), t = GetGeometry(target);
  // The target's rect in the control's own coordinates; both positions are relative to the same
  // parent.
  const FrameRect area{t.pos.x - own.pos.x, t.pos.y - own.pos.y,
                       t.pos.x - own.pos.x + t.size.x, t.pos.y - own.pos.y + t.size.y};
  const bool focus = FrameHasFocus(p.id);
  if (msg.invalid & LAYER_MASK_OUTLINE) {
    const uint32_t color = focus         ? UI_CTL_PLACE_COLOR_FOCUS
                           : p.hitCode   ? UI_CTL_PLACE_COLOR_HOVER
                                         : UI_CTL_PLACE_COLOR;
    FrameContentAddOutline(p.id, area, color, OUTLINE_SOLID, OUTLINE_LAYER, nullptr);
    const float dw = own.size.x - t.size.x, dh = own.size.y - t.size.y;
    // Tints the control's whole frame when its size is clearly off the target's: differences of 6
    // and 6 give about 8.5 and are tinted, 5 and 5 give about 7.1 and are not.
    if (std::sqrt(dw * dw + dh * dh) > SIZE_DIFFERENCE)
      CtlAddColorRect(p.id, msg.frameRect, UI_CTL_PLACE_COLOR_FAINT, OUTLINE_LAYER);
    if (focus) {
      Vec2 centres[8];
      // The grips sit on the control's own edges, not the target's, to agree with the hit test.
      GripCentres(own.size.x, own.size.y, centres);
      for (const Vec2& c : centres) CtlAddColorRect(p.id, GripRect(c), color, OUTLINE_LAYER);
    }
  }
  if (msg.invalid & LAYER_MASK_TITLE) {
    const wchar* title = FrameGetTitle(target);
    if (title && *title) {
      const FrameRect rect{area.x0 + 1, area.y0 + 1, area.x1 + 1, area.y1 + 1};
      FrameContentAddText(p.id, title, StrLen(title), rect, 0, TITLE_TEXT_STYLE,
                          TITLE_TEXT_FLAGS, UI_CTL_PLACE_COLOR_TITLE, nullptr, nullptr,
                          UI_CTL_PLACE_TITLE_LAYER);
    }
  }
}

}  // namespace

// Grips are tested before the body, so they win where they overlap it, and the lower code wins
// where grips overlap in a small control. Index 2, for example, gives code 6, the bottom right.
// Lower bounds are inclusive and upper bounds exclusive.
uint32_t UiCtlPlaceHitTest(float x, float y, float width, float height) {
  Vec2 centres[8];
  GripCentres(width, height, centres);
  for (uint32_t i = 0; i < 8; ++i) {
    const FrameRect r = GripRect(centres[i]);
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return FRAME_ELEMENT_TOP_LEFT + i;
  }
  if (x >= 0 && x < width && y >= 0 && y < height) return FRAME_ELEMENT_CAPTION;
  return 0;
}

uintptr_t UiCtlPlaceProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      if (info->styles) *info->styles |= POPUP_STYLE;
      break;
    }
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      // The param points to a word that holds the address of the creation record.
      const auto* rec = reinterpret_cast<const UiCtlPlaceCreate*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(rec, "createParam");
      auto* p = new Place;
      *hdr->param = reinterpret_cast<uintptr_t>(p);
      p->id = id;
      p->targetCode = rec->targetCode;
      p->pref = rec->pref;
      // Read before the control can save anything, so this stays the placement to go back to.
      PrefGetWindow(p->pref, &p->saved);
      // Needs id and targetCode set above; if the target is not there yet, this starts the ticks.
      Synchronise(*p);
      FrameRegisterMessage(id, UI_CTL_PLACE_MSG_DESTROY);
      FrameRegisterMessage(id, UI_CTL_PLACE_MSG_SHOW);
      FrameRegisterMessage(id, PREF_MSG_WINDOW);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete Get(hdr);
      *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT:
      if (Place* p = Get(hdr)) Paint(*p, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_HIT_TEST: {
      const auto* msg = static_cast<const FrameMsgHitTest*>(param);
      if (msg->result)
        *msg->result = UiCtlPlaceHitTest(msg->point.x, msg->point.y, msg->width, msg->height);
      return 0;
    }
    case FRAME_MSG_KEY_DOWN: {
      const uint32_t key = static_cast<const FrameMsgKey*>(param)->key;
      // The range test relies on the four key codes being consecutive; other keys go on to the
      // base class.
      if (key >= KEY_DOWN && key <= KEY_UP) {
        Nudge(*Get(hdr), key);
        return 0;
      }
      break;
    }
    case FRAME_MSG_FOCUS:
      // Focus changes the outline's colour and whether the grips are shown.
      FrameInvalidate(id);
      break;
    case FRAME_MSG_NONCLIENT_STATE:
      if (param) NonClientState(*Get(hdr), *static_cast<const FrameMsgNonClientState*>(param));
      break;
    case FRAME_MSG_GEOMETRY:
      Moved(*Get(hdr), *static_cast<const FrameMsgGeometry*>(param));
      break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END: {
      Place& p = *Get(hdr);
      // The control first takes on the size the target really settled on, then the result is
      // stored.
      Synchronise(p);
      Save(p);
      break;
    }
    case FRAME_MSG_TICK: {
      Place& p = *Get(hdr);
      ASSERTMSG(p.waiting, "m_waitingForClientPosition");
      Synchronise(p);
      return 0;
    }
    case PREF_MSG_WINDOW: {
      Place& p = *Get(hdr);
      const auto* notice = static_cast<const PrefNotice*>(param);
      // The target may not have moved yet when the notice arrives, so the control waits and takes
      // the new rect on a later tick.
      if (notice && notice->pref == p.pref && !p.waiting) Wait(p, true);
      return 0;
    }
    case UI_CTL_PLACE_MSG_DESTROY:
      // The Place is freed by FRAME_MSG_DESTROY, so nothing here may use it after this call.
      FrameDestroy(id);
      return 0;
    case UI_CTL_PLACE_MSG_SHOW:
      // The param itself is the flag, not a pointer to one.
      FrameShow(id, reinterpret_cast<uintptr_t>(param) ? 1 : 0);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlPlaceTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlTextProc;
      break;
    case FRAME_MSG_CREATE: {
      // The base classes handle creation first, so the text control exists before its style is
      // set; their result is passed back.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      FrameSetTextStyle(hdr->frameId, TITLE_TEXT_STYLE);
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
