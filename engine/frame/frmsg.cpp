// The message part of a frame: its chain of class procedures, sending and
// passing down, notifications to the parent, the procedure registry, and the
// global messages with their subscriptions.
#include <algorithm>

#include "engine/frame/frameint.h"

namespace {

// Every procedure ever installed, by address; emptied after the last frame.
TSortedArray<uintptr_t>& Procs() {
  static auto* procs = new TSortedArray<uintptr_t>;
  return *procs;
}

// Live message parts; the last one to go unregisters the procedures.
unsigned s_msgParts = 0;

// Messages 4, 5 and 6 carry a header of zeros but the message id.
uintptr_t SendBare(FrameProc proc, uint32_t msgId, void* param) {
  FrameMsgHeader hdr{};
  hdr.msgId = msgId;
  return proc(&hdr, param, nullptr);
}

// A global message id's record: made on its first subscription, kept for the
// rest of the process.
struct FrMsgRecord : THashKeyVal<unsigned> {
  THashLink<FrMsgRecord> hashLink;
  LIST_DECLARE(FrSubscription, idLink) subscribers;
};
using FrMsgRegistry = HASHTABLE_DECLARE(FrMsgRecord, THashKeyVal<unsigned>, hashLink);

FrMsgRegistry& Registry() {
  static auto* registry = new FrMsgRegistry;
  return *registry;
}

}  // namespace

void FrMsgRegisterProc(FrameProc proc) {
  uintptr_t key = reinterpret_cast<uintptr_t>(proc);
  unsigned index;
  if (Procs().Find(key, &index)) return;
  Procs().InsertAt(index, key);
  SendBare(proc, FRAME_MSG_CLASS_REGISTER, nullptr);
}

IFrame* CMsg::Lookup(FrameId id) {
  ASSERTMSG(Validate(id), "Validate(id)");
  return IdMgrGetRef(id);
}

void CMsg::Init(IFrame* frame, int32_t childCode) {
  m_frame = frame;
  m_childCode = childCode;
  m_id = IdMgrAlloc(frame);
  ++s_msgParts;
}

void CMsg::Destroy() {
  IdMgrRetire(m_id);
  while (FrSubscription* node = m_subscriptions.Head()) {
    node->idLink.Unlink();
    node->frameLink.Unlink();
    delete node;
  }
  m_classes.Free();
  ASSERT(s_msgParts);
  if (--s_msgParts) return;
  // The last frame is gone: every procedure hears so, highest address first.
  // The registry is emptied first, so a procedure installed again by a
  // handler registers anew.
  TSortedArray<uintptr_t> procs = std::move(Procs());
  for (unsigned i = procs.Count(); i-- > 0;)
    SendBare(reinterpret_cast<FrameProc>(procs[i]), FRAME_MSG_CLASS_UNREGISTER, nullptr);
}

uintptr_t CMsg::Dispatch(uint32_t index, uint32_t msgId, void* param, void* reply,
                         uint32_t classIndex) {
  ASSERTMSG(index < m_classes.Count(), "curr");
  FrameClassEntry& entry = m_classes[index];
  ASSERTMSG(entry.proc, "curr->proc");
  FrameMsgHeader hdr{m_id, msgId, &entry.param, m_frame->styles, entry.flags, classIndex};
  // The handler may destroy the frame: nothing of it is touched afterwards.
  return entry.proc(&hdr, param, reply);
}

uintptr_t CMsg::Send(uint32_t msgId, void* param, void* reply) {
  ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
  ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
  for (uint32_t i = m_classes.Count(); i-- > 0;) {
    const FrameClassEntry& entry = m_classes[i];
    if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE))
      return Dispatch(i, msgId, param, reply, i);
  }
  return 0;
}

uintptr_t CMsg::Notify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (!m_frame->relation.GetParent()) return 0;
  FrameId childId = m_id;
  FrameNotifyRecord record{childId, m_childCode, code, value1, value2};
  uintptr_t handled = 0;
  Send(FRAME_MSG_NOTIFY_SELF, &record, &handled);
  // The child's classes may have destroyed it (and with it, maybe the parent).
  if (!Validate(childId) || handled) return 0;
  IFrame* parent = IdMgrGetRef(childId)->relation.GetParent();
  if (!parent) return 0;
  return parent->msg.Send(FRAME_MSG_NOTIFY, &record, nullptr);
}

