// Drawn dialogs: small modal windows whose whole client area is one 24-bit
// bitmap painted from a list of drawn controls, with keyboard and mouse
// handling of their own. They are the client's only way to talk to the player
// before the 3D window exists and whenever it has failed (alert boxes, the
// download and install splashes, the repair, disc and error windows).
//
// A dialog belongs to the thread that created it (SDL video serves one thread
// at a time); debug builds assert that every call comes from that thread.
//
// Colours are ARGB words (alpha 255 opaque). The paint target is the window's
// top-down blue-green-red buffer; every primitive clips to its rectangle and to
// the bitmap and never writes alpha.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/os/oswindow.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"

class CDrawnDialog;

// Control flags: the creation style is or-ed in; the upper bits are state.
enum : uint32_t {
  DRAWN_BUTTON = 0x01,     // Enter and Space activate it
  DRAWN_NO = 0x02,         // given to the No button; no further effect
  DRAWN_DEFAULT_OK = 0x04, // default-button candidate
  DRAWN_HOVER = 0x08,      // hover-tracked
  DRAWN_TAB_STOP = 0x10,
  DRAWN_DEFAULT = 0x20,    // state: the default button
  DRAWN_PRESSED = 0x40,    // state
  DRAWN_FOCUSED = 0x80,    // state
  DRAWN_HOVERED = 0x100,   // state
};

// Text-layout flags of DrawnText and the text controls.
enum : uint32_t {
  DRAWN_TEXT_CENTER = 0x1,
  DRAWN_TEXT_RIGHT = 0x2,
  DRAWN_TEXT_VCENTER = 0x4,
  DRAWN_TEXT_BOTTOM = 0x8,
  DRAWN_TEXT_WRAP = 0x10,  // line by line, broken at blanks; not clipped to the rectangle
  DRAWN_TEXT_BOLD = 0x20,
  DRAWN_TEXT_UNDERLINE = 0x40,  // wins over bold
  DRAWN_TEXT_MEDIUM = 0x80,     // 18 pixels (neither size bit: 15)
  DRAWN_TEXT_LARGE = 0x100,     // 22 pixels
};

// The engine key codes the dialogs answer.
enum : uint32_t {
  DRAWN_KEY_SHIFT = 2,
  DRAWN_KEY_ESCAPE = 9,
  DRAWN_KEY_ENTER = 20,
  DRAWN_KEY_SPACE = 21,
  DRAWN_KEY_TAB = 22,
  DRAWN_KEY_DOWN = 28,
  DRAWN_KEY_LEFT = 29,
  DRAWN_KEY_RIGHT = 30,
  DRAWN_KEY_UP = 31,
};

constexpr unsigned DRAWN_HOVER_MS = 500;
constexpr unsigned DRAWN_FONTS = 9;  // font index = size index x 3 + style index
constexpr unsigned DRAWN_LIST_STEP = 64;

// The base of every control kind. The data is the control's own copy (a text
// with its terminator, a 32-bit value, pattern colours, image bits); what it
// means is the kind's business.
class CDrawnControl {
 public:
  CDrawnControl(unsigned id, const WinRect& rect, uint32_t flags, uint32_t colour1,
                uint32_t colour2, uint32_t word3, const void* data, unsigned bytes);
  virtual ~CDrawnControl() = default;
  CDrawnControl(const CDrawnControl&) = delete;
  CDrawnControl& operator=(const CDrawnControl&) = delete;

  // Paints the control into the dialog's paint target.
  virtual void Draw(CDrawnDialog* dialog) = 0;

  // Replaces the data with a copy of bytes bytes (null data: zeros).
  void SetData(const void* data, unsigned bytes);
  const uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  unsigned GetDataBytes() const { return unsigned(m_data.size()); }
  // The data as a text ("" when empty; always terminated).
  const char* GetText() const;
  // The first 32 bits of the data (0 when shorter), little-endian.
  uint32_t GetValue() const;

