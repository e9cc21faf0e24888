// The edit control's drawing: the display text and visual indexes, the
// measure, the single-line drawing with its horizontal scrolling, the mark
// runs and composition clauses, and the edit's own answers to its draw
// elements.
//
// Only the x positions a drawing uses are measured (focus indexes, cursor,
// selection ends, run and clause ends), one prefix measure each: a measure per
// character would make every paint quadratic in the text.
#include <cmath>

#include "base/rtl/str.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"

namespace {

constexpr uint32_t LAYOUT_ONE_LINE = FRAME_TEXT_SINGLE_LINE;                           // 16
constexpr uint32_t LAYOUT_DRAW = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER;          // 20
constexpr float SCROLL_STEP = 80.0f;
// The width of the box that prefixes are measured in, large enough that the box never limits a
// line's measured x.
constexpr float WIDE = 1.0e7f;

// Indexed by clause attribute, 0 to 6. DrawRuns encodes the attribute in the element kind and
// AnswerElement subtracts it back out, so the array size and both range checks must change
// together.
constexpr uint32_t CLAUSE_COLORS[7] = {0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8,
                                       0x80FA3232, 0x4032C8C8, 0x40C8C832};

// VisualIndexes builds the highlighted span of a composition from clauses with these two
// attributes.
bool IsTarget(int32_t attribute) { return attribute == 1 || attribute == 3; }

// The count itself is a valid result, since these indexes are positions between characters and may
// stand at the end of the text.
uint32_t Clamp(uint32_t index, uint32_t count) { return index < count ? index : count; }

}  // namespace

// A running composition hides the default text even while the edit is still empty.
bool CtlEdit::ShowsDefaultText() const {
  return Length() == 0 && !m_composing && !m_defaultText.IsAwaited() &&
         m_defaultText.Decoded()[0] != 0;
}

// The pointer is borrowed: it points into the edit's own text, its default text or m_stars, so it
// must be fetched again after anything that may have changed them.
const wchar* CtlEdit::DisplayText(uint32_t* count) {
  if (ShowsDefaultText()) {
    const wchar* text = m_defaultText.Decoded();
    *count = StrLen(text);
    return text;
  }
  uint32_t length = Length();
  *count = length;
  if (!HasStyle(CTL_EDIT_STYLE_PASSWORD)) return m_text.Data();
  // Asterisks only: the font and the models never see a password.
  m_stars.SetCount(length + 1);
  for (uint32_t i = 0; i < length; ++i) m_stars[i] = u'*';
  m_stars[length] = 0;
  return m_stars.Data();
}

// Turns the stored cursor and selection into what is painted. Primary and secondary are the
// positions Paint scrolls into view; cursor and selection are the ends of the highlight. The caret
// shows only in a writable edit without a selection.
CtlEditVisual CtlEdit::VisualIndexes() const {
  CtlEditVisual v{m_cursor, m_cursor, m_cursor, m_selection, false,
                  !m_readOnly && m_cursor == m_selection};
  if (ShowsDefaultText()) {
    // With the focus the whole default text is highlighted, from 0 to its length; without it both
    // ends are 0 and nothing is.
    uint32_t length = FrameHasFocus(m_frame) ? StrLen(m_defaultText.Decoded()) : 0;
    v.cursor = length;
    v.selection = 0;
    v.primary = v.secondary = 0;
  } else if (m_composing && m_blinkSelection) {
    // The ends trade places, so the view follows m_selection, and the highlight takes the caret's
    // layer while the caret itself is hidden.
    v.cursor = m_selection;
    v.selection = m_cursor;
    v.primary = m_selection;
    v.secondary = m_cursor;
    v.compositionSelection = true;
    v.caretShown = false;
  } else if (m_composing) {
    bool found = false;
    // The span runs from the first target clause's min to the last one's max. Clauses {0, 3, 1}
    // and {3, 8, 2} give 0 to 3, as attribute 2 is no target. Without a target the stored cursor
    // and selection stay.
    for (const CtlEditClause& clause : m_clauses) {
      if (!IsTarget(clause.attribute)) continue;
      if (!found) v.cursor = clause.min;
      v.selection = clause.max;
      found = true;
    }
    v.primary = v.cursor;
    v.secondary = v.selection;
  }
  uint32_t length = ShowsDefaultText() ? StrLen(m_defaultText.Decoded()) : Length();
  v.primary = Clamp(v.primary, length);
  v.secondary = Clamp(v.secondary, length);
  v.cursor = Clamp(v.cursor, length);
  v.selection = Clamp(v.selection, length);
  return v;
}

