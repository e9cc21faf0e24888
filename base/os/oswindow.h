// Plain dialog windows: a base class with idle, input and paint handlers over
// the window layer, a process-wide table of window records, and their pump.
// Windows, the table and the pump belong to the thread that made them.
#pragma once

#include <cstdint>

#include "base/os/osinput.h"
#include "base/rtl/types.h"
#include "platform/window/window.h"

// The fill of a fresh paint, blue-green-red (the button face).
constexpr uint8_t OS_WINDOW_FACE[3] = {0xF0, 0xF0, 0xF0};

class COsWindow {
 public:
  // The client size is rounded up to multiples of 4 (rows need no padding).
  // Without the close box a close request is ignored.
  COsWindow(const wchar* title, unsigned width, unsigned height, bool closeBox);
  virtual ~COsWindow();
  COsWindow(const COsWindow&) = delete;
  COsWindow& operator=(const COsWindow&) = delete;

  virtual void OnIdle() {}
  virtual void OnInput(const OsMsg& msg) { (void)msg; }
  // pixels: top-down rows of width 3-byte pixels (blue, green, red).
  virtual void OnPaint(uint8_t* pixels, unsigned width) {
    (void)pixels;
    (void)width;
  }

  // Destroys the window only (the record stays); false when there was none.
  bool DestroyWindow();
  // Window timer 1: ticks reach OnInput as type 27. Stopping drops queued ticks.
  void TimerStart(unsigned ms);
  void TimerStop();
  // Paints at once when the window exists.
  void Redraw();
  // While on, other windows of the table get no key or mouse input.
  void SetModal(bool modal);

  unsigned GetIndex() const { return m_index; }
  HWindow GetWindow() const;
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  // The painted buffer (top-down, blue-green-red), null before the first paint.
  const uint8_t* GetPixels() const;

 private:
  unsigned m_index;
};

// False when no window exists. Without a waiting message the idle handlers
// run; with wait false it then returns true, else it takes, translates and
// dispatches one message. Without a display, a waiting pump that finds nothing
// queued and no timer running destroys every window and returns false, so
// modal loops end instead of hanging.
bool OsWindowPump(bool wait);
// The last created dialog window (owner of message boxes), or null.
HWindow OsWindowGetLast();
// Records in use (tests: the table is released after the last window).
unsigned OsWindowTableSize();

// One value the crash report prints, readable on the fault path.
void OsSetAppInfo(const char* name, uint32_t value);
uint32_t OsGetAppValue();

// Test seam: act as if there were no display (-1: ask the environment).
void OsWindowSetHeadlessForTest(int headless);
