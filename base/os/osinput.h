// The input queue: the device window's procedure hands every window message to
// OsInputPostMsg, which appends it untranslated to one process-wide queue; the
// event layer's input pump runs the message loop (OsInputPumpMessage) and then
// pulls the queued records one at a time (OsInputGetMsg), each translated into an
// engine input record. Keys are named by their position on a US keyboard; mouse
// capture and the locked cursor are handled by the translation. The queue is
// compacted at every frame end (OsInputFrameDone), which drops input that waited
// too long. Everything here runs on the thread that owns the device window.
#pragma once
#include "base/rtl/types.h"
#include "platform/window/window.h"

// One queued record. In memory it holds pointers (32 bytes on x86-64).
struct OsQueuedInput {
  HWindow window;
  uint32_t message;  // window message, or a private one 0x8000..0x800A
  uint32_t wParam;
  int32_t lParam;
  void* data;  // an input-method block (private messages), else null
};

// Engine input types (OsMsg::type).
enum : int32_t {
  OS_INPUT_CHAR = 0,
  OS_INPUT_DEVICE_CHANGE = 1,
  OS_INPUT_PRESENTED = 2,
  OS_INPUT_RESET = 3,
  OS_INPUT_IME_FIRST = 4,  // 4, 5, 6, 8..12: the input-method part's
  OS_INPUT_CHAR_REPOSTED = 7,
  OS_INPUT_KEY_DOWN = 13,
  OS_INPUT_KEY_UP = 14,
  OS_INPUT_FOCUS_LOST = 15,
  OS_INPUT_BUTTON_DOWN = 16,
  OS_INPUT_MOUSE_LEAVE = 17,
  OS_INPUT_MOUSE_MOVE = 18,
  OS_INPUT_BUTTON_UP = 19,
  OS_INPUT_CAPTURE_LOST = 20,
  OS_INPUT_WHEEL = 21,
  OS_INPUT_MOVED = 22,
  OS_INPUT_ACTIVATE_APP = 23,
  OS_INPUT_ACTIVATE = 24,
  OS_INPUT_FOCUS_GAINED = 25,
  OS_INPUT_SIZE = 26,
  OS_INPUT_TIMER = 27,
};

// The engine input record.
struct OsMsg {
  int32_t type;
  int32_t x;
  int32_t y;
  uint32_t code;
  uint32_t flags;
  void* data;  // input-method types: a block the consumer frees with MemFree
};

// Private messages posted by the device layer and the input-method part.
enum : uint32_t {
  OS_MSG_PRESENTED = 0x8000,
  OS_MSG_RESET = 0x8001,
  OS_MSG_IME_FIRST = 0x8002,
  OS_MSG_CHAR_REPOSTED = 0x8003,
  OS_MSG_IME_LAST = 0x800A,
};

// Engine keys 0..116; KEY_OTHER for keys without a name.
constexpr uint32_t OS_KEYS = 117;
enum : uint32_t {
  KEY_ALT = 0,
  KEY_CTRL = 1,
  KEY_SHIFT = 2,
  KEY_CAPSLOCK = 5,
  KEY_PRINTSCREEN = 16,
  KEY_ENTER = 20,
  KEY_SPACE = 21,
  KEY_RIGHT = 30,
  KEY_F4 = 35,
  KEY_MOUSE_4 = 110,  // the fourth and fifth mouse buttons, as keys
  KEY_MOUSE_5 = 111,
  KEY_OTHER = 116,
};
constexpr uint32_t VK_EXTENDED = 0x80000000u;  // KEY_MAP: the key has the E0 prefix

// Appends a window message (the device window procedure, for every message
// while its window lives) after offering it to the input-method filter; non-zero
// when the filter consumed it.
uint32_t OsInputPostMsg(HWindow window, uint32_t message, uint32_t wParam, int32_t lParam);
// Appends a ready record (a private message of the input-method part).
bool OsInputPostRecord(const OsQueuedInput& record);
// Pulls records until one translates; false when none is left unread.
bool OsInputGetMsg(OsMsg* osMsg);
bool OsInputTranslate(OsQueuedInput* record, OsMsg* osMsg);
// One step of the message loop: false when no message waits; quit is set when
// the message was WM_QUIT.
bool OsInputPumpMessage(bool* quit);
// The frame end: drops read records and unread ones older than two frame ends.
void OsInputFrameDone(HWindow window);

// Key state of engine keys. OsInputKeyIsDown: the asynchronous state of any
// engine key a binding can hold (the mouse's fourth and fifth buttons as keys
// 110 and 111 too); false for a code out of range or a key without a virtual
// key (KEY_OTHER). Synchronous for Shift only and toggled for Caps Lock only;
// other keys are asserted there.
bool OsInputKeyIsDown(uint32_t key);
bool OsInputKeyIsDownSync(uint32_t key);
bool OsInputKeyIsToggled(uint32_t key);
// The character the key bears on the current layout, or 0.
uint32_t OsInputKeyToChar(uint32_t engineKey);
// The engine key of a key message's virtual key and lParam (KEY_OTHER when it
// has none).
uint32_t OsInputEngineKey(uint32_t vk, int32_t lParam);

// The locked cursor: moves become deltas from the centre of the focused window,
// the pointer is hidden and put back at unlock. Each move counts from where the
// pointer was when it was posted (the window layer's warp serial), so moves
// read after a re-centre that came later count only their own distance.
bool OsInputCursorLock();
void OsInputCursorUnlock();
bool OsInputCursorIsLocked();

// Input-method forwarders (the edit control and the candidate window).
void OsInputCandidatePageDown();
void OsInputCandidatePageUp();
void OsInputSetText(const wchar* text, unsigned count);
void OsInputSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void OsInputSetSelection(unsigned cursor, unsigned start, unsigned end);

// Restarts the media shell at shutdown: Linux has none, so nothing happens.
void OsRelaunchMediaCenter();

// The floating-point precision bits (mask 0x300) of the calling thread. Kept as
// a per-thread word: float and double use SSE on x86-64, so the x87 control word
// is left alone.
uint32_t OsFpuGetPrecision();
uint32_t OsFpuSetPrecision(uint32_t bits);

// The watchdog's key chord: D, L, Alt, Shift and Ctrl held (asynchronous state).
bool OsInputChordHeld();

// --- for tests
// Empties the queue and clears the mouse state (no window may use it).
void OsInputResetForTest();
// {closeMark, readIndex, count} of the queue, in records (-1: no close mark).
void OsInputQueueState(int32_t* closeMark, uint32_t* readIndex, uint32_t* count);
