// The dispatcher of the product control instance: one table by message id
// gives the operation a frame message reaches, then the lower procedures run.
#include "krz/ui/controls/uictlinstance.h"

namespace {

// How a routed message reaches its operation.
enum : uint8_t {
  // Must stay 0: the table starts zeroed, so a message id without an entry gets this value.
  ROUTE_NONE = 0,
  ROUTE_RENDER_BEGIN,
  ROUTE_TICK,
  ROUTE_DRAW_ELEMENT,
  ROUTE_KEY,
  ROUTE_QUERY_CLOSE,
  ROUTE_PAINT,
  ROUTE_CREATE,
  ROUTE_DESTROY,
  ROUTE_ENABLE,
  ROUTE_INSETS,
  ROUTE_KEY_COMMAND,
  ROUTE_KEY_REMAP,
  ROUTE_LANGUAGE,
  ROUTE_MOUSE_DOWN,
  ROUTE_MOUSE_HOVER,
  ROUTE_MOUSE_MOVE,
  ROUTE_MOUSE_UP,
  ROUTE_POSTED_DATA,
  ROUTE_CHILD_NOTIFY,
  ROUTE_NOTIFY_SELF,
  ROUTE_MOVED,
  ROUTE_RENDER,
  ROUTE_CACHE,
  ROUTE_SHOW,
  ROUTE_RESIZED,
  ROUTE_MEASURE,
  ROUTE_DECODED_TEXT,
  ROUTE_TIMER,
};

// Indexed by message id, with room for the ids below FRAME_MSG_EX. A new routed message needs a
// route value, an entry here and a case in DispatchMsg. Without the case it falls to the default
// and its operation silently never runs.
struct RouteTable {
  uint8_t route[FRAME_MSG_EX] = {};
  constexpr RouteTable() {
    // The message names and the operation names do not line up: FRAME_MSG_RENDER feeds
    // OnRenderBegin, while OnRender is fed by FRAME_MSG_LAYOUT_DONE further down.
    route[FRAME_MSG_RENDER] = ROUTE_RENDER_BEGIN;
    route[FRAME_MSG_TICK] = ROUTE_TICK;
    route[FRAME_MSG_DRAW_ELEMENT] = ROUTE_DRAW_ELEMENT;
    // The character message feeds OnKey; the key-down message feeds OnKeyCommand.
    route[FRAME_MSG_CHAR] = ROUTE_KEY;
    route[FRAME_MSG_QUERY_CLOSE] = ROUTE_QUERY_CLOSE;
    route[FRAME_MSG_PAINT] = ROUTE_PAINT;
    route[FRAME_MSG_CREATE] = ROUTE_CREATE;
    route[FRAME_MSG_DESTROY] = ROUTE_DESTROY;
    route[FRAME_MSG_ENABLE] = ROUTE_ENABLE;
    route[FRAME_MSG_INSETS] = ROUTE_INSETS;
    route[FRAME_MSG_KEY_DOWN] = ROUTE_KEY_COMMAND;
    route[FRAME_MSG_KEY_REMAP] = ROUTE_KEY_REMAP;
    route[FRAME_MSG_LANGUAGE] = ROUTE_LANGUAGE;
    route[FRAME_MSG_MOUSE_DOWN] = ROUTE_MOUSE_DOWN;
    route[FRAME_MSG_MOUSE_OVER] = ROUTE_MOUSE_HOVER;
    route[FRAME_MSG_MOUSE_MOVE] = ROUTE_MOUSE_MOVE;
    route[FRAME_MSG_MOUSE_UP] = ROUTE_MOUSE_UP;
    route[FRAME_MSG_POSTED_DATA] = ROUTE_POSTED_DATA;
    route[FRAME_MSG_NOTIFY] = ROUTE_CHILD_NOTIFY;
    route[FRAME_MSG_NOTIFY_SELF] = ROUTE_NOTIFY_SELF;
    route[FRAME_MSG_GEOMETRY] = ROUTE_MOVED;
    route[FRAME_MSG_LAYOUT_DONE] = ROUTE_RENDER;
    // The draw message feeds OnCache, not OnPaint, which has its own message above.
    route[FRAME_MSG_DRAW] = ROUTE_CACHE;
    route[FRAME_MSG_SHOW] = ROUTE_SHOW;
    route[FRAME_MSG_REMEASURED] = ROUTE_RESIZED;
    route[FRAME_MSG_MEASURE] = ROUTE_MEASURE;
    route[FRAME_MSG_DECODED_TEXT] = ROUTE_DECODED_TEXT;
    route[FRAME_MSG_TIMER] = ROUTE_TIMER;
  }
};
// Built at compile time, so an entry for an id of FRAME_MSG_EX or above stops the build instead of
// writing past the table.
constexpr RouteTable s_routes;

// A plain cast without any check. The type named in each case must be the record that message
// really carries.
template <class R>
const R* Rec(const void* param) {
  return static_cast<const R*>(param);
}

}  // namespace

