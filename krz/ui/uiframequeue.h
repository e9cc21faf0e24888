// The frame queue: a placement container whose children wait their turn. Of all
// queued frames of all queues of the process exactly one is shown at a time,
// chosen by its queue's priority (higher first) and then by arrival. A child
// carries its sequence number in its frame user value (0xFFFFFFFF: not queued).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/uiplacementcontainer.h"

// Class messages of the queue (70..72 are the container's).
enum : uint32_t {
  UI_FRAME_QUEUE_MSG_CLEAR = 73,    // destroys every child
  UI_FRAME_QUEUE_MSG_REMOVE = 74,   // value: child code
  UI_FRAME_QUEUE_MSG_ENQUEUE = 75,  // const UiPlacementItemCreate*; reply FrameId
  UI_FRAME_QUEUE_MSG_GET = 77,      // value: child code; reply FrameId (the child must exist)
};

// Class messages the queue sends to its children.
enum : uint32_t {
  UI_FRAME_QUEUE_ITEM_ACTIVATE = 70,  // the child is the shown frame now
  UI_FRAME_QUEUE_ITEM_REMOVE = 71,    // reply word preset to 1; 0 keeps the child shown
  UI_FRAME_QUEUE_ITEM_WAITING = 72,   // another frame was queued behind it in its queue
};

// Notifications of a queued child to its queue. 10 and 11 answer through the
// reply word whose address is the notification's second value (uintptr_t*).
enum : uint32_t {
  UI_FRAME_QUEUE_NOTIFY_DONE_HIDE = 6,  // dequeue and hide
  UI_FRAME_QUEUE_NOTIFY_DONE = 7,       // dequeue; it stays shown
  UI_FRAME_QUEUE_NOTIFY_HIDE = 8,       // hide; it stays queued and active
  UI_FRAME_QUEUE_NOTIFY_REQUEUE = 9,    // queue it again (when neither active nor queued)
  UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE = 10,
  UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED = 11,
};

// Queue style: destroy the queue when its last child goes.
constexpr uint32_t UI_FRAME_QUEUE_STYLE_AUTO_DESTROY = 0x1000;
// The notice broadcast when a queued frame was shown (value 1) or hidden (0).
constexpr uint32_t UI_FRAME_QUEUE_NOTICE_SHOWN = 0x1000009A;
// A child's user value while not queued.
constexpr uint32_t UI_FRAME_QUEUE_NOT_QUEUED = 0xFFFFFFFF;

// Create parameter: the address of the priority word (null: 0).
uintptr_t UiFrameQueueProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The queues' parameter word: the chat window sets 1 while it exists and 0
// when it is gone. Kept for the queues; the reader is for tests.
void UiSetFrameQueueParam(uint32_t value);
uint32_t UiGetFrameQueueParam();

// The shown queued frame, or 0.
FrameId UiFrameQueueGetActive();
