// The input-method candidate and reading windows.
#include "engine/controls/ctlime.h"

#include <algorithm>
#include <cmath>

#include "base/os/osinput.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"

// The meaning of value depends on the command: for a pick it is an index into the whole list, not
// into the page.
void CtlImeCommand(uint32_t command, uint32_t value) {
  GrDeviceImeCommand(nullptr, command, 0, value);
}

namespace {
const CtlImeStore s_forwarders{OsInputSetText, OsInputSetSelection, OsInputSetTextRect};
// Never null, because CtlImeSetStoreForTest turns null into the forwarders; CtlImeGetStore
// dereferences it without a check. The pointer is kept rather than the contents, so a test's store
// must live until it is replaced.
const CtlImeStore* s_store = &s_forwarders;
}  // namespace

const CtlImeStore& CtlImeGetStore() { return *s_store; }
void CtlImeSetStoreForTest(const CtlImeStore* store) { s_store = store ? store : &s_forwarders; }

namespace {

constexpr uint32_t NO_SELECTION = 0xFFFFFFFFu;

// Bad candidate records are reported once per run: a replay can repeat one
// on every frame.
void LogOnce(const char* text, uint32_t a, uint32_t b, uint32_t c) {
  // The flag is shared by all callers and texts, so after the first report every later one is
  // dropped.
  static bool s_logged = false;
  if (s_logged) return;
  s_logged = true;
  LogMsgA(1, text, a, b, c);
}

// Walks NUL-terminated 16-bit strings within a byte count: a string cut off by
// the end, or one past it, is empty.
class CStringWalker {
 public:
  // Null data counts as zero characters whatever the byte count says, and an odd last byte is
  // dropped: 7 bytes hold 3 characters. The buffer isn't copied and must outlive the walker.
  CStringWalker(const void* data, size_t bytes)
      : m_chars(static_cast<const wchar*>(data)), m_count(data ? bytes / sizeof(wchar) : 0) {}
  // Copies the next string into out (at most outChars - 1 characters).
  void Next(wchar* out, size_t outChars) {
    // outChars must be at least 1, since a terminator is written in every case. With the 8 bytes
    // of a, b, NUL, c the first call gives "ab" and the second gives an empty string, because c
    // has no terminator.
    size_t n = 0;
    size_t end = m_pos;
    while (end < m_count && m_chars[end] != 0) ++end;
    if (end >= m_count) {
      // No terminator within the record: nothing more is a string.
      m_pos = m_count;
      out[0] = 0;
      return;
    }
    for (size_t i = m_pos; i < end && n + 1 < outChars; ++i) out[n++] = m_chars[i];
    out[n] = 0;
    // The position moves past the whole source string even when the copy was cut, so the next call
    // starts at the next string.
    m_pos = end + 1;
  }

