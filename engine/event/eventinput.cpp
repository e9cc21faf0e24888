// Input state and input events: the interactive step's input pump and the
// dispatch-state update of every applied event.
#include "engine/event/eventinput.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/exe/mem.h"
#include "base/os/osinput.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/eventpriv.h"

namespace {

// Turns platform input records into events, and keeps two states that move at different times.
// EventInputPump drains the window messages, then passes each record to EventInputTranslate, which
// updates s_input and appends events to the context's queue. EventInputApply later copies the
// values carried by an applied event into s_asyncState, which the button, key and screen-size
// queries read, so they lag behind s_input until the queue has been dispatched. The cursor lock
// lives in s_input and depends on both states: it is asked for in response to applied events but
// checked against the input already read.
struct KeyBits {
  uint32_t words[(KEYS + 31) / 32] = {};
  bool Test(uint32_t k) const { return k < KEYS && (words[k / 32] >> (k % 32) & 1); }
  void Set(uint32_t k) {
    if (k < KEYS) words[k / 32] |= 1u << (k % 32);
  }
  void Clear(uint32_t k) {
    if (k < KEYS) words[k / 32] &= ~(1u << (k % 32));
  }
};

// What the translation follows (the input as it is read).
struct TranslationState {
  KeyBits keys;
  uint32_t buttons = 0;
  uint32_t modifiers = 0;
  float x = 0, y = 0;
  uint32_t width = 0, height = 0;
  // A subset of buttons: a lock needs its button held, and a release clears both bits. Non-zero
  // means that move records carry deltas.
  uint32_t lockedButtons = 0;
  uint32_t imeMode = 0, imeFlags = 0;
};
TranslationState s_input;

// What the applied events say (replays exactly in a playback).
struct DispatchState {
  KeyBits keys;
  uint32_t modifiers = 0;
  float x = 0, y = 0;
  uint32_t buttonState = 0;
  uint32_t width = 0, height = 0;
};
DispatchState s_asyncState;

// Keys 0, 1 and 2 give 1, 2 and 4, the MODIFIER_ values; a key such as 65 gives 0, so callers can
// apply the result without testing the key.
uint32_t ModifierOf(uint32_t key) { return key <= KEY_SHIFT ? 1u << key : 0; }

void Emit(EventContext* c, unsigned id, const void* data, uint32_t bytes) {
  c->events.Append(id, bytes, data);
}

void EmitWords(EventContext* c, unsigned id, uint32_t a, uint32_t b, uint32_t d) {
  uint32_t words[3] = {a, b, d};
  Emit(c, id, words, sizeof(words));
}

// {u32, u32, f32, f32, u32, u32}
void EmitPointer(EventContext* c, unsigned id, uint32_t a, uint32_t b, float x, float y,
                 uint32_t buttons) {
  uint8_t data[24];
  // The modifiers come from the state at this record, but the button mask is the caller's, because
  // a lost capture reports 0 before the state itself is cleared.
  uint32_t mods = s_input.modifiers;
  memcpy(data, &a, 4);
  memcpy(data + 4, &b, 4);
  memcpy(data + 8, &x, 4);
  memcpy(data + 12, &y, 4);
  memcpy(data + 16, &buttons, 4);
  memcpy(data + 20, &mods, 4);
  Emit(c, id, data, sizeof(data));
}

// In a 200 by 100 window the pixel (50, 49) gives 50 / 200 = 0.25 and 1 - 50 / 100 = 0.5. The
// added 1 puts the bottom row at exactly 0. A size of 0, before the first size record or when
// minimised, gives 0 instead of a division by zero.
void Normalise(const OsMsg& m, float* x, float* y) {
  float w = float(s_input.width), h = float(s_input.height);
  *x = s_input.width ? float(m.x) / w : 0.0f;
  *y = s_input.height ? 1.0f - (float(m.y) + 1.0f) / h : 0.0f;
}

void LockEvent(EventContext* c, uint32_t released) { Emit(c, EVENT_CURSOR_LOCK, &released, 4); }

// The state changes first, so the event's modifiers include the key itself: Shift pressed with
// Ctrl held reports 6. A key already held is not filtered, so repeats emit again.
void KeyDown(EventContext* c, uint32_t key, uint32_t flags) {
  s_input.keys.Set(key);
  s_input.modifiers |= ModifierOf(key);
  EmitWords(c, EVENT_KEY_DOWN, key, flags, s_input.modifiers);
}

// An input-method block as one event: a header of headerBytes, then (for the
// composition) a u32 count, then the trailing bytes the header counts.
void EmitBlock(EventContext* c, unsigned id, const uint8_t* block, uint32_t headerBytes,
               uint32_t trailWord, bool composition) {
  // Room for the largest header, 32 bytes; headerBytes must not exceed that, and trailWord must
  // lie inside the header.
  uint32_t words[8];
  memcpy(words, block, headerBytes);
  // The sum needs 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the size check
  // below.
  uint64_t trail = composition ? uint64_t(words[6]) + words[7] : words[trailWord];
  uint64_t total = headerBytes + (composition ? 4 : 0) + trail;
  if (total > EVENT_MAX_BYTES) {
    LogMsgA(2, "Input-method event %u of %llu bytes dropped", id, (unsigned long long)total);
    return;
  }
  uint8_t header[36];
  memcpy(header, block, headerBytes);
  uint32_t headerOut = headerBytes;
  if (composition) {
    // The size check has already bounded trail, so narrowing it loses nothing.
    uint32_t n = uint32_t(trail);
    memcpy(header + 32, &n, 4);
    headerOut = 36;
  }
  c->events.Append(id, headerOut, header, uint32_t(trail), trail ? block + headerBytes : nullptr);
}

}  // namespace

