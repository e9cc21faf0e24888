/*
 * Manages the buffer behind a ring queue: it picks a new capacity, drops the oldest elements,
 * enlarges the storage and frees it. Adding to a full TFifo and popping both go through
 * FifoReserve. Head equal to tail means either empty or full, and only m_count tells which.
 */
#include "base/rtl/fifo.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"

unsigned FifoCalcCapacity(unsigned capacity, unsigned request, unsigned* granularity) {
  if (capacity >= request) return capacity;
  if (!capacity) return request;
  if (request < std::max(2 * capacity, *granularity)) {
    if (request >= 64 && !*granularity) *granularity = 64;
    if (unsigned g = *granularity) {
      if (capacity + g >= request) return capacity + g;
      // Rounds up to a multiple of g: request 150 with g = 16 gives 165 / 16 * 16 = 160.
      return (request + g - 1) / g * g;
    }
    return 2 * capacity;
  }
  return request;
}

void FifoReserve(CFifoCore* fifo, size_t elemSize, unsigned capacity, unsigned count) {
  ASSERT(count <= fifo->m_count);
  if (count < fifo->m_count) {
    // Drop from the head.
    fifo->m_head += (fifo->m_count - count) * elemSize;
    // The head must stay below m_end, so reaching it exactly also wraps.
    if (fifo->m_head >= fifo->m_end) fifo->m_head -= fifo->m_capacity * elemSize;
    fifo->m_count = count;
  }
  unsigned newCapacity = FifoCalcCapacity(fifo->m_capacity, capacity, &fifo->m_granularity);
  if (newCapacity == fifo->m_capacity) return;

  size_t newBytes = newCapacity * elemSize;
  char* start = fifo->m_start;
  if (start && MemRealloc(start, newBytes, MEM_FLAG_INPLACE, __FILE__, __LINE__)) {
    char* newEnd = start + newBytes;
    // With elements present, equal pointers mean a full buffer, which counts as wrapped.
    if (count && fifo->m_head >= fifo->m_tail) {
      // The elements wrap: the run from the head moves to the new end.
      size_t run = fifo->m_end - fifo->m_head;
      // The old and new places overlap when the buffer grows by less than the run, hence memmove.
      memmove(newEnd - run, fifo->m_head, run);
      fifo->m_head = newEnd - run;
    }
    fifo->m_end = newEnd;
  } else {
    char* block = static_cast<char*>(MemAlloc(newBytes, 0, __FILE__, __LINE__));
    if (count) {
      // Unwrapped: the head run first, then the run from the buffer start.
      size_t bytes = count * elemSize;
      size_t first = std::min<size_t>(bytes, fifo->m_end - fifo->m_head);
      memcpy(block, fifo->m_head, first);
      memcpy(block + first, start, bytes - first);
    }
    if (start) MemFree(start);
    fifo->m_start = block;
    fifo->m_end = block + newBytes;
    fifo->m_head = block;
    fifo->m_tail = block + count * elemSize;
    if (fifo->m_tail == fifo->m_end) fifo->m_tail = block;
  }
  fifo->m_capacity = newCapacity;
}

void FifoFree(CFifoCore* fifo) {
  if (fifo->m_start) MemFree(fifo->m_start);
  *fifo = CFifoCore{};
}