 private:
  const wchar* m_chars;
  size_t m_count;
  size_t m_pos = 0;
};

constexpr size_t STRING_CHARS = 256;

// ---------------------------------------------------------------------------
// Candidate window

struct CandState {
  // What the window keeps between records. CandUpdate writes it, CandNotify uses it to turn child
  // events into list positions, and measuring and layout read the orientation from it.
  FrameId frameId = 0;
  uint32_t pageStart = 0;
  // An offset within the page, 0 to 9, not a child code; add CTL_IME_CAND_CHILD_CANDIDATE_FIRST to
  // find the item. -1 means no item is highlighted.
  int32_t selectedChild = -1;
  uint32_t vertical = 0;
  uint32_t pageSize = 0;  // of the last record, for the scroll bar's page steps
};

CtlImeCandMetrics DefaultMetrics() {
  return {CtlImeCandNextPageProc, CtlImeCandPrevPageProc, CtlImeCandItemProc, CtlScrollProc,
          CtlTextProc, 2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
}

// The window asks itself with a preset reply, so fields that no handler changes keep their
// defaults. The sizes and gaps are asked for again at each use, but the procs count only while
// CandCreate runs.
CtlImeCandMetrics CandMetrics(FrameId id) {
  CtlImeCandMetrics metrics = DefaultMetrics();
  FrameSendMessage(id, CTL_IME_CAND_MSG_METRICS, nullptr, &metrics);
  return metrics;
}

// All ten items and the extra children are created once, up front; CandUpdate later only shows,
// hides and fills them.
void CandCreate(CandState* s, FrameId id) {
  CtlImeCandMetrics m = CandMetrics(id);
  FrameCreate(id, 0x20000, CTL_IME_CAND_CHILD_NEXT, m.nextProc, 0, nullptr);
  FrameCreate(id, 0x20000, CTL_IME_CAND_CHILD_PREV, m.prevProc, 0, nullptr);
  for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM;
       ++code)
    FrameCreate(id, 0x4300, code, m.itemProc, 0, nullptr);
  FrameCreate(id, 0, CTL_IME_CAND_CHILD_SCROLL, m.scrollProc, 0, nullptr);
  FrameCreate(id, 0x90000, CTL_IME_CAND_CHILD_PAGE_TEXT, m.pageTextProc, 0, nullptr);
  (void)s;
}

void ShowChild(FrameId id, int32_t code, bool show) {
  if (FrameId child = FrameGetChild(id, code)) FrameShow(child, show ? 1 : 0);
}

// Applies one record in order: limits, items, page controls, highlight, and last the saved state.
// The sends near the end can destroy the window and with it s, so s must not be touched after a
// failed validity check.
void CandUpdate(CandState* s, FrameId id, const FrameMsgImeCandidates* rec) {
  if (!rec) return;
  const uint32_t* w = rec->words;
  uint32_t pageSize = w[CTL_IME_CAND_WORD_PAGE_SIZE];
  uint32_t curPageSize = w[CTL_IME_CAND_WORD_CUR_PAGE_SIZE];
  if (pageSize > CTL_IME_CAND_MAX_PAGE || curPageSize > CTL_IME_CAND_MAX_PAGE) {
    // Platform or replayed data: the window shows the first ten.
    LogOnce("Candidate page of %u (%u on this page) cut to %u", pageSize, curPageSize,
                   CTL_IME_CAND_MAX_PAGE);
    pageSize = std::min(pageSize, CTL_IME_CAND_MAX_PAGE);
    curPageSize = std::min(curPageSize, CTL_IME_CAND_MAX_PAGE);
  }
  bool vertical = w[CTL_IME_CAND_WORD_VERTICAL] != 0;
  uint32_t count = w[CTL_IME_CAND_WORD_COUNT];
  uint32_t selection = w[CTL_IME_CAND_WORD_SELECTION];
  uint32_t pageStart = w[CTL_IME_CAND_WORD_PAGE_START];
  bool hasSelection = selection != NO_SELECTION;
  CtlImeCandMetrics m = CandMetrics(id);
  float numberWidth = vertical ? m.vertNumberWidth : m.horzNumberWidth;

  CStringWalker strings(rec->data, w[CTL_IME_CAND_WORD_STRING_BYTES]);
  wchar text[STRING_CHARS];
  // Runs over all ten items, not just the page, so items left over from a longer page get hidden.
  for (uint32_t i = 0; i < CTL_IME_CAND_MAX_PAGE; ++i) {
    FrameId item = FrameGetChild(id, int32_t(CTL_IME_CAND_CHILD_CANDIDATE_FIRST + i));
    if (!item) continue;
    bool shown = i < pageSize;
    FrameShow(item, shown ? 1 : 0);
    if (!shown) continue;
    // With a page size of 5 and 3 candidates on this page, items 0 to 2 get text, 3 and 4 stay
    // visible but disabled and empty, and 5 to 9 are hidden.
    bool enabled = i < curPageSize;
    FrameEnable(item, enabled ? 1 : 0);
    CtlTextSelectableSetSelectable(item, hasSelection);
    // The running number; 10 is written as 0 (the key that picks it).
    uint32_t number = w[CTL_IME_CAND_WORD_FIRST_NUMBER] + i;
    // The mask keeps the signed argument from turning negative for a very large first number.
    CtlTextSelectableSetNumber(item, number == 10 ? 0 : int32_t(number & 0x7FFFFFFF), numberWidth);
    if (enabled) {
      strings.Next(text, STRING_CHARS);
      CtlTextSelectableSetText(item, text);
    } else {
      CtlTextSelectableSetText(item, nullptr);
    }
  }

  FrameId scroll = FrameGetChild(id, CTL_IME_CAND_CHILD_SCROLL);
  if (!vertical) {
    FrameId next = FrameGetChild(id, CTL_IME_CAND_CHILD_NEXT);
    FrameId prev = FrameGetChild(id, CTL_IME_CAND_CHILD_PREV);
    if (next) {
      FrameShow(next, hasSelection ? 1 : 0);
      // Added in 64 bits so that a huge page start can't wrap. Page start 20 with 5 shown of 25
      // gives 25 < 25, so the button is disabled on the last page.
      FrameEnable(next, uint64_t(pageStart) + curPageSize < count ? 1 : 0);
    }
    if (prev) {
      FrameShow(prev, hasSelection ? 1 : 0);
      FrameEnable(prev, pageStart > 0 ? 1 : 0);
    }
    if (scroll) FrameShow(scroll, 0);
    FrameId pageText = FrameGetChild(id, CTL_IME_CAND_CHILD_PAGE_TEXT);
    if (pageText) {
      wchar page[32];
      // With a selection the text is the candidate's position: selection 6 of 23 reads "7/23".
      if (hasSelection) {
        StrPrintf(page, 32, u"%u/%u", selection + 1, count);
      } else if (pageSize) {
        // Without a selection the text counts pages: start 10, page size 5 and count 23 give 10/5
        // + 1 = 3 and (23 + 4) / 5 = 5, so "3/5". The sum is 64-bit to avoid overflow.
        StrPrintf(page, 32, u"%u/%u", pageStart / pageSize + 1,
                  uint32_t((uint64_t(count) + pageSize - 1) / pageSize));
      }
      // A page size of 0 has no page count: the page text is hidden.
      bool showText = hasSelection || pageSize != 0;
      // The buffer is unset when there is neither a selection nor a page size, so it may only be
      // read under showText.
      if (showText) CtlTextSetText(pageText, page);
      FrameShow(pageText, showText ? 1 : 0);
    }
  } else {
    ShowChild(id, CTL_IME_CAND_CHILD_NEXT, false);
    ShowChild(id, CTL_IME_CAND_CHILD_PREV, false);
    ShowChild(id, CTL_IME_CAND_CHILD_PAGE_TEXT, false);
    if (scroll) {
      FrameShow(scroll, hasSelection ? 1 : 0);
      if (hasSelection) {
        // The range is inclusive, 0 to 22 for 23 candidates. The empty list is handled apart
        // because count - 1 would wrap.
        int32_t max = count ? int32_t(std::min<uint32_t>(count - 1, INT32_MAX)) : 0;
        CtlScrollSetRange(scroll, {0, max});
        CtlScrollSetPageSize(scroll, pageSize);
        CtlScrollSetPos(scroll, int32_t(std::min<uint32_t>(pageStart, INT32_MAX)));
      }
    }
  }

  // Only a shown item is highlighted: a record whose current page is longer
  // than its page (platform or replayed data) would otherwise select a hidden
  // item, whose selectable flag this update did not set.
  int32_t highlighted = -1;
  // The subtraction is unsigned and needs the test before it. Page start 10 and selection 12 give
  // offset 2, which is child code 4.
  if (hasSelection && selection >= pageStart &&
      selection - pageStart < std::min(curPageSize, pageSize))
    highlighted = int32_t(selection - pageStart);
  // Offsets are compared, not list positions: going from selection 12 on a page at 10 to 17 on a
  // page at 15 leaves offset 2 and sends nothing.
  if (highlighted != s->selectedChild) {
    if (s->selectedChild >= 0) {
      if (FrameId old =
              FrameGetChild(id, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + s->selectedChild))
        CtlSend(old, CTL_TEXTSELECTABLE_MSG_DESELECT);
    }
    // Handlers of the deselect message may destroy this window, and its destroy message deletes s,
    // so the check has to come before the write below.
    if (!FrameIsValid(id)) return;
    s->selectedChild = highlighted;
    if (highlighted >= 0) {
      if (FrameId item = FrameGetChild(id, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + highlighted))
        CtlSend(item, CTL_TEXTSELECTABLE_MSG_SELECT);
    }
    if (!FrameIsValid(id)) return;
  }
  // Compared before the old value is overwritten. The layout update comes last because measuring
  // and layout read s->vertical.
  bool relayout = uint32_t(vertical) != s->vertical;
  s->pageStart = pageStart;
  s->vertical = vertical;
  s->pageSize = pageSize;
  if (relayout) FrameUpdateLayout(id);
}

// Turns child notifications into requests to the input method. The saved page and highlight are
// left alone here; they change when the next record arrives.
void CandNotify(CandState* s, const FrameNotifyRecord* rec) {
  int32_t code = rec->childCode;
  if (code >= CTL_IME_CAND_CHILD_CANDIDATE_FIRST && code < CTL_IME_CAND_CHILD_CANDIDATE_TERM) {
    if (rec->code == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED) {
      // The item's offset is added to the page start: child code 4 on a page starting at 10 picks
      // candidate 12. The pick is sent before the list is closed.
      CtlImeCommand(CTL_IME_CMD_SELECT,
                    s->pageStart + uint32_t(code - CTL_IME_CAND_CHILD_CANDIDATE_FIRST));
      CtlImeCommand(CTL_IME_CMD_CLOSE_CANDIDATES);
    }
    return;
  }
  if (code == CTL_IME_CAND_CHILD_NEXT || code == CTL_IME_CAND_CHILD_PREV) {
    if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
    if (code == CTL_IME_CAND_CHILD_NEXT)
      OsInputCandidatePageDown();
    else
      OsInputCandidatePageUp();
    return;
  }
  if (code != CTL_IME_CAND_CHILD_SCROLL) return;
  // Widened to signed 64 bits so that stepping back from 0 gives a negative number instead of
  // wrapping.
  int64_t start = s->pageStart;
  int64_t page = s->pageSize;
  int64_t pos;
  switch (rec->code) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT: pos = start + 1; break;
    case CTL_SCROLL_NOTIFY_LINE_PREV: pos = start - 1; break;
    // Page steps keep one candidate in view: from 10 with a page size of 5, next goes to 14 and
    // previous to 6.
    case CTL_SCROLL_NOTIFY_PAGE_NEXT: pos = start + page - 1; break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV: pos = start - page + 1; break;
    case CTL_SCROLL_NOTIFY_SET_POS: pos = int32_t(rec->value1); break;
    default: return;
  }
  pos = std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX);
  CtlScrollSetPos(rec->childId, int32_t(pos));
  // The position is read back, so the command carries what the scroll bar holds rather than what
  // was asked for. A negative position is sent as 0.
  int32_t result = CtlScrollGetPos(rec->childId);
  CtlImeCommand(CTL_IME_CMD_SHOW_PAGE, uint32_t(std::max(result, 0)));
}

