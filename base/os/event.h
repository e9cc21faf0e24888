// Events with the semantics the platform layer's threads rely on: auto-reset
// (a Set releases exactly one waiter, or stays set until one waiter takes it)
// and manual-reset (stays set until Reset, releasing every waiter), and a wait
// for either of two events with a time-out.
#pragma once

#include "base/rtl/types.h"

constexpr unsigned EVENT_INFINITE = 0xFFFFFFFF;

class Event {
 public:
  enum Reset : bool { AUTO_RESET = false, MANUAL_RESET = true };
  explicit Event(Reset reset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within ms (EVENT_INFINITE: no time-out,
  // 0: only test). An auto-reset event is consumed by the successful wait.
  bool Wait(unsigned ms);
  // Waits until a or b is signalled: returns 0 or 1 (the first one signalled;
  // a when both already are), or -1 after ms without either.
  static int WaitAny(Event* a, Event* b, unsigned ms);

  struct Node;  // a waiter's place in the event's waiter list

 private:
  bool m_manual;
  bool m_set;
  Node* m_head = nullptr;  // waiters in arrival order
  Node* m_tail = nullptr;
};
