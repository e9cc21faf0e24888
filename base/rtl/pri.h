// Intrusive priority queues: a binary heap (children of i at 2i+1 and 2i+2) of
// element pointers. Each element embeds a TPriority that records its queue and
// heap index, so any element can leave its queue without a search. The element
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

  bool IsLinked() const { return m_queue != nullptr; }
  // True when this comes before other.
  bool Before(const TPriority& other) const {
    return int32_t(uint32_t(m_priority) - uint32_t(other.m_priority)) < 0;
  }

  CPriQueueBase* m_queue = nullptr;
  unsigned m_index = 0;
  int32_t m_priority = 0;
};

// The tie-break variant: equal priorities order by a second key, smaller first.
class TPriorityTie : public TPriority {
 public:
  bool Before(const TPriorityTie& other) const {
    int32_t diff = int32_t(uint32_t(m_priority) - uint32_t(other.m_priority));
    return diff < 0 || (diff == 0 && m_key2 < other.m_key2);
  }

  uint32_t m_key2 = 0;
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
    TPriority* link = PriQueueGetLink(m_heap.m_data[index]);
    link->m_queue = this;
    link->m_index = index;
  }
  void PriQueueClearLink(unsigned index) {
    ASSERT(index < m_heap.m_count);
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    TPriority* link = PriQueueGetLink(m_heap.m_data[index]);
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
  TArray<void*> m_heap;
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
  T* Top() const { return m_heap.m_count ? static_cast<T*>(m_heap.m_data[0]) : nullptr; }
  T* operator[](unsigned index) const {
    ASSERT(index < m_heap.m_count);
    return static_cast<T*>(m_heap.m_data[index]);
  }
  P* GetLink(const T* node) const { return static_cast<P*>(PriQueueGetLink(node)); }

  // Adds node and returns its final heap index. An equal priority stops the
  // sift, so a newer node stays below an older one.
  unsigned Insert(T* node) {
    P* link = GetLink(node);
    ASSERT(!link->IsLinked());
    unsigned index = m_heap.Push(node);
    return SiftUp(node, link, index);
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
    void* last = m_heap.Pop();
    if (index == m_heap.m_count) return;
    P* link = GetLink(static_cast<T*>(last));
    if (index > 0 && link->Before(*GetLink(static_cast<T*>(m_heap.m_data[(index - 1) / 2]))))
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
    P* link = GetLink(node);
    if (link->m_queue == this) {
      RemoveAt(link->m_index);
      link->m_priority = priority;
      Insert(node);
    } else {
      link->m_priority = priority;
    }
  }
  void Clear() { PriQueueClear(); }

 private:
  static void RemoveThunk(CPriQueueBase* queue, unsigned index) {
    static_cast<TPriQueue*>(queue)->RemoveAt(index);
  }
  unsigned SiftUp(void* node, P* link, unsigned index) {
    void** heap = m_heap.m_data;
    while (index > 0) {
      unsigned parent = (index - 1) / 2;
      P* parentLink = GetLink(static_cast<T*>(heap[parent]));
      if (!link->Before(*parentLink)) break;
      heap[index] = heap[parent];
      parentLink->m_index = index;
      index = parent;
    }
    heap[index] = node;
    link->m_queue = this;
    link->m_index = index;
    return index;
  }
  void SiftDown(void* node, P* link, unsigned index) {
    void** heap = m_heap.m_data;
    unsigned count = m_heap.m_count;
    for (;;) {
      unsigned child = 2 * index + 1;
      if (child >= count) break;
      P* childLink = GetLink(static_cast<T*>(heap[child]));
      if (child + 1 < count) {
        P* right = GetLink(static_cast<T*>(heap[child + 1]));
        if (right->Before(*childLink)) {
          ++child;
          childLink = right;
        }
      }
      if (!childLink->Before(*link)) break;
      heap[index] = heap[child];
      childLink->m_index = index;
      index = child;
    }
    heap[index] = node;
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
inline void PriQueueAdd(TPriQueue<T, P>* queue, T* node) { queue->Add(node); }
template <class T, class P>
inline unsigned PriQueueInsert(TPriQueue<T, P>* queue, T* node) { return queue->Insert(node); }
template <class T, class P>
inline void PriQueueRemove(TPriQueue<T, P>* queue, unsigned index) { queue->RemoveAt(index); }
