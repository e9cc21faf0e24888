// The edit control's procedure and its single-line behaviour: the filter, the
// text update, typing, the keys, the mouse, the clipboard, the default text,
// the caps-lock warning and the focus. Drawing is in ctleditdraw.cpp, the
// multi-line edit in ctleditml.cpp, the input method in ctleditime.cpp.
#include "engine/controls/ctledit.h"

#include <cmath>

#include "base/crypt/crypt.h"
#include "base/os/osclip.h"
#include "base/rtl/str.h"
#include "base/services/tokentable.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

namespace {

// Engine key codes the edit handles.
enum : uint32_t {
  KEY_CAPS_LOCK = 5,
  KEY_ESCAPE = 9,
  KEY_BACKSPACE = 18,
  KEY_DELETE = 19,
  KEY_ENTER = 20,
  KEY_TAB = 22,
  KEY_END = 23,
  KEY_HOME = 24,
  KEY_LEFT = 29,
  KEY_RIGHT = 30,
  // The letter keys have the codes of their ASCII capitals and act only with Ctrl. Typed text
  // arrives separately, through FRAME_MSG_CHAR and TypeChar.
  KEY_A = 65,
  KEY_C = 67,
  KEY_V = 86,
  KEY_X = 88,
  KEY_PAD_ENTER = 105,
};

// Styles that make the incremental text update refilter the whole text.
constexpr uint32_t STYLES_REFILTER = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_CAPITALIZE;
// Styles below which every character is accepted (after rules 1 and 2).
constexpr uint32_t STYLES_FILTER = CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD |
                                   CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_WHITESPACE |
                                   CTL_EDIT_STYLE_NUMERIC;

constexpr float CAPS_FADE_SECONDS = 0.15f;
// Width handed to FrameCalcSize when the warning is measured in PlaceCapsWarning.
constexpr float CAPS_WIDTH_LIMIT = 200.0f;
constexpr float CAPS_GAP = 16.0f;
// Compared with a squared distance, which saves a square root. It is close to zero, so it merely
// filters out moves that leave the mouse where it was pressed.
constexpr float DRAG_MIN_SQUARED = 1.1920929e-7f;

// One value shared by all edits; 0 means that none has the focus. FocusLost and the destroy
// message reset it, so it does not keep the id of a destroyed edit.
FrameId s_focusedEdit = 0;

// Tab, line feed, vertical tab, form feed, carriage return and space. Other Unicode spaces, such
// as the no-break space, count as word characters.
bool IsSpace(wchar c) { return (c >= 9 && c <= 13) || c == 32; }

// The frame keeps the object's address in the slot hdr->param points to. The result is null before
// creation and after destruction, so callers test it.
CtlEdit* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<CtlEdit*>(*hdr->param) : nullptr;
}

// Wipes the whole allocation, not just the counted part, because the slots past the count may have
// held text too. The block stays allocated; callers free it next.
void WipeArray(TArray<wchar>& a) {
  if (a.Data()) CryptWipe(a.Data(), size_t(a.Alloc()) * sizeof(wchar));
}

void ClassInfo(FrameClassInfo* info) {
  uint32_t styles = *info->styles;
  ASSERTMSG(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
            "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & "
            "CTL_EDIT_STYLE_PASSWORD) )");
  // MULTIWORD only decides about spaces, so it must be paired with a style that says which
  // characters form the words.
  ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) &&
              !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
            "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & "
            "(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) )");
  // One style needs single spaces between words and the other refuses them.
  ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
            "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & "
            "CTL_EDIT_STYLE_NO_WHITESPACE) )");
  *info->styles |= CTL_STYLE_TABSTOP;
  *info->baseProc = CtlDefProc;
}

}  // namespace

FrameId CtlEditFocusedId() { return s_focusedEdit; }
void CtlEditSetFocusedId(FrameId frameId) { s_focusedEdit = frameId; }

// ---------------------------------------------------------------------------
// State

CtlEdit::CtlEdit(FrameId frameId)
    : m_frame(frameId), m_clauses(8), m_text(16), m_marks(16), m_stars(16) {
  // The terminator is part of the array from the start, so Count is at least 1 and an empty text
  // already satisfies ReplaceRange's end < old.
  m_text.Add(0);
}

CtlEdit::~CtlEdit() {
  WipeArray(m_text);
  m_text.Free();
}

// A mask with all bits set returns the complete style word.
uint32_t CtlEdit::Styles() const { return FrameTestStyles(m_frame, 0xFFFFFFFF); }

// Characters that can still be inserted. Both the limit and Count include the terminator, and the
// selection counts as free because an insertion replaces it. With a limit of 16, "hello" (Count 6)
// and 2 characters selected, the room is 16 - 6 + 2 = 12. The signed 64-bit result goes below
// zero, instead of wrapping, when the text exceeds the limit.
int64_t CtlEdit::Room() const {
  return int64_t(m_maxCharCount) - int64_t(m_text.Count()) + int64_t(SelectionMax() - SelectionMin());
}

