// The edit control's input-method support: opening and closing the input
// method with the focus, the text store kept current with the edit's text and
// selection, composition updates taken back as whole-text replacements, the
// candidate and reading windows as children next to the caret, and the caret
// rectangle for the system's own candidate window.
//
// The records of messages 28 and 29 come from the input method and from
// replayed record files: they are taken only by the focused edit that opened
// the input method, and every index in them is clamped to the text it
// describes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlime.h"
#include "engine/controls/ctlscroll.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"

namespace {

// The language kind written while the edit has the input method open.
constexpr uint32_t IME_KIND_OPEN = 5;
constexpr uint32_t CHILD_STYLES = 0x120;
static_assert(sizeof(CtlEditClause) == 12, "clause records are 12 bytes");

// A bad composition record is reported once per run: a replay can repeat it.
void LogOnce(const char* text) {
  static bool s_logged = false;
  if (s_logged) return;
  s_logged = true;
  LogMsgA(1, "%s", text);
}

// Sends message 70 with the record to the child, creating the child first
// when create is set and it is missing.
void FeedWindow(CtlEdit* edit, int32_t code, bool create, void* record) {
  FrameId id = edit->m_frame;
  FrameId child = FrameGetChild(id, code);
  if (!child && create) {
    CtlEditProcs procs = CtlEditQueryProcs(id);
    if (!FrameIsValid(id)) return;
    FrameProc proc = code == CTL_EDIT_CHILD_IME_CAND ? procs.candProc : procs.readingProc;
    if (!proc) return;
    child = FrameCreate(id, CHILD_STYLES, code, proc, 0, nullptr);
  }
  if (!child || !FrameIsValid(child)) return;
  FrameSendMessage(child, CTL_IME_MSG_UPDATE, record, nullptr);
  if (FrameIsValid(id)) CtlEditImePlaceWindows(edit);
}

void DestroyWindow(CtlEdit* edit, int32_t code) {
  if (FrameId child = FrameGetChild(edit->m_frame, code)) FrameDestroy(child);
}

// The first 0 among count characters, or null.
const wchar* FirstZero(const wchar* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] == 0) return text + i;
  return nullptr;
}

// Clamps an index to the text's length.
uint32_t Clamp(uint32_t index, uint32_t length) { return std::min(index, length); }

// Message 28: the text store moved the selection.
void OnNotice(CtlEdit* edit, const FrameMsgImeNotice* msg) {
  uint32_t length = edit->Length();
  uint32_t active = Clamp(msg->words[0], length);
  uint32_t start = Clamp(msg->words[1], length);
  uint32_t end = Clamp(msg->words[2], length);
  edit->m_cursor = active;
  edit->m_selection = end == active ? start : end;
  edit->Changed();
}

// Message 29: the composition update. Returns false when the frame has gone.
bool OnComposition(CtlEdit* edit, const FrameMsgImeComposition* msg) {
  if (edit->m_readOnly || edit->m_langKind == 0) return true;
  if (!msg || !msg->text || msg->length == 0) {
    LogOnce("Edit: composition record without text ignored");
    return true;
  }
  // The text must be terminated within its count; it is taken up to its
  // first 0.
  const wchar* terminator = FirstZero(msg->text, msg->length);
  if (!terminator) {
    LogOnce("Edit: composition text without terminator ignored");
    return true;
  }
  size_t length = size_t(terminator - msg->text);
  edit->ReplaceText(msg->text, length);
  uint32_t len = edit->Length();
  edit->m_cursor = Clamp(msg->words[0], len);
  edit->m_selection = Clamp(msg->words[1], len);
  edit->m_composing = msg->words[3] != 0;
  edit->m_blinkSelection = msg->words[4] != 0;
  edit->m_clauses.SetCount(0);
  if (msg->clauses) {
    const auto* bytes = static_cast<const uint8_t*>(msg->clauses);
    for (uint32_t i = 0; i < msg->clauseCount; ++i) {
      CtlEditClause clause;
      memcpy(&clause, bytes + size_t(i) * sizeof(CtlEditClause), sizeof(clause));
      uint32_t a = Clamp(clause.min, len);
      uint32_t b = Clamp(clause.max, len);
      clause.min = std::min(a, b);
      clause.max = std::max(a, b);
      edit->m_clauses.Add(clause);
    }
  }
  // Text and selection are the store's own: the update hands them back only
  // when it refilters or cuts the text.
  edit->TextUpdate(true, false);
  edit->Changed();
  return edit->Notify(CTL_EDIT_NOTIFY_CHANGED);
}

}  // namespace

CtlEditProcs CtlEditQueryProcs(FrameId frameId) {
  CtlEditProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
  FrameSendMessage(frameId, CTL_EDIT_MSG_QUERY_PROCS, nullptr, &procs);
  return procs;
}

void CtlEditImeOpen(CtlEdit* edit) {
  // A password never reaches the input method or its text store.
  if (edit->m_imeOpen || edit->HasStyle(CTL_EDIT_STYLE_PASSWORD)) return;
  edit->m_imeOpen = true;
  CtlImeCommand(CTL_IME_CMD_ON);
  EventSetImeMode(edit->m_langState, IME_KIND_OPEN);
}