// The four extra children in their order from the right edge.
struct Extra {
  int32_t code;
  // Free space to the left of this child, between it and the next one placed.
  float gap;
};
void Extras(const CtlImeCandMetrics& m, Extra out[4]) {
  out[0] = {CTL_IME_CAND_CHILD_PAGE_TEXT, m.pageTextGap};
  out[1] = {CTL_IME_CAND_CHILD_NEXT, 0.0f};
  out[2] = {CTL_IME_CAND_CHILD_PREV, m.prevGap};
  out[3] = {CTL_IME_CAND_CHILD_SCROLL, m.scrollGap};
}

// Gives 0 for a missing child and for a hidden one, so neither takes room in measuring or layout.
FrameId ShownChild(FrameId id, int32_t code) {
  FrameId child = FrameGetChild(id, code);
  return child && FrameIsShown(child) ? child : 0;
}

// Items add up along the list's direction and the largest counts across it; the shown extras then
// widen the result, whichever the direction.
void CandMeasure(CandState* s, FrameId id, const FrameMsgMeasure* msg) {
  if (!msg->result) return;
  CtlImeCandMetrics m = CandMetrics(id);
  Vec2 size{s->vertical ? m.vertMinWidth : 0.0f, 0.0f};
  for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM;
       ++code) {
    FrameId item = ShownChild(id, code);
    if (!item) continue;
    Vec2 is = FrameCalcSize(item, {msg->width, msg->height});
    if (s->vertical) {
      size.x = std::max(size.x, is.x);
      size.y += is.y;
    } else {
      size.x += is.x;
      size.y = std::max(size.y, is.y);
    }
  }
  Extra extras[4];
  Extras(m, extras);
  for (const Extra& e : extras) {
    FrameId child = ShownChild(id, e.code);
    if (!child) continue;
    // An extra gets what the limit leaves after the items and its gap. With a limit of 200, items
    // of 150 and a gap of 6, a child 60 wide is cut to 44 and the total is 200.
    float left = std::max(0.0f, msg->width - size.x - e.gap);
    Vec2 cs = FrameCalcSize(child, {left, msg->height});
    size.x += e.gap + std::min(cs.x, left);
    size.y = std::max(size.y, cs.y);
  }
  *msg->result = size;
}

