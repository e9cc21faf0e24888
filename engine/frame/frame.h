// The frame system's public interface: frame ids and their lifecycle, class
// procedures and frame messages, notifications to a parent, the tree relations,
// global messages and frame timers.
//
// Every window, control and screen of the interface is a frame named by a
// FrameId. All frame state is process-wide and lives on the interactive thread;
// nothing here takes a lock. Any message, notification or broadcast may create
// or destroy frames, the receiver included: code that goes on after a delivery
// re-checks its ids with FrameIsValid.
#pragma once

#include "base/rtl/types.h"

struct HandleRec;

// A frame's id. 0 is never a frame; where a parent or reference frame is
// expected, 0 stands for the root frame.
using FrameId = uint32_t;

// UI coordinates: floats in UI units, origin at the lower left, y upward.
struct FrameRect {
  float x0, y0, x1, y1;  // left, bottom, right, top
};

// ---------------------------------------------------------------------------
// Messages

// The header every class procedure receives, built anew for each delivery.
struct FrameMsgHeader {
  FrameId frameId;
  uint32_t msgId;
  uintptr_t* param;   // the receiving class's per-frame word
  uint32_t styles;    // the frame's styles
  uint32_t flags;     // the receiving class's flags
  uint32_t reserved;  // the receiving class's index (FrameDefProc continues below it)
};

// A class procedure: (header, parameter, reply). Parameter and reply are
// message-specific and either may be null.
using FrameProc = uintptr_t (*)(const FrameMsgHeader* hdr, void* param, void* reply);

// The class entry receives sent messages. The other flag bits belong to the class.
constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000;

// The frame system's message ids; ids from FRAME_MSG_EX up belong to the classes.
enum : uint32_t {
  FRAME_MSG_DRAW_ELEMENT = 1,    // FrameDrawElementRecord; none
  FRAME_MSG_ACTIVATE = 2,        // popup activation: integer 1 (activated) or 0; none
  FRAME_MSG_CHAR = 3,
  FRAME_MSG_CLASS_INFO = 4,      // FrameClassInfo; none
  FRAME_MSG_CLASS_REGISTER = 5,  // once per procedure per process
  FRAME_MSG_CLASS_UNREGISTER = 6,  // after the last frame is gone
  FRAME_MSG_QUERY_CLOSE = 7,     // none; reply word (uintptr_t), non-zero refuses
  FRAME_MSG_PAINT = 8,
  FRAME_MSG_CREATE = 9,          // address of the word holding the create parameter
  FRAME_MSG_CREATED = 10,
  FRAME_MSG_DESTROY = 11,        // top class first
  FRAME_MSG_ENABLE = 12,         // integer: the enable argument
  FRAME_MSG_INSETS = 19,         // none; four floats {left, bottom, right, top}
  FRAME_MSG_HIT_TEST_CLIENT = 20,
  FRAME_MSG_HIT_TEST = 21,
  FRAME_MSG_IME_FIRST = 22,      // 22..29: input-method messages
  FRAME_MSG_IME_LAST = 29,
  FRAME_MSG_KEY_DOWN = 30,
  FRAME_MSG_FOCUS = 31,          // integer: 1 gained, 0 lost
  FRAME_MSG_KEY_UP = 32,
  FRAME_MSG_OPACITY = 33,        // address of the new opacity (float)
  FRAME_MSG_MOUSE_DOWN = 34,
  FRAME_MSG_MOUSE_OVER = 35,     // integer: 1 gained, 0 lost
  FRAME_MSG_DRAG_FIRST = 36,     // 36..40: drag and drop
  FRAME_MSG_DRAG_LAST = 40,
  FRAME_MSG_NONCLIENT_STATE = 41,
  FRAME_MSG_MOUSE_MOVE = 42,
  FRAME_MSG_MOUSE_MOVE_RELATIVE = 43,
  FRAME_MSG_MOUSE_UP = 44,
  FRAME_MSG_MOUSE_WHEEL = 45,
  FRAME_MSG_NOTIFY = 46,         // FrameNotifyRecord; none (to the parent)
  FRAME_MSG_NOTIFY_SELF = 47,    // FrameNotifyRecord; handled word (to the child)
  FRAME_MSG_GEOMETRY = 48,
  FRAME_MSG_DRAW = 49,
  FRAME_MSG_SHOW = 50,           // integer: the show argument
  FRAME_MSG_REMEASURED = 51,
  FRAME_MSG_MEASURE = 52,
  FRAME_MSG_TEXT_STYLE = 53,
  FRAME_MSG_DECODED_TEXT = 54,
  FRAME_MSG_TIMER = 55,          // FrameMsgTimer; none
  FRAME_MSG_MOVE_BEGIN = 56,
  FRAME_MSG_MOVE_END = 57,
  FRAME_MSG_RESIZE_BEGIN = 58,
  FRAME_MSG_RESIZE_END = 59,
  // Global engine messages, broadcast by the frame system only.
  FRAME_MSG_RENDER = 60,         // FrameMsgRender
  FRAME_MSG_TICK = 61,           // FrameMsgTick
  FRAME_MSG_IME_KIND = 62,       // FrameMsgImeKind
  FRAME_MSG_KEY_REMAP = 63,      // none
  FRAME_MSG_LANGUAGE = 64,       // FrameMsgLanguage
  FRAME_MSG_MOUSE_OVER_FRAME = 65,  // FrameMsgMouseOverFrame
  FRAME_MSG_POSTED_DATA = 66,    // FrameMsgPostedData
  FRAME_MSG_LAYOUT_DONE = 67,    // FrameMsgLayoutDone
  FRAME_MSG_DRAWN = 68,          // none
  FRAME_MSG_SCREEN_SIZE = 69,    // none
  FRAME_MSG_EX = 70,
};

