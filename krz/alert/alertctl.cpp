/*
 * Runs small dialogs made of drawn controls: input changes bits in the controls' flags, and a
 * later idle pass repaints the window from those flags. OnInput finds a control by position or by
 * flag bits, then Press, Release or MoveFocus updates it and marks the dialog dirty. OnIdle turns
 * that mark into one redraw, and OnPaint has each control call back into the dialog's drawing
 * methods, which work only while OnPaint has set the target. Pressed, focused, hovered and default
 * are stored only as control flags, so replacing the list leaves no stale pointer to any of them.
 * A command goes out on release, not on press.
 */
#include "krz/alert/alertctl.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "base/os/exe/exe.h"
#include "base/rtl/assert.h"

namespace {

// The colour's blue, green and red bytes.
void Bgr(uint32_t colour, uint8_t out[3]) {
  // This is the byte order of the paint buffer: 0xFF102030 gives 0x30, 0x20, 0x10. Alpha is
  // dropped here, so callers that blend take it from the top byte themselves.
  out[0] = uint8_t(colour);
  out[1] = uint8_t(colour >> 8);
  out[2] = uint8_t(colour >> 16);
}

WinRect Intersect(const WinRect& a, const WinRect& b) {
  WinRect r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet come out with zero size instead of a negative one. DrawFrame
  // relies on this when its side bands have no height left.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

int32_t ClampChannel(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The face plus a delta per channel, clamped; the face's alpha.
uint32_t Shift(uint32_t face, int32_t delta) {
  uint32_t out = face & 0xFF000000u;
  // Walks blue, green and red at bits 0, 8 and 16. A channel of 192 with delta 64 would reach 256
  // and is held at 255, so it cannot carry into the next channel; with delta -64 it becomes 128.
  for (int shift = 0; shift < 24; shift += 8)
    out |= uint32_t(ClampChannel(int32_t((face >> shift) & 0xFF) + delta)) << shift;
  return out;
}

// One hook and one context serve the whole process, not one per dialog.
DrawnDialogLoopHook s_loopHook = nullptr;
void* s_loopContext = nullptr;

}  // namespace

// --- controls

CDrawnControl::CDrawnControl(unsigned id, const WinRect& rect, uint32_t flags, uint32_t colour1,
                             uint32_t colour2, uint32_t word3, const void* data, unsigned bytes)
    : m_flags(flags),
      m_id(id),
      m_rect(rect),
      m_width(rect.right - rect.left),
      m_height(rect.bottom - rect.top),
      m_colour1(colour1),
      m_colour2(colour2),
      m_word3(word3) {
  SetData(data, bytes);
}

void CDrawnControl::SetData(const void* data, unsigned bytes) {
  // Sizes and zeroes the buffer first, so null data leaves zeros. The source must not lie inside
  // this control's own data, because assign overwrites it before the copy.
  m_data.assign(bytes, 0);
  if (data && bytes) memcpy(m_data.data(), data, bytes);
}

const char* CDrawnControl::GetText() const {
  // A text's data carries its terminator; data without one is shown as empty
  // rather than read past its end.
  if (m_data.empty() || !memchr(m_data.data(), 0, m_data.size())) return "";
  return reinterpret_cast<const char*>(m_data.data());
}

uint32_t CDrawnControl::GetValue() const {
  if (m_data.size() < 4) return 0;
  // Built byte by byte, so neither the host's byte order nor the buffer's alignment matters: bytes
  // 01 02 00 00 give 513.
  return uint32_t(m_data[0]) | uint32_t(m_data[1]) << 8 | uint32_t(m_data[2]) << 16 |
         uint32_t(m_data[3]) << 24;
}

namespace {
// Counts the terminator, which GetText needs to find in the data. Null counts as one byte to match
// the empty string OrEmpty supplies, so the two must change together.
unsigned TextBytes(const char* text) { return text ? unsigned(strlen(text)) + 1 : 1; }
const char* OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

// Colour 1 holds the face and colour 2 the text colour, as DrawButton reads them. The caller's
// style can add DRAWN_DEFAULT_OK to make the button a default candidate.
CDrawnButton::CDrawnButton(unsigned id, const WinRect& rect, uint32_t face, uint32_t textColour,
                           uint32_t style, const char* text)
    : CDrawnControl(id, rect, style | 0x19, face, textColour, 0, OrEmpty(text), TextBytes(text)) {}

void CDrawnButton::Draw(CDrawnDialog* dialog) { dialog->DrawButton(*this, GetText()); }

// Flags of 0 keep a fill out of focus and hover, but FindAt ignores flags, so a fill still catches
// clicks and hides controls added before it. Add backgrounds first, and give them id 0 if a click
// must send no command.
CDrawnFill::CDrawnFill(unsigned id, const WinRect& rect, uint32_t colour)
    : CDrawnControl(id, rect, 0, colour, 0, 0, nullptr, 0) {}

void CDrawnFill::Draw(CDrawnDialog* dialog) { dialog->DrawFill(m_colour1, m_rect); }

// Colour 2 holds the hover colour. The 0x19 includes DRAWN_BUTTON, so Enter and Space work on a
// link as on a button.
CDrawnLink::CDrawnLink(unsigned id, const WinRect& rect, uint32_t colour, uint32_t hoverColour,
                       uint32_t textFlags, const char* text)
    : CDrawnControl(id, rect, 0x19, colour, hoverColour, textFlags | DRAWN_TEXT_UNDERLINE,
                    OrEmpty(text), TextBytes(text)) {}

void CDrawnLink::Draw(CDrawnDialog* dialog) {
  uint32_t colour = (m_flags & DRAWN_HOVERED) ? m_colour2 : m_colour1;
  dialog->DrawnText(colour, m_rect, m_word3, GetText());
  if (m_flags & DRAWN_FOCUSED) {
    // Measures with the same flags that drew the text, so the underlined font's width and height
    // set the size of the dotted rectangle, anchored at the control's top left.
    int32_t width = int32_t(dialog->TextWidth(m_word3, GetText()));
    int32_t height = int32_t(dialog->FontGetHeight(dialog->TextFont(m_word3)));
    dialog->DrawDottedRect(0xFF000000u,
                           {m_rect.left, m_rect.top, m_rect.left + width, m_rect.top + height});
  }
}

CDrawnText::CDrawnText(unsigned id, const WinRect& rect, uint32_t colour, uint32_t textFlags,
                       const char* text)
    : CDrawnControl(id, rect, 0, colour, 0, textFlags, OrEmpty(text), TextBytes(text)) {}

void CDrawnText::Draw(CDrawnDialog* dialog) {
  dialog->DrawnText(m_colour1, m_rect, m_word3, GetText());
}

// --- the dialog

CDrawnDialog::CDrawnDialog(const wchar* title, unsigned width, unsigned height, bool closeBox)
    : COsWindow(title, width, height, closeBox) {
#ifndef NDEBUG
  m_thread = static_cast<unsigned long>(pthread_self());
#endif
  // The order of sizes, and of plain, bold and underlined within each, fixes the font index that
  // TextFont computes. Change both together.
  static const int kHeights[3] = {-15, -18, -22};
  unsigned n = 0;
  for (int height : kHeights) {
    m_fonts[n++] = FontAdd(height, false, false);
    m_fonts[n++] = FontAdd(height, true, false);
    m_fonts[n++] = FontAdd(height, false, true);
  }
}

CDrawnDialog::~CDrawnDialog() {
  CheckThread();
  while (!m_controls.Empty()) delete m_controls.Pop();
  m_controls.Free();
}

void CDrawnDialog::CheckThread() const {
#ifndef NDEBUG
  ASSERTMSG(m_thread == static_cast<unsigned long>(pthread_self()),
            "drawn dialogs are used on the thread that made them");
#endif
}

void CDrawnDialog::AddControls(std::initializer_list<CDrawnControl*> controls) {
  CheckThread();
  for (CDrawnControl* control : controls)
    if (control) m_controls.Add(control);
  // Also picks the default button again and sets the dirty flag, so the new controls are painted
  // at the next idle pass.
  MoveFocus(false, false);
}

void CDrawnDialog::RemoveAllControls() {
  CheckThread();
  // Hover, focus and press vanish with the controls that carry the flags; the timer belongs to the
  // dialog and has to be stopped separately.
  StopHoverTimer();
  while (!m_controls.Empty()) delete m_controls.Pop();
  m_dirty = true;
}

CDrawnControl* CDrawnDialog::FindByFlags(uint32_t bits) const {
  for (CDrawnControl* control : m_controls)
    if ((control->GetFlags() & bits) == bits) return control;
  return nullptr;
}

CDrawnControl* CDrawnDialog::FindAt(int32_t x, int32_t y) const {
  // Later controls are painted over earlier ones, so searching from the end finds the topmost. The
  // index is tested before it is decremented, which keeps an empty list from wrapping the unsigned
  // counter.
  for (unsigned i = m_controls.Count(); i-- > 0;) {
    const WinRect& r = m_controls.m_data[i]->GetRect();
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return m_controls.m_data[i];
  }
  return nullptr;
}

CDrawnControl* CDrawnDialog::FindById(unsigned id) const {
  for (CDrawnControl* control : m_controls)
    if (control->GetId() == id) return control;
  return nullptr;
}

void CDrawnDialog::Press(CDrawnControl* control) {
  // Callers pass lookup results straight in, so null simply means that nothing was hit.
  if (!control) return;
  control->SetFlags(DRAWN_PRESSED, DRAWN_PRESSED);
  m_dirty = true;
}

void CDrawnDialog::Release(CDrawnControl* control) {
  // The command may replace every control: the pointer is not used after it,
  // and the pressed state is cleared on the list as it is then.
  if (control && (control->GetFlags() & DRAWN_PRESSED) && control->GetId()) {
    unsigned id = control->GetId();
    OnCommand(id);
  }
  // Runs even when no command was sent. Pressing a button, dragging off it and letting go
  // elsewhere therefore cancels the press.
  for (CDrawnControl* c : m_controls) c->SetFlags(0, DRAWN_PRESSED);
  m_dirty = true;
}

// One pass collects the candidates and clears the old focus and default bits. With tab stops A, B,
// C and the focus on B, forward sets wantNext at B and picks C, while backward picks A from
// previousTab. From C forward, or from A backward, no choice is found and the fallback after the
// loop wraps to A or C.
void CDrawnDialog::MoveFocus(bool move, bool backward) {
  CDrawnControl* firstCandidate = nullptr;
  CDrawnControl* firstTab = nullptr;
  CDrawnControl* lastTab = nullptr;
  CDrawnControl* previousTab = nullptr;  // the tab stop before the focused control
  CDrawnControl* choice = nullptr;
  bool seenFocus = false, wantNext = false;
  for (CDrawnControl* c : m_controls) {
    uint32_t flags = c->GetFlags();
    if ((flags & DRAWN_DEFAULT_OK) && !firstCandidate) firstCandidate = c;
    if (flags & DRAWN_FOCUSED) {
      if (!move) choice = c;
      else if (backward) choice = previousTab;
      else wantNext = true;
      seenFocus = true;
    } else if (wantNext && (flags & DRAWN_TAB_STOP)) {
      choice = c;
      wantNext = false;
    }
    if (flags & DRAWN_TAB_STOP) {
      if (!firstTab) firstTab = c;
      lastTab = c;
      // At the focused control seenFocus is already true, so previousTab stays on the stop before
      // it.
      if (!seenFocus) previousTab = c;
    }
    // The tests above use the copy in flags, so clearing the bits here does not disturb them.
    c->SetFlags(0, DRAWN_FOCUSED | DRAWN_DEFAULT);
  }
  if (!choice) choice = backward ? lastTab : firstTab;
  // With no tab stop at all nothing takes the focus; a default candidate still
  // becomes the default.
  if (choice) choice->SetFlags(DRAWN_FOCUSED, DRAWN_FOCUSED);
  if (choice && (choice->GetFlags() & DRAWN_BUTTON))
    choice->SetFlags(DRAWN_DEFAULT, DRAWN_DEFAULT);
  else if (firstCandidate)
    firstCandidate->SetFlags(DRAWN_DEFAULT, DRAWN_DEFAULT);
  m_dirty = true;
}

void CDrawnDialog::StopHoverTimer() {
  if (m_hoverTimer) TimerStop();
  m_hoverTimer = false;
}

void CDrawnDialog::OnIdle() {
  CheckThread();
  if (!m_dirty) return;
  // Cleared before the redraw, so a mark set while redrawing survives for the next idle pass.
  m_dirty = false;
  Redraw();
}

void CDrawnDialog::OnInput(const OsMsg& msg) {
  CheckThread();
  switch (msg.type) {
    case OS_INPUT_KEY_DOWN:
      switch (msg.code) {
        case DRAWN_KEY_ENTER: {
          StopHoverTimer();
          CDrawnControl* c = FindByFlags(DRAWN_FOCUSED | DRAWN_BUTTON);
          // A focused button wins over the default one. The default is used only when the focus is
          // on something without the button bit, or on nothing.
          Press(c ? c : FindByFlags(DRAWN_DEFAULT | DRAWN_BUTTON));
          break;
        }
        case DRAWN_KEY_SPACE:
          StopHoverTimer();
          Press(FindByFlags(DRAWN_FOCUSED | DRAWN_BUTTON));
          break;
        case DRAWN_KEY_TAB:
        case DRAWN_KEY_DOWN:
        case DRAWN_KEY_LEFT:
        case DRAWN_KEY_RIGHT:
        case DRAWN_KEY_UP: {
          StopHoverTimer();
          // While a control is held down, navigation keys leave the focus where it is.
          if (FindByFlags(DRAWN_PRESSED)) break;
          bool backward = (msg.code == DRAWN_KEY_TAB && OsInputKeyIsDownSync(DRAWN_KEY_SHIFT)) ||
                          msg.code == DRAWN_KEY_LEFT || msg.code == DRAWN_KEY_UP;
          MoveFocus(true, backward);
          break;
        }
        default:
          break;
      }
      break;
    case OS_INPUT_KEY_UP:
      if (msg.code == DRAWN_KEY_ENTER || msg.code == DRAWN_KEY_SPACE) {
        // Looks for the pressed button rather than the focused one, so the command goes to the
        // control that was actually pressed.
        CDrawnControl* c = FindByFlags(DRAWN_PRESSED | DRAWN_BUTTON);
        if (c) Release(c);
      }
      break;
    case OS_INPUT_BUTTON_DOWN:
      if (msg.code != 0) break;  // the left button only
      StopHoverTimer();
      Press(FindAt(msg.x, msg.y));
      break;
    case OS_INPUT_MOUSE_MOVE: {
      CDrawnControl* over = FindAt(msg.x, msg.y);
      // A control that is not hover-tracked counts as empty space, which ends the hover of the
      // previous one.
      if (over && !(over->GetFlags() & DRAWN_HOVER)) over = nullptr;
      CDrawnControl* hovered = GetHovered();
      // Moves within the same control leave the timer alone, so the delay counts from entering it,
      // not from the last movement.
      if (over == hovered) break;
      if (hovered) hovered->SetFlags(0, DRAWN_HOVERED);
      if (over) {
        over->SetFlags(DRAWN_HOVERED, DRAWN_HOVERED);
        TimerStart(DRAWN_HOVER_MS);
        m_hoverTimer = true;
      } else {
        StopHoverTimer();
      }
      m_dirty = true;
      break;
    }
    case OS_INPUT_BUTTON_UP:
      if (msg.code != 0) break;
      Release(FindAt(msg.x, msg.y));
      break;
    case OS_INPUT_TIMER: {
      // The hover delay fires once: a timer left running would keep a
      // headless run's pump waiting for ever.
      StopHoverTimer();
      CDrawnControl* hovered = GetHovered();
      CDrawnControl* focused = GetFocused();
      // Resting the mouse on a control for DRAWN_HOVER_MS gives it the focus, so Enter and Space
      // then act on it if it is a button.
      if (hovered && hovered != focused) {
        if (focused) focused->SetFlags(0, DRAWN_FOCUSED);
        hovered->SetFlags(DRAWN_FOCUSED, DRAWN_FOCUSED);
        m_dirty = true;
      }
      break;
    }
    default:
      break;
  }
}

void CDrawnDialog::OnPaint(uint8_t* pixels, unsigned width) {
  CheckThread();
  // The pixel offsets below are computed from GetWidth(), so a buffer with another row length
  // would be painted skewed.
  ASSERT(width == GetWidth());
  m_target = pixels;
  // By index: drawing never changes the list.
  for (unsigned i = 0; i < m_controls.Count(); ++i) m_controls.m_data[i]->Draw(this);
  m_target = nullptr;
}

// --- painting

WinRect CDrawnDialog::ClipToBitmap(const WinRect& rect) const {
  return Intersect(rect, {0, 0, int32_t(GetWidth()), int32_t(GetHeight())});
}

void CDrawnDialog::BlendPixel(int32_t x, int32_t y, uint32_t colour) {
  if (!m_target || x < 0 || y < 0 || x >= int32_t(GetWidth()) || y >= int32_t(GetHeight())) return;
  // Rows are packed at three bytes a pixel without padding: in a bitmap 100 wide, pixel (2, 1)
  // starts at byte (100 + 2) * 3 = 306.
  uint8_t* p = m_target + (size_t(y) * GetWidth() + size_t(x)) * 3;
  uint8_t c[3];
  Bgr(colour, c);
  uint8_t a = uint8_t(colour >> 24);
  // Alpha 255 replaces the old value and alpha 0 keeps it. Alpha 128 puts 255 over 0 as (32640 +
  // 128) / 255 = 128.
  for (int i = 0; i < 3; ++i) p[i] = DrawnBlend(c[i], a, p[i]);
}

void CDrawnDialog::DrawFill(uint32_t colour, const WinRect& rect) {
  if (!m_target) return;
  WinRect r = ClipToBitmap(rect);
  uint8_t c[3];
  Bgr(colour, c);
  uint8_t a = uint8_t(colour >> 24);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* p = m_target + (size_t(y) * GetWidth() + size_t(r.left)) * 3;
    for (int32_t x = r.left; x < r.right; ++x, p += 3)
      for (int i = 0; i < 3; ++i) p[i] = DrawnBlend(c[i], a, p[i]);
  }
}

void CDrawnDialog::DrawFrame(uint32_t colour, const WinRect& rect, int32_t thickness) {
  if (!m_target || thickness <= 0) return;
  int32_t h = rect.bottom - rect.top, w = rect.right - rect.left;
  if (w <= 0 || h <= 0) return;
  // Limits the bands to half the rectangle, rounded up, and the max below keeps them from
  // overlapping, since a translucent colour blended twice would show. At height 5 and thickness
  // 10, t is 3: the top band covers rows 0 to 2 and the bottom band rows 3 and 4.
  int32_t t = std::min(thickness, std::min((w + 1) / 2, (h + 1) / 2));
  // Top and bottom bands over the whole width, then the sides between them.
  DrawFill(colour, {rect.left, rect.top, rect.right, rect.top + t});
  DrawFill(colour, {rect.left, std::max(rect.bottom - t, rect.top + t), rect.right, rect.bottom});
  DrawFill(colour, {rect.left, rect.top + t, rect.left + t, rect.bottom - t});
  DrawFill(colour, {std::max(rect.right - t, rect.left + t), rect.top + t, rect.right, rect.bottom - t});
}

void CDrawnDialog::DrawDottedRect(uint32_t colour, const WinRect& rect) {
  if (!m_target || rect.right <= rect.left || rect.bottom <= rect.top) return;
  auto dot = [&](int32_t x, int32_t y) {
    // Counting from the corner keeps the pattern fixed to the rectangle wherever it lies: with its
    // top left at (10, 20), pixel (12, 20) is drawn and (11, 20) is not.
    if (((x - rect.left) + (y - rect.top)) % 2 == 0) BlendPixel(x, y, colour);
  };
  // Each edge pixel once, also where edges meet.
  for (int32_t x = rect.left; x < rect.right; ++x) {
    dot(x, rect.top);
    if (rect.bottom - 1 > rect.top) dot(x, rect.bottom - 1);
  }
  for (int32_t y = rect.top + 1; y < rect.bottom - 1; ++y) {
    dot(rect.left, y);
    if (rect.right - 1 > rect.left) dot(rect.right - 1, y);
  }
}

void CDrawnDialog::DrawBevel(uint32_t face, const WinRect& rect, int32_t lightWidth,
                             int32_t darkWidth, int32_t lightDelta, int32_t darkDelta) {
  if (!m_target) return;
  uint32_t light = Shift(face, lightDelta), dark = Shift(face, darkDelta);
  WinRect r = ClipToBitmap(rect);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      // Distances are taken from the unclipped rectangle, so a bevel partly outside the bitmap is
      // cut off instead of being redrawn along the bitmap's edge.
      bool isDark = rect.bottom - 1 - y < darkWidth || rect.right - 1 - x < darkWidth;
      bool isLight = y - rect.top < lightWidth || x - rect.left < lightWidth;
      BlendPixel(x, y, isDark ? dark : isLight ? light : face);
    }
}

void CDrawnDialog::DrawButton(const CDrawnControl& control, const char* text) {
  if (!m_target) return;
  WinRect rect = control.GetRect();
  if (control.GetWidth() < 2 || control.GetHeight() < 2) return;
  uint32_t flags = control.GetFlags();
  bool pressed = flags & DRAWN_PRESSED, isDefault = flags & DRAWN_DEFAULT;
  // Light and dark widths are 1 and 2 when up, 2 and 2 when pressed, and 1 and 1 when pressed as
  // the default. Pressing also turns the light delta to -64, so all four edges go dark and the
  // button looks sunken.
  int32_t lightWidth = !pressed || isDefault ? 1 : 2;
  int32_t darkWidth = pressed && isDefault ? 1 : 2;
  int32_t lightDelta = pressed ? -64 : 64;
  WinRect face = rect;
  if (isDefault) {
    DrawFrame(0xFF000000u, rect, 1);
    // The bevel moves in by one pixel to leave room for the black ring of the default button.
    face = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
  }
  DrawBevel(control.GetColour1(), face, lightWidth, darkWidth, lightDelta, -64);
  WinRect textRect = rect;
  // Shifts the text one pixel right and down, so it moves with the pressed face.
  if (pressed) textRect = {rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
  DrawnText(control.GetColour2(), textRect, DRAWN_TEXT_CENTER | DRAWN_TEXT_VCENTER, text);
  if ((flags & DRAWN_FOCUSED) && control.GetWidth() > 8 && control.GetHeight() > 8)
    DrawDottedRect(0xFF000000u, {rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

unsigned CDrawnDialog::TextFont(uint32_t flags) const {
  // Large wins over medium when both bits are set. Large with bold gives 2 * 3 + 1 = 7.
  unsigned size = (flags & DRAWN_TEXT_LARGE) ? 2 : (flags & DRAWN_TEXT_MEDIUM) ? 1 : 0;
  unsigned style = (flags & DRAWN_TEXT_UNDERLINE) ? 2 : (flags & DRAWN_TEXT_BOLD) ? 1 : 0;
  return m_fonts[size * 3 + style];
}

unsigned CDrawnDialog::TextWidth(uint32_t flags, const char* text) const {
  return TextGetWidth(TextFont(flags), text ? text : "");
}

void CDrawnDialog::DrawnText(uint32_t colour, const WinRect& rect, uint32_t flags,
                             const char* text) {
  if (!m_target || !text) return;
  unsigned font = TextFont(flags);
  uint8_t bgr[3];
  Bgr(colour, bgr);
  // Only the placement bits go to the window layer (its 0x100 means access
  // keys, not the large size).
  unsigned placement = flags & 0x1F;
  if (!(flags & DRAWN_TEXT_WRAP)) {
    TextDraw(font, bgr, rect, placement, text, nullptr);
    return;
  }
  int32_t step = int32_t(FontGetHeight(font) + FontGetSizeClass(font));
  WinRect line = rect;
  const char* at = text;
  // TextDraw reports through next where the following line begins; null or the end of the string
  // ends the loop. The bottom is checked after drawing, so a last line may run past it: with a
  // step of 18 in a rectangle from 0 to 40, lines start at 0, 18 and 36.
  while (at && *at) {
    const char* next = nullptr;
    TextDraw(font, bgr, line, placement, at, &next);
    at = next;
    line.top += step;
    if (line.top >= rect.bottom) break;
  }
}

// --- modal loops

void DrawnDialogSetLoopHook(DrawnDialogLoopHook hook, void* context) {
  // Replaces any earlier hook. The context is handed back unchanged, so it must outlive the hook's
  // use of it.
  s_loopHook = hook;
  s_loopContext = context;
}

void DrawnDialogRunLoopHook(CDrawnDialog* dialog) {
  if (s_loopHook) s_loopHook(dialog, s_loopContext);
}

bool DrawnDialogPumpPoll(unsigned sleepMs) {
  if (!OsWindowHasDisplay() && !WinPeekMessage(nullptr)) return OsWindowPump(true);
  // Checked before the pump, which may take the message off the queue. Only a pass that began with
  // nothing waiting sleeps, so queued input is worked through without delay.
  bool waiting = WinPeekMessage(nullptr);
  if (!OsWindowPump(false)) return false;
  if (!waiting && sleepMs) ThreadSleep(sleepMs);
  return true;
}
