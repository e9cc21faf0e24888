#include "base/rtl/fifo.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/os/exe/mem.h"

namespace {

TEST(Fifo, CapacityRule) {
  struct Case {
    unsigned capacity, request, granularity;
    unsigned result, granularityAfter;
  };
  const Case cases[] = {
      {10, 5, 0, 10, 0},     // already enough
      {0, 5, 0, 5, 0},       // first: exact
      {4, 5, 0, 8, 0},       // small: doubles
      {40, 63, 0, 80, 0},    // below 64 without granularity: doubles
      {40, 64, 0, 104, 64},  // from 64 on the granularity becomes 64: c + 64
      {100, 101, 0, 164, 64},  {100, 300, 0, 300, 0},    // r >= 2c: exact
      {100, 101, 16, 116, 16}, {100, 150, 16, 160, 16},  // c + g too small: r rounded up
  };
  for (const Case& c : cases) {
    unsigned g = c.granularity;
    unsigned result = FifoCalcCapacity(c.capacity, c.request, &g);
    EXPECT_EQ(result, c.result) << c.capacity << ',' << c.request;
    EXPECT_EQ(g, c.granularityAfter) << c.capacity << ',' << c.request;
  }
}

// Growth with the elements wrapped around the buffer end keeps their order,
// whether the block grows in place or moves.
TEST(Fifo, GrowWhileWrappedKeepsOrder) {
  for (unsigned shift = 0; shift < 12; ++shift) {
    TFifo<uint32_t> fifo;
    std::deque<uint32_t> model;
    uint32_t next = 0;
    // Fill, drain some, refill so the contents wrap, then grow a lot.
    for (int i = 0; i < 12; ++i) {
      fifo.Add(next);
      model.push_back(next++);
    }
    for (unsigned i = 0; i < shift; ++i) {
      EXPECT_EQ(fifo.Pop(), model.front());
      model.pop_front();
    }
    for (int i = 0; i < 300; ++i) {
      fifo.Add(next);
      model.push_back(next++);
    }
    ASSERT_EQ(fifo.Count(), model.size());
    for (unsigned i = 0; i < model.size(); ++i) ASSERT_EQ(fifo[i], model[i]) << shift;
    while (!model.empty()) {
      ASSERT_EQ(fifo.Pop(), model.front());
      model.pop_front();
    }
  }
}

// In-place growth with a wrapped buffer moves the head run to the new end.
TEST(Fifo, InPlaceGrowthMovesTheHeadRun) {
  TFifo<uint8_t> fifo;
  // A buffer of capacity 8 in a block of 16 bytes, so growth to 16 fits in place.
  char* start = static_cast<char*>(ALLOC(16));
  fifo.m_core.m_start = fifo.m_core.m_head = fifo.m_core.m_tail = start;
  fifo.m_core.m_end = start + 8;
  fifo.m_core.m_capacity = 8;
  for (uint8_t i = 0; i < 8; ++i) fifo.Add(i);
  for (int i = 0; i < 5; ++i) fifo.Pop();
  for (uint8_t i = 8; i < 13; ++i) fifo.Add(i);  // wraps: 5 6 7 | 8 .. 12
  EXPECT_EQ(fifo.Count(), 8u);
  fifo.Add(13);  // capacity 8 -> 16, in place
  EXPECT_EQ(fifo.m_core.m_start, start);
  EXPECT_EQ(fifo.Capacity(), 16u);
  for (uint8_t i = 5; i <= 13; ++i) EXPECT_EQ(fifo.Pop(), i);
}

TEST(Fifo, ReserveDropsFromTheHead) {
  TFifo<uint32_t> fifo;
  for (uint32_t i = 0; i < 10; ++i) fifo.Add(i);
  fifo.Reserve(fifo.Capacity(), 4);
  EXPECT_EQ(fifo.Count(), 4u);
  EXPECT_EQ(*fifo.Head(), 6u);
  fifo.Clear();
  EXPECT_TRUE(fifo.Empty());
  fifo.Add(42);
  EXPECT_EQ(fifo.Pop(), 42u);
}

}  // namespace