bool CtlEdit::IsFocusedEdit() const { return m_frame && s_focusedEdit == m_frame; }

void CtlEdit::Changed() {
  FrameInvalidate(m_frame);
  FrameUpdateSize(m_frame);
}

bool CtlEdit::Notify(uint32_t code) {
  // The parent may destroy the frame, and this object with it, while handling the notification.
  // The id is therefore copied first, and after a false result the caller must not touch any
  // member.
  FrameId id = m_frame;
  FrameNotifyParent(id, code, 0, 0);
  return FrameIsValid(id);
}

void CtlEdit::StoreText() {
  if (TalksToIme()) CtlEditImeStoreText(this);
}
void CtlEdit::StoreSelection() {
  if (TalksToIme()) CtlEditImeStoreSelection(this);
}

// ---------------------------------------------------------------------------
// The text

wchar CtlEdit::Filter(wchar c, wchar prev, wchar next) const {
  // Returns the character to store, possibly changed, or 0 to refuse it. prev is the last accepted
  // character, 0 at the start of the text; next is the one that follows, 0 at the end.
  uint32_t styles = Styles();
  // A control character becomes a space before the style rules run, so a pasted tab is judged as a
  // space. A line feed survives only in a multi-line edit.
  if ((c < 32 || c == 127) && !(c == 10 && (styles & CTL_EDIT_STYLE_MULTILINE))) c = 32;
  // CAPITALIZE (0xC000) is the LOWERCASE and UPPERCASE bits together, so the masked value selects
  // exactly one case. Only ASCII letters are converted.
  switch (styles & CTL_EDIT_STYLE_CAPITALIZE) {
    case CTL_EDIT_STYLE_LOWERCASE:
      if (c >= 'A' && c <= 'Z') c = wchar(c + 32);
      break;
    case CTL_EDIT_STYLE_UPPERCASE:
      if (c >= 'a' && c <= 'z') c = wchar(c - 32);
      break;
    case CTL_EDIT_STYLE_CAPITALIZE:
      // Only whitespace or the start of the text begins a word: "hELLO wORLD" becomes "Hello
      // World", but "o'neil" becomes "O'neil".
      if (prev == 0 || IsSpace(prev)) {
        if (c >= 'a' && c <= 'z') c = wchar(c - 32);
      } else if (c >= 'A' && c <= 'Z') {
        c = wchar(c + 32);
      }
      break;
    default:
      break;
  }
  if (!(styles & STYLES_FILTER)) return c;
  if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10) return 0;
  if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && IsSpace(c)) return 0;
  // A space is kept only after a word and not before another space. In "a  b" the first space is
  // refused because of the second, prev stays 'a', and the second is kept, giving "a b". A
  // trailing space passes, since next is then the terminator; otherwise a second word could not be
  // typed.
  if ((styles & CTL_EDIT_STYLE_MULTIWORD) && IsSpace(c)) {
    if (prev == 0 || IsSpace(prev) || IsSpace(next)) return 0;
    return 32;
  }
  if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))) return c;
  // ALPHA and NUMERIC add up: with both set, letters and digits pass; with one, only its own kind
  // does.
  if ((styles & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9') return c;
  if ((styles & CTL_EDIT_STYLE_ALPHA) && UnicodeIsLetter(c)) return c;
  return 0;
}

// Every change of the buffer goes through here: a buffer that must grow is
// copied into a new block and the old one wiped before it is freed, and the
// characters a shrink leaves behind are wiped, so no copy of a password's
// text stays in freed or unused memory.
void CtlEdit::ReplaceRange(uint32_t start, uint32_t end, const wchar* chars, size_t count) {
  // Replaces [start, end) with count characters. old includes the terminator, and end < old keeps
  // it in the tail, so it moves along with the text. Replacing 1..3 of "hello" by four characters
  // gives removed = 2 and grown = 6 - 2 + 4 = 8. chars must not point into m_text, because without
  // a new block the tail moves before chars is read. Cursor and selection are left to the caller.
  size_t old = m_text.Count();
  ASSERT(start <= end && end < old);
  size_t removed = size_t(end) - start;
  size_t grown = old - removed + count;
  ASSERTMSG(grown <= 0x7FFFFFFF, "textCount");
  if (grown > m_text.Alloc()) {
    // At least doubling keeps repeated typing from copying the text each time: with 16 slots, 17
    // characters get 32 and 100 get exactly 100.
    size_t alloc = grown < 2 * size_t(m_text.Alloc()) ? 2 * size_t(m_text.Alloc()) : grown;
    TArray<wchar> bigger(m_text.Chunk());
    bigger.Reallocate(unsigned(alloc), unsigned(grown));
    wchar* d = bigger.Data();
    for (size_t i = 0; i < start; ++i) d[i] = m_text[unsigned(i)];
    for (size_t i = 0; i < count; ++i) d[start + i] = chars[i];
    // The tail, terminator included, shifts by count - removed: in the example above, index 3 goes
    // to 3 - 2 + 4 = 5.
    for (size_t i = end; i < old; ++i) d[i - removed + count] = m_text[unsigned(i)];
    for (size_t i = grown; i < alloc; ++i) d[i] = 0;
    WipeArray(m_text);
    m_text.Free();
    m_text = static_cast<TArray<wchar>&&>(bigger);
    return;
  }
  if (count > removed) {
    // The count is raised first so that the moved tail lies inside the array. The new count fits
    // the allocation, as checked above.
    m_text.SetCount(unsigned(grown));
    m_text.Move(unsigned(start + count), end, unsigned(old - end));
  } else if (count < removed) {
    // The order matters here: the tail closes the gap, then the slots it left are wiped, then the
    // count drops. Deleting 1..3 of "hello" moves "lo" and the terminator to index 1 and wipes
    // slots 4 and 5.
    m_text.Move(unsigned(start + count), end, unsigned(old - end));
    CryptWipe(m_text.Data() + grown, (old - grown) * sizeof(wchar));
    m_text.Cut(unsigned(grown));
  }
  for (size_t i = 0; i < count; ++i) m_text[unsigned(start + i)] = chars[i];
}

// Stores the characters as they are. Filtering, the length limit, the cursor and the selection
// remain the caller's work, as in SetText.
void CtlEdit::ReplaceText(const wchar* text, size_t count) {
  ReplaceRange(0, Length(), text, count);
  m_text[unsigned(count)] = 0;
}

void CtlEdit::DeleteSelection() {
  uint32_t lo = SelectionMin(), hi = SelectionMax();
  if (lo != hi) ReplaceRange(lo, hi, nullptr, 0);
  // Runs without a selection too, so both indices are equal afterwards and mark the insertion
  // point.
  m_cursor = m_selection = lo;
}

// Brings the text back within the rules after an edit: first the filter, then the length limit,
// then the indices. An incremental call skips the filter unless a style makes a character depend
// on its neighbours or converts case. The result is true when the filter ran or the text was cut,
// even if the filter changed nothing.
bool CtlEdit::TextUpdate(bool incremental, bool tellStore) {
  bool refiltered = false, cut = false;
  // Removing one character can invalidate others: deleting the space in "Foo Bar" under CAPITALIZE
  // must turn "FooBar" into "Foobar". A running composition is left unfiltered.
  if (!m_composing && (!incremental || (Styles() & STYLES_REFILTER))) {
    refiltered = true;
    uint32_t length = Length(), kept = 0, cursor = m_cursor, selection = m_selection;
    wchar prev = 0;
    for (uint32_t i = 0; i < length; ++i) {
      // The next character is read before anything is written over it: kept <= i.
      wchar c = Filter(m_text[i], prev, m_text[i + 1]);
      if (c) {
        m_text[kept++] = c;
        prev = c;
      } else {
        // Each index drops by the number of refused characters before it. The test uses the
        // unchanged member, since i counts in the old text: for "a  b" with the cursor at 4, one
        // space is refused and the cursor becomes 3, still the end.
        if (i < m_cursor) --cursor;
        if (i < m_selection) --selection;
      }
    }
    // Compacting leaves old characters behind the kept ones; ReplaceRange removes and wipes them
    // and moves the terminator up.
    if (kept < length) ReplaceRange(kept, length, nullptr, 0);
    m_cursor = cursor;
    m_selection = selection;
  }
  size_t counted = m_text.Count();
  // During composition the selected range is not counted, so it cannot trigger the cut by itself.
  if (m_composing) counted -= SelectionMax() - SelectionMin();
  if (counted > m_maxCharCount) {
    // The limit includes the terminator, so a limit of 16 keeps 15 characters.
    // CTL_EDIT_MSG_SET_MAX_CHARS asserts at least 1, which keeps the subtraction from wrapping.
    uint32_t keep = m_maxCharCount - 1;
    if (keep < Length()) ReplaceRange(keep, Length(), nullptr, 0);
    cut = true;
  }
  // A cut may have removed the text under either index.
  if (m_cursor > Length()) m_cursor = Length();
  if (m_selection > Length()) m_selection = Length();
  if (refiltered || cut || tellStore) {
    // The text goes first because the selection's indices refer to it.
    StoreText();
    StoreSelection();
  }
  return refiltered || cut;
}

// Returns false only when the frame went away during the notification. A character that is refused
// or does not fit returns true and sends no notification.
bool CtlEdit::TypeChar(wchar ch) {
  if (m_readOnly) return true;
  if (HasStyle(CTL_EDIT_STYLE_PASSWORD)) CapsWarning(false);
  // A full edit still accepts a character typed over a selection, as Room counts the selection as
  // free.
  if (Room() <= 0) return true;
  // Both indices are brought into range before they are used to read the neighbours.
  if (m_cursor > Length()) m_cursor = Length();
  if (m_selection > Length()) m_selection = Length();
  wchar prev = m_cursor ? m_text[m_cursor - 1] : 0;
  wchar c = Filter(ch, prev, m_text[m_cursor]);
  if (!c) return true;
  // The composition ends before the buffer is touched, so the insertion uses the indices it leaves
  // behind.
  if (IsFocusedEdit() && m_composing) CtlEditImeComplete(this);
  DeleteSelection();
  ReplaceRange(m_cursor, m_cursor, &c, 1);
  m_selection = ++m_cursor;
  // The new character has already passed the filter, so the incremental form is enough.
  TextUpdate(true, true);
  Changed();
  return Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEdit::SetText(const wchar* text) {
  ASSERTMSG(text, "text");
  // An unfinished composition would otherwise refer to text that is about to be replaced.
  CtlEditImeComplete(this);
  ReplaceText(text, StrLen(text));
  // The cursor is set before the update so that refused characters pull it back: "12-34" in a
  // NUMERIC edit sets it to 5, and the filter leaves "1234" with the cursor at 4. The parent gets
  // no CHANGED notification for a text set this way.
  m_cursor = m_selection = Length();
  TextUpdate(false, true);
  Changed();
}

// ---------------------------------------------------------------------------
// Keys

void CtlEdit::Collapse(uint32_t modifiers) {
  // m_selection is the fixed end of the selection and m_cursor the moving one. With Shift held the
  // fixed end stays, so moving the cursor extends the selection.
  if (!(modifiers & FRAME_MODIFIER_SHIFT)) m_selection = m_cursor;
}

uint32_t CtlEdit::WordLeft(uint32_t index) const {
  // Spaces are skipped before the word itself: in "one two", index 7 leads to 4, and 4 leads to 0.
  uint32_t i = index;
  while (i > 0 && IsSpace(m_text[i - 1])) --i;
  while (i > 0 && !IsSpace(m_text[i - 1])) --i;
  return i;
}

uint32_t CtlEdit::WordRight(uint32_t index) const {
  uint32_t length = Length();
  // Starting one past index guarantees progress, and the minimum keeps it within the text. In "one
  // two", index 0 passes the word and its space and stops at 4.
  uint32_t i = index + 1 < length ? index + 1 : length;
  while (i < length && !IsSpace(m_text[i])) ++i;
  while (i < length && IsSpace(m_text[i])) ++i;
  return i;
}

bool CtlEdit::Copy() {
  // A password is refused here, which also blocks Ctrl+X, since cutting requires a successful
  // copy.
  if (HasStyle(CTL_EDIT_STYLE_PASSWORD)) return false;
  if (ShowsDefaultText()) {
    OsClipboardSetText(m_defaultText.Decoded());
    return true;
  }
  uint32_t lo = SelectionMin(), hi = SelectionMax();
  if (lo == hi) return false;
  TArray<wchar> copy(64);
  // One slot more than the selection, for the terminator the clipboard call needs.
  copy.SetCount(hi - lo + 1);
  for (uint32_t i = lo; i < hi; ++i) copy[i - lo] = m_text[i];
  copy[hi - lo] = 0;
  OsClipboardSetText(copy.Data());
  // The temporary copy is wiped before it is freed, as m_text is.
  WipeArray(copy);
  copy.Free();
  return true;
}

bool CtlEdit::Paste() {
  if (m_readOnly || HasStyle(CTL_EDIT_STYLE_NO_PASTE)) return false;
  // Finishing the composition can change the text and the selection, so the room is measured
  // afterwards.
  CtlEditImeComplete(this);
  int64_t room = Room();
  if (room <= 0) return false;
  // The clipboard gives at most its limit less one characters.
  unsigned limit = room >= 0xFFFFFF ? 0xFFFFFF : unsigned(room);
  TArray<wchar> pasted(64);
  OsClipboardGetText(limit + 1, &pasted);
  // The received count includes the terminator; an empty array means that there was nothing to
  // paste.
  uint32_t count = pasted.Count() ? pasted.Count() - 1 : 0;
  if (count > limit) count = limit;
  if (m_cursor > Length()) m_cursor = Length();
  if (m_selection > Length()) m_selection = Length();
  DeleteSelection();
  ReplaceRange(m_cursor, m_cursor, pasted.Data(), count);
  m_cursor += count;
  m_selection = m_cursor;
  WipeArray(pasted);
  pasted.Free();
  // The pasted characters are still raw, so the whole text is filtered. Pasting "a-1" after "5" in
  // a NUMERIC edit puts the cursor at 4; two characters are refused, leaving "51" with the cursor
  // at 2.
  TextUpdate(false, true);
  Changed();
  return true;
}

bool CtlEdit::Key(const FrameMsgKey& key) { return KeySingleLine(key); }

bool CtlEdit::KeySingleLine(const FrameMsgKey& key) {
  uint32_t mods = key.modifiers;
  // Alt combinations are not editing keys; returning true lets CtlEditProc pass them on.
  if (mods & FRAME_MODIFIER_ALT) return true;
  bool ctrl = (mods & FRAME_MODIFIER_CTRL) != 0;
  bool shift = (mods & FRAME_MODIFIER_SHIFT) != 0;
  bool redraw = true, storeSelection = false;
  switch (key.key) {
    case KEY_CAPS_LOCK:
      if (HasStyle(CTL_EDIT_STYLE_PASSWORD)) {
        CapsWarning(FrameGetKeyToggle(KEY_CAPS_LOCK));
        if (!FrameIsValid(m_frame)) return false;
      }
      break;
    case KEY_ESCAPE:
      return Notify(CTL_EDIT_NOTIFY_ESCAPE);
    case KEY_BACKSPACE:
    case KEY_DELETE:
      if (m_readOnly) return true;
      // With a selection both keys do the same: they delete it and no character beside it.
      if (m_cursor != m_selection) {
        DeleteSelection();
      } else if (key.key == KEY_BACKSPACE && m_cursor > 0) {
        ReplaceRange(m_cursor - 1, m_cursor, nullptr, 0);
        m_selection = --m_cursor;
      } else if (key.key == KEY_DELETE && m_cursor < Length()) {
        ReplaceRange(m_cursor, m_cursor + 1, nullptr, 0);
      }
      TextUpdate(true, true);
      Changed();
      return Notify(CTL_EDIT_NOTIFY_CHANGED);
    case KEY_ENTER:
    case KEY_PAD_ENTER:
      return Notify(CTL_EDIT_NOTIFY_ENTER);
    case KEY_TAB:
      // The key goes on to CtlDefProc, which moves the focus.
      return Notify(CTL_EDIT_NOTIFY_TAB);
    case KEY_END:
      m_cursor = Length();
      Collapse(mods);
      storeSelection = true;
      break;
    case KEY_HOME:
      m_cursor = 0;
      Collapse(mods);
      storeSelection = true;
      break;
    case KEY_LEFT:
      if (!ctrl) {
        // Without Shift, an arrow first drops the selection and goes to its end on that side. With
        // 1..4 of "hello" selected, Left gives 1 and Right gives 4.
        if (m_cursor != m_selection && !shift) m_cursor = SelectionMin();
        else if (m_cursor > 0) --m_cursor;
      } else if (m_cursor > 0) {
        m_cursor = WordLeft(m_cursor);
      }
      Collapse(mods);
      storeSelection = true;
      break;
    case KEY_RIGHT:
      if (!ctrl) {
        if (m_cursor != m_selection && !shift) m_cursor = SelectionMax();
        else if (m_cursor < Length()) ++m_cursor;
      } else if (m_cursor < Length()) {
        m_cursor = WordRight(m_cursor);
      }
      Collapse(mods);
      storeSelection = true;
      break;
    case KEY_A:
      if (ctrl) {
        // The cursor goes to the end and the fixed end to 0, so a following Shift+Left shortens
        // the selection from the right.
        m_cursor = Length();
        m_selection = 0;
        storeSelection = true;
      }
      break;
    case KEY_C:
      if (ctrl) Copy();
      return true;
    case KEY_V:
      if (ctrl) {
        if (!Paste()) return true;
        return Notify(CTL_EDIT_NOTIFY_CHANGED);
      }
      break;
    case KEY_X:
      if (ctrl) {
        // Text is deleted only after it was copied, so a refused copy loses nothing.
        if (m_readOnly || !Copy()) return true;
        DeleteSelection();
        TextUpdate(true, true);
        Changed();
        return Notify(CTL_EDIT_NOTIFY_CHANGED);
      }
      break;
    default:
      // Keys without a case here change nothing and need no redraw.
      redraw = false;
      break;
  }
  if (redraw) Changed();
  if (storeSelection) StoreSelection();
  return true;
}

// ---------------------------------------------------------------------------
// Mouse

bool CtlEdit::HitTest(float x, float y) {
  (void)y;
  if (ShowsDefaultText()) {
    // The default text shows only while the edit is empty, so 0 is the one valid index.
    m_cursor = 0;
    return true;
  }
  Vec2 size{};
  FrameGetGeometry(m_frame, nullptr, &size, nullptr, nullptr);
  FrameMsgInsets insets = FrameGetInsets(m_frame);
  float clientWidth = size.x - insets.left - insets.right;
  uint32_t count = 0;
  // The displayed characters are measured, not the stored ones, because a password's asterisks
  // differ in width from the text behind them.
  const wchar* text = DisplayText(&count);
  // Makes x relative to where the text begins. A point before that gives index 0, and one past the
  // client area gives the end.
  float rx = x - m_originX;
  if (rx <= 0) m_cursor = 0;
  else if (x > clientWidth) m_cursor = count;
  else m_cursor = HitIndex(text, count, rx);
  return true;
}

bool CtlEdit::MouseButton(const FrameMsgMouse& msg) {
  // A press during composition only finishes it; the cursor is not moved to the mouse.
  if (m_composing) {
    CtlEditImeComplete(this);
    return FrameIsValid(m_frame);
  }
  if (msg.button != 0) return true;
  // Mouse moves measure their distance from this point to tell a drag from a still mouse.
  m_mousePoint = {msg.x, msg.y};
  HitTest(msg.x, msg.y);
  if (msg.doubleClick & 1) {
    // A double click selects a word with the spaces after it. In "one two", a click at index 1
    // gives start 0 and end 4. At the end of the text or on a space, start first steps back to the
    // word before: index 7 gives 4 to 7.
    uint32_t length = Length();
    uint32_t start = m_cursor;
    while (start > 0 && (start == length || IsSpace(m_text[start]))) --start;
    while (start > 0 && !IsSpace(m_text[start - 1])) --start;
    uint32_t end = m_cursor;
    while (end < length && !IsSpace(m_text[end])) ++end;
    while (end < length && IsSpace(m_text[end])) ++end;
    m_selection = start;
    m_cursor = end;
  } else {
    Collapse(msg.modifiers);
  }
  Changed();
  StoreSelection();
  return true;
}

void CtlEdit::MouseWheel(const FrameMsgMouse&) {}
void CtlEdit::ChildNotify(const FrameNotifyRecord&) {}
void CtlEdit::Created() { FrameSetScroll(m_frame, {0, 0}); }

// ---------------------------------------------------------------------------
// Caps-lock warning and focus

void CtlEdit::CapsWarning(bool show) {
  if (!HasStyle(CTL_EDIT_STYLE_PASSWORD)) return;
  FrameId warning = FrameGetChild(m_frame, CTL_EDIT_CHILD_CAPS_WARNING);
  if (show) {
    if (!warning) {
      CtlEditCapsWarning query{nullptr, nullptr};
      // The parent chain may destroy this frame while answering the query, so the check afterwards
      // uses a copied id, not a member.
      FrameId id = m_frame;
      FrameSendMessage(id, CTL_EDIT_MSG_QUERY_CAPS_WARNING, nullptr, &query);
      if (!FrameIsValid(id) || !query.codedText) return;
      warning = FrameCreate(id, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc,
                            reinterpret_cast<uintptr_t>(query.codedText), nullptr);
      if (!FrameIsValid(warning)) return;
      if (query.proc) FrameAddClass(warning, query.proc, CLASS_FLAG_DISPATCHABLE);
      // Fully transparent at first, so that the fade below starts from nothing. The control is
      // created on first need and later only faded, not destroyed.
      FrameSetOpacity(warning, 0);
      m_capsShown = false;
    }
    // A warning already shown stays: fading from 0 again would make it flash.
    if (!m_capsShown) FrameFadeOpacity(warning, 0, 1, CAPS_FADE_SECONDS, 0);
    m_capsShown = true;
  } else if (warning && m_capsShown) {
    FrameFadeOpacity(warning, 1, 0, CAPS_FADE_SECONDS, 0);
    m_capsShown = false;
  }
}

void CtlEdit::PlaceCapsWarning(const FrameRect& frameRect) {
  FrameId warning = FrameGetChild(m_frame, CTL_EDIT_CHILD_CAPS_WARNING);
  if (!warning) return;
  Vec2 size = FrameCalcSize(warning, {CAPS_WIDTH_LIMIT, 0});
  // Places the warning beside the left edge, CAPS_GAP away. For an edit at (300, 200) and a
  // warning of 100 by 20, the position is (300 - 100 - 16, 200 - 20) = (184, 180).
  FrameSetRect(warning, {frameRect.x0 - size.x - CAPS_GAP, frameRect.y0 - size.y}, size);
}

bool CtlEdit::FocusGained() {
  // Set before anything else, since IsFocusedEdit is consulted during the steps below and by code
  // they call.
  s_focusedEdit = m_frame;
  FrameId id = m_frame;
  if (HasStyle(CTL_EDIT_STYLE_PASSWORD)) {
    CapsWarning(FrameGetKeyToggle(KEY_CAPS_LOCK));
    if (!FrameIsValid(id)) return false;
  }
  // Gaining the focus selects the whole text, so typing replaces it. A read-only edit keeps its
  // selection.
  if (!m_readOnly && !HasStyle(CTL_EDIT_STYLE_KEEP_SELECTION)) {
    m_selection = 0;
    m_cursor = Length();
  }
  Changed();
  if (!Notify(CTL_EDIT_NOTIFY_FOCUS_GAINED)) return false;
  // The parent may have moved the focus on while it was notified, so the focus is checked again
  // before the input method is opened.
  if (HasStyle(CTL_EDIT_STYLE_ENABLE_IME) && IsFocusedEdit()) {
    CtlEditImeOpen(this);
    if (!FrameIsValid(id)) return false;
    StoreText();
    StoreSelection();
  }
  return true;
}

bool CtlEdit::FocusLost() {
  // Another edit may have taken the focus already; its id must not be cleared.
  if (s_focusedEdit == m_frame) s_focusedEdit = 0;
  CapsWarning(false);
  if (!CtlEditImeClose(this)) return false;
  if (!HasStyle(CTL_EDIT_STYLE_KEEP_SELECTION)) m_selection = m_cursor;
  Changed();
  return Notify(CTL_EDIT_NOTIFY_FOCUS_LOST);
}

// ---------------------------------------------------------------------------
// The procedure

namespace {

// Messages 70 to 78. Returns false when the frame has gone.
bool OwnMessage(CtlEdit* s, const FrameMsgHeader* hdr, void* param, void* reply) {
  // Copied so that the final validity test does not depend on the object, which a handler may have
  // lost along with its frame.
  FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case CTL_EDIT_MSG_IS_READ_ONLY:
      ASSERTMSG(reply, "readOnly");
      *static_cast<uint32_t*>(reply) = s->m_readOnly;
      break;
    case CTL_EDIT_MSG_GET_TEXT: {
      ASSERTMSG(reply, "text");
      // The buffer size travels in the pointer argument as a plain number.
      auto size = unsigned(reinterpret_cast<uintptr_t>(param));
      auto* out = static_cast<wchar*>(reply);
      StrCopy(out, s->m_text.Data(), size);
      // The filter lets a trailing space stand while the user types; it is dropped from the
      // caller's copy only, so "red fox " is read as "red fox". With size 0 nothing may be read
      // from the buffer.
      if (size && (hdr->styles & CTL_EDIT_STYLE_MULTIWORD)) {
        unsigned n = StrLen(out);
        if (n && IsSpace(out[n - 1])) out[n - 1] = 0;
      }
      break;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
      ASSERTMSG(reply, "textLen");
      uint32_t length = s->Length();
      // Must agree with CTL_EDIT_MSG_GET_TEXT, which drops the same trailing space.
      if ((hdr->styles & CTL_EDIT_STYLE_MULTIWORD) && length && IsSpace(s->m_text[length - 1]))
        --length;
      *static_cast<uint32_t*>(reply) = length;
      break;
    }
    case CTL_EDIT_MSG_SET_MARKS: {
      const auto* marks = static_cast<const CtlEditMarks*>(param);
      // A null argument clears the marks.
      uint32_t count = marks ? marks->count : 0;
      bool same = count == s->m_marks.Count();
      for (uint32_t i = 0; same && i < count; ++i) same = s->m_marks[i] == marks->values[i];
      if (!same) {
        s->m_marks.SetCount(count);
        for (uint32_t i = 0; i < count; ++i) s->m_marks[i] = marks->values[i];
      }
      FrameInvalidate(id);
      break;
    }
    case CTL_EDIT_MSG_SET_MAX_CHARS: {
      auto count = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(count >= 1, "charCount >= 1");
      s->m_maxCharCount = count;
      // A lowered limit cuts the existing text at once, without a CHANGED notification to the
      // parent.
      s->TextUpdate(true, true);
      s->Changed();
      break;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY:
      s->m_readOnly = reinterpret_cast<uintptr_t>(param) != 0;
      // A read-only edit must not receive the rest of a composition.
      if (s->m_readOnly) CtlEditImeComplete(s);
      s->Changed();
      break;
    case CTL_EDIT_MSG_SET_DEFAULT_TEXT: {
      const auto* coded = static_cast<const wchar*>(param);
      if (coded && *coded) {
        // The coded text has to be decoded again when the language changes, so the frame asks to
        // be told.
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
        // The answer may arrive inside the request.
        s->m_defaultText.SetCoded(id, coded, 0);
        if (!FrameIsValid(id)) return false;
      } else {
        s->m_defaultText.Clear();
        s->Changed();
      }
      break;
    }
    case CTL_EDIT_MSG_SET_SELECTION: {
      const auto* sel = static_cast<const CtlEditSelection*>(param);
      ASSERT(sel);
      // An index equal to the length is valid: it is the terminator's position, behind the last
      // character.
      ASSERTMSG(sel->cursorIndex < s->m_text.Count(), "selection.cursorIndex < m_text.Count()");
      ASSERTMSG(sel->selectionTermIndex < s->m_text.Count(),
                "selection.selectionTermIndex < m_text.Count()");
      s->m_cursor = sel->cursorIndex;
      s->m_selection = sel->selectionTermIndex;
      s->Changed();
      s->StoreSelection();
      break;
    }
    case CTL_EDIT_MSG_SET_TEXT:
      ASSERTMSG(param, "text");
      s->SetText(static_cast<const wchar*>(param));
      break;
    case CTL_EDIT_MSG_DRAW_TEXT:
      FrameContentAddTextRecord(id, static_cast<const FrameTextRecord*>(param));
      break;
    default:
      break;
  }
  return FrameIsValid(id);
}

}  // namespace

// After its own handling, a message goes on to FrameDefProc. A return of 0 on the way means that
// the frame has gone, so neither the object nor the base class may be used any more.
uintptr_t CtlEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  CtlEdit* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      ClassInfo(static_cast<FrameClassInfo*>(param));
      break;
    case FRAME_MSG_DRAW_ELEMENT:
      if (s) s->AnswerElement(*static_cast<const FrameDrawElementRecord*>(param));
      return 1;
    case FRAME_MSG_CHAR:
      if (s && !s->TypeChar(wchar(static_cast<const FrameMsgChar*>(param)->ch))) return 0;
      break;
    case FRAME_MSG_PAINT:
      if (s) s->Paint(*static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!obj");
      s = (hdr->styles & CTL_EDIT_STYLE_MULTILINE) ? CtlEditMultiLineCreate(id) : nullptr;
      // The plain edit also stands in when no multi-line object was created.
      if (!s) s = new CtlEdit(id);
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      break;
    }
    case FRAME_MSG_CREATED:
      if (s) s->Created();
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_DESTROY:
      // The focus is released before the object is deleted, and the slot is zeroed afterwards so
      // that later messages find no object.
      if (s && s_focusedEdit == id) s_focusedEdit = 0;
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_INSETS:
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {4, 4, 4, 4};
      break;
    case FRAME_MSG_KEY_DOWN:
      if (s && !s->Key(*static_cast<const FrameMsgKey*>(param))) return 0;
      break;
    case FRAME_MSG_FOCUS:
      if (s) {
        bool alive = reinterpret_cast<uintptr_t>(param) ? s->FocusGained() : s->FocusLost();
        if (!alive) return 0;
      }
      break;
    case FRAME_MSG_MOUSE_DOWN:
      if (s && !s->MouseButton(*static_cast<const FrameMsgMouse*>(param))) return 0;
      break;
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      // A drag moves only the cursor; the fixed end stays where the press put it, which extends
      // the selection.
      if (s && !s->m_composing && (m->buttonState & 1)) {
        float dx = m->x - s->m_mousePoint.x, dy = m->y - s->m_mousePoint.y;
        if (dx * dx + dy * dy > DRAG_MIN_SQUARED) {
          s->HitTest(m->x, m->y);
          s->Changed();
          s->StoreSelection();
        }
      }
      break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
      if (s) s->MouseWheel(*static_cast<const FrameMsgMouse*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // The warning's text arrived: it is placed again at its new size.
      if (n->childCode == CTL_EDIT_CHILD_CAPS_WARNING && n->code == CTLTEXT_NOTIFY_DECODED)
        FrameUpdateLayout(id);
      // The layout update above can run other code, so the frame is checked before the object is
      // used.
      if (s && FrameIsValid(id)) s->ChildNotify(*n);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      if (s) {
        // The warning and the input method's windows are positioned relative to the edit, so they
        // follow each new measurement.
        s->PlaceCapsWarning(m->rect);
        CtlEditImePlaceWindows(s);
      }
      break;
    }
    case FRAME_MSG_MEASURE:
      if (s) s->Measure(*static_cast<const FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      if (s) s->Changed();
      break;
    case FRAME_MSG_DECODED_TEXT:
      // A newly decoded default text is visible only in an empty edit, so otherwise no redraw is
      // needed.
      if (s && s->m_defaultText.OnDecoded(static_cast<const FrameMsgDecodedText*>(param)) &&
          s->Length() == 0)
        s->Changed();
      break;
    case FRAME_MSG_LANGUAGE:
      if (s && s->m_defaultText.OnLanguage(id, 0)) {
        // The new decoding may be delivered inside OnLanguage, and the frame may not survive it.
        if (!FrameIsValid(id)) return 0;
        if (s->Length() == 0) s->Changed();
      }
      break;
    default:
      if (hdr->msgId >= FRAME_MSG_IME_FIRST && hdr->msgId <= FRAME_MSG_IME_LAST) {
        if (s && !CtlEditImeMessage(s, hdr, param, reply)) return 0;
      } else if (hdr->msgId >= CTL_EDIT_MSG_IS_READ_ONLY && hdr->msgId <= CTL_EDIT_MSG_DRAW_TEXT) {
        if (s && !OwnMessage(s, hdr, param, reply)) return 0;
      }
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
