/*
 * Draws small controls into a pixel buffer and runs a text edit field. COsEdit keeps its text as
 * UTF-16, and its caret, anchor and row bounds are unit indexes into that text; the selection lies
 * between m_anchor and m_caret. Key, click and paint calls first run Layout, which splits the text
 * into m_rows for the current box width, and the caret, hit-test and scroll code then reads those
 * rows. Paint supplies the box that the other calls measure against. OnChar and OnWheel get no
 * window and work without a new layout.
 */
#include "base/os/osedit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/os/osinput.h"
#include "base/os/ostime.h"
#include "base/os/osutf.h"

namespace {

// Pixels. Inner takes this off the text width of a multi-line field whether or not a thumb is
// needed, so wrapping does not depend on how many rows come out.
constexpr int32_t kScrollbarWidth = 14;
constexpr int32_t kWheelRows = 3;
// A third click this soon after a double click, this near to it, is a triple
// click (the desktop's double-click rule).
constexpr uint32_t kTripleClickMs = 500;
constexpr int32_t kTripleClickSlop = 4;
constexpr uint8_t kSelection[3] = {0xD7, 0x78, 0x00};  // blue-green-red

// Characters a double click takes as one word with their neighbours: letters,
// digits, the underscore and anything beyond ASCII.
bool IsWordChar(char16_t c) {
  // Only ASCII goes to isalnum, whose argument must fit an unsigned char. Both halves of a
  // surrogate pair lie above 0x80 and so count as word characters.
  return c >= 0x80 || (c < 0x80 && (isalnum(int(c)) || c == u'_'));
}
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

std::string OsTextUtf8(const std::u16string& text, size_t from, size_t to) {
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  std::u16string part = text.substr(from, to - from);
  // Three bytes a unit is enough: a single unit needs at most three, and a pair needs four for its
  // two units. The extra one holds the terminating zero.
  std::string out(part.size() * 3 + 1, '\0');
  out.resize(OsUtf16ToUtf8(out.data(), out.size(), part.c_str()));
  return out;
}

std::u16string OsTextUtf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  out.resize(OsUtf8ToUtf16(out.data(), out.size(), text.c_str()));
  return out;
}

bool OsRectContains(const WinRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

WinRect OsRectInset(const WinRect& r, int32_t by) {
  return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// --- the canvas

void OsCanvas::Fill(const WinRect& r, const uint8_t colour[3]) const {
  // Clipped to the canvas first, so a rectangle may stick out of it. An empty or inverted one
  // draws nothing, as the loops do not run.
  int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
  int32_t right = std::min(r.right, int32_t(width)), bottom = std::min(r.bottom, int32_t(height));
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x)
      memcpy(pixels + (size_t(y) * width + size_t(x)) * 3, colour, 3);
}

void OsCanvas::Frame(const WinRect& r, const uint8_t colour[3]) const {
  Fill({r.left, r.top, r.right, r.top + 1}, colour);
  Fill({r.left, r.bottom - 1, r.right, r.bottom}, colour);
  Fill({r.left, r.top, r.left + 1, r.bottom}, colour);
  Fill({r.right - 1, r.top, r.right, r.bottom}, colour);
}

void OsCanvas::Dotted(const WinRect& r, const uint8_t colour[3]) const {
  for (int32_t x = r.left; x < r.right; x += 2) {
    Fill({x, r.top, x + 1, r.top + 1}, colour);
    Fill({x, r.bottom - 1, x + 1, r.bottom}, colour);
  }
  for (int32_t y = r.top; y < r.bottom; y += 2) {
    Fill({r.left, y, r.left + 1, y + 1}, colour);
    Fill({r.right - 1, y, r.right, y + 1}, colour);
  }
}

void OsPaintButton(COsWindow* window, const OsCanvas& canvas, unsigned font, const WinRect& r,
                   const char* text, bool pressed, bool isDefault, bool focused, bool enabled) {
  if (pressed) canvas.Fill(OsRectInset(r, 1), OS_COLOUR_PRESSED);
  canvas.Frame(r, OS_COLOUR_DARK);
  if (isDefault || focused) canvas.Frame(OsRectInset(r, 1), OS_COLOUR_DARK);
  if (focused) canvas.Dotted(OsRectInset(r, 4), OS_COLOUR_BLACK);
  WinRect at = pressed ? WinRect{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1} : r;
  window->TextDraw(font, enabled ? OS_COLOUR_BLACK : OS_COLOUR_GREYED, at,
                   OS_TEXT_CENTER | OS_TEXT_VCENTER | OS_TEXT_ACCESS_KEY, text, nullptr);
}

// Finds the character marked by a single ampersand, upper-cased. In "Save && E&xit" the doubled
// ampersand is skipped and the result is X; an ampersand at the very end gives 0.
uint32_t OsAccessChar(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return uint32_t(toupper(uint8_t(p[1])));
  }
  return 0;
}

