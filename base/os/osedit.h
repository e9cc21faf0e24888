// What the plain dialog windows draw their controls with: a canvas over a
// window's paint buffer, push buttons, and the edit field (one line with
// horizontal scrolling, or several lines wrapped at blanks with a vertical
// scroll bar; editable or read-only).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os/oswindow.h"

// Colours of the controls, blue-green-red.
constexpr uint8_t OS_COLOUR_WHITE[3] = {0xFF, 0xFF, 0xFF};
constexpr uint8_t OS_COLOUR_BLACK[3] = {0x00, 0x00, 0x00};
constexpr uint8_t OS_COLOUR_BORDER[3] = {0x80, 0x80, 0x80};
constexpr uint8_t OS_COLOUR_DARK[3] = {0x40, 0x40, 0x40};
constexpr uint8_t OS_COLOUR_PRESSED[3] = {0xCC, 0xCC, 0xCC};
constexpr uint8_t OS_COLOUR_TRACK[3] = {0xE8, 0xE8, 0xE8};
constexpr uint8_t OS_COLOUR_THUMB[3] = {0xA0, 0xA0, 0xA0};
constexpr uint8_t OS_COLOUR_GREYED[3] = {0x6D, 0x6D, 0x6D};

// Engine keys the controls act on (positions on a US keyboard).
enum : uint32_t {
  OS_KEY_ESCAPE = 9,
  OS_KEY_BACK = 18,
  OS_KEY_DELETE = 19,
  OS_KEY_ENTER = 20,
  OS_KEY_SPACE = 21,
  OS_KEY_TAB = 22,
  OS_KEY_END = 23,
  OS_KEY_HOME = 24,
  OS_KEY_NEXT = 26,
  OS_KEY_PRIOR = 27,
  OS_KEY_DOWN = 28,
  OS_KEY_LEFT = 29,
  OS_KEY_RIGHT = 30,
  OS_KEY_UP = 31,
  OS_KEY_KEYPAD_ENTER = 105,
};

// The controls' text: UTF-16 units [from, to) as UTF-8, and UTF-8 as UTF-16.
std::string OsTextUtf8(const std::u16string& text, size_t from = 0,
                       size_t to = std::u16string::npos);
std::u16string OsTextUtf16(const std::string& text);

bool OsRectContains(const WinRect& r, int32_t x, int32_t y);
WinRect OsRectInset(const WinRect& r, int32_t by);

// Drawing into a paint buffer (top-down rows of 3-byte pixels), clipped to it.
struct OsCanvas {
  uint8_t* pixels;
  unsigned width, height;
  void Fill(const WinRect& r, const uint8_t colour[3]) const;
  void Frame(const WinRect& r, const uint8_t colour[3]) const;
  // A dotted frame (keyboard focus).
  void Dotted(const WinRect& r, const uint8_t colour[3]) const;
};

// A push button: pressed (held by the mouse), the default button (a second
// frame), focused (second frame and dotted focus mark), greyed text when
// disabled. The text may hold an access key ("&x").
void OsPaintButton(COsWindow* window, const OsCanvas& canvas, unsigned font, const WinRect& r,
                   const char* text, bool pressed, bool isDefault, bool focused, bool enabled);

// The access key of an item text ("&x"), upper-cased; 0 when it has none.
uint32_t OsAccessChar(const char* text);
// The letter an engine key types, upper-cased, to match access keys; 0 for
// keys that type no letter A to Z.
uint32_t OsAccessKeyLetter(uint32_t key);

// The thumb of a vertical scroll bar's track over rows of which page are in
// view from top (the whole track when all are); at least 12 pixels high.
WinRect OsScrollThumb(const WinRect& track, unsigned rows, unsigned page, unsigned top);

// An edit field of a dialog window. It lays its text out with the window's
// font, so it belongs to one window and one font (given to each call).
class COsEdit {
 public:
  // limit: UTF-16 units the text may hold (a pair counts two).
  COsEdit(bool multiLine, bool readOnly, unsigned limit);

