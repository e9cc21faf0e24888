// The frame queue (see uiframequeue.h).
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiframequeue_internal.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

namespace {

// The registry of every queue, ascending by key = the priority's complement
// (higher priorities first).
struct QueueEntry {
  FrameId queue;
  uint32_t key;
};
std::vector<QueueEntry> s_queues;
// The one active frame among all queues, 0 when there is none. Enqueue activates a new frame only
// while this is 0.
FrameId s_active = 0;
// The next arrival stamp. It is shared by all queues, so frames of different queues can be
// compared by age.
uint32_t s_sequence = 0;

// A child's user data holds its stamp while it waits or is active, or UI_FRAME_QUEUE_NOT_QUEUED.
uint32_t UserValue(FrameId frame) { return uint32_t(FrameGetUserData(frame)); }
void SetUserValue(FrameId frame, uint32_t value) { FrameSetUserData(frame, uintptr_t(value)); }
bool IsQueued(FrameId frame) { return UserValue(frame) != UI_FRAME_QUEUE_NOT_QUEUED; }

uint32_t NextSequence() {
  const uint32_t value = s_sequence;
  // Returns to 0 one step early, so the marker for "not queued" is never handed out by counting.
  s_sequence = value + 1 == UI_FRAME_QUEUE_NOT_QUEUED ? 0 : value + 1;
  return value;
}

void Broadcast(uintptr_t shown) {
  // The flag travels as the pointer value itself; receivers must not dereference it.
  FrameBroadcast(UI_FRAME_QUEUE_NOTICE_SHOWN, reinterpret_cast<void*>(shown), nullptr);
}

void Activate(FrameId frame) {
  // Set before any message goes out, so a handler that asks whether the frame is active already
  // gets the right answer.
  s_active = frame;
  FrameShow(frame, 1);
  FrameSendMessage(frame, UI_FRAME_QUEUE_ITEM_ACTIVATE, nullptr, nullptr);
  Broadcast(1);
  // The activation message or the broadcast may have destroyed the frame, and its parent is needed
  // next.
  if (!FrameIsValid(frame)) return;
  const FrameId queue = FrameGetParent(frame);
  FrameUpdateSize(queue);
  FrameUpdateLayout(queue);
}

FrameId FirstQueued(FrameId queue) {
  for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
    if (IsQueued(child) && !FrameIsDestroying(child)) return child;
  return 0;
}

// Picks the oldest waiting frame of the highest priority that has one. With two queues of priority
// 5 whose first frames have stamps 7 and 3, the 3 wins; a queue of priority 1 is asked only if
// both are empty.
void ChooseNext() {
  FrameId candidate = 0;
  for (size_t i = 0; i < s_queues.size(); ++i) {
    // Equal keys are adjacent, so a changed key ends the group. A candidate implies an earlier
    // entry, so i - 1 is valid.
    if (candidate && s_queues[i].key != s_queues[i - 1].key) break;
    // A queue on its way out offers nothing.
    if (FrameIsDestroying(s_queues[i].queue)) continue;
    const FrameId first = FirstQueued(s_queues[i].queue);
    if (first && (!candidate || UserValue(first) < UserValue(candidate))) candidate = first;
  }
  s_active = 0;
  if (candidate) Activate(candidate);
}

void Dequeue(FrameId frame, bool hide) {
  // Marked first, so that ChooseNext below can't pick the same frame again.
  SetUserValue(frame, UI_FRAME_QUEUE_NOT_QUEUED);
  FrameSetChildOrder(frame, 1, 0);
  if (hide) {
    FrameShow(frame, 0);
    Broadcast(0);
  }
  if (frame == s_active) ChooseNext();
}

// The child that is going away is still listed while it notifies, so the caller has it left out.
bool HasOtherChild(FrameId queue, FrameId except) {
  for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
    if (child != except) return true;
  return false;
}

bool LaterSiblingQueued(FrameId queue, FrameId frame) {
  for (FrameId child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, frame); child;
       child = FrameGetRelative(queue, FRAME_REL_NEXT_SIBLING, child))
    if (IsQueued(child)) return true;
  return false;
}

void Register(FrameId queue, uint32_t priority) {
  if (s_queues.empty()) s_sequence = 0;
  // The complement turns ascending order into highest first: priority 0 becomes 0xFFFFFFFF and
  // sorts last, 2 becomes 0xFFFFFFFD.
  const uint32_t key = ~priority;
  auto at = std::lower_bound(s_queues.begin(), s_queues.end(), key,
                             [](const QueueEntry& e, uint32_t k) { return e.key < k; });
  s_queues.insert(at, QueueEntry{queue, key});
}

void Unregister(FrameId queue) {
  auto it = std::find_if(s_queues.begin(), s_queues.end(),
                         [&](const QueueEntry& e) { return e.queue == queue; });
  ASSERTMSG(it != s_queues.end(), "ptr != term");
  s_queues.erase(it);
}