uint32_t OsAccessKeyLetter(uint32_t key) {
  uint32_t c = OsInputKeyToChar(key);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// With a track 100 high, 50 rows, a page of 10 and top 20, the thumb is 100 * 10 / 50 = 20 high
// and starts 80 * 20 / 40 = 40 below the track's top. Top 40, the last one, puts it flush with the
// bottom.
WinRect OsScrollThumb(const WinRect& track, unsigned rows, unsigned page, unsigned top) {
  int32_t trackHeight = track.bottom - track.top;
  // This also keeps rows - page from being zero in the division below.
  if (rows <= page) return track;
  int32_t thumb = std::max<int32_t>(12, int32_t(int64_t(trackHeight) * page / rows));
  int32_t at = track.top + int32_t(int64_t(trackHeight - thumb) * top / (rows - page));
  return {track.left, at, track.right, at + thumb};
}

// --- the edit field

COsEdit::COsEdit(bool multiLine, bool readOnly, unsigned limit)
    : m_multiLine(multiLine), m_readOnly(readOnly), m_limit(limit) {}

void COsEdit::SetText(const std::u16string& text) {
  m_text.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
      c = u'\n';
    }
    if (c == u'\n' ? !m_multiLine : c < 32 || c == 127) continue;
    unsigned need = IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
    // Stops at the first character that does not fit whole; a pair counts as two units against the
    // limit.
    if (m_text.size() + need > m_limit) break;
    m_text.append(text, i, need);
    i += need - 1;
  }
  m_caret = m_readOnly ? 0 : unsigned(m_text.size());
  m_anchor = m_caret;
  m_doubled = false;
  m_scroll = 0;
  m_top = 0;
  Changed();
}

// The high half of a pair carries the whole character's width and the low half 0, so a sum over
// units counts each pair once.
unsigned COsEdit::Advance(COsWindow* window, unsigned font, unsigned at) const {
  char16_t c = m_text[at];
  if (IsLow(c) && at > 0 && IsHigh(m_text[at - 1])) return 0;  // counted with its pair
  uint32_t code = c;
  // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half is measured as U+FFFD,
  // the replacement character.
  if (IsHigh(c) && at + 1 < m_text.size() && IsLow(m_text[at + 1]))
    code = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(m_text[at + 1]) - 0xDC00);
  else if (IsHigh(c) || IsLow(c))
    code = 0xFFFD;
  return window->FontGetAdvance(font, code);
}

int32_t COsEdit::Width(COsWindow* window, unsigned font, unsigned from, unsigned to) const {
  int32_t width = 0;
  for (unsigned at = from; at < to && at < m_text.size(); ++at)
    width += int32_t(Advance(window, font, at));
  return width;
}

// Where the text goes. In a multi-line box from 0 to 200 it runs from 4 to 182, and the scroll bar
// from 185 to 199, inside the one-pixel frame.
WinRect COsEdit::Inner() const {
  if (!m_multiLine) return {m_box.left + 4, m_box.top + 1, m_box.right - 4, m_box.bottom - 1};
  return {m_box.left + 4, m_box.top + 2, m_box.right - 2 - kScrollbarWidth - 2, m_box.bottom - 2};
}