void EventInputTranslate(EventContext* c, OsMsg* msgPtr) {
  const OsMsg& m = *msgPtr;
  bool locked = s_input.lockedButtons != 0;
  switch (m.type) {
    case OS_INPUT_KEY_DOWN:
      if (m.code >= KEYS) break;
      KeyDown(c, m.code, m.flags);
      break;
    case OS_INPUT_KEY_UP:
      if (m.code >= KEYS) break;
      // A release without a recorded press is dropped. This also swallows the real release of a
      // key that deactivation has already reported as up.
      if (!s_input.keys.Test(m.code)) {
        // Print Screen's press is never reported.
        if (m.code != KEY_PRINTSCREEN) break;
        KeyDown(c, m.code, 0);
      }
      // Cleared before the event is built, so its modifiers are those left after the release: Ctrl
      // let go with Shift held reports 4.
      s_input.keys.Clear(m.code);
      s_input.modifiers &= ~ModifierOf(m.code);
      EmitWords(c, EVENT_KEY_UP, m.code, m.flags, s_input.modifiers);
      break;
    case OS_INPUT_BUTTON_DOWN: {
      if (m.code >= BUTTONS || (s_input.buttons & (1u << m.code))) break;
      float x, y;
      if (locked) {
        // There is no usable position under the lock. The infinity goes only into the event;
        // s_input.x keeps its value for the later release.
        x = std::numeric_limits<float>::infinity();
        y = s_input.y;
      } else {
        Normalise(m, &x, &y);
        s_input.x = x;
        s_input.y = y;
      }
      s_input.buttons |= 1u << m.code;
      EmitPointer(c, EVENT_BUTTON_DOWN, m.code, m.flags, x, y, s_input.buttons);
      break;
    }
    case OS_INPUT_MOUSE_MOVE: {
      if (locked) {
        // Under the lock the record holds a movement in pixels: 20 across and -10 down in a 200 by
        // 100 window give 0.1 and 0.1, up being positive. Being a difference, y needs no row
        // correction.
        float dx = s_input.width ? float(m.x) / float(s_input.width) : 0.0f;
        float dy = s_input.height ? -float(m.y) / float(s_input.height) : 0.0f;
        EmitPointer(c, EVENT_MOUSE_DELTA, BUTTONS, 0, dx, dy, s_input.buttons);
        break;
      }
      float x, y;
      Normalise(m, &x, &y);
      // Exact comparison is enough, since the same pixel at the same size always gives the same
      // floats.
      if (x == s_input.x && y == s_input.y) break;
      s_input.x = x;
      s_input.y = y;
      EmitPointer(c, EVENT_MOUSE_MOVE, BUTTONS, 0, x, y, s_input.buttons);
      break;
    }
    case OS_INPUT_BUTTON_UP: {
      if (m.code >= BUTTONS || !(s_input.buttons & (1u << m.code))) break;
      uint32_t bit = 1u << m.code;
      // A locking button's release takes its position from s_input, not from the record. The
      // platform lock ends with the last locking button, and the lock event goes ahead of the
      // button event.
      if (s_input.lockedButtons & bit) {
        s_input.lockedButtons &= ~bit;
        if (!s_input.lockedButtons) OsInputCursorUnlock();
        LockEvent(c, 1);
      } else {
        Normalise(m, &s_input.x, &s_input.y);
      }
      s_input.buttons &= ~bit;
      EmitPointer(c, EVENT_BUTTON_UP, m.code, 0, s_input.x, s_input.y, s_input.buttons);
      break;
    }
    case OS_INPUT_CAPTURE_LOST:
      if (s_input.lockedButtons) {
        OsInputCursorUnlock();
        s_input.lockedButtons = 0;
        LockEvent(c, 1);
      }
      // Each release carries a mask of 0, so applying the first one already leaves no button down
      // for the queries.
      for (uint32_t b = 0; b < BUTTONS; ++b)
        if (s_input.buttons & (1u << b)) EmitPointer(c, EVENT_BUTTON_UP, b, 0, s_input.x, s_input.y, 0);
      // A button-up record arriving later now fails the held test and is not reported twice.
      s_input.buttons = 0;
      break;
    case OS_INPUT_WHEEL:
      if (locked) break;
      Normalise(m, &s_input.x, &s_input.y);
      EmitPointer(c, EVENT_WHEEL, m.code, 0, s_input.x, s_input.y, s_input.buttons);
      break;
    case OS_INPUT_ACTIVATE:
      // Only deactivation releases keys; they go up in ascending key order with modifiers 0,
      // whatever was held.
      if (m.code) break;
      for (uint32_t k = 0; k < KEYS; ++k)
        if (s_input.keys.Test(k)) EmitWords(c, EVENT_KEY_UP, k, 0, 0);
      s_input.keys = KeyBits{};
      s_input.modifiers = 0;
      break;
    case OS_INPUT_SIZE: {
      // Stored at once, so pointer records later in the same pump are normalised by the new size,
      // while EventGetScreenSize changes only when the event is applied.
      s_input.width = uint32_t(m.x);
      s_input.height = uint32_t(m.y);
      uint32_t size[2] = {s_input.width, s_input.height};
      Emit(c, EVENT_RESIZED, size, sizeof(size));
      break;
    }
    case OS_INPUT_ACTIVATE_APP: {
      uint32_t active = m.code ? 1 : 0;
      Emit(c, EVENT_APP_ACTIVATE, &active, 4);
      break;
    }
    case OS_INPUT_CHAR:
    case OS_INPUT_CHAR_REPOSTED:
      EmitWords(c, m.type == OS_INPUT_CHAR ? EVENT_CHAR : EVENT_CHAR_REPOSTED, m.code & 0xFFFF,
                m.flags, s_input.modifiers);
      break;
    case OS_INPUT_PRESENTED:
      Emit(c, EVENT_PRESENTED, nullptr, 0);
      break;
    case OS_INPUT_RESET:
      Emit(c, EVENT_DEVICE_RESET, nullptr, 0);
      break;
    case OS_INPUT_FOCUS_LOST:
      Emit(c, EVENT_FOCUS_LOST, nullptr, 0);
      break;
    case OS_INPUT_MOUSE_LEAVE:
      Emit(c, EVENT_MOUSE_LEAVE, nullptr, 0);
      break;
    case OS_INPUT_MOVED: {
      // A negative coordinate keeps its bits: -5 is sent as 0xFFFFFFFB.
      uint32_t pos[2] = {uint32_t(m.x), uint32_t(m.y)};
      Emit(c, EVENT_WINDOW_MOVED, pos, sizeof(pos));
      break;
    }
    case OS_INPUT_FOCUS_GAINED:
      Emit(c, EVENT_FOCUS_GAINED, nullptr, 0);
      break;
    case 4:
    case 5:
      if (m.data) EmitBlock(c, m.type == 4 ? EVENT_IME_CANDIDATES : EVENT_IME_CANDIDATES_UPDATE,
                            static_cast<const uint8_t*>(m.data), 32, 7, false);
      break;
    case 6:
      Emit(c, EVENT_IME_CLOSED, nullptr, 0);
      break;
    case 8:
      // Written while translating, so EventGetImeMode and EventGetImeFlags answer with it before
      // the event is applied.
      s_input.imeMode = m.code;
      s_input.imeFlags = m.flags;
      EmitWords(c, EVENT_IME_MODE, uint32_t(m.x), m.code, m.flags);
      break;
    case 9:
      if (m.data) EmitBlock(c, EVENT_IME_READING, static_cast<const uint8_t*>(m.data), 16, 3, false);
      break;
    case 10:
      Emit(c, EVENT_IME_READING_CLOSED, nullptr, 0);
      break;
    case 11:
      EmitWords(c, EVENT_IME_LANGUAGE, uint32_t(m.x), m.code, m.flags);
      break;
    case 12:
      if (m.data) EmitBlock(c, EVENT_IME_COMPOSITION, static_cast<const uint8_t*>(m.data), 32, 0, true);
      break;
    default:  // device change (1) and timer (27): no event
      break;
  }
  // The attached block is freed here for every record type, also when its event was dropped. The
  // cases above must therefore leave by break, not return. The null tells the caller that the
  // block is gone.
  if (msgPtr->data) {
    MemFree(msgPtr->data);
    msgPtr->data = nullptr;
  }
}

