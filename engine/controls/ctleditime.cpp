// The edit's input-method support: a first form that keeps the flags only and
// talks to no input method.
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlscroll.h"

CtlEditProcs CtlEditQueryProcs(FrameId frameId) {
  CtlEditProcs procs{nullptr, nullptr, CtlScrollProc};
  FrameSendMessage(frameId, CTL_EDIT_MSG_QUERY_PROCS, nullptr, &procs);
  return procs;
}
void CtlEditImeOpen(CtlEdit* edit) { edit->m_imeOpen = true; }
bool CtlEditImeClose(CtlEdit* edit) {
  edit->m_imeOpen = false;
  edit->m_langKind = 0;
  return true;
}
void CtlEditImeComplete(CtlEdit*) {}
void CtlEditImeStoreText(CtlEdit*) {}
void CtlEditImeStoreSelection(CtlEdit*) {}
bool CtlEditImeMessage(CtlEdit*, const FrameMsgHeader*, void*, void*) { return true; }
void CtlEditImePlaceWindows(CtlEdit*) {}