  // Replaces the text (line feeds end lines of a multi-line field; a CR LF
  // counts as one, other control characters are dropped, and the text is cut
  // at the limit without splitting a pair); the caret goes to its end (the
  // start when read-only), the view to the start; nothing is selected.
  void SetText(const std::u16string& text);
  const std::u16string& Text() const { return m_text; }
  unsigned Caret() const { return m_caret; }
  // The selection [start, end) (empty: both at the caret). Typing replaces
  // it, Back and Delete remove it, a caret key or a click drops it.
  unsigned SelectionStart() const { return std::min(m_anchor, m_caret); }
  unsigned SelectionEnd() const { return std::max(m_anchor, m_caret); }
  void SelectAll();
  // Rows of the last layout and the first row in view (multi-line).
  unsigned RowCount() const { return unsigned(m_rows.size()); }
  unsigned TopRow() const { return m_top; }
  // Rows that fit the field's box (at least 1).
  unsigned PageRows() const;

  // Editing and caret keys (engine keys); true when the field used the key.
  // Enter adds a line to an editable multi-line field only; Ctrl+A selects
  // the whole text of an editable field.
  bool OnKey(COsWindow* window, unsigned font, uint32_t key);
  // A typed UTF-16 unit; false when refused (control character, limit, read-only).
  bool OnChar(uint32_t unit);
  // Wheel notches (positive: up), three rows each.
  void OnWheel(int32_t notches);
  // A left click at a client position: the caret goes to the nearest
  // character; a click on the scroll bar's track pages. A double click
  // selects the word under the pointer (or the run of blanks, or the one
  // other character); a click that follows a double click within the
  // double-click time, at the same place, is a triple click and selects the
  // line (the whole text of a one-line field).
  void OnClick(COsWindow* window, unsigned font, int32_t x, int32_t y, bool doubleClick = false);

  // Draws the field into box: white (the button face when read-only or
  // disabled), framed dark while focused; the caret while focused and editable.
  void Paint(COsWindow* window, const OsCanvas& canvas, unsigned font, const WinRect& box,
             bool focused, bool enabled);

 private:
  struct Row {
    unsigned start, end;  // units shown: [start, end)
    unsigned next;        // where the following row starts
  };
  void Layout(COsWindow* window, unsigned font);
  unsigned Advance(COsWindow* window, unsigned font, unsigned at) const;
  int32_t Width(COsWindow* window, unsigned font, unsigned from, unsigned to) const;
  unsigned RowOf(unsigned at) const;
  unsigned NearestIn(COsWindow* window, unsigned font, unsigned row, int32_t x) const;
  WinRect Inner() const;
  WinRect Scrollbar() const;
  WinRect Thumb() const;
  void ScrollTo(int top);
  void KeepCaretInView(COsWindow* window, unsigned font);
  void Changed() { m_laidOut = false; }
  bool HasSelection() const { return m_anchor != m_caret; }
  // Removes the selected text; false when nothing was selected.
  bool DeleteSelection();
  unsigned ClickedAt(COsWindow* window, unsigned font, int32_t x, int32_t y);
  void SelectWord(unsigned at);
  void SelectLine(unsigned at);
  // Draws the selected part of units [from, to) shown from x at row top y.
  void PaintSelection(COsWindow* window, const OsCanvas& canvas, unsigned font, unsigned from,
                      unsigned to, int32_t x, const WinRect& line) const;

  bool m_multiLine, m_readOnly;
  unsigned m_limit;
  std::u16string m_text;
  unsigned m_caret = 0;
  unsigned m_anchor = 0;  // the selection's other end
  // The last double click (for a triple click): when, and where.
  bool m_doubled = false;
  uint32_t m_doubleTime = 0;
  int32_t m_doubleX = 0, m_doubleY = 0;
  unsigned m_scroll = 0;  // one line: the first unit in view
  unsigned m_top = 0;     // several lines: the first row in view
  WinRect m_box{0, 0, 0, 0};
  unsigned m_rowHeight = 13;
  bool m_laidOut = false;
  int32_t m_laidWidth = -1;
  std::vector<Row> m_rows;
};
