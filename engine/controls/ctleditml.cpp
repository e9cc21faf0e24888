// The multi-line edit: the edit's text wrapped into lines in the client area,
// scrolled vertically by whole lines with a scroll bar child (code 0) kept at
// the right edge by a layout anchor. Every drawing lays the display text out
// again and keeps the character ranges that the keys, the wheel and the
// scroll bar pick from: the displayed lines, one line and one page either way,
// and a page around the cursor.
//
// A range runs from the start of its first line to the start of its last line
// plus that line's consumed count, so a line's final line feed belongs to its
// line.
#include <algorithm>
#include <cmath>

#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"

namespace {

// Keys the multi-line edit handles itself.
enum : uint32_t {
  KEY_ENTER = 20,
  KEY_END = 23,
  KEY_HOME = 24,
  KEY_PAGE_DOWN = 26,
  KEY_PAGE_UP = 27,
  KEY_DOWN = 28,
  KEY_UP = 31,
  KEY_KEYPAD_ENTER = 105,
};

constexpr float LAYOUT_DEPTH = 1.0e7f;

struct Range {
  uint32_t min = 0;
  uint32_t max = 0;
  bool operator==(const Range&) const = default;
  bool Holds(uint32_t index) const { return index >= min && index <= max; }
};

// One laid-out line in display-text indexes.
struct Line {
  uint32_t start;
  uint32_t drawn;     // characters drawn
  uint32_t consumed;  // characters the line takes, with a broken space or line feed
  float lower, upper;
  uint32_t End() const { return start + consumed; }
  float Height() const { return upper - lower; }
};

class CtlEditMultiLine final : public CtlEdit {
 public:
  explicit CtlEditMultiLine(FrameId frameId) : CtlEdit(frameId) {}

  bool HitTest(float x, float y) override;
  void SetText(const wchar* text) override;
  void Paint(const FrameMsgPaint& paint) override;
  void Created() override;
  bool Key(const FrameMsgKey& key) override;
  void MouseWheel(const FrameMsgMouse& msg) override;
  void ChildNotify(const FrameNotifyRecord& record) override;

  // --- Fields, in order
  Range m_displayedChars;
  Range m_lineUp;
  Range m_lineDown;
  Range m_pageUp;
  Range m_pageDown;
  Range m_cursorPage;
  Range m_cursorLine;
  Range m_prevLine;
  Range m_nextLine;
  int32_t m_requestedFirstLine = -1;
  float m_goalX = 0;
  bool m_goalXPending = false;
  FrameRect m_textRect{};