WinRect COsEdit::Scrollbar() const {
  return {m_box.right - 1 - kScrollbarWidth, m_box.top + 1, m_box.right - 1, m_box.bottom - 1};
}

// Whole rows that fit, but at least one. Divides by m_rowHeight, which Layout sets, so Layout has
// to run first.
unsigned COsEdit::PageRows() const {
  WinRect inner = Inner();
  int32_t rows = (inner.bottom - inner.top) / int32_t(m_rowHeight);
  return rows > 1 ? unsigned(rows) : 1;
}

WinRect COsEdit::Thumb() const {
  return OsScrollThumb(Scrollbar(), unsigned(m_rows.size()), PageRows(), m_top);
}

// Several lines: rows end at a line feed, or where the next character would
// pass the right edge, after the last blank before it when there is one.
void COsEdit::Layout(COsWindow* window, unsigned font) {
  m_rowHeight = window->FontGetHeight(font) + 1;
  WinRect inner = Inner();
  int32_t room = inner.right - inner.left;
  if (m_laidOut && m_laidWidth == room) return;
  unsigned size = unsigned(m_text.size());
  // m_laidOut is not set on this path, so a later call with a real box does the wrapping.
  if (room <= 0) {  // not painted yet: one row until the box is known
    m_rows.assign(1, Row{0, size, size});
    return;
  }
  m_laidOut = true;
  m_laidWidth = room;
  m_rows.clear();
  if (!m_multiLine) {
    m_rows.push_back({0, size, size});
    return;
  }
  unsigned start = 0;
  for (;;) {
    int32_t width = 0;
    unsigned at = start, blank = UINT_MAX;
    while (at < size && m_text[at] != u'\n') {
      int32_t advance = int32_t(Advance(window, font, at));
      // A row takes at least one unit even when that is wider than the room; without the at >
      // start test the loop would never get past it.
      if (width + advance > room && at > start) break;
      width += advance;
      if (m_text[at] == u' ') blank = at;
      ++at;
    }
    if (at >= size) {
      // Text that ends in a line feed gets an empty last row here, so the caret after it has a row
      // to stand on.
      m_rows.push_back({start, size, size});
      return;
    }
    if (m_text[at] == u'\n') {
      // next skips the line feed, while a wrapped row has next equal to end. NearestIn tells the
      // two kinds apart by this.
      m_rows.push_back({start, at, at + 1});
    } else {
      // Cut after the last blank; a pair is never split.
      unsigned cut = blank != UINT_MAX ? blank + 1 : at;
      if (cut > start + 1 && IsLow(m_text[cut]) && IsHigh(m_text[cut - 1])) --cut;
      // With "ab cd" and no room for the d, blank is 2 and the row is {0, 3, 3}, so the c starts
      // the next one.
      m_rows.push_back({start, cut, cut});
    }
    start = m_rows.back().next;
  }
}

// A position at a wrap boundary belongs to the later row, whose start it is; the position of a
// line feed belongs to the row it ends.
unsigned COsEdit::RowOf(unsigned at) const {
  for (unsigned row = 0; row + 1 < m_rows.size(); ++row)
    if (at < m_rows[row + 1].start) return row;
  return m_rows.empty() ? 0 : unsigned(m_rows.size() - 1);
}

// The character boundary of a row nearest to x (pixels from the row's start).
unsigned COsEdit::NearestIn(COsWindow* window, unsigned font, unsigned row, int32_t x) const {
  const Row& r = m_rows[row];
  // A caret at a wrapped row's end would stand at the next row's start.
  unsigned last = r.next == r.end && row + 1 < m_rows.size() && r.end > r.start ? r.end - 1 : r.end;
  unsigned best = r.start;
  int32_t bestDistance = INT32_MAX, width = 0;
  for (unsigned at = r.start; at <= last; ++at) {
    if (at > r.start) width += int32_t(Advance(window, font, at - 1));
    if (at < m_text.size() && IsLow(m_text[at]) && at > 0 && IsHigh(m_text[at - 1])) continue;
    int32_t distance = std::abs(width - x);
    // On a tie the earlier boundary stays. With advances of 10, an x of 14 gives distances 14, 4
    // and 6 and picks the second boundary.
    if (distance < bestDistance) bestDistance = distance, best = at;
  }
  return best;
}