// The extras take their room from the right edge first, and the items share what is left.
void CandLayout(CandState* s, FrameId id, const FrameMsgRemeasured* msg) {
  CtlImeCandMetrics m = CandMetrics(id);
  float w = msg->clientWidth;
  float h = msg->clientHeight;
  float right = w;
  Extra extras[4];
  Extras(m, extras);
  for (const Extra& e : extras) {
    FrameId child = ShownChild(id, e.code);
    if (!child) continue;
    Vec2 cs = FrameCalcSize(child, {w, h});
    // The scroll bar spans the full height. The others keep their own height, at most h, and are
    // centred: 20 in a height of 30 starts at y 5.
    float ch = e.code == CTL_IME_CAND_CHILD_SCROLL ? h : std::min(cs.y, h);
    FrameSetRect(child, {right - cs.x, (h - ch) * 0.5f}, {cs.x, ch});
    right = std::max(0.0f, right - cs.x - e.gap);
  }
  float x = 0.0f;
  // Control y grows upward, so a vertical list starts at the top edge and subtracts: in a height
  // of 60 the first item of 20 sits at y 40.
  float top = h;
  for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM;
       ++code) {
    FrameId item = ShownChild(id, code);
    if (!item) continue;
    if (s->vertical) {
      Vec2 is = FrameCalcSize(item, {right, h});
      top -= is.y;
      FrameSetRect(item, {0.0f, top}, {right, is.y});
    } else {
      Vec2 is = FrameCalcSize(item, {std::max(0.0f, right - x), h});
      FrameSetRect(item, {x, 0.0f}, {is.x, h});
      x += is.x;
    }
  }
}