// The placement container underneath creates the item. The new frame stays hidden if any frame is
// active, even one in a queue of lower priority: nothing is pre-empted.
FrameId Enqueue(FrameId queue, const UiPlacementItemCreate* item) {
  FrameId frame = 0;
  FrameSendMessage(queue, UI_PLACEMENT_MSG_ADD, const_cast<UiPlacementItemCreate*>(item), &frame);
  if (!frame || !FrameIsValid(frame)) return 0;
  FrameShow(frame, 0);
  // A frame that marked itself as not queued during creation keeps that mark and gets no stamp.
  if (IsQueued(frame)) SetUserValue(frame, NextSequence());
  if (s_active) {
    if (FrameGetParent(s_active) == queue)
      FrameSendMessage(s_active, UI_FRAME_QUEUE_ITEM_WAITING, nullptr, nullptr);
  } else {
    Activate(frame);
  }
  return frame;
}

// A hidden item is destroyed outright. A shown one is asked first and may clear the answer to be
// dequeued without being hidden; a shown item that is no longer queued is left alone.
void RemoveByCode(FrameId queue, int32_t code) {
  const FrameId child = FrameGetChild(queue, code);
  if (!child) return;
  if (!FrameIsShown(child)) {
    FrameDestroy(child);
  } else if (IsQueued(child)) {
    uintptr_t keep = 1;
    FrameSendMessage(child, UI_FRAME_QUEUE_ITEM_REMOVE, nullptr, &keep);
    // The item may have destroyed itself while handling the message.
    if (FrameIsValid(child)) Dequeue(child, keep != 0);
  }
}

void OnChildNotify(const FrameMsgHeader* hdr, const FrameNotifyRecord* n) {
  const FrameId queue = hdr->frameId;
  const FrameId child = n->childId;
  auto* answer = reinterpret_cast<uintptr_t*>(n->value2);
  switch (n->code) {
    case FRAME_NOTIFY_DESTROYING:
      Dequeue(child, true);
      // Dequeuing sends messages that may already have destroyed the queue, so it is checked again
      // before its own destruction.
      if ((hdr->styles & UI_FRAME_QUEUE_STYLE_AUTO_DESTROY) && FrameIsValid(queue) &&
          !FrameIsDestroying(queue) && !HasOtherChild(queue, child))
        FrameDestroy(queue);
      break;
    case UI_FRAME_QUEUE_NOTIFY_DONE_HIDE:
      Dequeue(child, true);
      break;
    case UI_FRAME_QUEUE_NOTIFY_DONE:
      Dequeue(child, false);
      break;
    case UI_FRAME_QUEUE_NOTIFY_HIDE:
      // Only hides: the child keeps its stamp and stays active, so no other frame moves up.
      FrameShow(child, 0);
      Broadcast(0);
      break;
    case UI_FRAME_QUEUE_NOTIFY_REQUEUE:
      // An active or waiting child keeps its place; only one that has left the queue gets a new
      // stamp, behind the others.
      if (child != s_active && !IsQueued(child)) {
        SetUserValue(child, NextSequence());
        FrameSetChildOrder(child, 1, 0);
        if (!s_active) ChooseNext();
      }
      break;
    case UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE:
      if (answer) *answer = child == s_active;
      break;
    case UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED:
      if (answer) *answer = LaterSiblingQueued(queue, child);
      break;
    default:
      break;
  }
}

}  // namespace

uintptr_t UiFrameQueueProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = UiPlacementContainerProc;
      *info->baseParam = 0;
      break;
    }
    case FRAME_MSG_CREATE: {
      // The parameter holds the address of the priority; null means priority 0.
      const auto* priority = reinterpret_cast<const uint32_t*>(*static_cast<const uintptr_t*>(param));
      Register(id, priority ? *priority : 0);
      FrameSetMouseFlags(id, 0, ~0u);
      break;
    }
    case FRAME_MSG_DESTROY:
      Unregister(id);
      // A stale active frame would keep Enqueue from ever activating another one.
      if (s_active && (!FrameIsValid(s_active) || FrameGetParent(s_active) == id)) s_active = 0;
      break;
    case FRAME_MSG_NOTIFY:
      OnChildNotify(hdr, static_cast<const FrameNotifyRecord*>(param));
      break;
    case UI_FRAME_QUEUE_MSG_CLEAR:
      FrameDestroyChildren(id);
      return 0;
    case UI_FRAME_QUEUE_MSG_REMOVE:
      // The child code is carried in the pointer itself.
      RemoveByCode(id, int32_t(reinterpret_cast<intptr_t>(param)));
      return 0;
    case UI_FRAME_QUEUE_MSG_ENQUEUE: {
      const FrameId frame = Enqueue(id, static_cast<const UiPlacementItemCreate*>(param));
      if (reply) *static_cast<FrameId*>(reply) = frame;
      return frame;
    }
    case UI_FRAME_QUEUE_MSG_GET: {
      const FrameId child = FrameGetChild(id, int32_t(reinterpret_cast<intptr_t>(param)));
      ASSERTMSG(reply, "childFrame");
      *static_cast<FrameId*>(reply) = child;
      return child;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

FrameId UiFrameQueueGetActive() { return s_active; }
// The value is handed out as it is by the next call, so it must not be UI_FRAME_QUEUE_NOT_QUEUED.
void UiFrameQueueSetNextSequence(uint32_t value) { s_sequence = value; }

namespace {
uint32_t s_queueParam = 0;
}  // namespace

void UiSetFrameQueueParam(uint32_t value) { s_queueParam = value; }
uint32_t UiGetFrameQueueParam() { return s_queueParam; }
