// Notices to the agent classes and the world timer queues.
#include "engine/agent/agentpriv.h"

// --- notices

void AgentNotifyRegister(uint32_t agent, AgentNotifyProc callback, void* instance) {
  ASSERTMSG(agent, "agent");
  ASSERTMSG(callback, "func");
  AgentContext* c = AgentGetContext();
  TArray<AgentNotifyEntry>& registry = c->noticeRegistry;
  if (registry.Count() <= agent) {
    unsigned old = registry.Count();
    registry.SetCount(agent + 1);
    for (unsigned i = old; i <= agent; ++i) registry[i] = {nullptr, nullptr};
  }
  registry[agent] = {callback, instance};
}

void AgentNotifyUnregister(uint32_t agent) {
  ASSERTMSG(agent, "agent");
  AgentContext* c = AgentGetContext();
  if (agent < c->noticeRegistry.Count()) c->noticeRegistry[agent] = {nullptr, nullptr};
}

void AgentNotifyPost(uint32_t code, uint32_t agent, uint32_t other, uint32_t param) {
  ASSERTMSG(agent, "target");
  AgentContext* c = AgentGetContext();
  CAgent* agentPtr = AgentFind(WORLD_SYNC, agent);
  CAgent* otherPtr = other ? AgentFind(WORLD_SYNC, other) : nullptr;
  // Nothing is said about an agent whose removal has begun.
  if ((agentPtr && agentPtr->Destroying()) || (otherPtr && otherPtr->Destroying())) return;
  ASSERTMSG(agent < c->noticeRegistry.Count() && c->noticeRegistry[agent].callback, "entry.func");
  const AgentNotifyEntry& entry = c->noticeRegistry[agent];
  AgentQueuedNotice queued;
  queued.callback = entry.callback;
  queued.notice = {code, agent, agentPtr ? agentPtr->m_agentDef : 0, entry.instance, 0, 0, nullptr,
                   param};
  if (other) {
    queued.notice.other = other;
    queued.notice.otherDef = otherPtr ? otherPtr->m_agentDef : 0;
    queued.notice.otherInstance =
        other < c->noticeRegistry.Count() ? c->noticeRegistry[other].instance : nullptr;
  }
  c->noticeQueue[c->noticeCurrent].Add(queued);
}

namespace {
void DeleteTwin(uint32_t world, uint32_t agent) {
  CAgent* agentPtr = AgentFind(world, agent);
  ASSERTMSG(agentPtr, "agentPtr");
  delete agentPtr;  // the destructor clears the slot
}
}  // namespace

void AgentNotifyDeliver() {
  AgentContext* c = AgentGetContext();
  for (int pass = 0; pass < 2; ++pass) {
    TArray<AgentQueuedNotice>& queue = c->noticeQueue[c->noticeCurrent ^ 1];
    // Callbacks may post: they append to the current queue, never to this one.
    for (unsigned i = 0; i < queue.Count(); ++i) {
      AgentQueuedNotice queued = queue[i];
      queued.callback(&queued.notice);
      if (queued.notice.code == AGENT_NOTICE_REMOVED) {
        DeleteTwin(WORLD_SYNC, queued.notice.agent);
        DeleteTwin(WORLD_LOCAL, queued.notice.agent);
      }
    }
    queue.Clear();
    // Notices posted during the second pass wait for the next delivery.
    if (pass == 1 || c->noticeQueue[c->noticeCurrent].Empty()) return;
    c->noticeCurrent ^= 1;
  }
}

bool AgentNotifyIsEmpty() {
  AgentContext* c = AgentGetContext();
  return c->noticeQueue[0].Empty() && c->noticeQueue[1].Empty();
}

// --- world timers

uint32_t AgentTimerInsert(AgentTimerQueue* queue, CAgentTimer* timer) {
  queue->heap.Add(timer);
  int32_t delay = TimeDiff(timer->GetTargetMs(), queue->time);
  ASSERTMSG(delay >= 0, "(int)(timer->GetTargetMs() - m_time) >= 0");
  ASSERTMSG(!queue->errorRepsAtTime || delay > 0,
            "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
  return uint32_t(delay);
}

void AgentTimerSetClock(AgentTimerQueue* queue, uint32_t time) {
  uint32_t shift = time - queue->time;
  // Every due time moves by the same amount, so the heap order stays. 0 stands
  // for "no time" in the agents' own times, which move onto 1 instead
  // (AgentTimeNonZero): a due time moved onto 0 does the same, so no agent's
  // timer runs at clock 0 (moving 0 to 1 keeps the order too).
  for (unsigned i = 0; i < queue->heap.m_heap.Count(); ++i) {
    PriHeapEntry& entry = queue->heap.m_heap[i];
    entry.priority = int32_t(AgentTimeNonZero(uint32_t(entry.priority) + shift));
    CAgentTimer* timer = static_cast<CAgentTimer*>(entry.node);
    timer->m_priority = entry.priority;
  }
  queue->time = time;
}

void AgentTimerSetTime(CAgentTimer* timer, uint32_t dueTime) {
  if (timer->IsLinked()) {
    auto* queue = static_cast<TPriQueue<CAgentTimer, TPriorityTie>*>(timer->m_queue);
    queue->Remove(timer);
    timer->m_priority = int32_t(dueTime);
    queue->Add(timer);
  } else {
    timer->m_priority = int32_t(dueTime);
    AgentTimerInsert(&AgentGetContext()->world[WORLD_SYNC].timerQueue, timer);
  }
}

void AgentTimerCancel(CAgentTimer* timer) {
  if (timer->IsLinked())
    static_cast<TPriQueue<CAgentTimer, TPriorityTie>*>(timer->m_queue)->Remove(timer);
}

uint32_t AgentTimerAdvance(AgentTimerQueue* queue, uint32_t elapsedMs) {
  ASSERTMSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
  ASSERTMSG(!queue->advancing, "!m_advancing");
  AgentContext* c = AgentGetContext();
  queue->advancing = 1;
  // Runs at one millisecond: every timer queued when the clock reached it runs
  // once before the guard counts; only reruns beyond those are limited.
  uint32_t repetitions = 0;
  uint32_t allowance = queue->heap.Count();
  for (;;) {
    AgentNotifyDeliver();
    // The update queue is never filled in this client: it has nothing to apply.
    ASSERTMSG(c->updateQueue.Empty(), "context->updateQueue.IsEmpty()");
    CAgentTimer* top = queue->heap.Top();
    if (!top) break;
    ASSERTMSG(top->IsLinked(), "IsLinked()");
    uint32_t delay = top->GetTargetMs() - queue->time;
    if (delay == 0) {
      ++repetitions;
      uint32_t reruns = repetitions > allowance ? repetitions - allowance : 0;
      queue->errorRepsAtTime = reruns >= 3072;
      ASSERTMSG(reruns < 0x1000, "repsAtTime < 0x1000");
      top->OnTimer();
      continue;
    }
    ASSERTMSG(int32_t(delay) >= 0, "(int)delay >= 0");
    if (delay > elapsedMs) break;
    queue->time += delay;
    elapsedMs -= delay;
    repetitions = 0;
    allowance = queue->heap.Count();
    top->OnTimer();
  }
  if (elapsedMs) {
    queue->time += elapsedMs;
    queue->errorRepsAtTime = 0;
  }
  queue->advancing = 0;
  if (CAgentTimer* top = queue->heap.Top()) {
    uint32_t delay = top->GetTargetMs() - queue->time;
    ASSERTMSG(delay, "delay");
    return delay;
  }
  return 0xFFFFFFFF;
}
