/*
 * Turns a style word and UTF-16 texts into a window-layer box and returns the id of the chosen
 * button. OsMessageBox picks a button set and hands on to OsMessageBoxButtons, which asks the hook
 * first, then the window layer, and falls back to the default id when neither gives an answer of 0
 * or more. The hook and its context are shared state behind one lock.
 */
#include "base/os/osmsgbox.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

std::mutex s_hookLock;
OsMessageBoxHook s_hook = nullptr;
void* s_hookContext = nullptr;

// A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units), so
// the buffer fits the text and its terminator; the resize drops the unused tail.
std::string ToUtf8(const wchar* text) {
  std::string out(StrLen(text) * 3 + 1, '\0');
  OsUtf16ToUtf8(out.data(), out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

WinBoxIcon IconOf(uint32_t style) {
  // The icons are values of one field, not separate bits: 0x30 contains 0x10, so the masked field
  // is compared whole.
  switch (style & OS_MB_ICONS) {
    case OS_MB_ICON_ERROR:
      return WinBoxIcon::Error;
    case OS_MB_ICON_WARNING:
      return WinBoxIcon::Warning;
    case OS_MB_ICON_INFORMATION:
      return WinBoxIcon::Information;
    default:
      return WinBoxIcon::None;
  }
}

}  // namespace

int OsMessageBoxButtons(HWindow owner, const wchar* text, const wchar* caption, uint32_t style,
                        const WinBoxButton* buttons, unsigned count, int defaultId,
                        int escapeId) {
  ASSERT(text);
  ASSERT(caption);
  ASSERT(buttons && count);
  OsMessageBoxHook hook;
  void* context;
  {
    // Both are copied as a pair, and the hook runs after the lock is released, so it may itself
    // call OsMessageBoxSetTestHook without a deadlock.
    std::lock_guard<std::mutex> lock(s_hookLock);
    hook = s_hook;
    context = s_hookContext;
  }
  if (hook) {
    int answer = hook(context, owner, text, caption, style);
    if (answer >= 0) return answer;
  }
  std::string caption8 = ToUtf8(caption), text8 = ToUtf8(text);
  WinBoxInfo info = {caption8.c_str(), text8.c_str(), IconOf(style), buttons, count,
                     defaultId, escapeId};
  int answer = WinMessageBox(owner, info);
  if (answer >= 0) return answer;
  LogMsgA(1, "Message box \"%s\": %s", caption8.c_str(), text8.c_str());
  return defaultId;
}

int OsMessageBox(HWindow owner, const wchar* text, const wchar* caption, uint32_t style) {
  static const WinBoxButton kOk[] = {{OS_ID_OK, "OK"}};
  static const WinBoxButton kOkCancel[] = {{OS_ID_OK, "OK"}, {OS_ID_CANCEL, "Cancel"}};
  static const WinBoxButton kYesNo[] = {{OS_ID_YES, "Yes"}, {OS_ID_NO, "No"}};
  switch (style & OS_MB_BUTTONS) {
    case OS_MB_OK_CANCEL:
      return OsMessageBoxButtons(owner, text, caption, style, kOkCancel, 2, OS_ID_OK,
                                 OS_ID_CANCEL);
    case OS_MB_YES_NO:
      return OsMessageBoxButtons(owner, text, caption, style, kYesNo, 2, OS_ID_YES, OS_ID_NO);
    default:
      return OsMessageBoxButtons(owner, text, caption, style, kOk, 1, OS_ID_OK, OS_ID_OK);
  }
}

void OsMessageBoxSetTestHook(OsMessageBoxHook hook, void* context) {
  std::lock_guard<std::mutex> lock(s_hookLock);
  s_hook = hook;
  s_hookContext = context;
}