// Content layers of a frame (models drawn in order, layer 0 first).
constexpr uint32_t FRAME_CONTENT_LAYERS = 10;

// The parameter of message 1: add the models of an element to a content layer.
struct FrameDrawElementRecord {
  uint32_t element;    // 0: the frame's background
  uintptr_t value;
  FrameRect rect;
  uint32_t layer;
  HandleRec** model;   // optional: receives the made model, a reference of the caller's
};

// Notification codes to a parent; codes from FRAME_NOTIFY_EX up belong to the classes.
enum : uint32_t {
  FRAME_NOTIFY_CLOSE = 1,      // second value: address of the reply word (uintptr_t), non-zero vetoes
  FRAME_NOTIFY_CREATED = 2,
  FRAME_NOTIFY_DESTROYING = 3,
  FRAME_NOTIFY_SIZE = 4,
  FRAME_NOTIFY_MOUSE_DOWN = 5,  // first value as message 34; second: address of the button record
  FRAME_NOTIFY_EX = 6,
};

// The parameter of message 4, which asks a class for its base class.
struct FrameClassInfo {
  FrameId parentId;        // the root's id for a top-level frame
  uint32_t* styles;        // the new frame's styles word; the class may add bits
  uintptr_t createParam;   // this class's create parameter
  FrameProc* baseProc;     // where the class stores its base procedure (none ends the chain)
  uint32_t* baseFlags;     // where it stores the class flags of the base's entry
  uintptr_t* baseParam;    // where it stores the base's create parameter (preset to createParam)
};

// The parameter of messages 46 and 47.
struct FrameNotifyRecord {
  FrameId childId;
  int32_t childCode;
  uint32_t code;
  uintptr_t value1;
  uintptr_t value2;
};

// The text-draw record of FrameSendTextMessage and of the frame's text content.
struct FrameTextParams;
struct FrameTextRecord {
  const wchar* text;
  int32_t length;            // characters, or -1 up to the text's 0
  FrameRect rect;
  uint32_t layoutFlags;
  uint32_t textFlags;
  uint32_t reserved;
  FrameTextParams* params;   // optional
  void* models;              // optional: the caller's growable array of model handles
};

// Message 54: decoded text for FrameDecodeText.
struct FrameMsgDecodedText {
  uint32_t key;
  const wchar* text;  // valid during the message only
};

// Message 55.
struct FrameMsgTimer {
  uint32_t code;
  float elapsed;  // seconds advanced when it fired, at least the period
};

// Payloads of the engine's global messages (records on the broadcaster's
// stack, valid during delivery; no reply pointer is given).
struct EventRenderOut;
struct FrameMsgRender {  // 60: start of each rendered frame
  float smoothed;
  float raw;
  EventRenderOut* out;   // the render event's out record
};
struct FrameMsgTick {  // 61: each tick with a positive smoothed time
  float smoothed;
  float raw;
};
struct FrameMsgImeKind {  // 62
  int32_t previous;
  int32_t kind;
};
struct FrameMsgLanguage {  // 64
  int32_t language;
  int32_t flag;  // bit 0x2 of the FrameSetLanguage flags, as 0 or 1
};
struct FrameMsgMouseOverFrame {  // 65
  FrameId current;   // or 0
  FrameId previous;  // or 0
};
struct FrameMsgPostedData {  // 66: a posted data event
  uint32_t words[3];
  const void* data;  // the event data after the first 12 bytes
};
struct FrameMsgLayoutDone {  // 67
  float elapsed;
};