// ---------------------------------------------------------------------------
// Reading window

struct ReadingState {
  uint32_t words[2] = {};
  uint32_t horizontal = 0;
  uint32_t count = 0;
  uint32_t selected = 0;
  TArray<wchar> texts[CTL_IME_READING_MAX_STRINGS];
  ReadingState() {
    // Each text always holds at least a terminator, because measuring and painting run StrLen over
    // its data.
    for (TArray<wchar>& t : texts) t.Add(0);
  }
};

void ReadingUpdate(ReadingState* s, FrameId id, const FrameMsgImeReading* rec) {
  if (!rec) return;
  s->horizontal = rec->words[CTL_IME_READING_WORD_HORIZONTAL];
  // Kept without a limit: painting only compares it with the line index, so a value past the last
  // string highlights nothing.
  s->selected = rec->words[CTL_IME_READING_WORD_SELECTED];
  // The cut comes before the loop because count indexes the fixed texts array.
  s->count = std::min(rec->words[CTL_IME_READING_WORD_COUNT], CTL_IME_READING_MAX_STRINGS);
  CStringWalker strings(rec->data, rec->words[CTL_IME_READING_WORD_BYTES]);
  wchar text[STRING_CHARS];
  for (uint32_t i = 0; i < s->count; ++i) {
    strings.Next(text, STRING_CHARS);
    uint32_t len = StrLen(text);
    s->texts[i].SetCount(len + 1);
    // The loop runs through len itself so that the terminator is copied too.
    for (uint32_t c = 0; c <= len; ++c) s->texts[i][c] = text[c];
  }
  // New strings can change both the picture and the size, so a repaint and a new measurement are
  // both asked for.
  FrameInvalidate(id);
  FrameUpdateSize(id);
}

