// Graphics performance counters and the frame snapshot history.
#include "engine/gr/grperf.h"

#include <atomic>
#include <cstring>

#include "base/os/ostime.h"
#include "base/rtl/assert.h"

namespace {

// Counters may be added from the driver's thread as well as the interactive
// thread, so they are atomic; the snapshot lists belong to the interactive thread.
std::atomic<uint32_t> s_counter[GR_COUNTERS];

struct FrameSnapshot {
  uint32_t counter[GR_COUNTERS];
  uint32_t timeMs;
  FrameSnapshot* next;
};

struct FrameHistory {
  FrameSnapshot* head = nullptr;  // oldest
  FrameSnapshot* tail = nullptr;  // newest
  FrameSnapshot* prev = nullptr;  // the one before the newest, or null
  FrameSnapshot* free = nullptr;
  uint32_t (*clock)() = nullptr;

  FrameHistory() { Start(); }
  FrameHistory(const FrameHistory&) = delete;
  FrameHistory& operator=(const FrameHistory&) = delete;

  uint32_t Now() const { return clock ? clock() : ExeTimeGetMs(); }

  // The start-up state: one zeroed snapshot stamped with the current time.
  void Start() {
    FrameSnapshot* node = Take();
    memset(node->counter, 0, sizeof(node->counter));
    node->timeMs = Now();
    head = tail = node;
    prev = nullptr;
  }
  FrameSnapshot* Take() {
    FrameSnapshot* node = free;
    if (node)
      free = node->next;
    else
      node = new FrameSnapshot;
    node->next = nullptr;
    return node;
  }
  void Release(FrameSnapshot* node) {
    node->next = free;
    free = node;
  }
  ~FrameHistory() {
    for (FrameSnapshot* list : {head, free}) {
      while (list) {
        FrameSnapshot* next = list->next;
        delete list;
        list = next;
      }
    }
  }
};

// Made on first use, not in a static initialiser: the start snapshot is stamped
// with the millisecond clock, whose offset is fixed during static set-up too, and
// the order of initialisers across files is unspecified.
// Kept to the end of the process: a counter read from another static's
// destructor still finds it.
FrameHistory& History() {
  static auto* history = new FrameHistory;
  return *history;
}

bool IsDriverCounter(uint32_t counter) {
  return counter == GR_COUNTER_DRAW_CALLS || counter == GR_COUNTER_MATERIALS ||
         counter == GR_COUNTER_MATERIAL_PASSES ||
         counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM ||
         counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM ||
         counter == GR_COUNTER_VIDMEM_RESOURCES || counter == GR_COUNTER_VIDMEM_TOTAL;
}

bool IsEngineCounter(uint32_t counter) {
  return counter == 0 || counter == 1 || counter == 3 || counter == 5 ||
         (counter >= 8 && counter <= 13);
}

}  // namespace

void IGrPerfAddCounter(uint32_t counter, int32_t amount) {
  ASSERTMSG(IsDriverCounter(counter),
            "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
            "(counter == GR_COUNTER_MATERIAL_PASSES) || (counter == "
            "GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || (counter == "
            "GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == "
            "GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL)");
  // A negative amount (video memory given back) subtracts modulo 2^32.
  s_counter[counter].fetch_add(uint32_t(amount), std::memory_order_relaxed);
}

void GrPerfAddEngineCounter(uint32_t counter, uint32_t amount) {
  ASSERTMSG(IsEngineCounter(counter), "engine counter");
  s_counter[counter].fetch_add(amount, std::memory_order_relaxed);
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
  ASSERT(counter < GR_COUNTERS);
  ASSERT(period < GR_PERIODS);
  if (counter >= GR_COUNTERS || period >= GR_PERIODS) return 0;
  FrameHistory& h = History();
  const FrameSnapshot* newest = h.tail;
  const FrameSnapshot* oldest = h.head;
  switch (period) {
    case GR_PERIOD_AVERAGE_PER_FRAME: {
      uint32_t frames = newest->counter[GR_COUNTER_FRAMES] - oldest->counter[GR_COUNTER_FRAMES];
      ASSERT(frames);
      if (!frames) return 0;
      return (newest->counter[counter] - oldest->counter[counter] + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT_FRAME:
      return s_counter[counter].load(std::memory_order_relaxed) - newest->counter[counter];
    case GR_PERIOD_LAST_FRAME:
      return h.prev ? newest->counter[counter] - h.prev->counter[counter] : 0;
    case GR_PERIOD_LAST_SECOND:
      return newest->counter[counter] - oldest->counter[counter];
    case GR_PERIOD_TOTAL:
      return newest->counter[counter];
  }
  return 0;
}

void GrPerfFrameStep() {
  FrameHistory& h = History();
  uint32_t frames = s_counter[GR_COUNTER_FRAMES].fetch_add(1, std::memory_order_relaxed) + 1;
  ASSERTMSG(frames == h.tail->counter[GR_COUNTER_FRAMES] + 1,
            "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
  FrameSnapshot* node = h.Take();
  for (uint32_t i = 0; i < GR_COUNTERS; ++i)
    node->counter[i] = s_counter[i].load(std::memory_order_relaxed);
  node->counter[GR_COUNTER_FRAMES] = frames;
  node->timeMs = h.Now();
  h.prev = h.tail;
  h.tail->next = node;
  h.tail = node;
  // Keep the newest snapshot that is at least one second old and every later one.
  for (;;) {
    FrameSnapshot* next = h.head->next;
    ASSERT(next);
    if (int32_t(node->timeMs - next->timeMs) < 1000) break;
    FrameSnapshot* old = h.head;
    h.head = next;
    if (h.prev == old) h.prev = nullptr;
    h.Release(old);
  }
}

void GrPerfSetClockForTest(uint32_t (*clock)()) { History().clock = clock; }

void GrPerfResetForTest() {
  FrameHistory& h = History();
  for (auto& c : s_counter) c.store(0, std::memory_order_relaxed);
  while (h.head) {
    FrameSnapshot* next = h.head->next;
    h.Release(h.head);
    h.head = next;
  }
  h.Start();
}
