// Handler lists by event id and their dispatch, and the context timers.
#include <cmath>

#include "engine/event/eventpriv.h"

// --- handlers

CEventHandlers::~CEventHandlers() {
  for (EventHandlerList& list : m_lists) {
    while (EventHandlerNode* node = list.PopHead()) delete node;
  }
}

void CEventHandlers::Register(unsigned id, EventHandler handler, int32_t priority) {
  auto* node = new EventHandlerNode{0, handler, priority, {}};
  EventHandlerList& list = m_lists[id];
  EventHandlerNode* before = list.Head();
  while (before && (before->marker || before->priority >= priority)) before = list.Next(before);
  if (before)
    list.InsertBefore(node, before);
  else
    list.InsertTail(node);
}

void CEventHandlers::Unregister(unsigned id, EventHandler handler) {
  EventHandlerList& list = m_lists[id];
  for (EventHandlerNode* node = list.Head(); node; node = list.Next(node)) {
    if (!node->marker && node->handler == handler) {
      list.Unlink(node);
      delete node;
      return;
    }
  }
}

// A marker node holds the dispatch's place, so handlers may unregister themselves
// or others and register new ones while it runs: a new handler placed after the
// marker still runs in this dispatch. A nested dispatch of the same id walks from
// the head and stops at the outer dispatch's marker.
void CEventHandlers::Dispatch(uint32_t mode, unsigned id, uint32_t bytes, const void* data,
                              void* out) {
  ASSERTMSG(id < arrsize(m_lists), "id < arrsize(m_handler)");
  uint32_t stop = 0;
  EventInfo info{mode, id, bytes, &stop, out};
  EventHandlerList& list = m_lists[id];
  EventHandlerNode marker{1, nullptr, 0, {}};
  list.InsertHead(&marker);
  for (;;) {
    EventHandlerNode* node = list.Next(&marker);
    if (!node) break;
    list.InsertAfter(&marker, node);
    if (node->marker) break;
    node->handler(&info, data);
    if (stop) break;
  }
  list.Unlink(&marker);
}

// --- timers

uint32_t EventTimerDelayMs(float seconds) {
  double ms = std::trunc(double(seconds) * 1000.0);
  if (!(ms > 0)) return 0;  // also NaN
  if (ms >= 2147483647.0) return 0x7FFFFFFF;
  return uint32_t(ms);
}

void EventTimersRun(EventTimerQueue* timers, uint32_t now) {
  while (EventTimerNode* node = timers->Top()) {
    if (int32_t(uint32_t(timers->GetLink(node)->m_priority) - now) > 0) break;
    timers->Remove(node);
    uint32_t elapsed = now - node->start;
    EventTimerInfo record{node->param, float(elapsed / 1000.0), float(elapsed)};
    EventTimerProc handler = node->handler;
    delete node;
    ASSERTMSG(handler, "handler");
    EventInfo info{0, 0, 0, nullptr, nullptr};
    handler(&info, &record);
  }
}

void EventTimersDestroy(EventTimerQueue* timers) {
  while (EventTimerNode* node = timers->Dequeue()) delete node;
}
