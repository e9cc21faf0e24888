// The mouse part of the frame system: the hit test over the draw order, the
// frame the mouse is over, button presses with implicit capture (a frame that
// got a button-down gets the moves and the button-up of that button),
// ephemeral frames closed by outside clicks, and drag and drop.
#pragma once

#include "base/rtl/list.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"

struct IFrame;

// Mouse flags: what the frame takes part in the hit tests for. Button n uses
// the mask 1 << n (0 left, 1 middle, 2 right: the platform's numbers).
enum : uint32_t {
  FRAME_MOUSE_FLAG_LEFT = 0x1,
  FRAME_MOUSE_FLAG_MIDDLE = 0x2,
  FRAME_MOUSE_FLAG_RIGHT = 0x4,
  FRAME_MOUSE_FLAG_DROP = 0x8,    // drop target search during a drag
  FRAME_MOUSE_FLAG_OVER = 0x10,   // mouse-over, non-client elements, tool tips
  FRAME_MOUSE_FLAG_WHEEL = 0x20,
  FRAME_MOUSE_FLAGS_DEFAULT = FRAME_MOUSE_FLAG_LEFT | FRAME_MOUSE_FLAG_OVER,
};

enum : uint32_t {
  FRAME_MOUSE_BUTTON_LEFT = 0,
  FRAME_MOUSE_BUTTON_MIDDLE = 1,
  FRAME_MOUSE_BUTTON_RIGHT = 2,
  FRAME_MOUSE_BUTTON_4 = 3,  // delivered as key 110
  FRAME_MOUSE_BUTTON_5 = 4,  // delivered as key 111
};

// The button record of messages 34, 42, 43, 44 and 45. x and y are in the
// frame's client coordinates (normalised to -1..1 over the client area for a
// frame with style 0x40; the relative motion in UI units for message 43).
struct FrameMsgMouse {
  uint32_t button;       // the wheel delta for 45
  uint32_t doubleClick;  // 0 or 1
  float x, y;
  uint32_t over;         // 1 when this frame is the frame under the mouse
  uint32_t buttonState;  // the frame's held buttons after the event
  uint32_t modifiers;
};

// The drag record of messages 36, 37, 38 and 40.
struct FrameMsgDrag {
  float x, y;            // converted for the receiving frame
  uint32_t kind;         // the application's drag kind
  const void* data;      // the drag data
  int32_t result;        // 36 and 37: the result value
  int32_t* resultPtr;    // 38 and 40: where the target may write the result
  uint32_t modifiers;
  uint32_t doubleClick;
};
// Drag message ids.
enum : uint32_t {
  FRAME_MSG_DRAG_END = 36,     // to the source
  FRAME_MSG_DRAG_MOVE = 37,    // to the source
  FRAME_MSG_DRAG_DROP = 38,    // to the target
  FRAME_MSG_DRAG_TARGET = 39,  // integer 1 entered, 0 left
  FRAME_MSG_DRAG_OVER = 40,    // to the target
};
// Drag flags.
constexpr uint32_t FRAME_DRAG_END_ON_DOWN = 0x1;  // else the drag ends when the button goes up

// Returns the new flags: set, plus the old flags not in clear.
uint32_t FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear);
bool FrameIsMouseOver(FrameId frameId);  // state bit 0x40 (with the state queries, frapi)
FrameId FrameGetMouseOver();  // 0 when none
// Starts a drag from the source (ending one in progress). A non-zero size
// copies the data into a block owned until the drag ends.
void FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t kind,
                    const void* data, uint32_t size);
void FrameDragCancel();  // result 0, the drag ends
// The mouse-over frame must be found again (frames shown, hidden, created,
// destroyed or re-ordered).
void FrameMouseMarkDirty();

// Finds the mouse-over frame again with the last move when marked dirty
// (once per rendered frame).
void FrMouseUpdateDeferred();
// The Escape key: ends a drag (result 0), else destroys the ephemeral frame;
// true when either happened and the key is consumed.
bool FrMouseEscape();

// Event handlers (the scheduler's signature; data as the event system lays
// it out: {button, flags, x, y, buttons, modifiers}).
void FrMouseOnDeltaEvent(const EventInfo* info, const void* data);       // 28
void FrMouseOnButtonDownEvent(const EventInfo* info, const void* data);  // 29
void FrMouseOnLeaveEvent(const EventInfo* info, const void* data);       // 30
void FrMouseOnMoveEvent(const EventInfo* info, const void* data);        // 31
void FrMouseOnButtonUpEvent(const EventInfo* info, const void* data);    // 32
void FrMouseOnWheelEvent(const EventInfo* info, const void* data);       // 33

// ---------------------------------------------------------------------------
// The mouse part of the frame record

// A button delivered to a frame: on the global list (in the order made) and on
// the frame's dispatch list.
struct FrMouseDelivery {
  uint32_t button;
  IFrame* frame;
  TLink<FrMouseDelivery> globalLink;
  TLink<FrMouseDelivery> frameLink;
};

struct FrMousePart {
  uint32_t m_buttonState = 0;
  uint32_t m_flags = FRAME_MOUSE_FLAGS_DEFAULT;
  LIST_DECLARE(FrMouseDelivery, frameLink) m_dispatchList;
};

inline void FrMouseCreate(IFrame*) {}
// Creation (before message 9): the ephemeral step; the mouse-over is dirty.
void FrMouseOnCreate(IFrame* frame);
void FrMouseOnState(IFrame* frame, uint32_t state, uint32_t changed);
// Destruction: the ephemeral step, then the frame loses the mouse. False when
// a message handler destroyed the frame meanwhile.
bool FrMouseFreeState(IFrame* frame);
// Destruction, last: checks that nothing refers to the frame any more.
void FrMouseDestroy(IFrame* frame);
