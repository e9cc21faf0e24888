// Frame timers: one-shot timers per frame, advanced once per rendered frame,
// each firing message 55 once.
#include <cmath>

#include "base/rtl/pool.h"
#include "engine/frame/frameint.h"

namespace {

using FrameList = LIST_DECLARE(FrTimerPart, globalLink);

// Never destroyed: frames may still hold timers while the process ends.
TBlockPool<FrTimerNode>& Pool() {
  static auto* pool = new TBlockPool<FrTimerNode>;
  return *pool;
}
// The frames that have timers, in the order they last set one.
FrameList& Frames() {
  static auto* frames = new FrameList;
  return *frames;
}

// The running walk's number (0 outside walks), and the last number given.
uint32_t s_walk = 0;
uint32_t s_walkCount = 0;

void FreeNode(FrTimerPart* part, FrTimerNode* node) {
  node->link.Unlink();
  Pool().Delete(node);
  if (!--part->m_count) part->globalLink.Unlink();
}

// Walks one frame's timers. A marker after the node being handled keeps the
// place; the frame's teardown unlinks it, which ends the walk of the frame.
void AdvanceFrame(FrTimerPart* part, float seconds) {
  FrTimerNode marker{};
  marker.period = INFINITY;
  marker.marker = true;
  part->m_timers.InsertHead(&marker);
  while (marker.link.IsLinked()) {
    FrTimerNode* node = part->m_timers.Next(&marker);
    if (!node) break;
    part->m_timers.InsertAfter(&marker, node);
    // Another walk's marker, or a timer this walk already advanced (its frame
    // came round again after setting a timer).
    if (node->marker || node->advancedWalk == s_walk) continue;
    node->advancedWalk = s_walk;
    node->elapsed += seconds;
    // A timer set during this walk is advanced by it but fires no earlier than
    // the next one: a handler that re-arms itself at 0 s cannot hold the walk.
    if (node->elapsed < node->period || node->bornWalk == s_walk) continue;
    FrameMsgTimer msg{node->code, node->elapsed};
    IFrame* frame = part->m_frame;
    FreeNode(part, node);
    frame->msg.Send(FRAME_MSG_TIMER, &msg, nullptr);
  }
  marker.link.Unlink();
}

}  // namespace

void FrameSetTimer(FrameId frameId, uint32_t code, float seconds) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(seconds >= 0, "seconds >= 0");
  ASSERTMSG(seconds < (float)HUGE_VAL, "seconds < (float)HUGE_VAL");
  IFrame* frame = FrameLookup(frameId);
  FrTimerPart& part = frame->timers;
  FrTimerNode* node = Pool().New();
  node->code = code;
  node->period = seconds;
  node->elapsed = 0;
  node->bornWalk = s_walk;
  node->advancedWalk = 0;
  node->marker = false;
  part.m_timers.InsertTail(node);
  ++part.m_count;
  Frames().InsertTail(&part);
}

void FrameKillTimer(FrameId frameId, uint32_t code) {
  ASSERTMSG(frameId, "frameId");
  FrTimerPart& part = FrameLookup(frameId)->timers;
  FrTimerNode* next;
  for (FrTimerNode* node = part.m_timers.Head(); node; node = next) {
    next = part.m_timers.Next(node);
    // A walk's marker stays: the walk goes on after it.
    if (!node->marker && node->code == code) FreeNode(&part, node);
  }
}

void FrTimerDestroy(IFrame* frame) {
  FrTimerPart& part = frame->timers;
  // Markers of running walks are unlinked too, which ends those walks.
  while (FrTimerNode* node = part.m_timers.PopHead())
    if (!node->marker) Pool().Delete(node);
  part.m_count = 0;
  part.globalLink.Unlink();
}

void FrTimerAdvance(float seconds) {
  uint32_t outerWalk = s_walk;
  if (!++s_walkCount) ++s_walkCount;
  s_walk = s_walkCount;
  FrameList& frames = Frames();
  // A part without a frame marks the walk's place: frames set or removed by
  // handlers are handled, and frames appended meanwhile are visited.
  FrTimerPart marker;
  frames.InsertHead(&marker);
  while (FrTimerPart* part = frames.Next(&marker)) {
    frames.InsertAfter(&marker, part);
    if (part->m_frame) AdvanceFrame(part, seconds);
  }
  marker.globalLink.Unlink();
  s_walk = outerWalk;
}