// ---------------------------------------------------------------------------
// State and style bits

enum : uint32_t {
  FRAME_STATE_SCROLLS = 0x1,
  FRAME_STATE_CLIPPED = 0x2,
  FRAME_STATE_CREATED = 0x4,
  FRAME_STATE_DESTROYING = 0x8,
  FRAME_STATE_DISABLED = 0x10,
  FRAME_STATE_FOCUS = 0x20,
  FRAME_STATE_MOUSE_OVER = 0x40,
  FRAME_STATE_DRAG_OVER = 0x80,
  FRAME_STATE_INITIAL_MARK = 0x100,
  FRAME_STATE_HIDDEN = 0x200,
  FRAME_STATE_OPACITY_BY_MESSAGE = 0x400,
  FRAME_STATE_LAID_OUT = 0x800,
  FRAME_STATE_NO_DRAW_MESSAGE = 0x1000,
  FRAME_STATE_REMEASURE = 0x2000,
  FRAME_STATE_HIDE_WITH_INTERFACE = 0x4000,
  FRAME_STATE_NONCLIENT_1 = 0x8000,
  FRAME_STATE_NONCLIENT_2 = 0x10000,
  FRAME_STATE_TRANSPARENT = 0x20000,
  FRAME_STATE_INITIAL = FRAME_STATE_INITIAL_MARK | FRAME_STATE_HIDE_WITH_INTERFACE,
  // Any of these makes the frame and its subtree invisible.
  FRAME_STATE_INVISIBLE = FRAME_STATE_HIDDEN | FRAME_STATE_CLIPPED | FRAME_STATE_TRANSPARENT,
};

enum : uint32_t {
  FRAME_STYLE_HIDDEN = 0x1,
  FRAME_STYLE_DISABLED = 0x2,
  FRAME_STYLE_EPHEMERAL = 0x8,
  FRAME_STYLE_MODAL = 0x10,
  FRAME_STYLE_POPUP = 0x20,
  FRAME_STYLE_3D_VIEW = 0x40,
  FRAME_STYLE_PARENT_CLIENT = 0x80,
  FRAME_STYLE_PARENT_REMEASURE = 0x100,
  FRAME_STYLE_PARENT_SIZE = 0x200,
  FRAME_STYLE_OVERLAY = 0x400,
};

// The tool-tip frame and the drag frame are the root's children with these codes.
constexpr int32_t FRAME_CODE_TOOLTIP = -1;
constexpr int32_t FRAME_CODE_DRAG = -2;

// ---------------------------------------------------------------------------
// Start-up and the events that drive the frame system

// Starts the frame system once with the graphics device: binds the device to
// the event system, registers the frame handlers of the interactive event
// context, takes its screen size and creates the root. In a playback with a
// folder "Capture" in the working directory, every rendered frame is also
// written there as a numbered 640 x 480 bitmap.
struct HandleRec;
using HGrDevice = HandleRec*;
void FrameInitialize(HGrDevice device);
// Destroys every frame and empties the caches (nothing when not running).
void FrameShutdown();
bool FrameIsInitialized();
// The handlers of events 1 (tick: smooths the frame time), 2 (render: one
// drawn frame, in a fixed order) and 37 (screen size).
struct EventInfo;
void FrameOnTick(const EventInfo* info, const void* data);
void FrameOnRender(const EventInfo* info, const void* data);
void FrameOnScreenSize(const EventInfo* info, const void* data);
// The handler FrameInitialize registers for an event id, or null (tools and
// tests that feed records without an event context).
using EventHandler = void (*)(const EventInfo* info, const void* data);
EventHandler FrameGetEventHandler(uint32_t id);

// ---------------------------------------------------------------------------
// Lifecycle

// Creates a frame under parent (0: the root) and returns its id.
FrameId FrameCreate(FrameId parent, uint32_t styles, int32_t childCode, FrameProc proc,
                    uintptr_t createParam, const wchar* name);