float CtlEdit::FontHeight() const { return FrameGetFontHeight(m_frame); }

// An active language kind moves the text right to leave room for the indicator: at font height 16
// it starts at 19.2.
float CtlEdit::Margin() const { return m_langKind ? 1.2f * FontHeight() : 0.0f; }

float CtlEdit::PrefixWidth(const wchar* text, uint32_t count) const {
  if (!count) return 0;
  return FrameMeasureText(m_frame, text, count, {0, 0, WIDE, FontHeight()}, LAYOUT_ONE_LINE,
                          FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
      .x;
}

uint32_t CtlEdit::HitIndex(const wchar* text, uint32_t count, float x) const {
  // The last index whose x is at or left of the point: prefix widths grow
  // with the index.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    // Rounding up keeps mid above lo, so lo = mid always makes progress; rounding down would loop
    // forever once hi is lo + 1.
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (PrefixWidth(text, mid) <= x) lo = mid;
    else hi = mid - 1;
  }
  if (lo >= count) return count;
  float left = PrefixWidth(text, lo), right = PrefixWidth(text, lo + 1);
  // Picks the nearer edge of the character hit; a tie goes left. With edges at 4 and 8, x = 7
  // gives the right index, x = 6 the left.
  return (right - x < x - left) ? lo + 1 : lo;
}

void CtlEdit::DrawElement(uint32_t kind, const FrameRect& rect, uint32_t layer) {
  FrameDrawElement(m_frame, kind, 0, rect, layer, nullptr);
}