void COsEdit::ScrollTo(int top) {
  // The last top that still fills the page, or 0 when everything fits. The signed argument lets
  // callers pass m_top - 1 at the very start.
  int last = std::max(0, int(m_rows.size()) - int(PageRows()));
  m_top = unsigned(std::clamp(top, 0, last));
}

void COsEdit::KeepCaretInView(COsWindow* window, unsigned font) {
  Layout(window, font);
  if (m_readOnly) {  // the view stays where the player put it
    ScrollTo(int(m_top));
    return;
  }
  if (!m_multiLine) {
    WinRect inner = Inner();
    int32_t room = inner.right - inner.left - 1;
    // m_scroll is the index of the first unit shown. It jumps back to a caret before it, and
    // otherwise moves forward a character at a time until the stretch up to the caret fits.
    if (m_caret < m_scroll) m_scroll = m_caret;
    while (m_scroll < m_caret && Width(window, font, m_scroll, m_caret) > room)
      m_scroll = std::min(m_scroll + (IsHigh(m_text[m_scroll]) ? 2u : 1u), m_caret);
    return;
  }
  unsigned row = RowOf(m_caret);
  // With a page of 5, top 0 and the caret in row 7, the new top is 3, so the caret's row is the
  // last one shown.
  if (row < m_top) ScrollTo(int(row));
  else if (row >= m_top + PageRows()) ScrollTo(int(row) - int(PageRows()) + 1);
}

// Returns true when the field used up the key. After the switch the anchor follows the caret, so a
// moving or editing key ends the selection; Ctrl+A returns before that to keep it.
bool COsEdit::OnKey(COsWindow* window, unsigned font, uint32_t key) {
  Layout(window, font);
  if (m_readOnly) {
    // A read-only field moves its view.
    int page = int(PageRows());
    switch (key) {
      case OS_KEY_UP: ScrollTo(int(m_top) - 1); return true;
      case OS_KEY_DOWN: ScrollTo(int(m_top) + 1); return true;
      case OS_KEY_PRIOR: ScrollTo(int(m_top) - page); return true;
      case OS_KEY_NEXT: ScrollTo(int(m_top) + page); return true;
      case OS_KEY_HOME: ScrollTo(0); return true;
      case OS_KEY_END: ScrollTo(int(m_rows.size())); return true;
      default: return false;
    }
  }
  if ((WinGetKeyState(VK_CONTROL) & 0x8000) && OsAccessKeyLetter(key) == 'A') {
    SelectAll();
    return true;
  }
  const bool selected = HasSelection();
  size_t size = m_text.size();
  auto back = [&](size_t at) { return at >= 2 && IsLow(m_text[at - 1]) && IsHigh(m_text[at - 2]) ? 2u : 1u; };
  auto ahead = [&](size_t at) {
    return at + 1 < size && IsHigh(m_text[at]) && IsLow(m_text[at + 1]) ? 2u : 1u;
  };
  auto vertical = [&](int rows) {
    if (!m_multiLine) return;
    unsigned row = RowOf(m_caret);
    // Measured anew from the caret on each move, so a short row on the way pulls the caret left
    // for the moves that follow.
    int32_t x = Width(window, font, m_rows[row].start, m_caret);
    int target = std::clamp(int(row) + rows, 0, int(m_rows.size()) - 1);
    m_caret = NearestIn(window, font, unsigned(target), x);
  };
  switch (key) {
    case OS_KEY_LEFT:
      if (selected) m_caret = SelectionStart();
      else if (m_caret) m_caret -= back(m_caret);
      break;
    case OS_KEY_RIGHT:
      if (selected) m_caret = SelectionEnd();
      else if (m_caret < size) m_caret += ahead(m_caret);
      break;
    case OS_KEY_HOME:
      m_caret = m_multiLine ? m_rows[RowOf(m_caret)].start : 0;
      break;
    case OS_KEY_END:
      if (m_multiLine) {
        unsigned row = RowOf(m_caret);
        // Far past the width of a row, yet small enough that the subtraction in NearestIn does not
        // overflow.
        m_caret = NearestIn(window, font, row, INT32_MAX / 2);
      } else {
        m_caret = unsigned(size);
      }
      break;
    case OS_KEY_UP:
      vertical(-1);
      break;
    case OS_KEY_DOWN:
      vertical(1);
      break;
    case OS_KEY_PRIOR:
      vertical(-int(PageRows()));
      break;
    case OS_KEY_NEXT:
      vertical(int(PageRows()));
      break;
    case OS_KEY_BACK:
      if (DeleteSelection()) break;
      if (m_caret) {
        unsigned n = back(m_caret);
        m_text.erase(m_caret - n, n);
        m_caret -= n;
        Changed();
      }
      break;
    case OS_KEY_DELETE:
      if (DeleteSelection()) break;
      if (m_caret < size) {
        m_text.erase(m_caret, ahead(m_caret));
        Changed();
      }
      break;
    case OS_KEY_ENTER:
    case OS_KEY_KEYPAD_ENTER:
      // The limit is checked as if the selection were already gone, plus one for the line feed. A
      // full multi-line field uses up the key and changes nothing; a one-line field returns false.
      if (!m_multiLine || m_text.size() - (SelectionEnd() - SelectionStart()) + 1 > m_limit)
        return m_multiLine;
      DeleteSelection();
      m_text.insert(m_text.begin() + m_caret, u'\n');
      ++m_caret;
      Changed();
      break;
    default:
      return false;
  }
  m_anchor = m_caret;
  KeepCaretInView(window, font);
  return true;
}

