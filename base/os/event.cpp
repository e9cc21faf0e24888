#include "base/os/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/rtl/assert.h"

// All events share one lock, which makes a wait on two events atomic and keeps
// the code small; events are set a few times per work item or timer, so the
// lock is never hot. Each waiter has its own condition variable and is linked
// into the waiter list of every event it waits for.
namespace {
std::mutex& EventLock() {
  static std::mutex* s_lock = new std::mutex;  // never destroyed: used at exit
  return *s_lock;
}
}  // namespace

struct EventWaiter {
  std::condition_variable cv;
  int fired = -1;  // index of the event that released this waiter
};

struct Event::Node {
  EventWaiter* waiter;
  int index;
  Node* prev;
  Node* next;
};

namespace {
void Link(Event::Node* node, Event::Node*& head, Event::Node*& tail) {
  node->prev = tail;
  node->next = nullptr;
  (tail ? tail->next : head) = node;
  tail = node;
}
void Unlink(Event::Node* node, Event::Node*& head, Event::Node*& tail) {
  (node->prev ? node->prev->next : head) = node->next;
  (node->next ? node->next->prev : tail) = node->prev;
  node->prev = node->next = nullptr;
}
}  // namespace

Event::Event(enum Reset reset, bool initiallySet) : m_manual(reset), m_set(initiallySet) {}

Event::~Event() { ASSERT(!m_head); }

// Releases one waiter (auto-reset) or all of them (manual-reset). A waiter on
// two events may already have been released by the other one: its node here is
// dropped and the next waiter is taken, so no Set is ever lost.
void Event::Set() {
  std::lock_guard<std::mutex> lock(EventLock());
  if (m_set) return;
  bool released = false;
  while (m_head && (m_manual || !released)) {
    Node* node = m_head;
    EventWaiter* waiter = node->waiter;
    Unlink(node, m_head, m_tail);
    if (waiter->fired >= 0) continue;
    waiter->fired = node->index;
    waiter->cv.notify_one();
    released = true;
  }
  if (m_manual || !released) m_set = true;
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventLock());
  m_set = false;
}

bool Event::Wait(unsigned ms) { return WaitAny(this, nullptr, ms) == 0; }

int Event::WaitAny(Event* a, Event* b, unsigned ms) {
  Event* events[2] = {a, b};
  std::unique_lock<std::mutex> lock(EventLock());
  for (int i = 0; i < 2; ++i) {
    if (events[i] && events[i]->m_set) {
      if (!events[i]->m_manual) events[i]->m_set = false;
      return i;
    }
  }
  if (ms == 0) return -1;
  EventWaiter waiter;
  Node nodes[2];
  for (int i = 0; i < 2; ++i) {
    if (!events[i]) continue;
    nodes[i].waiter = &waiter;
    nodes[i].index = i;
    Link(&nodes[i], events[i]->m_head, events[i]->m_tail);
  }
  auto released = [&] { return waiter.fired >= 0; };
  if (ms == EVENT_INFINITE) {
    waiter.cv.wait(lock, released);
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    waiter.cv.wait_until(lock, deadline, released);
  }
  // Whatever released us was unlinked by the setter; unlink the rest. A node
  // that is still linked has a list neighbour or is the list's only element.
  for (int i = 0; i < 2; ++i) {
    if (!events[i] || i == waiter.fired) continue;
    Node* node = &nodes[i];
    if (node->prev || node->next || events[i]->m_head == node)
      Unlink(node, events[i]->m_head, events[i]->m_tail);
  }
  return waiter.fired;
}