void EventInputPump(EventContext* context) {
  bool quit = false;
  // The messages go first because handling them fills the record queue read below. A quit ends
  // this loop, but records already queued are still translated.
  while (OsInputPumpMessage(&quit) && !quit) {
  }
  OsMsg m{};
  while (OsInputGetMsg(&m)) {
    EventInputTranslate(context, &m);
    m = OsMsg{};
  }
  // Must come last: appending the shutdown event closes the queue, and it would refuse any event
  // after it.
  if (quit) context->events.Append(EVENT_SHUTDOWN, 0, nullptr);
}

// Takes absolute values from the event and reads nothing from s_input, so a recorded stream leads
// to the same state. Events with too few bytes change nothing. EVENT_MOUSE_DELTA is left out,
// since its movement would overwrite the position.
void EventInputApply(unsigned id, uint32_t bytes, const void* data) {
  DispatchState& s = s_asyncState;
  switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
      if (bytes < 12) return;
      uint32_t words[3];
      memcpy(words, data, 12);
      if (words[0] >= KEYS) return;  // record streams refuse these already
      if (id == EVENT_KEY_DOWN)
        s.keys.Set(words[0]);
      else
        s.keys.Clear(words[0]);
      s.modifiers = words[2];
      return;
    }
    case EVENT_BUTTON_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_BUTTON_UP:
    case EVENT_WHEEL: {
      if (bytes < 24) return;
      const auto* p = static_cast<const uint8_t*>(data);
      memcpy(&s.x, p + 8, 4);
      memcpy(&s.y, p + 12, 4);
      memcpy(&s.buttonState, p + 16, 4);
      return;
    }
    case EVENT_RESIZED:
      if (bytes < 8) return;
      memcpy(&s.width, data, 4);
      memcpy(&s.height, static_cast<const uint8_t*>(data) + 4, 4);
      return;
    default:
      return;
  }
}