// The huge box keeps the window's present size from limiting the text. Flags must match those used
// for drawing, 20 across and 16 down, or the rects won't fit what is drawn.
Vec2 MeasureString(FrameId id, const wchar* text, uint32_t flags) {
  return FrameMeasureText(id, text, StrLen(text), {0, 0, 100000.0f, 100000.0f}, flags,
                          FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
}

void ReadingPaint(ReadingState* s, FrameId id, const FrameMsgPaint* msg) {
  if (!(msg->invalid & 0x40)) return;
  float w = msg->clientWidth;
  float h = msg->clientHeight;
  if (s->horizontal) {
    float x = 0.0f;
    for (uint32_t i = 0; i < s->count; ++i) {
      const wchar* text = s->texts[i].Data();
      Vec2 size = MeasureString(id, text, 20);
      // Strings run from the left with 3 between them: widths 20 and 30 take 0 to 20 and 23 to 53,
      // and ReadingMeasure arrives at the same 53.
      FrameRect rect{x, 0.0f, x + size.x, h};
      // The text goes out as a message to the window itself, so a handler can draw it differently;
      // CtlImeReadingProc adds it as content. Such a handler may destroy the window, hence the
      // check before s is used again.
      FrameSendTextMessage(id, CTL_IME_READING_MSG_DRAW_TEXT, text, -1, &rect, 20, 0, 0, nullptr,
                           nullptr);
      if (!FrameIsValid(id)) return;
      x += size.x + 3.0f;
    }
    return;
  }
  float top = h;
  for (uint32_t i = 0; i < s->count; ++i) {
    const wchar* text = s->texts[i].Data();
    Vec2 size = MeasureString(id, text, 16);
    // An empty string still takes a line of the font's height.
    float lineH = std::max(size.y, FrameGetFontHeight(id));
    FrameRect rect{0.0f, top - lineH, w, top};
    // Drawn ahead of the line's text. The selection shows only in the vertical form; the
    // horizontal branch never looks at it.
    if (i == s->selected)
      FrameDrawElement(id, CTL_IME_READING_DRAW_SELECTED, 0, rect, 4, nullptr);
    if (!FrameIsValid(id)) return;
    FrameSendTextMessage(id, CTL_IME_READING_MSG_DRAW_TEXT, text, -1, &rect, 16, 0, 0, nullptr,
                         nullptr);
    if (!FrameIsValid(id)) return;
    top -= lineH + 2.0f;
  }
}

void ReadingMeasure(ReadingState* s, FrameId id, const FrameMsgMeasure* msg) {
  if (!msg->result) return;
  float font = FrameGetFontHeight(id);
  Vec2 size{0, 0};
  if (s->horizontal) {
    for (uint32_t i = 0; i < s->count; ++i) {
      Vec2 ts = MeasureString(id, s->texts[i].Data(), 20);
      size.x += ts.x;
      size.y = std::max(size.y, ts.y);
    }
    // Gaps lie between strings, one fewer than the count. The guard matters because count - 1 is
    // unsigned and would wrap at 0.
    if (s->count) size.x += 3.0f * float(s->count - 1);
    size.y = std::max(size.y, font);
  } else {
    for (uint32_t i = 0; i < s->count; ++i) {
      Vec2 ts = MeasureString(id, s->texts[i].Data(), 16);
      size.x = std::max(size.x, ts.x);
      size.y += std::max(ts.y, font);
    }
    size.x = std::max(size.x, font);
    // The vertical form has room for at least four lines, so the window doesn't shrink for short
    // lists. Two strings with font height 12 give 24 + 2 * 12 + 2 * 3 = 54.
    uint32_t lines = std::max<uint32_t>(s->count, 4);
    size.y += float(lines - s->count) * font + 2.0f * float(lines - 1);
  }
  *msg->result = size;
}

}  // namespace

// ---------------------------------------------------------------------------

