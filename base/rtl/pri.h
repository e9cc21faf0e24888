// Intrusive priority queues: a binary heap (children of i at 2i+1 and 2i+2) of
// element pointers. Each element embeds a TPriority that records its queue and
// heap index, so any element can leave its queue without a search. Each heap
// entry keeps a copy of its element's keys beside the pointer, so sifting
// compares within the heap array; a queued element's priority changes only
// through the queue (remove and add again). The element
// with the smallest priority is on top; priorities compare by their 32-bit
// difference read as signed, so millisecond times that wrap around still order
// correctly within 2^31 ms.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"

class CPriQueueBase;

class TPriority {
 public:
  TPriority() = default;
  // An element that dies while queued leaves its queue. Virtual, so owners may
  // delete derived links (timers) through their base.
  virtual ~TPriority();
  TPriority(const TPriority&) = delete;
  TPriority& operator=(const TPriority&) = delete;

  static constexpr bool kTieBreak = false;

  bool IsLinked() const { return m_queue != nullptr; }
  // True when this comes before other.
  bool Before(const TPriority& other) const {
    return int32_t(uint32_t(m_priority) - uint32_t(other.m_priority)) < 0;
  }

  CPriQueueBase* m_queue = nullptr;
  unsigned m_index = 0;
  int32_t m_priority = 0;
};

// The tie-break variant: equal priorities order by a second key, smaller first,
// compared by signed difference like the priority (a sequence number that wraps
// keeps older entries first).
class TPriorityTie : public TPriority {
 public:
  static constexpr bool kTieBreak = true;

  bool Before(const TPriorityTie& other) const {
    int32_t diff = int32_t(uint32_t(m_priority) - uint32_t(other.m_priority));
    return diff < 0 || (diff == 0 && int32_t(m_key2 - other.m_key2) < 0);
  }

  uint32_t m_key2 = 0;
};

// A heap entry: the element and a copy of its keys.
struct PriHeapEntry {
  void* node;
  int32_t priority;
  uint32_t key2;
};

class CPriQueueBase {
 public:
  using RemoveProc = void (*)(CPriQueueBase* queue, unsigned index);

  CPriQueueBase(size_t linkOffset, RemoveProc removeProc)
      : m_linkOffset(uint32_t(linkOffset)), m_removeProc(removeProc) {}
  CPriQueueBase(const CPriQueueBase&) = delete;
  CPriQueueBase& operator=(const CPriQueueBase&) = delete;

  TPriority* PriQueueGetLink(const void* node) const {
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    return reinterpret_cast<TPriority*>(const_cast<char*>(static_cast<const char*>(node)) +
                                        m_linkOffset);
  }
  void PriQueueSetLink(unsigned index) {
    ASSERT(index < m_heap.m_count);
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    TPriority* link = PriQueueGetLink(m_heap.m_data[index].node);
    link->m_queue = this;
    link->m_index = index;
  }
  void PriQueueClearLink(unsigned index) {
    ASSERT(index < m_heap.m_count);
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    TPriority* link = PriQueueGetLink(m_heap.m_data[index].node);
    link->m_queue = nullptr;
    link->m_index = 0;
  }
  // Unlinks every element and frees the heap.
  void PriQueueClear() {
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    for (unsigned i = m_heap.m_count; i-- > 0;) PriQueueClearLink(i);
    m_heap.Free();
  }

  uint32_t m_linkOffset;
  TArray<PriHeapEntry> m_heap;
  RemoveProc m_removeProc;
};

inline TPriority::~TPriority() {
  if (m_queue) m_queue->m_removeProc(m_queue, m_index);
}

// A queue of T whose link (TPriority, or P derived from it) lies at linkOffset.
template <class T, class P = TPriority>
class TPriQueue : public CPriQueueBase {
 public:
  explicit TPriQueue(size_t linkOffset) : CPriQueueBase(linkOffset, &RemoveThunk) {}
  ~TPriQueue() { PriQueueClear(); }

  unsigned Count() const { return m_heap.m_count; }
  bool Empty() const { return m_heap.m_count == 0; }
  T* Top() const { return m_heap.m_count ? static_cast<T*>(m_heap.m_data[0].node) : nullptr; }
  T* operator[](unsigned index) const {
    ASSERT(index < m_heap.m_count);
    return static_cast<T*>(m_heap.m_data[index].node);
  }
  P* GetLink(const T* node) const { return static_cast<P*>(PriQueueGetLink(node)); }

