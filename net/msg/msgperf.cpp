// Traffic counters: per direction a ring of eight 512 ms buckets of a running
// byte total. Counting within the current bucket is one clock read, one compare
// and one atomic add; starting a bucket and reading a rate take the lock.
#include <atomic>
#include <mutex>

#include "base/rtl/assert.h"
#include "base/rtl/time.h"
#include "net/msg/msgconn.h"

namespace {

constexpr uint32_t kSlots = 8;
constexpr uint32_t kBucketMask = ~uint32_t(511);
constexpr uint32_t kWindowMs = 4096;

struct PerfSlot {
  std::atomic<uint32_t> start;  // bucket start, ms rounded down to 512
  std::atomic<uint32_t> total;  // running total, wrapping
};
struct PerfTable {
  std::atomic<uint32_t> current;
  PerfSlot slots[kSlots];
};

constinit PerfTable s_tables[MSGPERF_COUNTERS] = {};
constinit std::mutex s_lock;

}  // namespace

void MsgPerfCount(uint32_t counterId, uint32_t bytes) {
  PerfTable& table = s_tables[counterId];
  const uint32_t bucket = TimeGetMs() & kBucketMask;
  uint32_t current = table.current.load(std::memory_order_acquire);
  if (table.slots[current].start.load(std::memory_order_acquire) != bucket) {
    std::lock_guard<std::mutex> guard(s_lock);
    current = table.current.load(std::memory_order_relaxed);
    uint32_t next = (current + 1) % kSlots;
    // Another thread may have started this bucket meanwhile.
    if (table.slots[current].start.load(std::memory_order_relaxed) != bucket &&
        table.slots[next].start.load(std::memory_order_relaxed) != bucket) {
      table.slots[next].total.exchange(table.slots[current].total.load());
      table.slots[next].start.store(bucket, std::memory_order_release);
      table.current.store(next, std::memory_order_release);
    }
    current = table.current.load(std::memory_order_relaxed);
  }
  table.slots[current].total.fetch_add(bytes, std::memory_order_relaxed);
}

uint32_t MsgPerfGetRate(uint32_t counterId) {
  ASSERTMSG(counterId < MSGPERF_COUNTERS, "counter < arrsize(s_tables)");
  PerfTable& table = s_tables[counterId];
  const uint32_t bucket = TimeGetMs() & kBucketMask;
  std::lock_guard<std::mutex> guard(s_lock);
  const uint32_t current = table.current.load(std::memory_order_relaxed);
  const uint32_t currentTotal = table.slots[current].total.load();
  for (uint32_t n = (current + 1) % kSlots; n != current; n = (n + 1) % kSlots) {
    const uint32_t age = bucket - table.slots[n].start.load(std::memory_order_relaxed);
    if (age > kWindowMs) continue;
    if (!age) return 0;
    // In 64 bits: a difference above 4 MB would overflow the product in 32.
    uint64_t rate = uint64_t(currentTotal - table.slots[n].total.load()) * 1000 / age;
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rate);
  }
  return 0;
}

void MsgPerfReset() {
  std::lock_guard<std::mutex> guard(s_lock);
  for (PerfTable& table : s_tables) {
    table.current.store(0);
    for (PerfSlot& slot : table.slots) {
      slot.start.store(0);
      slot.total.store(0);
    }
  }
}
