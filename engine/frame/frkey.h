// The keyboard part of the frame system: the keyboard focus, the stack of modal
// frames, key registrations, the pressed-key table that brings each key-up to
// the frames that got its key-down, the key remap table, and the handlers that
// turn the event system's key, character and input-method events into frame
// messages.
#pragma once

#include "base/rtl/list.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frkeyremap.h"

struct IFrame;

// Key codes the keyboard part treats specially (the event system's codes 0..116).
enum : uint32_t {
  FRAME_KEY_ALT = 0,
  FRAME_KEY_CTRL = 1,
  FRAME_KEY_SHIFT = 2,
  FRAME_KEY_ESCAPE = 9,
  FRAME_KEY_F1 = 32,
  FRAME_KEY_F12 = 43,
  FRAME_KEY_MOUSE_4 = 110,  // the fourth and fifth mouse buttons, as keys
  FRAME_KEY_MOUSE_5 = 111,
};

// Modifier mask of key and character events.
enum : uint32_t {
  FRAME_MODIFIER_ALT = 0x1,
  FRAME_MODIFIER_CTRL = 0x2,
  FRAME_MODIFIER_SHIFT = 0x4,
};

// Registration flags.
enum : uint32_t {
  FRAME_KEY_FLAG_PRIORITY = 0x1,       // beats the focus and candidates without it
  FRAME_KEY_FLAG_ALT = 0x2,            // requires Alt
  FRAME_KEY_FLAG_ANY_MODIFIERS = 0x4,  // matches any modifiers; loses ties
  FRAME_KEY_FLAG_CTRL = 0x8,           // requires Ctrl
  FRAME_KEY_FLAG_REPEAT = 0x10,        // also gets auto-repeats
  FRAME_KEY_FLAG_SHIFT = 0x20,         // requires Shift
  FRAME_KEY_FLAG_REGISTERED = 0x40,    // added to every key registration
};

// Input-method message ids.
enum : uint32_t {
  FRAME_MSG_IME_CANDIDATES = 22,         // FrameMsgImeCandidates
  FRAME_MSG_IME_CANDIDATES_CLOSED = 23,  // none
  FRAME_MSG_IME_CANDIDATES_OPENED = 24,  // FrameMsgImeCandidates
  FRAME_MSG_IME_MODE = 25,               // FrameMsgImeMode
  FRAME_MSG_IME_READING_CLOSED = 26,     // none
  FRAME_MSG_IME_READING = 27,            // FrameMsgImeReading
  FRAME_MSG_IME_NOTICE = 28,             // FrameMsgImeNotice
  FRAME_MSG_IME_COMPOSITION = 29,        // FrameMsgImeComposition
};

// Message 3.
struct FrameMsgChar {
  uint32_t ch;  // a 16-bit character
  uint32_t repeat;
  uint32_t modifiers;
};
// Messages 30 (down) and 32 (up).
struct FrameMsgKey {
  uint32_t key;        // the key code as delivered (after remapping)
  uint32_t repeat;     // down: the repeat word; up: the event's second word (0 on release)
  uint32_t modifiers;  // 0 on release by disabling or destruction
};
// The input-method messages. Pointers point into the event's own data and
// are valid during the message only.
struct FrameMsgImeCandidates {  // 22 and 24
  uint32_t words[8];
  const void* data;
};
struct FrameMsgImeMode {  // 25
  uint32_t mode;
  uint32_t kind;
};
struct FrameMsgImeReading {  // 27
  uint32_t words[4];
  const void* data;
};
struct FrameMsgImeNotice {  // 28
  uint32_t words[3];
};
struct FrameMsgImeComposition {  // 29
  uint32_t words[5];
  const wchar* text;
  uint32_t length;        // 16-bit units
  const void* clauses;    // 12-byte records, null when there are none
  uint32_t clauseCount;
};

