// The edit control's state object and the seams between its parts: the
// single-line edit (ctledit.cpp, ctleditdraw.cpp), the multi-line edit
// (ctleditml.cpp) and the input-method support (ctleditime.cpp).
//
// Indices into the text are uint32_t; sizes and offsets are computed in
// size_t. No pointer or index into m_text is kept across a notification: the
// parent may replace the text inside one.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

struct FrameMsgKey;
struct FrameMsgMeasure;
struct FrameMsgMouse;
struct FrameMsgPaint;

// A composition clause of the input method: characters [min, max) with an
// attribute (0 input, 1 target converted, 2 converted, 3 target not
// converted, 4 input error, 5 fixed converted, 6 other).
struct CtlEditClause {
  uint32_t min;
  uint32_t max;
  int32_t attribute;
};

// What a drawing keeps in view and shows (the visual indexes).
struct CtlEditVisual {
  uint32_t primary;    // focus index brought into view last
  uint32_t secondary;  // focus index brought into view first
  uint32_t cursor;
  uint32_t selection;
  bool compositionSelection;  // the selection is drawn as the composition's target
  bool caretShown;
};

// One displayed line for mark runs and clauses: display-text indexes
// [start, end), the x of its start (in the edit's client space) and its
// vertical extent.
struct CtlEditLineSpan {
  uint32_t start;
  uint32_t end;
  float left;
  float lower;
  float upper;
};

// Layers the edit draws on.
enum : uint32_t {
  CTL_EDIT_LAYER_RUNS = 4,
  CTL_EDIT_LAYER_CARET = 7,
  CTL_EDIT_LAYER_SELECTION = 8,
  CTL_EDIT_LAYER_INDICATOR = 9,
};

class CtlEdit {
 public:
  explicit CtlEdit(FrameId frameId);
  CtlEdit(const CtlEdit&) = delete;
  CtlEdit& operator=(const CtlEdit&) = delete;

  // Virtual operations, in slot order.
  virtual ~CtlEdit();
  // Places the cursor at the client point; returns true.
  virtual bool HitTest(float x, float y);
  // Message 78.
  virtual void SetText(const wchar* text);
  // Frame message 8.
  virtual void Paint(const FrameMsgPaint& paint);
  // Frame message 10.
  virtual void Created();
  // Frame message 30. Returns false when the edit's frame has gone (the key
  // then goes no further).
  virtual bool Key(const FrameMsgKey& key);
  // Frame message 34. Returns false when the frame has gone.
  virtual bool MouseButton(const FrameMsgMouse& msg);
  // Frame message 45 (nothing in the single-line edit).
  virtual void MouseWheel(const FrameMsgMouse& msg);
  // Frame message 46 (nothing in the single-line edit).
  virtual void ChildNotify(const FrameNotifyRecord& record);

  // --- Helpers shared by the parts ---------------------------------------

  uint32_t Styles() const;
  bool HasStyle(uint32_t style) const { return (Styles() & style) != 0; }
  // The text's length (count of m_text less its terminator).
  uint32_t Length() const { return m_text.Count() - 1; }
  // The room left for typing, signed: at or below 0 nothing is accepted.
  int64_t Room() const;
  uint32_t SelectionMin() const { return m_cursor < m_selection ? m_cursor : m_selection; }
  uint32_t SelectionMax() const { return m_cursor < m_selection ? m_selection : m_cursor; }
  // Whether this edit's frame is the module-wide focused edit.
  bool IsFocusedEdit() const;
  // Whether the store and command calls of the input method concern this
  // edit: the focused edit with CTL_EDIT_STYLE_ENABLE_IME.
  bool TalksToIme() const { return IsFocusedEdit() && HasStyle(CTL_EDIT_STYLE_ENABLE_IME); }

  // Invalidate and update the size.
  void Changed();
  // Notifies the parent; false when the edit's frame has gone.
  bool Notify(uint32_t code);

  // The character filter: the character to store, or 0 to refuse it.
  wchar Filter(wchar c, wchar prev, wchar next) const;
  // Replaces the whole text (count characters, no terminator needed in text).
  // Wipes a password's old text.
  void ReplaceText(const wchar* text, size_t count);
  // Replaces [start, end) with count characters (cursor and selection are
  // left to the caller). Grows a password's buffer by copy and wipe.
  void ReplaceRange(uint32_t start, uint32_t end, const wchar* chars, size_t count);
  // Deletes the selection and puts cursor and selection at its start.
  void DeleteSelection();
  // The text update: refilters when asked, cuts to the maximum, tells the
  // text store. Returns true when the text was refiltered or cut.
  bool TextUpdate(bool incremental, bool tellStore);
  // Typing one character (frame message 3's path). Returns false when the
  // frame has gone.
  bool TypeChar(wchar ch);
  // The single-line key handling (the base of every edit's Key).
  bool KeySingleLine(const FrameMsgKey& key);
  // Collapses the selection to the cursor unless Shift is in modifiers.
  void Collapse(uint32_t modifiers);
  // Word movement over the text.
  uint32_t WordLeft(uint32_t index) const;
  uint32_t WordRight(uint32_t index) const;
  // Copy: false when nothing was copied.
  bool Copy();
  // Paste: false when refused.
  bool Paste();
  // Hands the text, then the selection, to the input method's text store
  // when TalksToIme.
  void StoreText();
  void StoreSelection();

