// The mouse part: hit test, mouse-over, button deliveries with implicit
// capture, ephemeral frames, drag and drop and the mouse event handlers.
#include <cmath>
#include <cstring>
#include <new>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"

namespace {

// A mouse event as the event system lays it out.
struct MouseEvent {
  uint32_t button;  // the wheel delta in event 33
  uint32_t flags;   // bit 0: double click
  float x, y;       // 0..1 over the window, y from the bottom; +infinity: no position
  uint32_t buttons;  // buttons down after the event
  uint32_t modifiers;
};

FrNonClientEvent NonClientEvent(const MouseEvent& event) {
  return {event.flags, event.x, event.y, event.buttons};
}

// Copying with memcpy puts no alignment demand on the event data.
MouseEvent ReadEvent(const void* data) {
  MouseEvent event;
  std::memcpy(&event, data, sizeof(event));
  return event;
}

// The process-wide state (interactive thread only).
IFrame* s_over = nullptr;  // the mouse-over frame
// Gets the non-client moves and button calls. It may be a frame hit on any element, whereas s_over
// takes a frame only when its client area was hit.
IFrame* s_nonclientFocus = nullptr;
IFrame* s_ephemeral = nullptr;
// Non-null exactly while a drag runs; the other drag variables have meaning only then.
IFrame* s_dragSource = nullptr;
IFrame* s_dragTarget = nullptr;
uint32_t s_dragButton = 0;
uint32_t s_dragFlags = 0;
uint32_t s_dragKind = 0;
const void* s_dragData = nullptr;
uint32_t s_dragSize = 0;  // 0: the data is not owned
// The answer of the drop target, written through resultPtr. Zero means not accepted, and the
// source reads the value from its drag records.
int32_t s_dragResult = 0;
// Asks for a new hit test at the last mouse position, done by FrMouseUpdateDeferred, because
// frames can change under a mouse that stays still.
bool s_dirty = false;
// The last move event, used where no event is at hand: deferred updates, cancelled drags and
// frames that lose the mouse.
MouseEvent s_lastEvent{};
// One node for each button a frame holds down, in order of the presses. Each node is also in its
// frame's m_dispatchList, and the two links are made and broken together.
LIST_DECLARE(FrMouseDelivery, globalLink) s_deliveries;

// Code here takes the id before sending a message and asks Valid afterwards: a handler may destroy
// the frame, and then the pointer must not be used.
FrameId IdOf(const IFrame* frame) { return frame ? frame->msg.m_id : 0; }
bool Valid(FrameId id) { return id && CMsg::Validate(id); }

// The frames holding one of the buttons down, once each, in delivery order
// (ids: the messages sent to them may destroy frames).
void Holders(uint32_t buttons, TArray<FrameId>* holders) {
  for (FrMouseDelivery* node = s_deliveries.Head(); node; node = s_deliveries.Next(node)) {
    // With buttons 5, nodes of buttons 0 and 2 pass and one of button 1 is skipped. Passing ~0u
    // takes every node.
    if (!((buttons >> node->button) & 1)) continue;
    const FrameId id = IdOf(node->frame);
    bool listed = false;
    for (FrameId other : *holders) listed |= other == id;
    if (!listed) holders->Add(id);
  }
}



// Scales window fractions to UI units: x 0.25 on a UI 800 wide gives 200. An infinite coordinate
// stays non-finite, which HitTest relies on to report no hit.
Vec2 UiPoint(const MouseEvent& event) {
  Vec2 ui = FrameGetUiSize();
  return Vec2{event.x * ui.x, event.y * ui.y};
}

// The event's point in the frame's client coordinates.
Vec2 ClientPoint(const IFrame* frame, const MouseEvent& event) {
  Vec2 point = UiPoint(event);
  const FrameRect& client = frame->rect.client;
  Vec2 local{point.x - client.x0, point.y - client.y0};
  // A 3D view gets its point as -1 to 1 across the client area: 50 in a width of 200 gives 2 * 50
  // / 200 - 1 = -0.5. An empty side gives 0 instead of dividing by zero, and a point outside the
  // client area falls outside that range.
  if (frame->styles & FRAME_STYLE_3D_VIEW) {
    float width = client.x1 - client.x0;
    float height = client.y1 - client.y0;
    local.x = width > 0 ? 2 * local.x / width - 1 : 0;
    local.y = height > 0 ? 2 * local.y / height - 1 : 0;
  }
  return local;
}

// The record takes m_buttonState as it is at the call, so callers change the state first: a press
// record already includes its button and a release record no longer does.
FrameMsgMouse ButtonRecord(const IFrame* frame, const MouseEvent& event, uint32_t button,
                           bool over) {
  Vec2 point = ClientPoint(frame, event);
  return FrameMsgMouse{button, event.flags & 1, point.x, point.y, over ? 1u : 0u,
                       frame->mouse.m_buttonState, event.modifiers};
}

// resultPtr starts as null. Only messages that ask the drop target for an answer fill it in; the
// source just reads result.
FrameMsgDrag DragRecord(const IFrame* frame, const MouseEvent& event) {
  Vec2 point = ClientPoint(frame, event);
  return FrameMsgDrag{point.x,   point.y, s_dragKind, s_dragData, s_dragResult, nullptr,
                      event.modifiers, event.flags & 1};
}

// The topmost frame at the event's point whose mouse flags hold every bit of
// mask and that reports an element there; frames below a modal frame are
// never hit. *element: 0 nothing, 1 client area, others non-client elements.
IFrame* HitTest(const MouseEvent& event, uint32_t mask, uint32_t* element) {
  *element = 0;
  Vec2 point = UiPoint(event);
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return nullptr;
  // By id: a frame's hit-test handler may change the tree and the order.
  uint32_t count = 0;
  IFrame* const* frames = FrCacheGetFrames(&count);
  TArray<FrameId> ids;
  ids.SetCount(count);
  for (uint32_t i = 0; i < count; ++i) ids[i] = IdOf(frames[i]);
  // Walks from the last frame to the first. The test comes before the decrement, so a count of 3
  // visits 2, 1, 0 and a count of 0 visits nothing, without the unsigned index wrapping.
  for (uint32_t i = count; i-- > 0;) {
    if (!Valid(ids[i])) continue;
    IFrame* frame = CMsg::Lookup(ids[i]);
    if ((frame->mouse.m_flags & mask) == mask) {
      uint32_t hit = FrRectHitTest(frame, point);
      if (hit && Valid(ids[i])) {
        *element = hit;
        return frame;
      }
      // The frame's own handler destroyed it, so its styles can't be read and the search goes on
      // below.
      if (!Valid(ids[i])) continue;
    }
    // This stops the search even when the modal frame lacks the wanted flags or reported nothing
    // at the point.
    if (frame->styles & FRAME_STYLE_MODAL) return nullptr;
  }
  return nullptr;
}

// Moves a slot (the mouse-over frame with state 0x40 and message 35, or the
// drop target with 0x80 and message 39) to frame next.
void ChangeSlot(IFrame** slot, IFrame* next, uint32_t stateBit, uint32_t msgId, bool mouseOver) {
  if (*slot == next) return;
  IFrame* old = *slot;
  FrameId oldId = IdOf(old);
  FrameId nextId = IdOf(next);
  *slot = nullptr;
  if (old) {
    // The slot is already empty while the old frame is told, so a handler that moves it again can
    // be noticed below.
    FrameStateChange(old, 0, stateBit, 0);
    old->msg.Send(msgId, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
    // A handler has filled the slot or destroyed the next frame. The newer change stands, and this
    // one ends without entering next or broadcasting.
    if (next && (*slot || !Valid(nextId))) return;
  }
  *slot = next;
  if (next) {
    FrameStateChange(next, stateBit, 0, 0);
    next->msg.Send(msgId, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  }
  if (mouseOver) {
    // The broadcast names whatever is in s_over now, since the handlers above may have changed it,
    // and gives 0 for an old frame that is gone.
    FrameMsgMouseOverFrame msg{IdOf(s_over), Valid(oldId) ? oldId : 0};
    CMsg::Broadcast(FRAME_MSG_MOUSE_OVER_FRAME, &msg, nullptr);
    FrCursorPutInEffect(s_over);
  }
}

void SetMouseOver(IFrame* frame) {
  ChangeSlot(&s_over, frame, FRAME_STATE_MOUSE_OVER, FRAME_MSG_MOUSE_OVER, true);
}
void SetDragTarget(IFrame* frame) {
  ChangeSlot(&s_dragTarget, frame, FRAME_STATE_DRAG_OVER, FRAME_MSG_DRAG_TARGET, false);
}

// Destroys the ephemeral frame. One still being created (a handler of its
// creation made another) is left alone: only created frames are destroyed.
void DestroyEphemeral(IFrame* ephemeral) {
  if (ephemeral->state & FRAME_STATE_CREATED) FrameDestroyInternal(ephemeral);
}

void SetNonClientFocus(IFrame* frame) {
  if (frame == s_nonclientFocus) return;
  IFrame* old = s_nonclientFocus;
  // Stored before the change is announced, so code reached from that call already sees the new
  // focus.
  s_nonclientFocus = frame;
  FrNonClientFocusChange(old, frame);
}

void EndDrag(const MouseEvent& event) {
  // The state is cleared first: the source's message 36 may start a new drag.
  IFrame* source = s_dragSource;
  const void* data = s_dragData;
  uint32_t size = s_dragSize;
  s_dragSource = nullptr;
  if (source) {
    // The record carries the data pointer, so an owned block may be freed only after this message
    // has returned.
    FrameMsgDrag msg = DragRecord(source, event);
    source->msg.Send(FRAME_MSG_DRAG_END, &msg, nullptr);
  }
  if (size) MemFree(const_cast<void*>(data));
  // If the source started a new drag in its handler, s_dragData now points to that drag's data and
  // must be kept.
  if (s_dragData == data) {
    s_dragData = nullptr;
    s_dragSize = 0;
  }
  FrameDestroyDragFrame();
  if (s_dragTarget) SetDragTarget(nullptr);
  s_dirty = true;
}

// The drag-end check of a button event during a drag; true when it ended.
bool DragEndCheck(const MouseEvent& event) {
  ASSERTMSG(s_dragSource, "s_dragSource");
  bool down = (event.buttons >> s_dragButton) & 1;
  // Normally the drag lasts while its button is held and ends on release. With the flag set it
  // runs with the button up and ends when the button is down: for button 0 and event.buttons 1,
  // only the flagged drag ends.
  bool ends = (s_dragFlags & FRAME_DRAG_END_ON_DOWN) ? down : !down;
  if (!ends) return false;
  s_dragResult = 0;
  if (IFrame* target = s_dragTarget) {
    FrameId targetId = IdOf(target);
    FrameMsgDrag msg = DragRecord(target, event);
    msg.result = 0;
    msg.resultPtr = &s_dragResult;
    target->msg.Send(FRAME_MSG_DRAG_OVER, &msg, nullptr);
    // The target is asked first and gets the drop only if it answered non-zero, still exists and
    // is still the target. If it writes nothing during the drop, the accepting answer stays in
    // place for the source.
    if (s_dragResult && Valid(targetId) && s_dragTarget == target) {
      msg = DragRecord(target, event);
      msg.result = 0;
      msg.resultPtr = &s_dragResult;
      target->msg.Send(FRAME_MSG_DRAG_DROP, &msg, nullptr);
    }
  }
  EndDrag(event);
  return true;
}

void UpdateMouseOver(const MouseEvent& event) {
  // Cleared first, so a handler that marks the state dirty during this update still gets another
  // one.
  s_dirty = false;
  uint32_t element = 0;
  if (s_dragSource) {
    IFrame* target = HitTest(event, FRAME_MOUSE_FLAG_DROP, &element);
    FrameId targetId = IdOf(target);
    FrTipTrack(target);
    if (target && (!Valid(targetId) || !FrIsEnabledInTree(target))) target = nullptr;
    if (target != s_dragTarget) SetDragTarget(target);
    // Each update asks afresh; with no target under the mouse, the source sees 0.
    s_dragResult = 0;
    if (IFrame* current = s_dragTarget) {
      FrameMsgDrag msg = DragRecord(current, event);
      msg.result = 0;
      msg.resultPtr = &s_dragResult;
      current->msg.Send(FRAME_MSG_DRAG_OVER, &msg, nullptr);
    }
    // Read again because the target's handler may have ended the drag.
    if (IFrame* source = s_dragSource) {
      FrameMsgDrag msg = DragRecord(source, event);
      source->msg.Send(FRAME_MSG_DRAG_MOVE, &msg, nullptr);
    }
    return;
  }
  IFrame* hit = HitTest(event, FRAME_MOUSE_FLAG_OVER, &element);
  FrameId hitId = IdOf(hit);
  FrTipTrack(hit);
  if (hit && (!Valid(hitId) || !FrIsEnabledInTree(hit))) {
    hit = nullptr;
    hitId = 0;
    element = 0;
  }
  if (event.buttons) {
    // Implicit capture: the frames holding a button still down get the move,
    // once each.
    TArray<FrameId> holders;
    Holders(event.buttons, &holders);
    for (FrameId id : holders) {
      if (!Valid(id)) continue;
      IFrame* frame = CMsg::Lookup(id);
      // A holder gets moves even when the mouse has left it; the over field tells it whether it is
      // also the frame that was hit.
      FrameMsgMouse msg = ButtonRecord(frame, event, event.button, id == hitId);
      frame->msg.Send(FRAME_MSG_MOUSE_MOVE, &msg, nullptr);
    }
  } else {
    if (hit != s_nonclientFocus) SetNonClientFocus(hit);
    if (hit && !Valid(hitId)) hit = nullptr;
    // Element 1 is the client area. Over a border or another non-client element no frame is the
    // mouse-over frame, though the non-client focus still follows the hit.
    IFrame* over = element == 1 ? hit : nullptr;
    if (over != s_over) SetMouseOver(over);
    if (IFrame* frame = s_over) {
      FrameMsgMouse msg = ButtonRecord(frame, event, event.button, true);
      frame->msg.Send(FRAME_MSG_MOUSE_MOVE, &msg, nullptr);
    }
  }
  if (s_nonclientFocus)
    FrNonClientMove(s_nonclientFocus, NonClientEvent(event),
                    Valid(hitId) && s_nonclientFocus == CMsg::Lookup(hitId) ? element : 0);
}

void ButtonDown(const MouseEvent& event) {
  uint32_t button = event.button;
  // These buttons act as keys, here and in ButtonUp, so they never hit-test, end a drag or create
  // a delivery.
  if (button >= FRAME_MOUSE_BUTTON_4) {
    FrKeyDown(FRAME_KEY_MOUSE_4 + (button - FRAME_MOUSE_BUTTON_4), 0, event.modifiers);
    return;
  }
  if (s_dragSource && DragEndCheck(event)) return;
  uint32_t mask = 1u << button;
  uint32_t element = 0;
  IFrame* hit = HitTest(event, mask, &element);
  FrameId hitId = IdOf(hit);
  if (element) FrameActivate(hitId);
  // Activation can run handlers that destroy the hit frame, so the hit is checked again before its
  // pointer is used.
  if (!Valid(hitId)) hit = nullptr, element = 0;
  if (IFrame* ephemeral = s_ephemeral) {
    // A press inside the ephemeral frame, in its descendants or on its direct parent keeps it; a
    // press elsewhere, or on nothing, destroys it.
    if (!hit || !(FrIsDescendantOrSelf(ephemeral, hit) || hit == ephemeral->relation.GetParent())) {
      DestroyEphemeral(ephemeral);
      if (!Valid(hitId)) hit = nullptr, element = 0;
    }
  }
  // Only the first button of a press picks new frames. With a second button added, buttons 3
  // differs from mask 2, and the press goes to the frame already in s_over.
  if (event.buttons == mask) {
    if (hit && !FrIsEnabledInTree(hit)) hit = nullptr, element = 0;
    if (hit != s_nonclientFocus) SetNonClientFocus(hit);
    IFrame* focus = s_nonclientFocus;
    IFrame* over = element == 1 ? focus : nullptr;
    if (over != s_over) SetMouseOver(over);
  }
  if (IFrame* frame = s_over) {
    if (frame->mouse.m_buttonState & mask) {
      // A record file can hold a second press of a held button; live input
      // never does. The button-up must still find one delivery.
      LogMsgA(2, "Mouse button %u pressed twice without a release ignored", button);
    } else {
      FrMouseDelivery* node = new (MemAlloc(sizeof(FrMouseDelivery), 0, __FILE__, __LINE__))
          FrMouseDelivery;
      node->button = button;
      node->frame = frame;
      // The node is in both lists before the message goes out, so if the handler disables or
      // destroys its frame, LoseMouse finds the press and pairs it with a release.
      s_deliveries.InsertTail(node);
      frame->mouse.m_dispatchList.InsertTail(node);
      frame->mouse.m_buttonState |= mask;
      FrameId id = IdOf(frame);
      FrameMsgMouse msg = ButtonRecord(frame, event, button, true);
      frame->msg.Send(FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
      if (Valid(id))
        frame->msg.Notify(FRAME_NOTIFY_MOUSE_DOWN, FRAME_MSG_MOUSE_DOWN,
                          reinterpret_cast<uintptr_t>(&msg));
    }
  }
  if (s_nonclientFocus) FrNonClientButtonDown(s_nonclientFocus, NonClientEvent(event), element);
}

// Ends one press without sending anything; the callers send the mouse-up afterwards. The frame
// must still exist, and its button bit must match this node, which holds because a frame has at
// most one node per button.
void FreeDelivery(FrMouseDelivery* node) {
  node->globalLink.Unlink();
  node->frameLink.Unlink();
  IFrame* frame = node->frame;
  uint32_t bit = 1u << node->button;
  ASSERTMSG(frame->mouse.m_buttonState & bit, "m_buttonState & (1 << evt.button)");
  frame->mouse.m_buttonState &= ~bit;
  node->~FrMouseDelivery();
  MemFree(node);
}

void ButtonUp(const MouseEvent& event) {
  s_dragResult = 0;
  uint32_t button = event.button;
  if (button >= FRAME_MOUSE_BUTTON_4) {
    FrKeyUp(FRAME_KEY_MOUSE_4 + (button - FRAME_MOUSE_BUTTON_4), 0, event.modifiers);
    return;
  }
  if (s_dragSource) DragEndCheck(event);
  uint32_t element = 0;
  IFrame* hit = HitTest(event, 1u << button, &element);
  FrameId hitId = IdOf(hit);
  if (s_nonclientFocus)
    FrNonClientButtonUp(s_nonclientFocus, NonClientEvent(event),
                        s_nonclientFocus == hit ? element : 0);
  // Each time the first delivery of the button: handlers may destroy frames,
  // which takes their deliveries out of the list.
  for (;;) {
    FrMouseDelivery* node = s_deliveries.Head();
    while (node && node->button != button) node = s_deliveries.Next(node);
    if (!node) break;
    IFrame* frame = node->frame;
    // Freed before the message, so each turn of the loop shortens the list and a handler can't
    // meet the same press again.
    FreeDelivery(node);
    FrameMsgMouse msg = ButtonRecord(frame, event, button, IdOf(frame) == hitId);
    frame->msg.Send(FRAME_MSG_MOUSE_UP, &msg, nullptr);
  }
}

// The frame loses the mouse (disabled or destroyed). False when it vanished.
bool LoseMouse(IFrame* frame) {
  FrameId id = IdOf(frame);
  // Each button still held gets a mouse-up at the last known position, marked as not over the
  // frame. The steps after it also run handlers, so the frame's validity is checked between them.
  while (FrMouseDelivery* node = frame->mouse.m_dispatchList.Head()) {
    uint32_t button = node->button;
    FreeDelivery(node);
    FrameMsgMouse msg = ButtonRecord(frame, s_lastEvent, button, false);
    frame->msg.Send(FRAME_MSG_MOUSE_UP, &msg, nullptr);
    if (!Valid(id)) return false;
  }
  if (frame == s_dragSource) {
    s_dragResult = 0;
    EndDrag(s_lastEvent);
    if (!Valid(id)) return false;
  }
  if (frame == s_dragTarget) {
    SetDragTarget(nullptr);
    if (!Valid(id)) return false;
  }
  if (frame == s_over) {
    SetMouseOver(nullptr);
    if (!Valid(id)) return false;
  }
  if (frame == s_nonclientFocus) SetNonClientFocus(nullptr);
  return Valid(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

uint32_t FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear) {
  IFrame* frame = FrameLookup(frameId);
  // Bits are cleared first and set second, so a bit in both ends up set: flags 6 with set 1 and
  // clear 3 give 4 | 1 = 5. HitTest compares these flags with its mask.
  frame->mouse.m_flags = set | (frame->mouse.m_flags & ~clear);
  return frame->mouse.m_flags;
}

FrameId FrameGetMouseOver() { return IdOf(s_over); }

void FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t kind,
                    const void* data, uint32_t size) {
  ASSERTMSG(sourceFrameId, "sourceFrameId");
  IFrame* source = FrameLookup(sourceFrameId);
  if (s_dragSource) {
    s_dragResult = 0;
    EndDrag(s_lastEvent);
    if (!Valid(sourceFrameId)) return;
  }
  s_dragButton = button;
  s_dragFlags = flags;
  s_dragSource = source;
  s_dragKind = kind;
  // Holds only until the update at the end of this function, which resets it before asking the
  // target.
  s_dragResult = -1;
  if (size) {
    s_dragData = MemAllocCopy(data, size, 0, __FILE__, __LINE__);
    s_dragSize = size;
  } else {
    // With size 0 only the pointer is kept, so the caller's data must stay alive until the drag
    // has ended.
    s_dragData = data;
    s_dragSize = 0;
  }
  if (source != s_over) SetMouseOver(source);
  UpdateMouseOver(s_lastEvent);
}

void FrameDragCancel() {
  s_dragResult = 0;
  if (s_dragSource) EndDrag(s_lastEvent);
}

void FrameMouseMarkDirty() { s_dirty = true; }

void FrMouseUpdateDeferred() {
  if (s_dirty) UpdateMouseOver(s_lastEvent);
}

// Cancels one thing per call, a drag before an ephemeral frame, and returns true when there was
// something to cancel.
bool FrMouseEscape() {
  if (s_dragSource) {
    s_dragResult = 0;
    EndDrag(s_lastEvent);
    return true;
  }
  if (s_ephemeral) {
    DestroyEphemeral(s_ephemeral);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Event handlers

void FrMouseOnDeltaEvent(const EventInfo*, const void* data) {
  MouseEvent event = ReadEvent(data);
  if (!event.buttons) {
    // Live input moves relatively only while a button holds the cursor lock;
    // a record file may hold anything.
    LogMsgA(2, "Relative mouse move without a button held ignored");
    return;
  }
  // The fields hold a movement here, not a position, so they are scaled to UI units but never made
  // relative to a frame's client area.
  Vec2 motion = UiPoint(event);
  TArray<FrameId> holders;
  Holders(~0u, &holders);
  for (FrameId id : holders) {
    if (!Valid(id)) continue;
    IFrame* frame = CMsg::Lookup(id);
    FrameMsgMouse msg{event.button, event.flags & 1, motion.x,           motion.y,
                      0,            frame->mouse.m_buttonState, event.modifiers};
    frame->msg.Send(FRAME_MSG_MOUSE_MOVE_RELATIVE, &msg, nullptr);
  }
}

void FrMouseOnButtonDownEvent(const EventInfo*, const void* data) { ButtonDown(ReadEvent(data)); }

void FrMouseOnLeaveEvent(const EventInfo*, const void*) {
  if (s_over) SetMouseOver(nullptr);
}

void FrMouseOnMoveEvent(const EventInfo*, const void* data) {
  MouseEvent event = ReadEvent(data);
  FrCursorMouseMove(event.x, event.y);
  UpdateMouseOver(event);
  s_lastEvent = event;
}

void FrMouseOnButtonUpEvent(const EventInfo*, const void* data) { ButtonUp(ReadEvent(data)); }

void FrMouseOnWheelEvent(const EventInfo*, const void* data) {
  MouseEvent event = ReadEvent(data);
  uint32_t element = 0;
  IFrame* hit = HitTest(event, FRAME_MOUSE_FLAG_WHEEL, &element);
  // A disabled frame that was hit swallows the wheel; the frames below it are not tried.
  if (!hit || !FrIsEnabledInTree(hit)) return;
  FrameMsgMouse msg = ButtonRecord(hit, event, event.button, true);
  hit->msg.Send(FRAME_MSG_MOUSE_WHEEL, &msg, nullptr);
}

// ---------------------------------------------------------------------------
// Hooks

void FrMouseOnCreate(IFrame* frame) {
  s_dirty = true;
  if (!(frame->styles & FRAME_STYLE_EPHEMERAL)) return;
  FrameId id = IdOf(frame);
  // An ephemeral frame created outside the current one replaces it. One created inside leaves the
  // outer frame open and becomes the current one, so s_ephemeral is the innermost of a nest.
  if (s_ephemeral && !FrIsDescendantOrSelf(s_ephemeral, frame)) {
    DestroyEphemeral(s_ephemeral);
    if (!Valid(id)) return;
  }
  s_ephemeral = frame;
}

void FrMouseOnState(IFrame* frame, uint32_t state, uint32_t changed) {
  if (changed & FRAME_STATE_INVISIBLE) {
    // XOR with the changed bits gives the state before the change, so a bit set in both state and
    // changed was clear before.
    bool wasInvisible = ((state ^ changed) & FRAME_STATE_INVISIBLE) != 0;
    bool isInvisible = (state & FRAME_STATE_INVISIBLE) != 0;
    if (wasInvisible != isInvisible) s_dirty = true;
  }
  if (state & changed & FRAME_STATE_DISABLED) {
    if (Valid(IdOf(frame))) LoseMouse(frame);
  }
}

// Takes a dying frame out of all mouse state and returns false if a handler destroyed it
// meanwhile. An ephemeral frame first passes its slot to the nearest ephemeral ancestor, or to
// none. It has to run before FrMouseDestroy, which asserts that nothing here still refers to the
// frame.
bool FrMouseFreeState(IFrame* frame) {
  if (frame == s_ephemeral) {
    IFrame* ancestor = frame->relation.GetParent();
    while (ancestor && !(ancestor->styles & FRAME_STYLE_EPHEMERAL))
      ancestor = ancestor->relation.GetParent();
    s_ephemeral = ancestor;
  }
  bool alive = LoseMouse(frame);
  s_dirty = true;
  return alive;
}

void FrMouseDestroy(IFrame* frame) {
  ASSERTMSG(frame != s_dragSource, "Frame::FromMouse(this) != s_dragSource");
  ASSERTMSG(frame != s_dragTarget, "Frame::FromMouse(this) != s_dragTarget");
  ASSERTMSG(frame != s_ephemeral, "Frame::FromMouse(this) != s_ephemeral");
  ASSERTMSG(frame != s_over, "Frame::FromMouse(this) != s_focus");
  ASSERTMSG(frame != s_nonclientFocus, "Frame::FromMouse(this) != s_nonclientFocus");
  ASSERTMSG(!frame->mouse.m_buttonState, "!m_buttonState");
  ASSERTMSG(!frame->mouse.m_dispatchList.Head(), "!m_dispatchList.Head()");
  s_dirty = true;
}