void COsEdit::SelectAll() {
  if (m_readOnly) return;
  m_anchor = 0;
  m_caret = unsigned(m_text.size());
}

bool COsEdit::DeleteSelection() {
  if (!HasSelection()) return false;
  unsigned start = SelectionStart();
  m_text.erase(start, SelectionEnd() - start);
  m_caret = m_anchor = start;
  // The first unit shown may have been in the erased part.
  m_scroll = std::min(m_scroll, m_caret);
  Changed();
  return true;
}

// Takes one UTF-16 unit, so a pair comes in two calls. The high half is accepted only with room
// for both: at limit 10 with nine units kept it is refused, while an ordinary character still
// fits.
bool COsEdit::OnChar(uint32_t unit) {
  if (m_readOnly || unit < 32 || unit == 127 || unit > 0xFFFF) return false;
  auto c = char16_t(unit);
  // Room for a whole character only: a pair needs two units. Typing replaces
  // the selection.
  const size_t kept = m_text.size() - (SelectionEnd() - SelectionStart());
  if (kept + (IsHigh(c) ? 2 : 1) > m_limit) return false;
  if (IsLow(c)) {
    // A low half is accepted only right after a high one, which drops the rest of a pair whose
    // high half was refused.
    if (HasSelection() || !(m_caret && IsHigh(m_text[m_caret - 1]))) return false;
  } else {
    DeleteSelection();
  }
  m_text.insert(m_text.begin() + m_caret, c);
  ++m_caret;
  m_anchor = m_caret;
  Changed();
  // Kept in view at the next paint (the layout needs the window).
  m_scroll = std::min(m_scroll, m_caret);
  return true;
}

void COsEdit::OnWheel(int32_t notches) {
  if (m_multiLine) ScrollTo(int(m_top) - notches * kWheelRows);
}

