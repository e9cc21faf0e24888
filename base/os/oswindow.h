// Plain dialog windows: a base class with idle, input and paint handlers over
// the window layer, a process-wide table of window records, and their pump.
// Windows, the table and the pump belong to the thread that made them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/types.h"
#include "platform/window/window.h"

// Placement flags of COsWindow::TextDraw.
constexpr unsigned OS_TEXT_CENTER = 0x1;
constexpr unsigned OS_TEXT_RIGHT = 0x2;
constexpr unsigned OS_TEXT_VCENTER = 0x4;
constexpr unsigned OS_TEXT_BOTTOM = 0x8;
constexpr unsigned OS_TEXT_WRAP = 0x10;  // cut at a blank to fit; not clipped to rect
// "&x" draws x underlined (an access key); "&&" draws "&".
constexpr unsigned OS_TEXT_ACCESS_KEY = 0x100;

// The fill of a fresh paint, blue-green-red (the button face).
constexpr uint8_t OS_WINDOW_FACE[3] = {0xF0, 0xF0, 0xF0};

class COsWindow {
 public:
  // The client size is rounded up to multiples of 4 (rows need no padding);
  // the window starts centred on the primary screen. Without the close box a
  // close request is ignored.
  COsWindow(const wchar* title, unsigned width, unsigned height, bool closeBox);
  virtual ~COsWindow();
  COsWindow(const COsWindow&) = delete;
  COsWindow& operator=(const COsWindow&) = delete;

  virtual void OnIdle() {}
  virtual void OnInput(const OsMsg& msg) { (void)msg; }
  // The player asked to close the window (its close box, or the desktop's
  // close request). True (the default) destroys the window; a window that
  // handles the request itself (asks first, or ends its work its own way)
  // returns false and the window stays.
  virtual bool OnCloseRequest() { return true; }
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
  // A new client size (rounded up to multiples of 4), the window's top left
  // moved by dx, dy (a coordinate that would be negative becomes 0); paints at
  // once. False when there is no window.
  bool Resize(unsigned width, unsigned height, int32_t dx, int32_t dy);
  // While on, other windows of the table get no key or mouse input.
  void SetModal(bool modal);

  // Fonts: the built-in proportional bitmap font at the nearest size (a
  // negative height is the character height, a positive one the cell's);
  // bold overstrikes one pixel. Returns the font's index in this window.
  unsigned FontAdd(int height, bool bold, bool underline);
  unsigned FontGetHeight(unsigned font) const;
  // 0 when the code page class or user language is unknown; else 1 for a
  // height up to 11, 2 for 12 to 17, 3 above.
  unsigned FontGetSizeClass(unsigned font) const;
  // Draws one line of UTF-8 text (up to a line feed) in colour (blue, green,
  // red), placed in rect by the OS_TEXT_ flags; only while painting. next
  // receives the start of the following line (null outside painting).
  // Characters without a glyph draw as a box.
  void TextDraw(unsigned font, const uint8_t colour[3], const WinRect& rect, unsigned flags,
                const char* text, const char** next);
  // The advance in pixels of one character (a code point) in the font; usable
  // outside painting too (text layout for input handling).
  unsigned FontGetAdvance(unsigned font, uint32_t code) const;
  // Width in pixels of text (up to a line feed; at most the window's width);
  // 0 outside painting.
  unsigned TextGetWidth(unsigned font, const char* text, unsigned flags = 0) const;

  // Texts of the window's drawn items (buttons, statics), UTF-8; the painting
  // code reads them. Item 0 is the window itself: its text is the title. Empty
  // when not set.
  void SetItemText(unsigned id, const char* text);
  const char* GetItemText(unsigned id) const;

  unsigned GetIndex() const { return m_index; }
  HWindow GetWindow() const;
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  // True while the window exists and one of its paints was shown on a display
  // (never without one: a window nobody can see is not shown).
  bool IsShown() const;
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
// Window helpers, for windows of the calling thread (others are left alone).
// Moves a window to the centre of the primary screen without changing its
// size or stacking; a coordinate that would be negative becomes 0.
void OsWindowCenter(HWindow window);
// Minimises a window unless it is gone or already minimised; true when it is
// minimised.
bool OsWindowMinimize(HWindow window);
// Shows a minimised or maximised window at its normal size again, if it exists.
void OsWindowRestore(HWindow window);
// Records in use (tests: the table is released after the last window).
unsigned OsWindowTableSize();

// One value the crash report prints, readable on the fault path.
void OsSetAppInfo(const char* name, uint32_t value);
uint32_t OsGetAppValue();

// The display check: true when a desktop can show windows (DISPLAY or
// WAYLAND_DISPLAY set, unless the seam below decides).
bool OsWindowHasDisplay();
// Test seam: act as if there were no display (-1: ask the environment).
void OsWindowSetHeadlessForTest(int headless);
// Test seam: the code page class and user language the wrap rule and size
// class see (0, 0: the real ones).
void OsWindowSetLanguageForTest(unsigned codePageClass, uint32_t language);

// One line of UTF-16 text in the built-in bitmap font at the em size nearest
// `em` (pixels), drawn outside any window: each glyph's coverage (0..255) is
// added to `coverage` (rows of `pitch` bytes, `height` rows of `width` bytes),
// saturating, starting at pen position (x, y = the cell's top). Characters
// without a glyph advance without drawing. Returns the pen's end x.
int OsFontRenderLine(unsigned em, const wchar* text, int x, int y, uint8_t* coverage,
                     unsigned width, unsigned height, unsigned pitch);