uintptr_t CMsg::SetClass(uint32_t index, FrameProc proc, uint32_t flags) {
  ASSERTMSG(index < m_classes.Count(), "index < m_classes.Count()");
  ASSERTMSG(!m_classes[index].param, "!m_classes[index].param");
  FrameId id = m_id;
  if (m_classes[index].proc) {
    Dispatch(index, FRAME_MSG_DESTROY, nullptr, nullptr, index);
    if (!Validate(id)) return 0;
    ASSERTMSG(index < m_classes.Count(), "index < m_classes.Count()");
  }
  m_classes[index].proc = proc;
  m_classes[index].flags = flags | CLASS_FLAG_DISPATCHABLE;
  if (!proc) return 0;
  FrMsgRegisterProc(proc);
  if (!Validate(id) || index >= m_classes.Count()) return 0;
  uintptr_t word = 0;
  return Dispatch(index, FRAME_MSG_CREATE, &word, nullptr, index);
}

void CMsg::BuildChain(FrameId parentId, FrameProc proc, uintptr_t createParam,
                      TArray<uintptr_t>* createParams) {
  uint32_t entryFlags = 0;
  while (proc) {
    FrMsgRegisterProc(proc);
    m_classes.Add(FrameClassEntry{proc, 0, entryFlags});
    createParams->Push(createParam);
    FrameProc baseProc = nullptr;
    uint32_t baseFlags = 0;
    uintptr_t baseParam = createParam;
    FrameClassInfo info{parentId, &m_frame->styles, createParam, &baseProc, &baseFlags, &baseParam};
    SendBare(proc, FRAME_MSG_CLASS_INFO, &info);
    ASSERTMSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(baseProc != proc, "baseProc != proc");
    proc = baseProc;
    createParam = baseParam;
    entryFlags = baseFlags;
  }
  std::reverse(m_classes.begin(), m_classes.end());
  std::reverse(createParams->begin(), createParams->end());
}

bool CMsg::CreateClasses(const TArray<uintptr_t>& createParams) {
  FrameId id = m_id;
  for (uint32_t i = 0; i < createParams.Count() && i < m_classes.Count(); ++i) {
    FrameClassEntry& entry = m_classes[i];
    uint32_t flagsBefore = entry.flags;
    entry.flags |= CLASS_FLAG_DISPATCHABLE;
    uintptr_t word = createParams[i];
    FrameMsgHeader hdr{id, FRAME_MSG_CREATE, &entry.param, m_frame->styles, flagsBefore, 0};
    entry.proc(&hdr, &word, nullptr);
    if (!Validate(id)) return false;
  }
  return true;
}

bool CMsg::DestroyClasses() {
  FrameId id = m_id;
  // A handler may destroy the frame again from within: the nested destruction
  // goes on from the class after the one being told, never twice to one class.
  if (!m_destroyStarted) {
    m_destroyStarted = true;
    m_destroyTop = m_classes.Count();
  }
  while (m_destroyTop) {
    uint32_t i = --m_destroyTop;
    if (i >= m_classes.Count()) continue;
    FrameClassEntry& entry = m_classes[i];
    if (entry.proc) {
      FrameMsgHeader hdr{id, FRAME_MSG_DESTROY, &entry.param, m_frame->styles, entry.flags, 0};
      entry.proc(&hdr, nullptr, nullptr);
      if (!Validate(id)) return false;
      if (i >= m_classes.Count()) continue;
    }
    m_classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
  }
  m_classes.Free();
  return true;
}

// --- the class interface

uint32_t FrameAddClass(FrameId frameId, FrameProc proc, uint32_t classFlags) {
  IFrame* frame = FrameLookup(frameId);
  uint32_t index = frame->msg.m_classes.Push(FrameClassEntry{nullptr, 0, 0});
  frame->msg.SetClass(index, proc, classFlags);
  return index;
}

uintptr_t FrameSetClass(FrameId frameId, uint32_t index, FrameProc proc, uint32_t classFlags) {
  return FrameLookup(frameId)->msg.SetClass(index, proc, classFlags);
}

void FrameRemoveClass(FrameId frameId, uint32_t index) {
  CMsg& msg = FrameLookup(frameId)->msg;
  ASSERTMSG(index == msg.m_classes.Count() - 1, "index == m_classes.Count() - 1");
  msg.m_classes.RemoveAt(index);
}

