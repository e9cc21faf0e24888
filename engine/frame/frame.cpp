// The frame record and its lifecycle: creation under a parent, the close
// request, destruction of a frame and its subtree, and the state word.
#include <new>

#include "engine/frame/frameint.h"

namespace {

// Creation; returns the new frame's id (no longer valid when a handler
// destroyed the frame before creation finished).
FrameId Create(IFrame* parent, uint32_t styles, int32_t childCode, FrameProc proc,
               uintptr_t createParam, const wchar* name) {
  // The record and its parts, in the record's order.
  IFrame* frame = new (MemAlloc(sizeof(IFrame), 0, __FILE__, __LINE__)) IFrame;
  FrCacheCreate(frame);
  FrContentCreate(frame);
  FrCursorCreate(frame);
  FrKeyCreate(frame);
  FrLayoutCreate(frame);
  FrMouseCreate(frame);
  frame->msg.Init(frame, childCode);
  FrRectCreate(frame);
  FrRelationEnter(frame, parent, childCode, name);
  frame->state = FRAME_STATE_INITIAL;
  frame->styles = styles;
  frame->textStyle = parent ? parent->textStyle : 0;
  frame->timers.m_frame = frame;
  FrameId id = frame->msg.m_id;

  // The class chain, then the parts' creation hooks, then message 9 base first.
  TArray<uintptr_t> createParams(FRAME_CLASS_GROWTH);
  frame->msg.BuildChain(parent ? parent->msg.m_id : 0, proc, createParam, &createParams);
  if (!CMsg::Validate(id)) return id;
  FrContentOnCreate(frame);
  FrKeyOnCreate(frame);
  FrMouseOnCreate(frame);
  FrRectOnCreate(frame);
  FrRelationRegisterPopup(frame);
  if (!CMsg::Validate(id)) return id;
  uint32_t initial = 0;
  if (frame->styles & FRAME_STYLE_HIDDEN) initial |= FRAME_STATE_HIDDEN;
  if (frame->styles & FRAME_STYLE_DISABLED) initial |= FRAME_STATE_DISABLED;
  if (initial) FrameStateChange(frame, initial, 0, 0);
  if (!frame->msg.CreateClasses(createParams)) return id;

  FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
  frame->msg.Notify(FRAME_NOTIFY_CREATED, 0, 0);
  if (!CMsg::Validate(id)) return id;
  frame->msg.Send(FRAME_MSG_CREATED, nullptr, nullptr);
  return id;
}

// Destruction step 4: the current last child, each completely, until none is
// left or this frame is gone. False when the frame is gone.
bool DestroyChildren(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  while (IFrame* child = FrRelationGetRelative(frame, FRAME_REL_LAST_CHILD, nullptr)) {
    FrameDestroyInternal(child);
    if (!CMsg::Validate(id)) return false;
  }
  return true;
}

}  // namespace

IFrame* FrameLookup(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  return CMsg::Lookup(frameId);
}

void FrameStateChange(IFrame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
  uint32_t old = frame->state;
  uint32_t now = (set | (old & ~clear)) ^ toggle;
  frame->state = now;
  uint32_t changed = old ^ now;
  // The key and mouse hooks send messages (focus, key and button releases)
  // whose handlers may destroy the frame: the hooks after them are skipped.
  FrameId id = frame->msg.m_id;
  FrCacheOnState(frame, now, changed);
  FrContentOnState(frame, now, changed);
  if (!CMsg::Validate(id)) return;
  FrKeyOnState(frame, now, changed);
  if (!CMsg::Validate(id)) return;
  FrMouseOnState(frame, now, changed);
}

IFrame* FrameCreateInternal(IFrame* parent, uint32_t styles, int32_t childCode, FrameProc proc,
                            uintptr_t createParam, const wchar* name) {
  return IdMgrFind(Create(parent, styles, childCode, proc, createParam, name));
}

FrameId FrameCreate(FrameId parent, uint32_t styles, int32_t childCode, FrameProc proc,
                    uintptr_t createParam, const wchar* name) {
  IFrame* parentFrame = parent ? CMsg::Lookup(parent) : FrRelationGetRoot();
  ASSERTMSG(parentFrame, "root");
  return Create(parentFrame, styles, childCode, proc, createParam, name);
}

bool FrameCloseInternal(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  uintptr_t reply = 0;
  frame->msg.Send(FRAME_MSG_QUERY_CLOSE, nullptr, &reply);
  if (!CMsg::Validate(id)) return true;
  if (reply) return false;
  frame->msg.Notify(FRAME_NOTIFY_CLOSE, 0, reinterpret_cast<uintptr_t>(&reply));
  if (!CMsg::Validate(id)) return true;
  if (reply) return false;
  FrameDestroyInternal(frame);
  return true;
}

void FrameClose(FrameId frameId) { FrameCloseInternal(FrameLookup(frameId)); }

void FrameDestroyInternal(IFrame* frame) {
  ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
  FrameId id = frame->msg.m_id;
  // A handler may destroy the frame again while it is destroying: the inner
  // call finishes the destruction and this one stops at its next check. Each
  // step below is safe to reach twice.
  if (!(frame->state & FRAME_STATE_DESTROYING)) {
    FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    frame->msg.Notify(FRAME_NOTIFY_DESTROYING, 0, 0);
  }
  if (!CMsg::Validate(id)) return;
  if (!DestroyChildren(frame)) return;
  if (!FrRelationRemovePopup(frame)) return;
  if (!frame->msg.DestroyClasses()) return;
  // Children that handlers made meanwhile go too, before the lists are let go:
  // a child left behind would point at a freed parent.
  if (!DestroyChildren(frame)) return;
  // No message reaches the frame's classes from here on.
  // Their focus and mouse-over messages go to other frames, whose handlers
  // may destroy this one.
  if (!FrKeyFreeRegistrations(frame)) return;
  if (!FrMouseFreeState(frame)) return;
  FrDecodeCancel(frame);
  FrTipDestroy(frame);
  FrTimerDestroy(frame);
  FrRelationLeave(frame);
  FrRectDestroy(frame);
  FrNonClientDestroy(frame);
  frame->msg.Destroy();
  FrMouseDestroy(frame);
  FrLayoutDestroy(frame);
  FrKeyDestroy(frame);
  FrCursorDestroy(frame);
  FrContentDestroy(frame);
  FrCacheDestroy(frame);
  frame->~IFrame();
  MemFree(frame);
}

void FrameDestroy(FrameId frameId) {
  if (IFrame* frame = IdMgrFind(frameId)) FrameDestroyInternal(frame);
}

void FrameDestroyChildren(FrameId frameId) {
  if (IFrame* frame = IdMgrFind(frameId)) DestroyChildren(frame);
}

bool FrameIsValid(FrameId frameId) { return CMsg::Validate(frameId); }

void FrameValidate(FrameId frameId) { ASSERTMSG(CMsg::Validate(frameId), "Validate(id)"); }

bool FrameIsDestroying(FrameId frameId) {
  return (FrameLookup(frameId)->state & FRAME_STATE_DESTROYING) != 0;
}

bool FrameIsVisible(FrameId frameId) {
  for (IFrame* frame = FrameLookup(frameId); frame; frame = frame->relation.GetParent())
    if (frame->state & FRAME_STATE_INVISIBLE) return false;
  return true;
}

bool FrameIsEnabledInTree(FrameId frameId) {
  for (IFrame* frame = FrameLookup(frameId); frame; frame = frame->relation.GetParent()) {
    if (frame->state & FRAME_STATE_DISABLED) return false;
    if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) break;
  }
  return true;
}