unsigned COsEdit::ClickedAt(COsWindow* window, unsigned font, int32_t x, int32_t y) {
  WinRect inner = Inner();
  if (!m_multiLine) {
    // Row 0 is swapped for one that starts at the first unit shown, so NearestIn measures x from
    // the left edge of the visible text; the second swap puts it back.
    Row view{m_scroll, m_rows[0].end, m_rows[0].end};
    std::swap(view, m_rows[0]);
    unsigned at = NearestIn(window, font, 0, x - inner.left);
    std::swap(view, m_rows[0]);
    return at;
  }
  int row = int(m_top) + (y - inner.top) / int32_t(m_rowHeight);
  row = std::clamp(row, 0, int(m_rows.size()) - 1);
  return NearestIn(window, font, unsigned(row), x - inner.left);
}

// The word under a position: the character at it (or before it, at the end
// of the text or of a line) decides the kind of run that is taken.
void COsEdit::SelectWord(unsigned at) {
  unsigned size = unsigned(m_text.size());
  if (!size) return;
  // In "foo bar" position 7, the end, looks at the r and takes 4 to 7; position 3 takes the blank
  // alone.
  unsigned probe = at < size && m_text[at] != u'\n' ? at : at ? at - 1 : 0;
  // Still a line feed means an empty line: there is no word, so only the caret is placed.
  if (m_text[probe] == u'\n') {
    m_anchor = m_caret = at;
    return;
  }
  auto same = [&](char16_t c) {
    char16_t k = m_text[probe];
    if (IsWordChar(k)) return IsWordChar(c);
    if (IsBlank(k)) return IsBlank(c);
    // Other characters, such as punctuation, do not join their neighbours.
    return false;
  };
  unsigned start = probe, end = probe + 1;
  while (start > 0 && same(m_text[start - 1])) --start;
  while (end < size && same(m_text[end])) ++end;
  // A pair is never cut.
  if (end < size && IsLow(m_text[end]) && IsHigh(m_text[end - 1])) ++end;
  if (start > 0 && IsLow(m_text[start]) && IsHigh(m_text[start - 1])) --start;
  m_anchor = start;
  m_caret = end;
}

// A line is what lies between line feeds (a one-line field has one).
void COsEdit::SelectLine(unsigned at) {
  // Searches from before the position, so a click at a line's end still takes that line: in
  // "ab\ncd" position 2 selects 0 to 2. Position 0 is handled apart because at - 1 would wrap.
  size_t start = at ? m_text.rfind(u'\n', at - 1) : std::u16string::npos;
  start = start == std::u16string::npos ? 0 : start + 1;
  size_t end = m_text.find(u'\n', at);
  m_anchor = unsigned(start);
  m_caret = unsigned(end == std::u16string::npos ? m_text.size() : end);
}

void COsEdit::OnClick(COsWindow* window, unsigned font, int32_t x, int32_t y, bool doubleClick) {
  Layout(window, font);
  // Comes before the read-only test, so a read-only field can be scrolled too. A click on the
  // thumb itself moves nothing.
  if (m_multiLine && OsRectContains(Scrollbar(), x, y)) {
    WinRect thumb = Thumb();
    if (y < thumb.top) ScrollTo(int(m_top) - int(PageRows()));
    else if (y >= thumb.bottom) ScrollTo(int(m_top) + int(PageRows()));
    return;
  }
  if (m_readOnly) return;
  const uint32_t now = ExeTimeGetMs();
  // The unsigned subtraction stays right when the millisecond counter wraps. This has to be worked
  // out before the fields below are overwritten with the present click.
  const bool triple = !doubleClick && m_doubled && now - m_doubleTime <= kTripleClickMs &&
                      std::abs(x - m_doubleX) <= kTripleClickSlop &&
                      std::abs(y - m_doubleY) <= kTripleClickSlop;
  m_doubled = doubleClick;
  m_doubleTime = now;
  m_doubleX = x;
  m_doubleY = y;
  unsigned at = ClickedAt(window, font, x, y);
  if (triple) {
    SelectLine(at);
  } else if (doubleClick) {
    SelectWord(at);
  } else {
    m_caret = m_anchor = at;
  }
  KeepCaretInView(window, font);
}