  uint32_t GetFlags() const { return m_flags; }
  // flags = (values AND mask) OR (flags AND NOT mask).
  void SetFlags(uint32_t values, uint32_t mask) { m_flags = (values & mask) | (m_flags & ~mask); }
  unsigned GetId() const { return m_id; }
  const WinRect& GetRect() const { return m_rect; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  uint32_t GetColour1() const { return m_colour1; }
  uint32_t GetColour2() const { return m_colour2; }
  uint32_t GetWord3() const { return m_word3; }

 protected:
  std::vector<uint8_t> m_data;
  uint32_t m_flags;
  unsigned m_id;  // 0: sends no command
  WinRect m_rect;
  int32_t m_width, m_height;
  uint32_t m_colour1, m_colour2;
  uint32_t m_word3;  // by kind: text flags, a third colour, a count
};

inline void DrawnControlSetFlags(CDrawnControl* control, uint32_t values, uint32_t mask) {
  control->SetFlags(values, mask);
}

// The dialog: a plain dialog window with nine fonts (15, 18 and 22 pixels, each
// plain, bold and underlined), an owned list of controls painted in order and
// hit-tested from the end, focus and hover handling, and a dirty flag that the
// idle handler turns into a redraw.
class CDrawnDialog : public COsWindow {
 public:
  CDrawnDialog(const wchar* title, unsigned width, unsigned height, bool closeBox);
  // Destroys the controls from the last to the first, then the window.
  ~CDrawnDialog() override;

  void OnIdle() override;
  void OnInput(const OsMsg& msg) override;
  void OnPaint(uint8_t* pixels, unsigned width) override;
  // A pressed control with a non-zero id was released. May replace every
  // control (RemoveAllControls, AddControls).
  virtual void OnCommand(unsigned id) { (void)id; }

  // Takes ownership of the controls (null entries are skipped), appends them
  // in order, then keeps the focus or, with none, gives it to the first tab stop.
  void AddControls(std::initializer_list<CDrawnControl*> controls);
  // Destroys every control, last to first; forgets the hovered control and
  // stops the hover timer.
  void RemoveAllControls();
  unsigned GetControlCount() const { return m_controls.Count(); }
  CDrawnControl* GetControl(unsigned index) const {
    ASSERT(index < m_controls.Count());
    return m_controls.m_data[index];
  }
  // The first control (list order) whose flags hold all bits, or null.
  CDrawnControl* FindByFlags(uint32_t bits) const;
  // The last control whose rectangle holds the point (right and bottom
  // exclusive), or null.
  CDrawnControl* FindAt(int32_t x, int32_t y) const;
  // The first control with this id, or null.
  CDrawnControl* FindById(unsigned id) const;
  void Press(CDrawnControl* control);
  // Sends the command when the control (may be null) is pressed and has an id,
  // then clears the pressed state on every control of the list as it is after
  // the command.
  void Release(CDrawnControl* control);
  // Walks the tab stops: keeps the focus (move false), or moves it forward or
  // backward with wrapping; the new focus becomes the default when it is a
  // button, else the first default candidate does. With no tab stop nothing
  // gets the focus.
  void MoveFocus(bool move, bool backward);

  void SetDirty() { m_dirty = true; }
  bool IsDirty() const { return m_dirty; }

  // --- painting (only during OnPaint; outside it these draw nothing)
  void DrawFill(uint32_t colour, const WinRect& rect);
  // The ring of the given thickness along the inside of the rectangle.
  void DrawFrame(uint32_t colour, const WinRect& rect, int32_t thickness);
  // Every second pixel of the four edges (those whose x + y is even, counted
  // from the rectangle's top left).
  void DrawDottedRect(uint32_t colour, const WinRect& rect);
  // Light top rows and left columns, dark bottom rows and right columns (the
  // dark edges own the two mixed corners), the face inside; the light and dark
  // colours are the face plus the deltas per channel, clamped.
  void DrawBevel(uint32_t face, const WinRect& rect, int32_t lightWidth, int32_t darkWidth,
                 int32_t lightDelta, int32_t darkDelta);
  // A bevelled button with its centred text (the button kinds' drawing).
  void DrawButton(const CDrawnControl& control, const char* text);
  // Text in a colour (alpha ignored) with the text-layout flags.
  void DrawnText(uint32_t colour, const WinRect& rect, uint32_t flags, const char* text);
  // The font of the text-layout flags, and the width of a line of text in it.
  unsigned TextFont(uint32_t flags) const;
  unsigned TextWidth(uint32_t flags, const char* text) const;
  // The paint target: null outside painting. Rows of GetWidth() pixels.
  uint8_t* Target() const { return m_target; }
  // Blends one pixel (clipped to the bitmap).
  void BlendPixel(int32_t x, int32_t y, uint32_t colour);
  // The rectangle clipped to the bitmap (may come out empty).
  WinRect ClipToBitmap(const WinRect& rect) const;

