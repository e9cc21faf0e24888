// Input state and input events. At the start of each step the interactive
// context pumps the platform's input and turns every engine input record into
// an event on its queue, following the input as it is read (keys and buttons
// held, modifiers, the normalised pointer, the buttons holding the cursor lock).
// A second state follows the events as they are applied, so that it replays
// exactly in a playback; the queries answer from it.
#pragma once
#include "engine/event/event.h"

struct OsMsg;

constexpr uint32_t KEYS = 117;   // engine keys 0..116
constexpr uint32_t BUTTONS = 5;  // mouse buttons 0..4; also "no button" in move records

// Input event ids and their data (32-bit little-endian fields; positions are f32
// fractions of the client area, y from the bottom).
enum : unsigned {
  EVENT_APP_ACTIVATE = 0,     // {u32 active}
  EVENT_CHAR = 3,             // {u32 char, u32 repeat flag, u32 modifiers}
  EVENT_CURSOR_LOCK = 5,      // {u32 0 locked, 1 released}
  EVENT_PRESENTED = 8,
  EVENT_DEVICE_RESET = 9,
  EVENT_IME_CANDIDATES = 15,  // candidate block header (32) + strings
  EVENT_IME_CLOSED = 16,
  EVENT_IME_CANDIDATES_UPDATE = 17,
  EVENT_CHAR_REPOSTED = 18,
  EVENT_IME_MODE = 19,        // {u32 x, u32 code, u32 flags}
  EVENT_IME_READING = 20,     // reading block header (16) + characters
  EVENT_IME_READING_CLOSED = 21,
  EVENT_IME_LANGUAGE = 22,    // {u32 x, u32 code, u32 flags}
  EVENT_IME_COMPOSITION = 23, // composition header (32), u32 bytes, text and clauses
  EVENT_KEY_DOWN = 25,        // {u32 key, u32 repeat flag, u32 modifiers after}
  EVENT_KEY_UP = 26,
  EVENT_FOCUS_LOST = 27,
  EVENT_MOUSE_DELTA = 28,     // {u32 5, u32 0, f32 dx, f32 dy, u32 buttons, u32 modifiers}
  EVENT_BUTTON_DOWN = 29,     // {u32 button, u32 double, f32 x, f32 y, u32 buttons, u32 modifiers}
  EVENT_MOUSE_LEAVE = 30,
  EVENT_MOUSE_MOVE = 31,      // as 28 with the position
  EVENT_BUTTON_UP = 32,       // as 29, buttons after the release
  EVENT_WHEEL = 33,           // {u32 delta, u32 0, f32 x, f32 y, u32 buttons, u32 modifiers}
  EVENT_WINDOW_MOVED = 34,    // {u32 x, u32 y}
  EVENT_FOCUS_GAINED = 36,
  EVENT_RESIZED = 37,         // {u32 width, u32 height}
};
enum : uint32_t { MODIFIER_ALT = 1, MODIFIER_CTRL = 2, MODIFIER_SHIFT = 4 };

// --- queries (dispatch state: the events applied so far)
bool EventIsButtonDown(uint32_t button);
bool EventIsKeyDown(uint32_t key);
// The keyboard now (asynchronous), for every engine key (the fourth and fifth
// mouse buttons as keys 110 and 111 too); false for codes from KEYS up.
bool EventIsKeyDownAsync(uint32_t key);
struct EventScreenSize {
  uint32_t width, height;
};
EventScreenSize EventGetScreenSize();

// Locks the cursor for a held button (active context; nothing in a playback):
// moves become deltas until the button is released or the capture is lost.
void EventLockCursor(uint32_t button);
// Ends every held cursor lock as a release of its button would (the cursor
// free again, one lock event with "released"); nothing without a lock.
void EventReleaseCursorLocks();
void EventSetImeMode(uint32_t mode, uint32_t flags);
uint32_t EventGetImeMode();
uint32_t EventGetImeFlags();

// --- for tests
// Translates one engine input record into events on the context's queue.
void EventInputTranslate(EventContext* context, OsMsg* msg);
// EventLockCursor for a given context.
void EventInputLockCursor(EventContext* context, uint32_t button);
// EventReleaseCursorLocks for a given context.
void EventInputReleaseCursorLocks(EventContext* context);
// Clears the translation and dispatch states.
void EventInputResetForTest();