// After the assertion the range is tested again, so an index from BUTTONS up answers false if
// execution goes on, and the shift stays in range.
bool EventIsButtonDown(uint32_t button) {
  ASSERTMSG(button < BUTTONS, "button < BUTTONS");
  return button < BUTTONS && (s_asyncState.buttonState >> button & 1);
}

bool EventIsKeyDown(uint32_t key) {
  ASSERTMSG(key < KEYS, "key < KEYS");
  return key < KEYS && s_asyncState.keys.Test(key);
}

// Any key a binding can hold; a player may bind an action to any key, and a
// code out of range is simply not down.
bool EventIsKeyDownAsync(uint32_t key) { return key < KEYS && OsInputKeyIsDown(key); }

EventScreenSize EventGetScreenSize() { return {s_asyncState.width, s_asyncState.height}; }

void EventInputLockCursor(EventContext* c, uint32_t button) {
  ASSERTMSG(c, "context");
  if (!c || (c->flags & EVENT_FLAG_PLAYBACK)) return;
  ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
  // The dispatch state may lag: the button can be down there while its release has already been
  // read. Locking then would wait for a release that has already passed.
  if (button >= BUTTONS || !(s_input.buttons & (1u << button))) return;
  if (!OsInputCursorLock()) return;
  // Recorded only after the platform lock succeeded; a failure leaves no state and no event.
  s_input.lockedButtons |= 1u << button;
  LockEvent(c, 0);
}

void EventLockCursor(uint32_t button) {
  EventContext* c = PropContextGet() ? static_cast<EventContext*>(PropGet(PROP_SLOT_EVENT)) : nullptr;
  EventInputLockCursor(c, button);
}

// The button bits stay set, so the button's own release later takes the unlocked path without
// another lock event. A null context still frees the cursor; only the event is skipped.
void EventInputReleaseCursorLocks(EventContext* c) {
  if (!s_input.lockedButtons) return;
  OsInputCursorUnlock();
  s_input.lockedButtons = 0;
  if (c) LockEvent(c, 1);
}

void EventReleaseCursorLocks() {
  EventContext* c = PropContextGet() ? static_cast<EventContext*>(PropGet(PROP_SLOT_EVENT)) : nullptr;
  EventInputReleaseCursorLocks(c);
}

void EventSetImeMode(uint32_t mode, uint32_t flags) {
  s_input.imeMode = mode;
  s_input.imeFlags = flags;
}
uint32_t EventGetImeMode() { return s_input.imeMode; }
uint32_t EventGetImeFlags() { return s_input.imeFlags; }

void EventInputResetForTest() {
  // The lock has to be undone before the states are cleared, since lockedButtons is the record
  // that it is held.
  if (s_input.lockedButtons) OsInputCursorUnlock();
  s_input = TranslationState{};
  s_asyncState = DispatchState{};
}