void CtlEdit::AnswerElement(const FrameDrawElementRecord& record) {
  uint32_t color = 0;
  FrameRect rect = record.rect;
  switch (record.element) {
    case CTL_EDIT_ELEMENT_BACKGROUND:
      color = (FrameHasFocus(m_frame) && !m_readOnly) ? 0xFF555555 : 0xFF464646;
      rect = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
      break;
    case CTL_EDIT_ELEMENT_CARET:
      color = 0xFFF0F0F0;
      break;
    case CTL_EDIT_ELEMENT_MARK:
      ASSERTMSG(false, "msg.element != CTL_EDIT_ELEMENT_MARK");
      return;
    case CTL_EDIT_ELEMENT_MARK + 1:
      color = 0x80FA3232;
      break;
    case CTL_EDIT_ELEMENT_SELECTION:
      color = 0x60A096DC;
      break;
    default:
      if (record.element >= CTL_EDIT_ELEMENT_CLAUSE && record.element < CTL_EDIT_ELEMENT_CLAUSE + 7)
        color = CLAUSE_COLORS[record.element - CTL_EDIT_ELEMENT_CLAUSE];
      break;
  }
  // Color 0 means no answer for this element. The size test also catches a background of 2 units
  // or less, which the inset above has emptied.
  if (!color || rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
  CtlAddColorRect(m_frame, rect, color, record.layer, record.model);
}

void CtlEdit::Measure(const FrameMsgMeasure& msg) {
  uint32_t count = 0;
  const wchar* text = DisplayText(&count);
  Vec2 size{};
  // An empty edit still asks for a square of one font height, so it does not collapse.
  if (!count) {
    float fh = FontHeight();
    size = {fh, fh};
  } else {
    float w = msg.width > 0 ? msg.width : FRAME_SIZE_UNLIMITED;
    float h = msg.height > 0 ? msg.height : FRAME_SIZE_UNLIMITED;
    size = FrameMeasureText(m_frame, text, count, {0, 0, w, h}, LAYOUT_ONE_LINE,
                            FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  }
  if (msg.result) *msg.result = size;
}

void CtlEdit::DrawRuns(const wchar* text, const CtlEditLineSpan* lines, unsigned lineCount) {
  if (!lineCount) return;
  uint32_t first = lines[0].start, last = lines[lineCount - 1].end;
  // Draws [start, end) as element kind on every line it touches.
  auto draw = [&](uint32_t start, uint32_t end, uint32_t kind, float inset) {
    // Line ends are exclusive. A run [3, 8) over lines [0, 5) and [5, 9) becomes two rectangles, 3
    // to 5 and 5 to 8, each measured from its own line's start.
    if (start >= end || start >= last || end <= first) return;
    for (unsigned l = 0; l < lineCount; ++l) {
      const CtlEditLineSpan& line = lines[l];
      if (start >= line.end || end <= line.start) continue;
      uint32_t a = start > line.start ? start : line.start;
      uint32_t b = end < line.end ? end : line.end;
      float x0 = line.left + PrefixWidth(text + line.start, a - line.start);
      float x1 = line.left + PrefixWidth(text + line.start, b - line.start);
      DrawElement(kind, {x0 + inset, line.lower - 1, x1 - inset, line.upper + 1},
                  CTL_EDIT_LAYER_RUNS);
    }
  };
  // Marks: runs of one non-zero value; characters past the array count as 2.
  uint32_t i = first;
  // With marks {1, 1, 0} and five characters, [0, 2) is drawn as mark 1, [2, 3) is skipped and [3,
  // 5) is drawn as mark 2.
  while (i < last) {
    uint32_t mark = i < m_marks.Count() ? m_marks[i] : 2;
    uint32_t j = i + 1;
    if (i >= m_marks.Count()) {
      j = last;
    } else {
      while (j < last && (j < m_marks.Count() ? m_marks[j] : 2) == mark) ++j;
    }
    if (mark == 1 || mark == 2) draw(i, j, CTL_EDIT_ELEMENT_MARK + mark, 0);
    i = j;
  }
  for (const CtlEditClause& clause : m_clauses) {
    // Other attributes would give an element kind outside the clause range.
    if (clause.attribute < 0 || clause.attribute > 6) continue;
    uint32_t lo = clause.min < clause.max ? clause.min : clause.max;
    uint32_t hi = clause.min < clause.max ? clause.max : clause.min;
    draw(Clamp(lo, last), Clamp(hi, last), CTL_EDIT_ELEMENT_CLAUSE + uint32_t(clause.attribute), 1);
  }
}

void CtlEdit::Paint(const FrameMsgPaint& paint) {
  float W = paint.clientWidth, H = paint.clientHeight;
  uint32_t count = 0;
  const wchar* text = DisplayText(&count);
  CtlEditVisual v = VisualIndexes();
  float m = Margin();

  // The x positions this drawing uses, each measured once.
  uint32_t keys[4] = {v.primary, v.secondary, v.cursor, v.selection};
  float xs[4];
  // Widths are never negative, so -1 marks a position not yet known. With a plain caret all four
  // keys are equal and one measure serves them.
  for (int k = 0; k < 4; ++k) {
    xs[k] = -1;
    for (int j = 0; j < k; ++j)
      if (keys[j] == keys[k]) xs[k] = xs[j];
    if (xs[k] < 0) xs[k] = PrefixWidth(text, keys[k]);
  }
  float xPrimary = xs[0], xSecondary = xs[1], xCursor = xs[2], xSelection = xs[3];
  float total = count == keys[0]   ? xs[0]
                : count == keys[1] ? xs[1]
                : count == keys[2] ? xs[2]
                : count == keys[3] ? xs[3]
                                   : PrefixWidth(text, count);

  // Horizontal scrolling in steps of 80 units.
  float origin = m;
  // Text that fits always starts at the margin. Otherwise scrolling continues from the last
  // paint's origin, so the view holds still while both positions remain visible.
  if (total >= W - m) {
    origin = m_originX;
    auto bring = [&](float x, bool primary) {
      float p = origin + x;
      if (p > W) {
        // With W = 200, origin 0 and x = 210, the overshoot of 10 rounds up to one step: the
        // origin becomes -80 and the position lands at 130.
        origin -= SCROLL_STEP * std::ceil((p - W) / SCROLL_STEP);
      } else if (p < m) {
        float under = (m - p) / SCROLL_STEP;
        // The primary position is brought fully into view, while the secondary may stay up to a
        // step short. At 60 units left of the margin, ceil moves by 80 and floor by 0.
        origin += SCROLL_STEP * (primary ? std::ceil(under) : std::floor(under));
      }
    };
    bring(xSecondary, false);
    // The primary goes last, so it wins when both positions cannot fit.
    bring(xPrimary, true);
    // Leaves no gap after the end of the text. As total is at least W - m here, this bound never
    // exceeds the margin and the two limits cannot conflict.
    if (origin < W - total) origin = W - total;
    if (origin > m) origin = m;
  }
  m_originX = origin;

  if (paint.invalid & (1u << FRAME_LAYER_TEXT)) {
    FrameRect rect{origin, 0, W, H};
    FrameSendTextMessage(m_frame, CTL_EDIT_MSG_DRAW_TEXT, text, -1, &rect, LAYOUT_DRAW, 0, 0,
                         nullptr, nullptr);
    // A handler of the message may destroy the frame, after which no member may be touched.
    if (!FrameIsValid(m_frame)) return;
  }

  uint32_t selectionLayer = v.compositionSelection ? CTL_EDIT_LAYER_CARET : CTL_EDIT_LAYER_SELECTION;
  if (v.cursor != v.selection && (paint.invalid & (1u << selectionLayer))) {
    float lo = xCursor < xSelection ? xCursor : xSelection;
    float hi = xCursor < xSelection ? xSelection : xCursor;
    float x0 = origin + lo, x1 = origin + hi;
    if (x0 < 0) x0 = 0;
    if (x1 > W) x1 = W;
    DrawElement(CTL_EDIT_ELEMENT_SELECTION, {x0, 0, x1, H}, selectionLayer);
  }

  float pixel = FrameGetPixelSize();
  if (v.caretShown && (paint.invalid & (1u << CTL_EDIT_LAYER_CARET))) {
    float cx = origin + xCursor;
    float x0 = cx - pixel, x1 = cx + pixel;
    // The caret is two pixels wide around its x. At an edge of the client area it shifts by one
    // pixel, so half of it is not cut off.
    if (x0 < paint.clientRect.x0) {
      x0 += pixel;
      x1 += pixel;
    } else if (x1 > paint.clientRect.x1) {
      x0 -= pixel;
      x1 -= pixel;
    }
    DrawElement(CTL_EDIT_ELEMENT_CARET, {x0, 0, x1, H}, CTL_EDIT_LAYER_CARET);
  }

  if (m_langKind) {
    if (paint.invalid & (1u << CTL_EDIT_LAYER_INDICATOR)) {
      float fh = FontHeight();
      float side = 16 * pixel > fh ? 16 * pixel : fh;
      float x0 = paint.frameRect.x0 + 1;
      float y0 = H / 2 - side / 2;
      DrawElement(CTL_EDIT_ELEMENT_INDICATOR, {x0, y0, x0 + side, y0 + side},
                  CTL_EDIT_LAYER_INDICATOR);
    }
    // CtlEditImePlaceWindows reads both fields, so they must be set before the call.
    m_caretX = origin + xCursor;
    m_caretBase = 0;
    CtlEditImePlaceWindows(this);
    if (!FrameIsValid(m_frame)) return;
    // Placing the windows runs other frames' code, which may have changed the text, so the earlier
    // pointer and count are not reused.
    text = DisplayText(&count);
  }

  if (paint.invalid & (1u << CTL_EDIT_LAYER_RUNS)) {
    // A single line is one span over the whole text, starting at the scrolled origin.
    CtlEditLineSpan line{0, count, origin, 0, H};
    DrawRuns(text, &line, 1);
  }
}
