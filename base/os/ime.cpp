// Input-method support without an input method: every hook passes.
#include "base/os/ime.h"

bool ImeFilter(const OsQueuedInput*) { return false; }
bool ImeTranslate(OsQueuedInput*, OsMsg*) { return false; }
bool ImeTranslatePrivate(OsQueuedInput*, OsMsg*) { return false; }

bool ImeGetMessage(WinMsg* msg, bool* eaten) {
  *eaten = false;
  return WinGetMessage(msg);
}

bool ImePeekMessage(WinMsg* msg) { return WinPeekMessage(msg); }
void ImeOnSetFocus(HWindow) {}
void ImeOnKillFocus(HWindow) {}
void ImeCandidatePageDown() {}
void ImeCandidatePageUp() {}
void ImeSetText(const wchar*, unsigned) {}
void ImeSetTextRect(int32_t, int32_t, int32_t, int32_t) {}
void ImeSetSelection(unsigned, unsigned, unsigned) {}