bool CtlEditImeClose(CtlEdit* edit) {
  if (!edit->m_imeOpen) return true;
  FrameId id = edit->m_frame;
  if (edit->m_composing) {
    edit->m_composing = false;
    edit->m_clauses.SetCount(0);
    CtlImeCommand(CTL_IME_CMD_CANCEL);
  }
  if (FrameId cand = FrameGetChild(id, CTL_EDIT_CHILD_IME_CAND)) {
    FrameDestroy(cand);
    CtlImeCommand(CTL_IME_CMD_CLOSE_CANDIDATES);
  }
  DestroyWindow(edit, CTL_EDIT_CHILD_IME_READING);
  edit->m_imeOpen = false;
  CtlImeCommand(CTL_IME_CMD_OFF);
  EventSetImeMode(edit->m_langState, 0);
  edit->m_langKind = 0;
  edit->Changed();
  return edit->Notify(CTL_EDIT_NOTIFY_CHANGED);
}

void CtlEditImeComplete(CtlEdit* edit) {
  if (edit->IsFocusedEdit() && edit->m_imeOpen && edit->m_composing)
    CtlImeCommand(CTL_IME_CMD_COMPLETE);
}

void CtlEditImeStoreText(CtlEdit* edit) {
  if (edit->HasStyle(CTL_EDIT_STYLE_PASSWORD)) return;
  CtlImeGetStore().setText(edit->m_text.Data(), edit->m_text.Count());
}

void CtlEditImeStoreSelection(CtlEdit* edit) {
  if (edit->HasStyle(CTL_EDIT_STYLE_PASSWORD)) return;
  CtlImeGetStore().setSelection(edit->m_cursor, edit->m_cursor, edit->m_selection);
}

bool CtlEditImeMessage(CtlEdit* edit, const FrameMsgHeader* hdr, void* param, void*) {
  FrameId id = edit->m_frame;
  switch (hdr->msgId) {
    case FRAME_MSG_IME_CANDIDATES:
      if (param) FeedWindow(edit, CTL_EDIT_CHILD_IME_CAND, false, param);
      break;
    case FRAME_MSG_IME_CANDIDATES_CLOSED:
      DestroyWindow(edit, CTL_EDIT_CHILD_IME_CAND);
      break;
    case FRAME_MSG_IME_CANDIDATES_OPENED:
      if (param) FeedWindow(edit, CTL_EDIT_CHILD_IME_CAND, true, param);
      break;
    case FRAME_MSG_IME_MODE: {
      const auto* msg = static_cast<const FrameMsgImeMode*>(param);
      if (!msg) break;
      if (msg->mode != edit->m_langState || msg->kind != edit->m_langKind) {
        edit->m_langState = msg->mode;
        edit->m_langKind = msg->kind;
        edit->Changed();
      }
      break;
    }
    case FRAME_MSG_IME_READING_CLOSED:
      DestroyWindow(edit, CTL_EDIT_CHILD_IME_READING);
      break;
    case FRAME_MSG_IME_READING:
      if (param) FeedWindow(edit, CTL_EDIT_CHILD_IME_READING, true, param);
      break;
    case FRAME_MSG_IME_NOTICE:
      // Only the edit whose text the store holds.
      if (param && edit->IsFocusedEdit() && edit->m_imeOpen)
        OnNotice(edit, static_cast<const FrameMsgImeNotice*>(param));
      break;
    case FRAME_MSG_IME_COMPOSITION:
      if (edit->IsFocusedEdit() && edit->m_imeOpen)
        return OnComposition(edit, static_cast<const FrameMsgImeComposition*>(param));
      break;
    default:
      break;
  }
  return FrameIsValid(id);
}

void CtlEditImePlaceWindows(CtlEdit* edit) {
  FrameId id = edit->m_frame;
  Vec2 pos{}, size{};
  FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
  FrameMsgInsets insets = FrameGetInsets(id);
  if (!FrameIsValid(id)) return;
  float clientWidth = std::max(0.0f, size.x - insets.left - insets.right);
  float x = edit->m_caretX;
  for (int32_t code : {CTL_EDIT_CHILD_IME_READING, CTL_EDIT_CHILD_IME_CAND}) {
    FrameId child = FrameGetChild(id, code);
    if (!child) continue;
    Vec2 cs = FrameCalcSize(child, {0, 0});
    if (!FrameIsValid(id)) return;
    if (!FrameIsValid(child)) continue;
    float cx = std::max(0.0f, std::min(x, clientWidth - cs.x));
    FrameSetRect(child, {cx, edit->m_caretBase - cs.y}, cs);
    x = cx + cs.x;
  }
  if (!edit->TalksToIme()) return;
  // The caret rectangle: from the caret's x at the top of the edit to the
  // edit's right edge at the lower edge of the caret's line, in the edit's
  // client space, then in window pixels with y counted down from the top.
  Vec2 p1{}, p2{};
  FrameMapPoint(&p1, id, {edit->m_caretX, size.y - insets.bottom}, 0);
  FrameMapPoint(&p2, id, {size.x - insets.left, edit->m_caretBase}, 0);
  Vec2 screen{};
  FrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
  float s = FrameGetPixelSize();
  if (!(s > 0)) s = 1.0f;
  CtlImeGetStore().setRect(int32_t(p1.x / s), int32_t((screen.y - p1.y) / s), int32_t(p2.x / s),
                           int32_t((screen.y - p2.y) / s + 0.5f));
}
