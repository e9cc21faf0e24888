/*
 * Tests an intrusive priority queue whose elements embed the link that holds their priority, heap
 * index and owning queue. One queue type orders by priority alone, lowest first, and the other
 * settles equal priorities by a second key. Each test fills in a link before adding its element,
 * then checks the top or the order of removal. Several also call a shared checker that walks the
 * whole heap, so a stale index or a misplaced element shows up even when the top is right.
 */
#include "base/rtl/pri.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Timer {
  int id = 0;
  TPriority link;
};
using TimerQueue = PRIQUEUE_DECLARE(Timer, link);

// Differs from Timer only in its link, which adds m_key2 for ordering elements of equal priority.
struct TieTimer {
  int id = 0;
  TPriorityTie link;
};
using TieQueue = PRIQUEUE_DECLARE_TIE(TieTimer, link);

// Every element's recorded index and queue match the heap, and the heap order holds.
template <class Q>
void CheckHeap(const Q& queue) {
  for (unsigned i = 0; i < queue.Count(); ++i) {
    auto* link = queue.GetLink(queue[i]);
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_EQ(link->m_index, i);
    ASSERT_EQ(link->m_queue, &queue);
    if (i) {
      // The parent of i is (i - 1) / 2, so 5 is checked against 2. Equal keys pass, because
      // neither is before the other.
      ASSERT_FALSE(link->Before(*queue.GetLink(queue[(i - 1) / 2])));
    }
  }
}

TEST(PriQueue, WrappedTimesCompareBySignedDifference) {
  TimerQueue queue;
  Timer late, early;
  // As plain signed numbers late is negative and would sort first. The wrapped difference early -
  // late is 0xFFFFFFE0, or -32, which puts early 32 steps ahead.
  late.link.m_priority = int32_t(0x80000010u);
  early.link.m_priority = 0x7FFFFFF0;
  queue.Add(&late);
  queue.Add(&early);
  EXPECT_EQ(queue.Top(), &early);
}

TEST(PriQueue, OrdersAndTracksIndexes) {
  TimerQueue queue;
  // Sized once up front: the queue holds pointers to these elements, so the vector must not
  // reallocate.
  std::vector<Timer> timers(50);
  for (int i = 0; i < 50; ++i) {
    timers[i].id = i;
    // 37 and 50 share no factor, so the priorities 0, 37, 24, 11 and so on take each value from 0
    // to 49 once. The strict EXPECT_GT below depends on that.
    timers[i].link.m_priority = (i * 37) % 50;
    queue.Add(&timers[i]);
    CheckHeap(queue);
  }
  // Remove some from the middle.
  for (int i = 0; i < 50; i += 7) {
    queue.Remove(&timers[i]);
    EXPECT_FALSE(timers[i].link.IsLinked());
    CheckHeap(queue);
  }
  int last = -1;
  while (Timer* t = queue.Dequeue()) {
    EXPECT_GT(t->link.m_priority, last);
    last = t->link.m_priority;
    CheckHeap(queue);
  }
}

TEST(PriQueue, EqualPriorityKeepsTheOlderOnTop) {
  TimerQueue queue;
  Timer a, b;
  a.link.m_priority = b.link.m_priority = 5;
  EXPECT_EQ(queue.Insert(&a), 0u);
  EXPECT_EQ(queue.Insert(&b), 1u);
  EXPECT_EQ(queue.Top(), &a);
}

TEST(PriQueue, TieBreakOrdersBySecondKey) {
  TieQueue queue;
  TieTimer t[4];
  const uint32_t keys[4] = {9, 3, 7, 1};
  for (int i = 0; i < 4; ++i) {
    t[i].id = i;
    t[i].link.m_priority = 100;
    // Sorted by key, 1, 3, 7, 9 belong to ids 3, 1, 2, 0.
    t[i].link.m_key2 = keys[i];
    queue.Add(&t[i]);
  }
  std::vector<int> order;
  while (TieTimer* x = queue.Dequeue()) order.push_back(x->id);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

TEST(PriQueue, TieBreakSurvivesTheSecondKeyWrapping) {
  // Sequence numbers handed out across the 2^32 wrap: the older ones (before
  // the wrap) still come first, both on insert and on the link's own compare.
  TieQueue queue;
  TieTimer t[4];
  // Read as signed distances around zero the keys are 2, -2, 0 and -1, which gives the order 1, 3,
  // 2, 0.
  const uint32_t keys[4] = {2, 0xFFFFFFFEu, 0, 0xFFFFFFFFu};
  for (int i = 0; i < 4; ++i) {
    t[i].id = i;
    t[i].link.m_priority = -5;
    t[i].link.m_key2 = keys[i];
    queue.Add(&t[i]);
  }
  EXPECT_TRUE(t[1].link.Before(t[2].link));
  EXPECT_FALSE(t[0].link.Before(t[3].link));
  std::vector<int> order;
  while (TieTimer* x = queue.Dequeue()) order.push_back(x->id);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0}));
}

TEST(PriQueue, RequeueAfterChangingTheSecondKey) {
  TieQueue queue;
  TieTimer a, b;
  a.link.m_priority = b.link.m_priority = 7;
  a.link.m_key2 = 1;
  b.link.m_key2 = 2;
  queue.Add(&a);
  queue.Add(&b);
  EXPECT_EQ(queue.Top(), &a);
  // Writing the key in place does not move the element; until Requeue runs, the heap is still
  // arranged for the old key.
  a.link.m_key2 = 3;
  queue.Requeue(&a);
  EXPECT_EQ(queue.Top(), &b);
  CheckHeap(queue);
}

TEST(PriQueue, SetPriorityRequeues) {
  TimerQueue queue;
  Timer a, b, c;
  a.link.m_priority = 1;
  b.link.m_priority = 2;
  c.link.m_priority = 3;
  queue.Add(&a);
  queue.Add(&b);
  queue.Add(&c);
  queue.SetPriority(&a, 10);
  EXPECT_EQ(queue.Top(), &b);
  queue.SetPriority(&c, 0);
  EXPECT_EQ(queue.Top(), &c);
  CheckHeap(queue);
}

TEST(PriQueue, DestroyedElementLeavesAndClearUnlinks) {
  TimerQueue queue;
  Timer a, b;
  a.link.m_priority = 1;
  b.link.m_priority = 3;
  queue.Add(&a);
  {
    Timer temp;
    // The lowest priority puts temp at the root, so its destruction forces the heap to choose a
    // new top.
    temp.link.m_priority = 0;
    queue.Add(&temp);
    queue.Add(&b);
    EXPECT_EQ(queue.Count(), 3u);
  }
  EXPECT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Top(), &a);
  CheckHeap(queue);
  queue.Clear();
  EXPECT_FALSE(a.link.IsLinked());
  EXPECT_FALSE(b.link.IsLinked());
  EXPECT_EQ(queue.m_heap.Data(), nullptr);
  // A queue that dies unlinks what it still holds.
  Timer c;
  {
    TimerQueue temp;
    temp.Add(&c);
  }
  EXPECT_FALSE(c.link.IsLinked());
}

TEST(PriQueueDeath, AddingALinkedElement) {
  TimerQueue queue;
  Timer a;
  queue.Add(&a);
  EXPECT_EXIT(queue.Add(&a), testing::ExitedWithCode(1), "");
}

}  // namespace