// Focus, registrations and the remap table. A frame id of 0 where a frame is
// required is fatal ("frameId").
void FrameSetFocus(FrameId frameId);  // 0 clears the focus
FrameId FrameGetFocus();
bool FrameHasFocus(FrameId frameId);  // state bit 0x20 (with the state queries, frapi)
// Whether a toggle key (an engine key code below 117) is on; the input layer
// answers only Caps Lock (5).
bool FrameGetKeyToggle(uint32_t key);
// Adds a registration with flags | FRAME_KEY_FLAG_REGISTERED. A registration
// with FRAME_KEY_FLAG_ANY_MODIFIERS replaces the frame's other registrations
// of the key and blocks further ones.
void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags);
// Removes the frame's registrations of the key whose flags, without
// FRAME_KEY_FLAG_REGISTERED, equal flags.
void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags);
void FrameUnregisterKeys(FrameId frameId);  // its any-key registration too
// Key capture: FrameCaptureKeys puts the frame at the front of the capture
// list (a frame already in it moves there with the new flags);
// FrameReleaseKeys takes it out (nothing for a frame not in it). A key-down
// goes to the first frame of the list that can receive keys now, with
// whatever modifiers, as pressed (not remapped), ahead of the focus and every
// registration; auto-repeats reach it when flags hold FRAME_KEY_FLAG_REPEAT
// or it has the focus. The list is consulted before the registrations and
// changes none of them, so a release leaves them as they were. A destroyed
// frame leaves the list.
void FrameCaptureKeys(FrameId frameId, uint32_t flags);
void FrameReleaseKeys(FrameId frameId);
bool FrameHasKeyCapture(FrameId frameId);
// Character events reach the frame's any-key registration (at most one).
void FrameRegisterAnyKey(FrameId frameId, uint32_t flags);
void FrameUnregisterAnyKey(FrameId frameId);
// The next character input goes to the frame itself as message 3, ahead of
// the focus: the capture is the frame's any-key registration with the given
// flags (replacing one it had). The frame releases it when the character has
// arrived (or whenever it likes); a destroyed frame's capture goes with it.
void FrameCaptureNextKey(FrameId frameId, uint32_t flags);
void FrameReleaseNextKey(FrameId frameId);
// From *enumIndex upward, the next physical key whose remap entry is key:
// stores it in *osKey, sets *enumIndex past it and returns true; false (and
// *enumIndex = 117) at the end.
bool FrameEnumKeys(uint32_t key, uint32_t* enumIndex, uint32_t* osKey);

// Event handlers (the scheduler's signature; data as the event system lays
// it out). FrameInitialize registers them.
void FrKeyOnCharEvent(const EventInfo* info, const void* data);        // 3
void FrKeyOnImeCharEvent(const EventInfo* info, const void* data);     // 18
void FrKeyOnKeyDownEvent(const EventInfo* info, const void* data);     // 25
void FrKeyOnKeyUpEvent(const EventInfo* info, const void* data);       // 26
void FrKeyOnImeCandidatesEvent(const EventInfo* info, const void* data);        // 15
void FrKeyOnImeClosedEvent(const EventInfo* info, const void* data);            // 16
void FrKeyOnImeCandidatesUpdateEvent(const EventInfo* info, const void* data);  // 17
void FrKeyOnImeReadingEvent(const EventInfo* info, const void* data);           // 20
void FrKeyOnImeReadingClosedEvent(const EventInfo* info, const void* data);     // 21
void FrKeyOnImeNoticeEvent(const EventInfo* info, const void* data);            // 22
void FrKeyOnImeCompositionEvent(const EventInfo* info, const void* data);       // 23
// The mode step of event 19 ({first word, mode, kind}): stores the kind and
// sends message 25 to an eligible focus. Returns the previous kind; the
// event-19 handler broadcasts message 62 when it differs.
uint32_t FrKeyImeModeStep(const void* data);
uint32_t FrKeyGetImeKind();

// Key-down and key-up steps, also used by the mouse part for buttons 3 and 4.
void FrKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrKeyUp(uint32_t key, uint32_t second, uint32_t modifiers);

// ---------------------------------------------------------------------------
// The keyboard part of the frame record

// One key-down message sent for a press: on the pressed-key record's list and
// on the frame's dispatch list.
struct FrKeyDelivery {
  uint32_t key;    // as delivered
  uint32_t flags;  // of the winning registration, 0 for the focus
  IFrame* frame;
  TLink<FrKeyDelivery> recordLink;
  TLink<FrKeyDelivery> frameLink;
};

// A key registration (key all ones: the any-key registration): on its key
// entry's list (or the any-key list) and on the frame's list.
struct FrKeyRegistration {
  uint32_t key;
  uint32_t flags;
  IFrame* frame;
  bool anyKey;
  TLink<FrKeyRegistration> keyLink;
  TLink<FrKeyRegistration> frameLink;
};
constexpr uint32_t FRAME_KEY_ANY = 0xFFFFFFFF;

struct FrKeyPart {
  LIST_DECLARE(FrKeyDelivery, frameLink) m_dispatchList;
  LIST_DECLARE(FrKeyRegistration, frameLink) m_registerList;
};

inline void FrKeyCreate(IFrame*) {}
// Creation (before message 9): a modal frame is pushed on the modal stack and
// takes the focus away.
void FrKeyOnCreate(IFrame* frame);
// Every state change: losing visibility may clear the focus; becoming
// disabled releases the frame's held keys.
void FrKeyOnState(IFrame* frame, uint32_t state, uint32_t changed);
// Destruction: the modal level, the focus, registrations and held keys go.
// False when a message handler destroyed the frame meanwhile.
bool FrKeyFreeRegistrations(IFrame* frame);
// Destruction, last: checks that nothing refers to the frame any more.
void FrKeyDestroy(IFrame* frame);

// A key entry or pressed-key record (both are FrKeyRecord): unlinks it from
// its table and its nodes from its list (the nodes are not freed); frees the
// record when bit 0x1 of flags is set.
struct FrKeyRecord;
void FrKeyRecordDestroy(FrKeyRecord* record, uint32_t flags);

// For tests: the number of pressed-key records and of modal levels.
unsigned FrKeyPressedCount();
unsigned FrKeyModalCount();