// The close request: message 7 to the frame, then notification 1 to the parent;
// either may refuse. Destroys the frame when neither does.
void FrameClose(FrameId frameId);
// Destroys the frame and its subtree; a stale id is ignored.
void FrameDestroy(FrameId frameId);
// Destroys every child, last first; a stale id does nothing.
void FrameDestroyChildren(FrameId frameId);
bool FrameIsValid(FrameId frameId);
void FrameValidate(FrameId frameId);  // asserts that the id names a live frame
bool FrameIsDestroying(FrameId frameId);
// Makes the ids of frames destroyed since the last call reusable (once per tick).
void FrameReleaseIds();
// Visible: neither the frame nor an ancestor is hidden, clipped out or transparent.
bool FrameIsVisible(FrameId frameId);
// Neither the frame nor an ancestor up to the first popup or overlay is disabled.
bool FrameIsEnabledInTree(FrameId frameId);

// ---------------------------------------------------------------------------
// Classes and messages

uint32_t FrameAddClass(FrameId frameId, FrameProc proc, uint32_t classFlags);
// Installs proc (or none) at an existing index; returns the reply of its message 9.
uintptr_t FrameSetClass(FrameId frameId, uint32_t index, FrameProc proc, uint32_t classFlags);
void FrameRemoveClass(FrameId frameId, uint32_t index);  // the top entry only
bool FrameHasClass(FrameId frameId, FrameProc proc);
void FrameSetClassFlags(FrameId frameId, FrameProc proc, uint32_t set, uint32_t clear);
uintptr_t FrameSendMessage(FrameId frameId, uint32_t msgId, void* param, void* reply);
uintptr_t FrameSendTextMessage(FrameId frameId, uint32_t msgId, const wchar* text, int32_t length,
                               const FrameRect* rect, uint32_t layoutFlags, uint32_t textFlags,
                               uint32_t reserved, FrameTextParams* params, void* models);
// The last call of every class procedure: passes the message to the next lower class.
uintptr_t FrameDefProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t FrameNotifyParent(FrameId childId, uint32_t code, uintptr_t value1, uintptr_t value2);

// ---------------------------------------------------------------------------
// Relations

FrameId FrameGetChild(FrameId parent, int32_t childCode);
enum : uint32_t {
  FRAME_REL_FIRST_DEPTH = 0,
  FRAME_REL_FIRST_CHILD = 1,
  FRAME_REL_NEXT_DEPTH = 2,   // reference required
  FRAME_REL_LAST_CHILD = 3,
  FRAME_REL_PREV_DEPTH = 4,   // reference required
  FRAME_REL_NEXT_SIBLING = 5,  // reference required
  FRAME_REL_PREV_SIBLING = 6,  // reference required
  FRAME_REL_LAST_DEPTH = 7,
};
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId reference);
int32_t FrameGetChildCode(FrameId frameId);
FrameId FrameGetParent(FrameId frameId);  // 0 for the root
bool FrameIsAncestor(FrameId ancestor, FrameId frameId);
void FrameSetLayer(FrameId frameId, int32_t layer);
// Placement 0: just after sibling (first when none); 1: just before it (last when none).
void FrameSetChildOrder(FrameId frameId, uint32_t placement, FrameId sibling);
// Brings the popup that holds the frame to the front.
void FrameActivate(FrameId frameId);

// ---------------------------------------------------------------------------
// Global messages

void FrameRegisterMessage(FrameId frameId, uint32_t msgId);
void FrameUnregisterMessage(FrameId frameId, uint32_t msgId);
void FrameBroadcast(uint32_t msgId, void* param, void* reply);  // ids from FRAME_MSG_EX up

// ---------------------------------------------------------------------------
// Decoded text

// Decodes a coded string in the text service's current language and delivers
// it to the frame as message 54 with key. An earlier request of the same frame
// and key is cancelled; destroying the frame cancels its requests. Returns the
// decode's handle (the text may already have arrived).
struct TextDecodeJob;
TextDecodeJob* FrameDecodeText(FrameId frameId, const wchar* coded, uint32_t key);

// ---------------------------------------------------------------------------
// Timers

// Message 55 once, when seconds have passed. A second timer of the same code
// runs beside the first (kill the code first to restart it).
void FrameSetTimer(FrameId frameId, uint32_t code, float seconds);
void FrameKillTimer(FrameId frameId, uint32_t code);
