// A ring-buffer queue of plain elements. The head is the oldest element, the
// tail the next free slot. Growth first tries to resize the buffer in place.
#pragma once

#include <type_traits>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

// The untyped queue; positions are byte pointers into the buffer.
struct CFifoCore {
  unsigned m_count;
  unsigned m_capacity;
  unsigned m_granularity;  // 0 until first needed
  char* m_start;
  char* m_tail;  // write position
  char* m_head;  // read position, the oldest element
  char* m_end;
};

// The capacity that Reserve grows c to for a request r (may set *granularity).
unsigned FifoCalcCapacity(unsigned capacity, unsigned request, unsigned* granularity);
// Makes room for at least capacity elements and sets the count; a smaller
// count drops elements from the head.
void FifoReserve(CFifoCore* fifo, size_t elemSize, unsigned capacity, unsigned count);
void FifoFree(CFifoCore* fifo);

template <class T>
class TFifo {
  static_assert(std::is_trivially_copyable_v<T>, "queue elements are moved as raw bytes");

 public:
  TFifo() : m_core{} {}
  ~TFifo() { FifoFree(&m_core); }
  TFifo(const TFifo&) = delete;
  TFifo& operator=(const TFifo&) = delete;

  unsigned Count() const { return m_core.m_count; }
  unsigned Capacity() const { return m_core.m_capacity; }
  bool Empty() const { return m_core.m_count == 0; }

  void Reserve(unsigned capacity, unsigned count) {
    FifoReserve(&m_core, sizeof(T), capacity, count);
  }
  // Appends at the tail.
  void Add(const T& value) {
    unsigned count = m_core.m_count;
    if (count >= m_core.m_capacity) Reserve(count + 1, count);
    T* tail = reinterpret_cast<T*>(m_core.m_tail);
    *tail = value;
    ++tail;
    m_core.m_tail = reinterpret_cast<char*>(tail) == m_core.m_end ? m_core.m_start
                                                                  : reinterpret_cast<char*>(tail);
    ++m_core.m_count;
  }
  // The oldest element.
  T* Head() {
    ASSERT(m_core.m_count);
    return reinterpret_cast<T*>(m_core.m_head);
  }
  // The index-th oldest element.
  T& operator[](unsigned index) {
    ASSERT(index < m_core.m_count);
    T* element = reinterpret_cast<T*>(m_core.m_head) + index;
    if (reinterpret_cast<char*>(element) >= m_core.m_end) element -= m_core.m_capacity;
    return *element;
  }
  // Removes and returns the oldest element.
  T Pop() {
    T value = *Head();
    Reserve(m_core.m_capacity, m_core.m_count - 1);
    return value;
  }
  void Clear() {
    if (m_core.m_count) Reserve(m_core.m_capacity, 0);
  }

  CFifoCore m_core;
};
