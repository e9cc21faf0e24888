// The desktop side of the window layer: what a back end reports, turned into
// window messages on the owner's queue, and the back-end interface. The software
// desktop is the default back end; tests drive it through these calls.
#pragma once
#include <vector>

#include "platform/window/window.h"

// --- desktop events (the owner thread of the window)

// A key at a set-1 scan code (extended: E0-prefixed) on the current layout:
// WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP while Alt is held without Ctrl and for
// F10. vk 0 takes the layout's key for the scan code. Updates the asynchronous
// key state.
void WinInputKey(HWindow window, uint32_t scan, bool extended, uint32_t vk, bool down,
                 bool repeat);
// Text typed: one WM_CHAR per UTF-16 unit, with the last key press's lParam.
// Nothing while text input is off (the desktop sends no text then).
void WinInputText(HWindow window, const char* utf8);
// The pointer at a client position (drawable pixels).
void WinInputMouseMove(HWindow window, int32_t x, int32_t y);
// Relative motion: moves the layer's pointer (relative mode) and reports it.
void WinInputMouseRelative(HWindow window, int32_t dx, int32_t dy);
// Button 0 left, 1 middle, 2 right, 3 and 4 the extra buttons; an even click
// count is a double click.
void WinInputButton(HWindow window, unsigned button, bool down, unsigned clicks);
void WinInputWheel(HWindow window, int32_t notches);
void WinInputMouseLeave(HWindow window);
// Focus gained: WM_ACTIVATEAPP(1), WM_ACTIVATE(1), WM_SETFOCUS. Lost:
// WM_CAPTURECHANGED when the window holds the capture, WM_ACTIVATE(0),
// WM_ACTIVATEAPP(0), WM_KILLFOCUS.
void WinInputFocus(HWindow window, bool gained);
// kind: SIZE_RESTORED, SIZE_MINIMIZED (reported as 0 x 0) or SIZE_MAXIMIZED.
void WinInputSize(HWindow window, int32_t width, int32_t height, uint32_t kind);
// The window was maximised by the user: sends WM_SYSCOMMAND SC_MAXIMIZE and
// restores the window unless the procedure passed it to WinDefWindowProc.
void WinInputMaximized(HWindow window);
void WinInputMoved(HWindow window, int32_t x, int32_t y);  // client origin
void WinInputExposed(HWindow window);
// A display was connected or disconnected: WM_DISPLAYCHANGE to every window of
// the calling thread (wParam the colour bits, lParam the primary display's size).
void WinInputDisplayChange(int32_t bits, int32_t width, int32_t height);
void WinInputClose(HWindow window);
// A window timer's tick (dropped when the timer is gone).
void WinInputTimer(HWindow window, uintptr_t id);

// --- back ends
class IWinBackend {
 public:
  // A native window for a new window record (false: creation fails).
  virtual bool Create(HWindow window, const WinCreateInfo& info) = 0;
  virtual void Destroy(HWindow window) = 0;
  // Turns waiting native events into messages (the calling thread's windows).
  virtual void Poll() = 0;
  // Waits up to ms for a native event or a post (the queue has none).
  virtual void Wait(uint32_t ms) = 0;
  virtual void Warp(int32_t screenX, int32_t screenY) = 0;
  virtual void SetRelative(bool on) = 0;
  virtual void ShowCursor(bool shown) = 0;
  virtual bool ShowBitmap(HWindow window, const void* bits, int32_t width, int32_t height) = 0;
  virtual bool SetTimer(HWindow window, uintptr_t id, uint32_t ms) = 0;
  virtual void KillTimer(HWindow window, uintptr_t id) = 0;
  virtual void Restore(HWindow window) = 0;
  virtual void Maximize(HWindow window) = 0;
  // The layer reports the new state itself (WM_SIZE, WM_MOVE): a desktop may
  // never tell, or tell later.
  virtual void Minimize(HWindow) {}
  virtual void Move(HWindow, int32_t, int32_t) {}
  virtual void SetTitle(HWindow, const char*) {}
  // The primary screen in the window's pixels; false when unknown.
  virtual bool ScreenSize(HWindow, int32_t*, int32_t*) { return false; }
  // Hides, shows or minimises the native window (SW_*).
  virtual void Show(HWindow, unsigned) {}
  virtual const WinLayout* Layout() = 0;
  // A post arrived for the thread: a back end that waits in its own event
  // queue wakes it (any thread).
  virtual void Wake() {}
  // Text input was switched (WinSetTextInput; any thread).
  virtual void SetTextInput(bool) {}
  // A modal message box (any thread; see WinMessageBox); -1 when none can show.
  virtual int MessageBox(HWindow, const WinBoxInfo&) { return -1; }
  // The clipboard's text (see WinGetClipboardText). By default a process-local
  // store under a lock (the software desktop's).
  virtual char* GetClipboardText();
  virtual bool SetClipboardText(const char* utf8);
  // Device windows (see window.h); the defaults are the software desktop's.
  virtual void* Native(HWindow) { return nullptr; }
  virtual bool WorkArea(WinRect*) { return false; }
  virtual bool DisplayRects(int32_t, WinRect*, WinRect*) { return false; }
  virtual int32_t WindowDisplay(HWindow) { return 0; }
  virtual bool Borders(HWindow, WinRect*) { return false; }
  virtual void SetStyle(HWindow, unsigned) {}
  virtual void SetBounds(HWindow, int32_t, int32_t, int32_t, int32_t) {}
  virtual bool SetFullscreen(HWindow, bool, int32_t, int32_t, int32_t) { return true; }
  virtual void SetGrab(HWindow, bool) {}
  virtual void SetCursorImage(HWindow, const uint32_t*, int32_t, int32_t, int32_t, int32_t) {}

 protected:
  ~IWinBackend() = default;
};
// The upper case of a lower-case letter of Latin-1, Greek or Cyrillic (the
// letters keyboard layouts bear); any other character as it is.
uint32_t WinCharUpper(uint32_t c);

// Installs a back end (null: the software desktop); only while no window exists.
void WinSetBackend(IWinBackend* backend);
// Wakes a thread waiting in WinGetMessage (posts call it).
void WinWakeOwner(HWindow window);

// The window's size and origin as the layer keeps them (back ends set them
// through WinInputSize and WinInputMoved).
bool WinGetOrigin(HWindow window, WinPoint* origin);

// --- the software desktop (tests)
// Back to its start: US layout, pointer at 0, 0, warp serial 0, text input
// on, key states clear, the calling thread's queue empty, no capture or focus
// (windows stay).
void WinSoftReset();
void WinSoftSetLayout(const WinLayout* layout);
// The last bitmap shown in the window ({width, height} and its bytes).
bool WinSoftGetBitmap(HWindow window, int32_t* width, int32_t* height, const uint8_t** bits);
// The timers set on a window (whether the id runs).
bool WinSoftTimerSet(HWindow window, uintptr_t id);
// The software desktop's screen (1920 x 1080 after WinSoftReset).
void WinSoftSetScreenSize(int32_t width, int32_t height);
// Its work area ({0, 0, 1920, 1040} after WinSoftReset) and the frame widths
// of its windows ({0, 0, 0, 0}).
void WinSoftSetWorkArea(const WinRect& work);
void WinSoftSetBorders(const WinRect& borders);
// The last bounds given to WinSetBounds and the cursor image of a window
// (empty pixels: the invisible cursor); false when none was set.
bool WinSoftGetBounds(HWindow window, WinRect* bounds);
bool WinSoftGetCursorImage(HWindow window, std::vector<uint32_t>* argb, int32_t* hotX,
                           int32_t* hotY);