 private:
  // Lays count characters of text out in the text rectangle's width, hanging
  // down from y = 0.
  void LayOut(const wchar* text, uint32_t count, TArray<Line>* lines) const;
  // The line holding index (the last line for the end of the text).
  static uint32_t LineOf(const TArray<Line>& lines, uint32_t index);
  // The last line of the window that begins at first and fits the height.
  static uint32_t WindowEnd(const TArray<Line>& lines, uint32_t first, float height);
  static Range WindowRange(const TArray<Line>& lines, uint32_t first, float height) {
    return {lines[first].start, lines[WindowEnd(lines, first, height)].End()};
  }
  // Moves the displayed range by a scroll step; invalidates when it changed.
  void ScrollTo(const Range& range);
  // Up and Down: into the line at the goal x.
  void MoveVertical(bool down, uint32_t modifiers);
  // After a key of the single-line handling: keeps the cursor displayed.
  void KeepCursorVisible();
  FrameId ScrollBar() const { return FrameGetChild(m_frame, CTL_EDIT_CHILD_SCROLL); }
  float TextWidth() const { return std::max(0.0f, m_textRect.x1 - m_textRect.x0); }
};

void CtlEditMultiLine::LayOut(const wchar* text, uint32_t count, TArray<Line>* lines) const {
  lines->SetCount(0);
  if (!count) {
    // An empty text is one empty line a font height high.
    float h = FontHeight();
    lines->Add(Line{0, 0, 0, -h, 0});
    return;
  }
  TArray<FrameTextLine> records;
  FrameTextParams params;
  params.flags = FRAME_TEXT_PARAM_LINES;
  params.lineData = &records;
  FrameRect rect{0, -LAYOUT_DEPTH, std::max(TextWidth(), 1.0f), 0};
  FrameMeasureText(m_frame, text, count, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
  float font = FontHeight();
  for (const FrameTextLine& r : records) {
    uint32_t start = uint32_t(r.start - text);
    lines->Add(Line{start, r.drawn, r.consumed, r.lower, r.upper > r.lower ? r.upper : r.lower + font});
  }
  if (lines->Empty()) {
    lines->Add(Line{0, 0, count, -font, 0});
    return;
  }
  // A text that ends with a line feed has an empty last line for the cursor.
  const Line& last = (*lines)[lines->Count() - 1];
  if (last.End() >= count && count && text[count - 1] == 10)
    lines->Add(Line{count, 0, 0, last.lower - font, last.lower});
}

uint32_t CtlEditMultiLine::LineOf(const TArray<Line>& lines, uint32_t index) {
  uint32_t lo = 0, hi = lines.Count();
  // The last line whose start is at or before index.
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (lines[mid].start <= index)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

uint32_t CtlEditMultiLine::WindowEnd(const TArray<Line>& lines, uint32_t first, float height) {
  float used = lines[first].Height();
  uint32_t last = first;
  while (last + 1 < lines.Count() && used + lines[last + 1].Height() <= height) {
    ++last;
    used += lines[last].Height();
  }
  return last;
}

void CtlEditMultiLine::Paint(const FrameMsgPaint& paint) {
  FrameId id = m_frame;
  uint32_t count = 0;
  const wchar* text = DisplayText(&count);
  CtlEditVisual visual = VisualIndexes();
  float w = paint.clientWidth;
  float h = paint.clientHeight;
  float font = FontHeight();
  float margin = Margin();
  float left = std::min(w, margin);
  float right = w;
  FrameId scroll = ScrollBar();
  if (scroll && FrameIsShown(scroll)) {
    Vec2 size = FrameCalcSize(scroll, {w, h});
    if (!FrameIsValid(id)) return;
    right = std::max(left, w - size.x);
    right = std::max(left, right - 0.25f * font);
  }
  m_textRect = {left, 0, right, h};

  TArray<Line> lines;
  LayOut(text, count, &lines);
  uint32_t n = lines.Count();
  float total = 0;
  for (const Line& line : lines) total += line.Height();

  uint32_t first = 0, last = n - 1;
  uint32_t cursorLine = LineOf(lines, visual.cursor);
  if (total <= h) {
    if (scroll) {
      CtlScrollSetPageSize(scroll, n);
      CtlScrollSetRange(scroll, {0, int32_t(n) - 1});
    }
    Range all{0, count};
    m_displayedChars = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_cursorPage = all;
    m_requestedFirstLine = -1;
  } else {
    // d: the first line of the last page.
    uint32_t d = n - 1;
    float used = lines[d].Height();
    while (d > 0 && used + lines[d - 1].Height() <= h) {
      --d;
      used += lines[d].Height();
    }
    if (m_requestedFirstLine >= 0) {
      first = std::min(uint32_t(m_requestedFirstLine), n - 1);
      m_requestedFirstLine = -1;
    } else {
      first = LineOf(lines, m_displayedChars.min);
    }
    first = std::min(first, d);
    if (scroll) {
      CtlScrollSetPageSize(scroll, 1);
      CtlScrollSetRange(scroll, {0, int32_t(d)});
      CtlScrollSetPos(scroll, int32_t(first));
    }
    last = WindowEnd(lines, first, h);
    m_displayedChars = {lines[first].start, lines[last].End()};
    m_lineUp = WindowRange(lines, first ? first - 1 : 0, h);
    m_lineDown = WindowRange(lines, std::min(first + 1, d), h);
    // One page back: the lines that fill the height and end where the
    // displayed range begins.
    uint32_t back = first;
    float backUsed = 0;
    while (back > 0 && backUsed + lines[back - 1].Height() <= h) {
      --back;
      backUsed += lines[back].Height();
    }
    if (back == first && first > 0) back = first - 1;
    m_pageUp = WindowRange(lines, back, h);
    m_pageDown = WindowRange(lines, std::min(last + 1, d), h);
    // Around the cursor: its line, grown one line back and one forward at a
    // time while the lines fit.
    uint32_t lo = cursorLine, hi = cursorLine;
    float around = lines[cursorLine].Height();
    for (bool grew = true; grew;) {
      grew = false;
      if (lo > 0 && around + lines[lo - 1].Height() <= h) {
        --lo;
        around += lines[lo].Height();
        grew = true;
      }
      if (hi + 1 < n && around + lines[hi + 1].Height() <= h) {
        ++hi;
        around += lines[hi].Height();
        grew = true;
      }
    }
    m_cursorPage = {lines[lo].start, lines[hi].End()};
  }
  if (!FrameIsValid(id)) return;
  auto lineRange = [&](uint32_t i) { return Range{lines[i].start, lines[i].start + lines[i].drawn}; };
  m_cursorLine = lineRange(cursorLine);
  m_prevLine = lineRange(cursorLine ? cursorLine - 1 : cursorLine);
  m_nextLine = lineRange(cursorLine + 1 < n ? cursorLine + 1 : cursorLine);

  // The first displayed line's top at the text rectangle's upper edge.
  float shift = h - lines[first].upper;
  uint32_t shownStart = lines[first].start;
  uint32_t shownEnd = lines[last].End();
  if (shownEnd > shownStart) {
    FrameSendTextMessage(id, CTL_EDIT_MSG_DRAW_TEXT, text + shownStart,
                         int32_t(shownEnd - shownStart), &m_textRect, 0, 0, 0, nullptr, nullptr);
    if (!FrameIsValid(id)) return;
    text = DisplayText(&count);  // the text is re-read after every message
  }
  auto xOf = [&](uint32_t line, uint32_t index) {
    uint32_t s = lines[line].start;
    uint32_t k = std::min(index, s + lines[line].drawn) - s;
    return left + PrefixWidth(text + s, k);
  };

  // The selection, on every displayed line it touches.
  if (visual.cursor != visual.selection) {
    uint32_t a = std::min(visual.cursor, visual.selection);
    uint32_t b = std::max(visual.cursor, visual.selection);
    uint32_t layer = visual.compositionSelection ? CTL_EDIT_LAYER_CARET : CTL_EDIT_LAYER_SELECTION;
    for (uint32_t i = first; i <= last; ++i) {
      const Line& line = lines[i];
      if (b <= line.start || a >= std::max(line.End(), line.start + 1)) continue;
      float x0 = a > line.start ? xOf(i, a) : left;
      float x1 = b < line.start + line.drawn ? xOf(i, b) : xOf(i, line.start + line.drawn);
      if (b > line.start + line.drawn) x1 += FontHeight() * 0.25f;  // the line's break
      DrawElement(CTL_EDIT_ELEMENT_SELECTION,
                  {x0, line.lower + shift, std::min(x1, right), line.upper + shift}, layer);
      if (!FrameIsValid(id)) return;
      text = DisplayText(&count);
    }
  }

  bool cursorShown = m_displayedChars.Holds(visual.cursor) && cursorLine >= first &&
                     cursorLine <= last;
  float cursorX = xOf(cursorLine, visual.cursor);
  if (visual.caretShown && cursorShown) {
    const Line& line = lines[cursorLine];
    DrawElement(CTL_EDIT_ELEMENT_CARET,
                {cursorX - 1, line.lower + shift, cursorX + 1, line.upper + shift},
                CTL_EDIT_LAYER_CARET);
    if (!FrameIsValid(id)) return;
    text = DisplayText(&count);
  }

  if (m_langKind != 0) {
    float side = std::max(16.0f * FrameGetPixelSize(), font);
    float x0 = paint.frameRect.x0;
    float top = paint.clientRect.y1;
    DrawElement(CTL_EDIT_ELEMENT_INDICATOR, {x0, top - side, x0 + side, top},
                CTL_EDIT_LAYER_INDICATOR);
    if (!FrameIsValid(id)) return;
    text = DisplayText(&count);
    m_caretX = cursorX;
    m_caretBase = cursorShown ? lines[cursorLine].upper + shift - font : m_textRect.y0;
    CtlEditImePlaceWindows(this);
    if (!FrameIsValid(id)) return;
    text = DisplayText(&count);
  }

  TArray<CtlEditLineSpan> spans;
  for (uint32_t i = first; i <= last; ++i)
    spans.Add(CtlEditLineSpan{lines[i].start, lines[i].start + lines[i].drawn, left,
                              lines[i].lower + shift, lines[i].upper + shift});
  DrawRuns(text, spans.Data(), spans.Count());
  if (!FrameIsValid(id)) return;

  if (m_goalXPending) {
    m_goalX = cursorX - left;
    m_goalXPending = false;
  }
}

bool CtlEditMultiLine::HitTest(float x, float y) {
  m_goalXPending = true;
  if (ShowsDefaultText()) {
    m_cursor = 0;
    return true;
  }
  uint32_t count = 0;
  const wchar* text = DisplayText(&count);
  uint32_t start = std::min(m_displayedChars.min, count);
  uint32_t end = std::min(std::max(m_displayedChars.max, start), count);
  TArray<Line> lines;
  LayOut(text + start, end - start, &lines);
  // Lines from the top of the text rectangle.
  float shift = m_textRect.y1 - lines[0].upper;
  for (const Line& line : lines) {
    if (line.lower + shift >= y) continue;
    uint32_t s = start + line.start;
    uint32_t k = HitIndex(text + s, line.drawn, x - m_textRect.x0);
    m_cursor = s + k;
    return true;
  }
  return true;  // below every line: the cursor stays
}

void CtlEditMultiLine::SetText(const wchar* text) {
  ASSERTMSG(text, "text");
  CtlEditImeComplete(this);
  size_t length = 0;
  while (text[length]) ++length;
  ReplaceText(text, length);
  m_cursor = m_selection = 0;
  m_goalX = 0;
  m_goalXPending = false;
  m_displayedChars = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_cursorPage = Range{};
  m_cursorLine = m_prevLine = m_nextLine = Range{};
  m_requestedFirstLine = -1;
  TextUpdate(false, true);
  Changed();
}

void CtlEditMultiLine::Created() {
  FrameId id = m_frame;
  CtlEditProcs procs = CtlEditQueryProcs(id);
  if (!FrameIsValid(id)) return;
  FrameId scroll = FrameCreate(id, 0, CTL_EDIT_CHILD_SCROLL, procs.scrollProc, 0, nullptr);
  if (!FrameIsValid(id)) return;
  if (scroll && HasStyle(CTL_EDIT_STYLE_NO_SCROLLBAR)) FrameShow(scroll, 0);
  FrameAddAnchor(id, CTL_EDIT_CHILD_SCROLL, 0xA00, -1);
  FrameSetMouseFlags(id, 0x20, 0);
  FrameSetScroll(id, {0, 0});
}

void CtlEditMultiLine::ScrollTo(const Range& range) {
  if (range == m_displayedChars) return;
  m_displayedChars = range;
  Changed();
}

void CtlEditMultiLine::MouseWheel(const FrameMsgMouse& msg) {
  ScrollTo(int32_t(msg.button) < 0 ? m_lineDown : m_lineUp);
}

void CtlEditMultiLine::ChildNotify(const FrameNotifyRecord& record) {
  if (record.childCode != CTL_EDIT_CHILD_SCROLL) return;
  switch (record.code) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT: ScrollTo(m_lineDown); break;
    case CTL_SCROLL_NOTIFY_LINE_PREV: ScrollTo(m_lineUp); break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT: ScrollTo(m_pageDown); break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV: ScrollTo(m_pageUp); break;
    case CTL_SCROLL_NOTIFY_SET_POS: {
      // The scroll bar puts the position in the first value.
      int32_t line = int32_t(record.value1);
      ASSERTMSG(0 <= line, "0<=(int)msg.notifyData");
      m_requestedFirstLine = std::max(line, 0);
      FrameInvalidate(m_frame);
      break;
    }
    default:
      break;
  }
}

void CtlEditMultiLine::MoveVertical(bool down, uint32_t modifiers) {
  uint32_t count = 0;
  const wchar* text = DisplayText(&count);
  TArray<Line> lines;
  LayOut(text, count, &lines);
  uint32_t current = LineOf(lines, std::min(m_cursor, count));
  if (!down && current == 0 && m_cursor == 0) return;
  uint32_t target = down ? std::min(current + 1, lines.Count() - 1) : (current ? current - 1 : 0);
  const Line& line = lines[target];
  // The characters of the line that fit in the goal x.
  uint32_t lo = 0, hi = line.drawn;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (PrefixWidth(text + line.start, mid) <= m_goalX)
      lo = mid;
    else
      hi = mid - 1;
  }
  m_cursor = line.start + lo;
  if (!m_displayedChars.Holds(m_cursor)) {
    const Range& step = down ? m_lineDown : m_lineUp;
    m_displayedChars = step.Holds(m_cursor) ? step : m_cursorPage;
    if (!m_displayedChars.Holds(m_cursor)) {
      // The cursor page of the last drawing may lie elsewhere: show the
      // cursor's line first; the next drawing fills the page.
      m_displayedChars = {line.start, line.End()};
    }
  }
  Collapse(modifiers);
}

void CtlEditMultiLine::KeepCursorVisible() {
  if (m_displayedChars.Holds(m_cursor)) {
    m_goalXPending = true;
    return;
  }
  m_displayedChars = m_lineDown.Holds(m_cursor) ? m_lineDown : m_cursorPage;
  if (!m_displayedChars.Holds(m_cursor)) {
    uint32_t count = 0;
    const wchar* text = DisplayText(&count);
    TArray<Line> lines;
    LayOut(text, count, &lines);
    const Line& line = lines[LineOf(lines, std::min(m_cursor, count))];
    m_displayedChars = {line.start, line.End()};
  }
  m_goalXPending = true;
}

bool CtlEditMultiLine::Key(const FrameMsgKey& key) {
  FrameId id = m_frame;
  bool ctrl = (key.modifiers & FRAME_MODIFIER_CTRL) != 0;
  switch (key.key) {
    case KEY_ENTER:
    case KEY_KEYPAD_ENTER:
      if (!TypeChar(10)) return false;
      if (!Notify(CTL_EDIT_NOTIFY_ENTER)) return false;
      Changed();
      return FrameIsValid(id);
    case KEY_END:
    case KEY_HOME: {
      bool end = key.key == KEY_END;
      m_goalX = end ? TextWidth() : 0;
      m_goalXPending = false;
      if (ctrl) {
        FrameMsgKey single = key;
        single.modifiers &= ~FRAME_MODIFIER_ALT;
        return KeySingleLine(single);
      }
      uint32_t count = 0;
      const wchar* text = DisplayText(&count);
      TArray<Line> lines;
      LayOut(text, count, &lines);
      const Line& line = lines[LineOf(lines, std::min(m_cursor, count))];
      m_cursor = end ? line.start + line.drawn : line.start;
      Collapse(key.modifiers);
      break;
    }
    case KEY_PAGE_DOWN:
      m_cursor = std::min(m_pageDown.min, Length());
      m_displayedChars = m_pageDown;
      Collapse(key.modifiers);
      break;
    case KEY_PAGE_UP:
      if (m_cursor > 0) {
        m_cursor = std::min(m_pageUp.min, Length());
        m_displayedChars = m_pageUp;
        Collapse(key.modifiers);
      }
      break;
    case KEY_DOWN:
    case KEY_UP:
      MoveVertical(key.key == KEY_DOWN, key.modifiers);
      break;
    default: {
      if (!KeySingleLine(key)) return false;
      if (!FrameIsValid(id)) return false;
      KeepCursorVisible();
      return true;
    }
  }
  Changed();
  if (TalksToIme()) StoreSelection();
  return FrameIsValid(id);
}

}  // namespace

CtlEdit* CtlEditMultiLineCreate(FrameId frameId) { return new CtlEditMultiLine(frameId); }