// The instance must not be null; UiCtlInstanceFrameProc returns before this call when there is
// none.
uintptr_t UiCtlInstance::DispatchMsg(UiCtlInstance* instance, const FrameMsgHeader* hdr,
                                     void* param, void* reply) {
  // The bound is tested before the table is read. Ids from FRAME_MSG_EX up get no operation and
  // would go straight to the lower procedures.
  const uint8_t route = hdr->msgId < FRAME_MSG_EX ? s_routes.route[hdr->msgId] : uint8_t(ROUTE_NONE);
  // For the enable, hover and show messages the parameter is a number carried in the pointer, so
  // it is converted and never dereferenced. A null parameter there simply means 0.
  const auto flag = reinterpret_cast<uintptr_t>(param);
  switch (route) {
    case ROUTE_RENDER_BEGIN: instance->OnRenderBegin(Rec<FrameMsgRender>(param)); break;
    case ROUTE_TICK: instance->OnTick(Rec<FrameMsgTick>(param)); break;
    case ROUTE_DRAW_ELEMENT: instance->OnDrawElement(Rec<FrameDrawElementRecord>(param)); break;
    case ROUTE_KEY: instance->OnKey(Rec<FrameMsgChar>(param)); break;
    // The answer goes into the reply word, so that is what the operation gets; the parameter is
    // not passed on.
    case ROUTE_QUERY_CLOSE: instance->OnQueryClose(static_cast<uintptr_t*>(reply)); break;
    case ROUTE_PAINT: instance->OnPaint(Rec<FrameMsgPaint>(param)); break;
    case ROUTE_CREATE: instance->OnCreate(Rec<uintptr_t>(param)); break;
    // The instance is still whole here and during the lower procedures below, because the frame
    // procedure deletes it only after this function returns.
    case ROUTE_DESTROY: instance->OnDestroy(); break;
    case ROUTE_ENABLE: instance->OnEnable(flag); break;
    // The operation fills the insets before the lower procedures run, so what it writes is a
    // default they can replace.
    case ROUTE_INSETS: instance->OnGetInsets(static_cast<FrameMsgInsets*>(reply)); break;
    case ROUTE_KEY_COMMAND: instance->OnKeyCommand(Rec<FrameMsgKey>(param)); break;
    case ROUTE_KEY_REMAP: instance->OnKeyRemap(); break;
    case ROUTE_LANGUAGE: instance->OnLanguageChange(Rec<FrameMsgLanguage>(param)); break;
    case ROUTE_MOUSE_DOWN: instance->OnMouseDown(Rec<FrameMsgMouse>(param)); break;
    case ROUTE_MOUSE_HOVER: instance->OnMouseHover(flag); break;
    case ROUTE_MOUSE_MOVE: instance->OnMouseMove(Rec<FrameMsgMouse>(param)); break;
    case ROUTE_MOUSE_UP: instance->OnMouseUp(Rec<FrameMsgMouse>(param)); break;
    case ROUTE_POSTED_DATA: instance->OnPostedData(Rec<FrameMsgPostedData>(param)); break;
    case ROUTE_CHILD_NOTIFY: instance->OnChildNotify(Rec<FrameNotifyRecord>(param)); break;
    // The one case that hands over both the record and the reply word, since the operation may
    // read the notification and also hold it back.
    case ROUTE_NOTIFY_SELF:
      instance->OnNotifySelf(Rec<FrameNotifyRecord>(param), static_cast<uintptr_t*>(reply));
      break;
    case ROUTE_MOVED: instance->OnMoved(Rec<FrameMsgGeometry>(param)); break;
    case ROUTE_RENDER: instance->OnRender(Rec<FrameMsgLayoutDone>(param)); break;
    case ROUTE_CACHE: instance->OnCache(Rec<FrameMsgDraw>(param)); break;
    case ROUTE_SHOW: instance->OnShow(flag); break;
    case ROUTE_RESIZED: instance->OnResized(Rec<FrameMsgRemeasured>(param)); break;
    case ROUTE_MEASURE: instance->OnMeasure(Rec<FrameMsgMeasure>(param)); break;
    case ROUTE_DECODED_TEXT: instance->OnDecodedText(Rec<FrameMsgDecodedText>(param)); break;
    case ROUTE_TIMER: instance->OnTimer(Rec<FrameMsgTimer>(param)); break;
    // A message without a route, such as focus or activate, skips the instance but still reaches
    // the lower procedures.
    default: break;
  }
  // The operation may have destroyed the frame and with it the instance:
  // FrameDefProc answers 0 for a frame that is gone and touches nothing else.
  return FrameDefProc(hdr, param, reply);
}