  // The hovered control, or null.
  CDrawnControl* GetHovered() const { return FindByFlags(DRAWN_HOVERED); }
  CDrawnControl* GetFocused() const { return FindByFlags(DRAWN_FOCUSED); }
  bool HoverTimerRunning() const { return m_hoverTimer; }

 protected:
  // Asserts (debug builds) that the caller is the thread that made the dialog.
  void CheckThread() const;

 private:
  void StopHoverTimer();

  TArray<CDrawnControl*> m_controls{DRAWN_LIST_STEP};
  bool m_dirty = true;
  bool m_hoverTimer = false;
  uint8_t* m_target = nullptr;
  unsigned m_fonts[DRAWN_FONTS] = {};
#ifndef NDEBUG
  unsigned long m_thread;
#endif
};

// The dialog operations under their module names (the members above).
inline void DrawnDialogAddControls(CDrawnDialog* dialog,
                                   std::initializer_list<CDrawnControl*> controls) {
  dialog->AddControls(controls);
}
inline CDrawnControl* DrawnDialogFindByFlags(const CDrawnDialog* dialog, uint32_t bits) {
  return dialog->FindByFlags(bits);
}
inline CDrawnControl* DrawnDialogFindAt(const CDrawnDialog* dialog, int32_t x, int32_t y) {
  return dialog->FindAt(x, y);
}
inline void DrawnDialogPress(CDrawnDialog* dialog, CDrawnControl* control) {
  dialog->Press(control);
}
inline void DrawnDialogRelease(CDrawnDialog* dialog, CDrawnControl* control) {
  dialog->Release(control);
}
inline void DrawnDialogMoveFocus(CDrawnDialog* dialog, bool move, bool backward) {
  dialog->MoveFocus(move, backward);
}

// The blend of a colour over one channel value: (C x A + P x (255 - A) + 128) / 255.
inline uint8_t DrawnBlend(uint8_t c, uint8_t a, uint8_t p) {
  return uint8_t((unsigned(c) * a + unsigned(p) * (255u - a) + 128u) / 255u);
}

// --- the basic control kinds
// A bevelled push button: flags style | 0x19 (a hover-tracked tab stop).
class CDrawnButton : public CDrawnControl {
 public:
  CDrawnButton(unsigned id, const WinRect& rect, uint32_t face, uint32_t textColour, uint32_t style,
               const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

class CDrawnFill : public CDrawnControl {
 public:
  CDrawnFill(unsigned id, const WinRect& rect, uint32_t colour);
  void Draw(CDrawnDialog* dialog) override;
};

// A link: flags 0x19; always underlined, in the hover colour while hovered, and
// a dotted rectangle around its text while focused.
class CDrawnLink : public CDrawnControl {
 public:
  CDrawnLink(unsigned id, const WinRect& rect, uint32_t colour, uint32_t hoverColour,
             uint32_t textFlags, const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

class CDrawnText : public CDrawnControl {
 public:
  CDrawnText(unsigned id, const WinRect& rect, uint32_t colour, uint32_t textFlags,
             const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

// --- modal loops
// Test seam: called with the dialog before every pump of the alert boxes' and
// the download windows' modal loops (null: none).
using DrawnDialogLoopHook = void (*)(CDrawnDialog* dialog, void* context);
void DrawnDialogSetLoopHook(DrawnDialogLoopHook hook, void* context);
void DrawnDialogRunLoopHook(CDrawnDialog* dialog);

// One pass of a polling loop: dispatches one waiting message, or runs the idle
// handlers and sleeps sleepMs. Without a display and with nothing queued it
// waits as OsWindowPump(true) does, so the no-display rule ends the windows
// instead of polling forever. False when no dialog window remains.
bool DrawnDialogPumpPoll(unsigned sleepMs);