bool FrameHasClass(FrameId frameId, FrameProc proc) {
  for (const FrameClassEntry& entry : FrameLookup(frameId)->msg.m_classes)
    if (entry.proc == proc) return true;
  return false;
}

void FrameSetClassFlags(FrameId frameId, FrameProc proc, uint32_t set, uint32_t clear) {
  ASSERTMSG(proc, "subclassFrameProc");
  ASSERTMSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
  ASSERTMSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
  for (FrameClassEntry& entry : FrameLookup(frameId)->msg.m_classes)
    if (entry.proc == proc) entry.flags = set | (entry.flags & ~clear);
}

uintptr_t FrameSendMessage(FrameId frameId, uint32_t msgId, void* param, void* reply) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
  return FrameLookup(frameId)->msg.Send(msgId, param, reply);
}

uintptr_t FrameSendTextMessage(FrameId frameId, uint32_t msgId, const wchar* text, int32_t length,
                               const FrameRect* rect, uint32_t layoutFlags, uint32_t textFlags,
                               uint32_t reserved, FrameTextParams* params, void* models) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
  ASSERTMSG(text, "text");
  FrameTextRecord record{text,     length, rect ? *rect : FrameRect{}, layoutFlags, textFlags,
                         reserved, params, models};
  return FrameLookup(frameId)->msg.Send(msgId, &record, nullptr);
}

uintptr_t FrameDefProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (!hdr->frameId || !CMsg::Validate(hdr->frameId)) return 0;
  if (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY) return 0;
  CMsg& msg = IdMgrGetRef(hdr->frameId)->msg;
  ASSERTMSG(hdr->reserved < msg.m_classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
  // The next lower class with a procedure, dispatchable or not.
  for (uint32_t i = hdr->reserved; i-- > 0;)
    if (msg.m_classes[i].proc) return msg.Dispatch(i, hdr->msgId, param, reply, i);
  return 0;
}

uintptr_t FrameNotifyParent(FrameId childId, uint32_t code, uintptr_t value1, uintptr_t value2) {
  ASSERTMSG(childId, "childId");
  ASSERTMSG(code >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
  return FrameLookup(childId)->msg.Notify(code, value1, value2);
}

// --- global messages

void CMsg::Register(uint32_t msgId) {
  for (FrSubscription* node = m_subscriptions.Head(); node; node = m_subscriptions.Next(node))
    if (node->msgId == msgId) return;
  FrMsgRecord* record = Registry().Find(msgId);
  if (!record) {
    record = new FrMsgRecord;
    record->m_value = msgId;
    HashLinkInit(&record->hashLink);
    Registry().Add(record);
  }
  FrSubscription* node = new FrSubscription{this, msgId, {}, {}};
  record->subscribers.InsertTail(node);
  m_subscriptions.InsertTail(node);
}

void CMsg::Unregister(uint32_t msgId) {
  for (FrSubscription* node = m_subscriptions.Head(); node; node = m_subscriptions.Next(node)) {
    if (node->msgId != msgId) continue;
    // Off the id's list, or off a running broadcast's private list.
    node->idLink.Unlink();
    node->frameLink.Unlink();
    delete node;
    return;
  }
}

void CMsg::Broadcast(uint32_t msgId, void* param, void* reply) {
  FrMsgRecord* record = Registry().Find(msgId);
  if (!record) return;
  // Deliver from a private list: each node goes back to the id's list just
  // before its delivery, so subscribers added meanwhile are not called, and
  // subscribers removed meanwhile are off the private list.
  LIST_DECLARE(FrSubscription, idLink) pending;
  pending.Splice(&record->subscribers);
  while (FrSubscription* node = pending.Head()) {
    record->subscribers.InsertTail(node);
    ASSERTMSG(node->msgId == record->m_value, "node->id == GetValue()");
    node->owner->Send(msgId, param, reply);
  }
}

void FrameRegisterMessage(FrameId frameId, uint32_t msgId) {
  ASSERTMSG(frameId, "frameId");
  FrameLookup(frameId)->msg.Register(msgId);
}

void FrameUnregisterMessage(FrameId frameId, uint32_t msgId) {
  ASSERTMSG(frameId, "frameId");
  FrameLookup(frameId)->msg.Unregister(msgId);
}

void FrameBroadcast(uint32_t msgId, void* param, void* reply) {
  ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
  CMsg::Broadcast(msgId, param, reply);
}