  // --- Drawing -------------------------------------------------------------

  // Whether the decoded default text is shown instead of the text.
  bool ShowsDefaultText() const;
  // The display text and its character count (without terminator). Valid
  // until the text or the default text changes.
  const wchar* DisplayText(uint32_t* count);
  CtlEditVisual VisualIndexes() const;
  float FontHeight() const;
  // The indicator margin: 1.2 font heights while an input language is active.
  float Margin() const;
  // The one-line width of the first count characters of text.
  float PrefixWidth(const wchar* text, uint32_t count) const;
  // The index among text[0, count) whose boundary is nearest x (measured from
  // the text's start): after a character when x is nearer its right edge.
  // Bisection over prefix widths.
  uint32_t HitIndex(const wchar* text, uint32_t count, float x) const;
  // Asks the class chain for a draw element.
  void DrawElement(uint32_t kind, const FrameRect& rect, uint32_t layer);
  // Draws the mark runs and composition clauses over the displayed lines.
  void DrawRuns(const wchar* text, const CtlEditLineSpan* lines, unsigned lineCount);
  // The edit's own answer to a draw element (message 1).
  void AnswerElement(const FrameDrawElementRecord& record);
  // Measure (frame message 52).
  void Measure(const FrameMsgMeasure& msg);
  // Shows (fading in) or hides (fading out) the caps-lock warning.
  void CapsWarning(bool show);
  // Places the caps-lock warning (frame message 51).
  void PlaceCapsWarning(const FrameRect& clientRect);
  // Gaining and losing the focus. Return false when the frame has gone.
  bool FocusGained();
  bool FocusLost();

  // --- Fields, in order ----------------------------------------------------

  FrameId m_frame;
  uint32_t m_cursor = 0;
  uint32_t m_selection = 0;
  TArray<CtlEditClause> m_clauses;
  bool m_composing = false;
  bool m_imeOpen = false;
  bool m_blinkSelection = false;  // the composition marks its target clause as the selection
  uint32_t m_langKind = 0;
  uint32_t m_langState = 0;
  float m_caretX = 0;
  float m_caretBase = 0;
  float m_originX = 0;
  uint32_t m_maxCharCount = 65535;
  bool m_readOnly = false;
  TArray<wchar> m_text;
  CtlCodedText m_defaultText;  // decode key 0
  TArray<uint32_t> m_marks;
  Vec2 m_mousePoint{};

  // Beyond the fields above, kept by the implementation:
  // the display text of a password (asterisks), rebuilt on demand;
  TArray<wchar> m_stars;
  // whether the caps-lock warning is shown or fading in.
  bool m_capsShown = false;
};

// The module-wide focused edit (0: none). Interactive thread only.
FrameId CtlEditFocusedId();
void CtlEditSetFocusedId(FrameId frameId);

// --- The multi-line edit (ctleditml.cpp) ----------------------------------

// Makes the state object of an edit with CTL_EDIT_STYLE_MULTILINE.
CtlEdit* CtlEditMultiLineCreate(FrameId frameId);

// --- The input-method support (ctleditime.cpp) ----------------------------

// Sends message 81 with the default procedures preset and returns the reply.
CtlEditProcs CtlEditQueryProcs(FrameId frameId);
// Focus gained by an edit with CTL_EDIT_STYLE_ENABLE_IME: opens the input
// method when it is not open yet.
void CtlEditImeOpen(CtlEdit* edit);
// Focus lost: closes the input method when this edit opened it. Returns
// false when the frame has gone (closing notifies 6).
bool CtlEditImeClose(CtlEdit* edit);
// Completes a running composition (command 6) when this is the focused edit
// with the input method open.
void CtlEditImeComplete(CtlEdit* edit);
// The text store: the whole text, then the selection (cursor, cursor,
// selection). The caller checks TalksToIme.
void CtlEditImeStoreText(CtlEdit* edit);
void CtlEditImeStoreSelection(CtlEdit* edit);
// Frame messages 22 to 29. Returns false when the frame has gone.
bool CtlEditImeMessage(CtlEdit* edit, const FrameMsgHeader* hdr, void* param, void* reply);
// Places the candidate and reading windows at the caret point (m_caretX,
// m_caretBase) and hands the caret rectangle to the text store.
void CtlEditImePlaceWindows(CtlEdit* edit);