  // Adds node and returns its final heap index. An equal priority stops the
  // sift, so a newer node stays below an older one.
  unsigned Insert(T* node) {
    P* link = GetLink(node);
    ASSERT(!link->IsLinked());
    PriHeapEntry entry = EntryOf(node, link);
    unsigned index = m_heap.Push(entry);
    return SiftUp(entry, link, index);
  }
  void Add(T* node) { Insert(node); }
  void Remove(T* node) {
    P* link = GetLink(node);
    ASSERT(link->m_queue == this);
    RemoveAt(link->m_index);
  }
  void RemoveAt(unsigned index) {
    ASSERT(index < m_heap.m_count);
    PriQueueClearLink(index);
    PriHeapEntry last = m_heap.Pop();
    if (index == m_heap.m_count) return;
    P* link = GetLink(static_cast<T*>(last.node));
    if (index > 0 && Before(last, m_heap.m_data[(index - 1) / 2]))
      SiftUp(last, link, index);
    else
      SiftDown(last, link, index);
  }
  // Removes and returns the top element, or null.
  T* Dequeue() {
    T* top = Top();
    if (top) RemoveAt(0);
    return top;
  }
  // Gives a node a new priority, re-queueing it when it is queued.
  void SetPriority(T* node, int32_t priority) {
    GetLink(node)->m_priority = priority;
    Requeue(node);
  }
  // Puts a queued node back in order after its link's keys (priority, and the
  // second key of the tie-break variant) were changed; a no-op when not queued.
  void Requeue(T* node) {
    P* link = GetLink(node);
    if (link->m_queue != this) return;
    RemoveAt(link->m_index);
    Insert(node);
  }
  void Clear() { PriQueueClear(); }

 private:
  static void RemoveThunk(CPriQueueBase* queue, unsigned index) {
    static_cast<TPriQueue*>(queue)->RemoveAt(index);
  }
  static PriHeapEntry EntryOf(T* node, const P* link) {
    uint32_t key2 = 0;
    if constexpr (P::kTieBreak) key2 = link->m_key2;
    return {node, link->m_priority, key2};
  }
  // The order of P on the copied keys.
  static bool Before(const PriHeapEntry& a, const PriHeapEntry& b) {
    int32_t diff = int32_t(uint32_t(a.priority) - uint32_t(b.priority));
    if constexpr (P::kTieBreak) return diff < 0 || (diff == 0 && int32_t(a.key2 - b.key2) < 0);
    return diff < 0;
  }
  void Place(const PriHeapEntry& entry, unsigned index) {
    m_heap.m_data[index] = entry;
    GetLink(static_cast<T*>(entry.node))->m_index = index;
  }
  unsigned SiftUp(const PriHeapEntry& entry, P* link, unsigned index) {
    PriHeapEntry* heap = m_heap.m_data;
    while (index > 0) {
      unsigned parent = (index - 1) / 2;
      if (!Before(entry, heap[parent])) break;
      Place(heap[parent], index);
      index = parent;
    }
    heap[index] = entry;
    link->m_queue = this;
    link->m_index = index;
    return index;
  }
  void SiftDown(const PriHeapEntry& entry, P* link, unsigned index) {
    PriHeapEntry* heap = m_heap.m_data;
    unsigned count = m_heap.m_count;
    for (;;) {
      unsigned child = 2 * index + 1;
      if (child >= count) break;
      if (child + 1 < count && Before(heap[child + 1], heap[child])) ++child;
      if (!Before(heap[child], entry)) break;
      Place(heap[child], index);
      index = child;
    }
    heap[index] = entry;
    link->m_queue = this;
    link->m_index = index;
  }
};

// Declares a queue of T linked through member LINK.
template <class T, auto LINK, class P = TPriority>
class TPriQueueDeclare : public TPriQueue<T, P> {
 public:
  TPriQueueDeclare() : TPriQueue<T, P>(MemberOffsetIn<T>(LINK)) {}
};
#define PRIQUEUE_DECLARE(T, link) TPriQueueDeclare<T, &T::link>
#define PRIQUEUE_DECLARE_TIE(T, link) TPriQueueDeclare<T, &T::link, TPriorityTie>

// The named operations, for code that keeps queues untyped.
template <class T, class P>
inline void PriQueueAdd(TPriQueue<T, P>* queue, T* node) {
  queue->Add(node);
}
template <class T, class P>
inline unsigned PriQueueInsert(TPriQueue<T, P>* queue, T* node) {
  return queue->Insert(node);
}
template <class T, class P>
inline void PriQueueRemove(TPriQueue<T, P>* queue, unsigned index) {
  queue->RemoveAt(index);
}
