// LEAST FORM of the inventory, trade-goods and template windows, replaced by its own issue: an empty frame that
// records its creation for the tests (GmWindowsLeastRecord).
#include "krz/ui/game/gmwindowprocs.h"

#include "krz/ui/game/gmwindows_least.h"

// These frame procedures stand in for a dozen windows and differ only in the name they record. A
// create message first goes through GmWindowsLeastRecord, which does nothing unless a list is set,
// and then on to GmWindowsLeastFrameProc like the rest. That helper answers a measure itself and
// leaves other messages to FrameDefProc.
uintptr_t Inventory(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The header is read before anything else, so hdr must not be null; param and reply are passed
  // on unread.
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("Inventory");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t InvAccount(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("InvAccount");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t InvAggregate(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("InvAggregate");
  // For a measure, the helper writes {0, 0} through param's result pointer if both are set, and
  // returns 0 without calling FrameDefProc.
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t InvAuxiliary(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("InvAuxiliary");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t InvEquipSet(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("InvEquipSet");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t InvUpgrade(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("InvUpgrade");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t Salvage(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Names are not deduplicated: two creations of this frame put "Salvage" in the list twice, in
  // call order.
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("Salvage");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t Vendor(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("Vendor");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t TempltCodeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("TempltCodeProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t TempltLoadProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("TempltLoadProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t TempltManage(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("TempltManage");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
uintptr_t TempltSaveProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The recorded text is a literal, separate from the function's name, so renaming the function
  // leaves the entry in the list unchanged.
  if (hdr->msgId == FRAME_MSG_CREATE) GmWindowsLeastRecord("TempltSaveProc");
  return GmWindowsLeastFrameProc(hdr, param, reply);
}
