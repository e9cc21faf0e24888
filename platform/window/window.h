// The window-message layer: the program's one window system. Plain windows
// (dialogs) and the device window share one handle type; each window belongs to
// the thread that created it, whose message queue receives its messages. Events
// of the desktop (keys, mouse, focus, size, exposure, timers) become window
// messages on that queue in the order they happened; the owner takes them one by
// one and dispatches each to the procedure of the window it names. Messages are
// routed by window id, so a modal loop of one window loses none of another's.
//
// Two back ends deliver the desktop's events: the software desktop (plain state,
// driven by the WinInput* calls; what tests use) and SDL2 (platform/window/sdl).
#pragma once
#include <cstdint>

#include "base/rtl/types.h"

struct WinHandleTag;
using HWindow = WinHandleTag*;  // the window id; never reused, 0 is no window

struct WinPoint {
  int32_t x, y;
};
struct WinRect {
  int32_t left, top, right, bottom;
};
struct WinMsg {
  HWindow window;  // null for thread messages (WM_QUIT)
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
using WinProc = intptr_t (*)(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// --- message numbers
enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,  // lParam: the creation parameter
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,  // lParam: client origin, signed 16-bit x (low) and y (high)
  WM_SIZE = 0x0005,  // wParam: SIZE_*; lParam: client width (low) and height (high)
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_INPUTLANGCHANGE = 0x0051,
  WM_DISPLAYCHANGE = 0x007E,
  WM_NCHITTEST = 0x0084,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_IME_STARTCOMPOSITION = 0x010D,
  WM_IME_ENDCOMPOSITION = 0x010E,
  WM_IME_COMPOSITION = 0x010F,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,  // wParam: the timer id
  WM_MOUSEMOVE = 0x0200,  // wParam high word: the warp serial (WinGetWarpSerial)
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,  // wParam high word: signed delta, 120 a notch; lParam: screen point
  WM_XBUTTONDOWN = 0x020B,  // wParam high word: 1 or 2
  WM_XBUTTONUP = 0x020C,
  WM_XBUTTONDBLCLK = 0x020D,
  WM_CAPTURECHANGED = 0x0215,  // to the window that loses capture; lParam: the new holder
  WM_IME_SETCONTEXT = 0x0281,
  WM_IME_NOTIFY = 0x0282,
  WM_MOUSELEAVE = 0x02A3,
};
enum : uint32_t {
  SIZE_RESTORED = 0,
  SIZE_MINIMIZED = 1,
  SIZE_MAXIMIZED = 2,
};
enum : uint32_t {
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_KEYMENU = 0xF100,  // lParam: the character typed with Alt
  SC_RESTORE = 0xF120,
};
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t { XBUTTON1 = 1, XBUTTON2 = 2 };
constexpr int32_t WHEEL_DELTA = 120;

// Key message lParam bits: scan code in 16..23 and these.
enum : uint32_t {
  KF_EXTENDED_BIT = 1u << 24,
  KF_REPEAT_BIT = 1u << 30,  // the key was down before (repeats and every release)
  KF_UP_BIT = 1u << 31,
};

// --- virtual keys (wParam of key messages)
enum : uint32_t {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_CLEAR = 0x0C,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,  // Alt
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_KANA = 0x15,
  VK_HANJA = 0x19,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C,  // Print Screen
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  // '0'..'9' and 'A'..'Z' are their characters.
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,  // ..0x69
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,  // ..VK_F24 0x87
  VK_F4 = 0x73,
  VK_F10 = 0x79,
  VK_F11 = 0x7A,
  VK_F12 = 0x7B,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4,
  VK_RMENU = 0xA5,
  VK_OEM_1 = 0xBA,  // ; on the US layout
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,  // /
  VK_OEM_3 = 0xC0,  // `
  VK_OEM_4 = 0xDB,  // [
  VK_OEM_5 = 0xDC,  // backslash
  VK_OEM_6 = 0xDD,  // ]
  VK_OEM_7 = 0xDE,  // '
  VK_OEM_8 = 0xDF,
  VK_OEM_102 = 0xE2,
  VK_PROCESSKEY = 0xE5,  // the input method is processing the key
};

// --- keyboard layouts
// A layout names the key at each set-1 scan code (0..127, without the extended
// prefix), the character each virtual key bears (letters in upper case, as
// MAPVK_VK_TO_CHAR gives them) and the character it gives with Shift (0 where
// the layout does not say).
struct WinLayout {
  uint8_t scanToVk[128];
  uint32_t vkToChar[256];
  uint32_t vkToShiftChar[256];
};
enum : unsigned {
  MAPVK_VK_TO_VSC = 0,
  MAPVK_VSC_TO_VK = 1,
  MAPVK_VK_TO_CHAR = 2,
};
// The US layout ("00000409") and a French AZERTY layout (tests).
const WinLayout* WinLayoutUs();
const WinLayout* WinLayoutAzerty();
// The layout the user has now (the back end's; the software desktop's is US
// unless a test sets another).
const WinLayout* WinGetKeyboardLayout();
// Scan code <-> virtual key and virtual key -> character; 0 when unmapped. A
// null layout is the current one.
uint32_t WinMapVirtualKey(uint32_t code, unsigned mapType, const WinLayout* layout);

// --- windows (the owner thread, unless said otherwise)
struct WinCreateInfo {
  const wchar* title = nullptr;
  int32_t width = 640;  // client size
  int32_t height = 480;
  bool closeBox = true;
  bool resizable = false;
  WinProc proc = nullptr;
  void* param = nullptr;  // arrives as lParam of WM_CREATE
  // Device windows: created hidden, drawable through OpenGL, with the client
  // area's top left at x, y when placed (else where the desktop puts it).
  const char* className = nullptr;  // the window's class (a device window's own)
  bool hidden = false;
  bool opengl = false;
  bool placed = false;
  int32_t x = 0, y = 0;
};
// Creates a window (WM_CREATE is sent before it returns); null on failure.
HWindow WinCreate(const WinCreateInfo& info);
// Sends WM_DESTROY at once, then forgets the window; its queued messages are
// dropped when taken. False when it does not exist.
bool WinDestroy(HWindow window);
bool WinIsWindow(HWindow window);
void WinSetUserData(HWindow window, uintptr_t data);
uintptr_t WinGetUserData(HWindow window);
// Windows alive (any thread).
unsigned WinCount();

// --- the calling thread's message queue
// Posts to the queue of the window's owner (any thread; a null window posts to
// the calling thread's own queue). False when the window does not exist.
bool WinPostMessage(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void WinPostQuitMessage(int exitCode);
// Whether a message is waiting (copied to msg when given), without removing it.
bool WinPeekMessage(WinMsg* msg);
// Takes the next message, waiting for one; false when it is WM_QUIT. Taking a
// key message updates the synchronous key state.
bool WinGetMessage(WinMsg* msg);
// Posts WM_CHAR for Backspace, Tab, Enter, Escape and Ctrl+letter key downs, and
// WM_SYSCHAR for Alt+character, as the calling thread's next message (ahead of
// input already queued). Printable text arrives from the desktop as
// WM_CHAR of its own while text input is on; while it is off, key downs without
// Ctrl or Alt post the character of the key on the layout, with Shift and Caps
// Lock (WinKeyChar).
bool WinTranslateMessage(const WinMsg* msg);
// The character a key down gives on the current layout with Shift and Caps
// Lock (Caps Lock only for letters); 0 for keys without a printable one and for
// Shift characters the layout does not know.
uint32_t WinKeyChar(uint32_t vk, bool shift, bool capsLock);

// --- text input
// On at the start. While on, the desktop hands typed text over itself (WM_CHAR
// of its own, compositions through the input-method system). While off, the
// desktop's input method sees no key and the desktop sends no text; the
// characters of key presses come from WinTranslateMessage. Any thread: the back
// end applies it on the thread that owns its video.
void WinSetTextInput(bool on);
bool WinGetTextInput();
intptr_t WinDispatchMessage(const WinMsg* msg);
// Calls the window's procedure now; 0 when the window does not exist.
intptr_t WinSendMessage(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// WM_SYSCHAR -> WM_SYSCOMMAND SC_KEYMENU (lParam the character); WM_SYSCOMMAND
// SC_MAXIMIZE keeps the window maximised; everything else returns 0.
intptr_t WinDefWindowProc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// --- operations
bool WinGetClientRect(HWindow window, WinRect* rect);  // {0, 0, width, height}
bool WinClientToScreen(HWindow window, WinPoint* point);
bool WinScreenToClient(HWindow window, WinPoint* point);
HWindow WinGetFocus();
// Takes the keyboard focus: WM_KILLFOCUS to the old holder, WM_SETFOCUS to the new.
HWindow WinSetFocus(HWindow window);
HWindow WinGetCapture();
// WM_CAPTURECHANGED goes only to the window that loses the capture.
HWindow WinSetCapture(HWindow window);
bool WinReleaseCapture();
bool WinGetCursorPos(WinPoint* screen);
// Moves the pointer (a warp). Every warp advances the warp serial.
bool WinSetCursorPos(int32_t x, int32_t y);
// The count of warps so far (mod 65536). Each WM_MOUSEMOVE carries in the high
// word of wParam the serial under which it was posted, so a reader that warps
// after reading a move knows which later moves were made before that warp.
uint32_t WinGetWarpSerial();
// The show-cursor counter: the cursor shows while it is 0 or more.
int WinShowCursor(bool show);
// One WM_MOUSELEAVE when the pointer next leaves the window.
bool WinTrackMouseLeave(HWindow window);
// While on, the pointer position is the layer's own: relative motion moves it,
// a warp sets it (no driver needs to warp the real pointer).
void WinSetRelativeMouse(bool on);
bool WinGetRelativeMouse();
// Key state: bit 15 down, bit 0 toggled (Caps Lock). Synchronous: as messages
// are taken by the calling thread; asynchronous: as the desktop reports keys,
// readable from any thread.
int16_t WinGetKeyState(uint32_t vk);
int16_t WinGetAsyncKeyState(uint32_t vk);
// Shows a bottom-up 24-bit blue-green-red bitmap (rows padded to 4 bytes) at
// the client area's top left.
bool WinShowBitmap(HWindow window, const void* bits, int32_t width, int32_t height);
// WM_TIMER {id} to the window about every ms; setting an id again restarts it.
// Killing a timer drops its queued ticks.
bool WinSetTimer(HWindow window, uintptr_t id, uint32_t ms);
bool WinKillTimer(HWindow window, uintptr_t id);
bool WinIsMaximized(HWindow window);
// Minimises the window (WM_SIZE SIZE_MINIMIZED); true when it is minimised.
bool WinMinimize(HWindow window);
// Takes a minimised or maximised window back to its normal state (WM_SIZE
// SIZE_RESTORED); false when the window does not exist.
bool WinRestore(HWindow window);
bool WinIsMinimized(HWindow window);
// Moves the client area's top left to a screen point (WM_MOVE); the size and
// the stacking order stay.
bool WinSetPosition(HWindow window, int32_t x, int32_t y);
// The primary screen's size, in the window's pixels.
bool WinGetScreenSize(HWindow window, int32_t* width, int32_t* height);
// The window's title, UTF-8 (WinCreate's title until set). WinGetTitle cuts
// only between whole characters; false when the window does not exist.
bool WinSetTitle(HWindow window, const char* title);
bool WinGetTitle(HWindow window, char* out, unsigned bytes);
// Showing and hiding (owner thread): SW_HIDE hides, SW_SHOW shows,
// SW_SHOWMINIMIZED shows minimised. False when the window does not exist.
enum : unsigned { SW_HIDE = 0, SW_SHOWMINIMIZED = 2, SW_SHOW = 5 };
bool WinShowWindow(HWindow window, unsigned show);
// SW_HIDE, SW_SHOW or SW_SHOWMINIMIZED as last set (SW_SHOW at creation);
// SW_HIDE when the window does not exist.
unsigned WinGetShowState(HWindow window);

// --- device windows (the graphics driver's window; owner thread)
// The back end's own window for a graphics stand-in to draw into (the SDL
// window), null on the software desktop.
void* WinGetNativeWindow(HWindow window);
// The primary display's work area (without panels and docks) and a display's
// bounds and work area, in pixels; false when unknown (and on SDL's offscreen
// driver, whose display is made up: headless callers use their settings).
bool WinGetWorkArea(WinRect* work);
bool WinGetDisplayRects(int32_t display, WinRect* bounds, WinRect* work);
// The display index the window is on, -1 when unknown (offscreen: -1).
int32_t WinGetWindowDisplay(HWindow window);
// The frame's widths around the client area {left, top, right, bottom}; zeros
// where the desktop does not tell (X11 tells only once the window was shown).
bool WinGetBorders(HWindow window, WinRect* borders);
// Window styles of a device window.
enum : unsigned {
  WIN_STYLE_OVERLAPPED = 0,  // bordered and resizable
  WIN_STYLE_BORDERLESS = 1,
  WIN_STYLE_POPUP = 2,       // full screen
  WIN_STYLE_CHILD = 3,       // inside a parent window (drawn as borderless here)
};
bool WinSetStyle(HWindow window, unsigned style);
// The class named at creation ("" when none).
bool WinGetClassName(HWindow window, char* out, unsigned bytes);
unsigned WinGetStyle(HWindow window);
// Places and sizes the client area. The window's own record changes at once and
// no WM_MOVE or WM_SIZE is posted for it; a later move or size event from the
// desktop that only echoes these values is dropped, so the procedure hears only
// of changes the user or the window manager made.
bool WinSetBounds(HWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
// Full screen in a display mode (width, height, refresh; 0: any), or back to
// a window.
bool WinSetFullscreen(HWindow window, bool on, int32_t width, int32_t height, int32_t refresh);
bool WinIsFullscreen(HWindow window);
// Keeps the pointer inside the window while on.
bool WinSetMouseGrab(HWindow window, bool on);
bool WinGetMouseGrab(HWindow window);
// The window's cursor: width x height ARGB pixels (alpha 0 transparent) with
// its hot spot, copied; null pixels: the invisible cursor.
bool WinSetCursorImage(HWindow window, const uint32_t* argb, int32_t width, int32_t height,
                       int32_t hotX, int32_t hotY);

// Whether the session has a display to show windows on (DISPLAY or
// WAYLAND_DISPLAY set and not empty). Reads the environment: call it at start-up.
bool WinDisplayPresent();

// --- the clipboard's text
// UTF-8 in a block from MemAlloc that the caller frees with MemFree; null when
// the clipboard holds no text (an empty text counts as none). The SDL back end
// answers on the thread that owns SDL video only.
char* WinGetClipboardText();
// Replaces the clipboard's contents; false when it could not.
bool WinSetClipboardText(const char* utf8);

// --- message boxes
enum class WinBoxIcon { None, Error, Warning, Information };
struct WinBoxButton {
  int id;
  const char* text;  // UTF-8
};
struct WinBoxInfo {
  const char* caption;  // UTF-8
  const char* text;     // UTF-8
  WinBoxIcon icon;
  const WinBoxButton* buttons;
  unsigned buttonCount;
  int defaultId;  // Enter
  int escapeId;   // Escape
};
// Shows a modal box, parented to the owner's native window when the owner
// belongs to the calling thread (else without a parent, which is safe from any
// thread). The chosen button's id, or -1 when the back end shows no boxes (the
// software desktop, no display).
int WinMessageBox(HWindow owner, const WinBoxInfo& info);