void COsEdit::Paint(COsWindow* window, const OsCanvas& canvas, unsigned font, const WinRect& box,
                    bool focused, bool enabled) {
  bool moved = box.left != m_box.left || box.top != m_box.top || box.right != m_box.right ||
               box.bottom != m_box.bottom;
  // Stored before the layout, since Inner, Scrollbar and PageRows work from it.
  m_box = box;
  if (moved) Changed();
  KeepCaretInView(window, font);
  canvas.Fill(box, m_readOnly || !enabled ? OS_WINDOW_FACE : OS_COLOUR_WHITE);
  canvas.Frame(box, focused ? OS_COLOUR_DARK : OS_COLOUR_BORDER);
  const uint8_t* colour = enabled ? OS_COLOUR_BLACK : OS_COLOUR_GREYED;
  WinRect inner = Inner();
  bool caret = focused && enabled && !m_readOnly;
  if (!m_multiLine) {
    std::string shown = OsTextUtf8(m_text, m_scroll, m_text.size());
    window->TextDraw(font, colour, inner, OS_TEXT_VCENTER, shown.c_str(), nullptr);
    if (caret) PaintSelection(window, canvas, font, m_scroll, unsigned(m_text.size()), inner.left, inner);
    if (caret) {
      int32_t x = inner.left + Width(window, font, m_scroll, m_caret);
      canvas.Fill({x, inner.top + 3, x + 1, inner.bottom - 3}, OS_COLOUR_BLACK);
    }
    return;
  }
  // Deleting rows can leave m_top beyond the last full page while the caret is still in view; this
  // pulls it back.
  ScrollTo(int(m_top));
  for (unsigned row = m_top; row < m_rows.size() && row < m_top + PageRows(); ++row) {
    int32_t y = inner.top + int32_t(row - m_top) * int32_t(m_rowHeight);
    WinRect line = {inner.left, y, inner.right, y + int32_t(m_rowHeight)};
    std::string text = OsTextUtf8(m_text, m_rows[row].start, m_rows[row].end);
    window->TextDraw(font, colour, line, 0, text.c_str(), nullptr);
    if (caret) PaintSelection(window, canvas, font, m_rows[row].start, m_rows[row].end, inner.left, line);
    if (caret && RowOf(m_caret) == row) {
      int32_t x = inner.left + Width(window, font, m_rows[row].start, m_caret);
      canvas.Fill({x, y + 1, x + 1, y + int32_t(m_rowHeight) - 1}, OS_COLOUR_BLACK);
    }
  }
  canvas.Fill(Scrollbar(), OS_COLOUR_TRACK);
  if (m_rows.size() > PageRows()) canvas.Fill(OsRectInset(Thumb(), 1), OS_COLOUR_THUMB);
}

// The selected part of a run of shown units: white on the highlight, over the
// text already drawn (its glyphs are covered exactly).
void COsEdit::PaintSelection(COsWindow* window, const OsCanvas& canvas, unsigned font,
                             unsigned from, unsigned to, int32_t x, const WinRect& line) const {
  // The overlap of the shown run and the selection: 2 to 9 selected with a row from 5 to 12 gives
  // 5 to 9.
  unsigned start = std::max(from, SelectionStart()), end = std::min(to, SelectionEnd());
  if (start >= end) return;
  int32_t left = x + Width(window, font, from, start);
  int32_t right = std::min(line.right, left + Width(window, font, start, end));
  if (right <= left) return;
  WinRect mark = {left, line.top + 2, right, line.bottom - 2};
  if (m_multiLine) mark = {left, line.top, right, line.bottom};
  canvas.Fill(mark, kSelection);
  std::string text = OsTextUtf8(m_text, start, end);
  WinRect at = {left, line.top, right, line.bottom};
  window->TextDraw(font, OS_COLOUR_WHITE, at, m_multiLine ? 0 : OS_TEXT_VCENTER, text.c_str(),
                   nullptr);
}