uintptr_t CtlImeCandProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  // The state pointer lives in the frame's parameter slot. It is null before creation and after
  // destruction, so the handlers below test s first.
  auto* s = hdr->param ? reinterpret_cast<CandState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATED: {
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new CandState{};
      s->frameId = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // The state is stored before this call, because CandCreate sends the metrics message back
      // into this proc.
      CandCreate(s, id);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // Cleared so that a later message finds no state instead of a deleted one.
      if (hdr->param) *hdr->param = 0;
      break;
    case CTL_IME_MSG_UPDATE:
      if (s) CandUpdate(s, id, static_cast<const FrameMsgImeCandidates*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_NOTIFY:
      if (s) CandNotify(s, static_cast<const FrameNotifyRecord*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_PAINT: {
      const auto* msg = static_cast<const FrameMsgPaint*>(param);
      if (msg->invalid & 1) CtlAddColorRect(id, msg->clientRect, CTL_IME_CAND_BACKGROUND, 0);
      break;
    }
    case FRAME_MSG_MEASURE:
      if (s) CandMeasure(s, id, static_cast<const FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_REMEASURED:
      if (s) CandLayout(s, id, static_cast<const FrameMsgRemeasured*>(param));
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

namespace {
uintptr_t PageButtonProc(const FrameMsgHeader* hdr, void* param, void* reply,
                         const wchar* caption) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlBtnProc;
    return FrameDefProc(hdr, param, reply);
  }
  // The button's own handling runs first, so the caption is set on a button that has already
  // processed its creation; the frame may also be gone by then.
  uintptr_t result = FrameDefProc(hdr, param, reply);
  if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
    CtlBtnSetLiteralText(hdr->frameId, caption);
  return result;
}
}  // namespace

uintptr_t CtlImeCandNextPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return PageButtonProc(hdr, param, reply, u">");
}

uintptr_t CtlImeCandPrevPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return PageButtonProc(hdr, param, reply, u"<");
}

uintptr_t CtlImeCandItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlTextSelectableProc;
      break;
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
      if (param) {
        // The caller's record stays as it is.
        FrameTextRecord copy = *static_cast<const FrameTextRecord*>(param);
        // The flag is added to those already set, and the base proc draws from the changed copy.
        copy.layoutFlags |= 1;
        return FrameDefProc(hdr, &copy, reply);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlImeReadingProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  auto* s = hdr->param ? reinterpret_cast<ReadingState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      *hdr->param = reinterpret_cast<uintptr_t>(new ReadingState());
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    // Handled completely here: the record's model and layer are passed on, an unknown element
    // draws nothing, and the base proc is not asked.
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* rec = static_cast<FrameDrawElementRecord*>(param);
      if (rec->element == CTL_IME_READING_DRAW_BACKGROUND)
        CtlAddColorRect(id, rec->rect, CTL_IME_READING_BACKGROUND, rec->layer, rec->model);
      else if (rec->element == CTL_IME_READING_DRAW_SELECTED)
        CtlAddColorRect(id, rec->rect, CTL_IME_READING_SELECTED, rec->layer, rec->model);
      return 0;
    }
    case FRAME_MSG_INSETS: {
      ASSERTMSG(reply, "clientBorder");
      *static_cast<FrameMsgInsets*>(reply) = {3, 2, 3, 2};
      return 0;
    }
    case CTL_IME_MSG_UPDATE:
      if (s) ReadingUpdate(s, id, static_cast<const FrameMsgImeReading*>(param));
      return 0;
    case CTL_IME_READING_MSG_DRAW_TEXT:
      if (param) FrameContentAddTextRecord(id, static_cast<const FrameTextRecord*>(param));
      return 0;
    case FRAME_MSG_PAINT:
      if (s) ReadingPaint(s, id, static_cast<const FrameMsgPaint*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_MEASURE:
      if (s) ReadingMeasure(s, id, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    case FRAME_MSG_TEXT_STYLE:
      // A new text style changes the font height and string widths that ReadingMeasure uses, so
      // the window is both repainted and measured again.
      FrameInvalidate(id);
      FrameUpdateSize(id);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
