// Event queues, handler dispatch and timer delays, without the scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/event/eventpriv.h"

namespace {

// Tests the queue, the handler table and the timers one at a time, each through a trace that can
// be compared as a whole. Queue tests append events and drain them with ReadAll into copies of id,
// data and mark. Dispatch handlers each add a letter to g_calls, so the order of a run is a short
// string. The timer callback adds its parameter to g_fired. The handlers reach their table through
// g_table, which the fixture sets before each test.
struct Read {
  unsigned id;
  std::string data;
  bool live;
};

// The default putBackAt is an index the loop does not reach, so the queue is drained. Otherwise
// the event at that index is put back, and it and the rest return to the queue when the reader
// goes out of scope.
std::vector<Read> ReadAll(CEventQueue* queue, unsigned putBackAt = ~0u) {
  std::vector<Read> out;
  CEventReader reader(queue);
  const void* data;
  unsigned id;
  uint32_t bytes;
  bool live;
  while (reader.Next(&data, &id, &bytes, &live)) {
    if (out.size() == putBackAt) {
      reader.PutBack();
      break;
    }
    // The bytes are copied because the data pointer refers to a block that the reader gives up.
    out.push_back({id, std::string(static_cast<const char*>(data), bytes), live});
  }
  return out;
}

TEST(EventQueue, EventsReadBackInOrderWithTheirMarks) {
  CEventQueue queue;
  queue.SetLiveMark(true);
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(1u, queue.Append(3, 5, "hello"));
  // Two pieces come back as one, "abcde", and the explicit false mark wins over the queue's live
  // mark.
  EXPECT_EQ(1u, queue.AppendMarked(20, 2, "ab", 3, "cde", false));
  EXPECT_EQ(1u, queue.Append(8, 0, nullptr));
  EXPECT_FALSE(queue.IsEmpty());
  // Headers of 4 bytes, data padded to 4.
  EXPECT_EQ(12u + 12u + 4u, queue.BytesQueued());
  std::vector<Read> got = ReadAll(&queue);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(3u, got[0].id);
  EXPECT_EQ("hello", got[0].data);
  EXPECT_TRUE(got[0].live);
  EXPECT_EQ(20u, got[1].id);
  EXPECT_EQ("abcde", got[1].data);
  EXPECT_FALSE(got[1].live);
  EXPECT_EQ(8u, got[2].id);
  EXPECT_EQ("", got[2].data);
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(0u, queue.BytesQueued());
}

TEST(EventQueue, PostedPayloadsThatDoNotFitMoveWholeToANewBlock) {
  CEventQueue queue;
  std::vector<std::string> payloads;
  // Sizes that leave every kind of remainder at a block's end, and larger than a block.
  for (unsigned n : {8000u, 300u, 8170u, 1u, 20000u, 0u, 65523u, 7u}) {
    std::string p(n, '\0');
    // The letters depend on both position and size, so shifted bytes or those of another payload
    // show up in the comparison.
    for (unsigned i = 0; i < n; ++i) p[i] = char('a' + (i * 7 + n) % 26);
    payloads.push_back(p);
    // Each event takes 16 bytes besides its payload. The first uses 8016 of 8192 bytes, so the
    // second, needing 316, starts a new block. The last size, 7, fits behind the 65523-byte
    // payload, whose block is rounded up to 66560.
    ASSERT_EQ(1u, queue.AppendPosted(100 + n, 9, p.data(), n));
  }
  std::vector<Read> got = ReadAll(&queue);
  ASSERT_EQ(payloads.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(unsigned(EVENT_POSTED), got[i].id);
    ASSERT_EQ(payloads[i].size() + sizeof(PostedEvent), got[i].data.size());
    PostedEvent posted;
    memcpy(&posted, got[i].data.data(), sizeof(posted));
    EXPECT_EQ(100 + payloads[i].size(), posted.code);
    EXPECT_EQ(9u, posted.source);
    EXPECT_EQ(payloads[i].size(), posted.bytes);
    EXPECT_EQ(payloads[i], got[i].data.substr(sizeof(PostedEvent)));
  }
}

TEST(EventQueue, OversizedPostIsRefused) {
  CEventQueue queue;
  // The limit is exact: one byte more is refused and queues nothing, the limit itself is accepted.
  std::string big(EVENT_POST_MAX_PAYLOAD + 1, 'x');
  EXPECT_EQ(0u, queue.AppendPosted(1, 0, big.data(), uint32_t(big.size())));
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(1u, queue.AppendPosted(1, 0, big.data(), EVENT_POST_MAX_PAYLOAD));
}

TEST(EventQueueDeathTest, OversizedEventOfTheCallerIsAnAssertion) {
  EXPECT_EXIT(
      {
        CEventQueue queue;
        std::string big(0x8000, 'x');
        queue.Append(15, 0x8000, big.data(), 0x8000, big.data());
      },
      testing::ExitedWithCode(1), "");
}

TEST(EventQueue, ShutdownClosesTheQueue) {
  CEventQueue queue;
  EXPECT_EQ(1u, queue.Append(1, 4, "abcd"));
  EXPECT_EQ(1u, queue.Append(EVENT_SHUTDOWN, 0, nullptr));
  EXPECT_TRUE(queue.IsClosed());
  EXPECT_EQ(0u, queue.Append(1, 4, "abcd"));
  EXPECT_EQ(0u, queue.AppendPosted(1, 0, "x", 1));
  // Closing stops new events only; those queued before, and the shutdown itself, are still read.
  std::vector<Read> got = ReadAll(&queue);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(unsigned(EVENT_SHUTDOWN), got[1].id);
}

TEST(EventQueue, PutBackAndUnreadEventsComeBeforeLaterAppends) {
  CEventQueue queue;
  // All five events share one block, so the reader's end must return a partly read block.
  for (char c = 'a'; c <= 'e'; ++c) queue.Append(3, 1, &c);
  {
    CEventReader reader(&queue);
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    ASSERT_TRUE(reader.Next(&data, &id, &bytes, &live));
    ASSERT_TRUE(reader.Next(&data, &id, &bytes, &live));
    EXPECT_EQ('b', *static_cast<const char*>(data));
    // Rewinds to b; a stays consumed.
    reader.PutBack();
    // Appended while the reader holds the blocks: not seen by this reader.
    queue.Append(3, 1, "z");
  }
  std::string order;
  for (const Read& r : ReadAll(&queue)) order += r.data;
  EXPECT_EQ("bcdez", order);
}

TEST(EventQueue, EmptiedBlocksAreReused) {
  CEventQueue queue;
  std::string chunk(3000, 'q');
  for (int round = 0; round < 50; ++round) {
    // Each event takes 3004 bytes, so two fit in a block and a round fills three, which the next
    // round can take from the spares.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(1u, queue.Append(3, uint32_t(chunk.size()), chunk.data()));
    ASSERT_EQ(6u, ReadAll(&queue).size());
  }
  EXPECT_TRUE(queue.IsEmpty());
}

// --- handlers

std::string g_calls;
// Handlers are plain functions, so those that change the table or dispatch again find it here.
CEventHandlers* g_table;

void H(char c, const EventInfo* info) {
  g_calls += c;
  EXPECT_EQ(5u, info->id);
}
void HA(const EventInfo* i, const void*) { H('a', i); }
void HB(const EventInfo* i, const void*) { H('b', i); }
void HC(const EventInfo* i, const void*) { H('c', i); }
void HStop(const EventInfo* i, const void*) {
  H('s', i);
  *i->stop = 1;
}
void HSelfRemove(const EventInfo* i, const void*) {
  H('r', i);
  g_table->Unregister(5, HSelfRemove);
}
void HAddLater(const EventInfo* i, const void*) {
  H('l', i);
  g_table->Register(5, HC, -100);  // after the marker: runs in this dispatch
  g_table->Register(5, HB, 100);   // before it: next dispatch only
}
void HNested(const EventInfo* i, const void*) {
  H('n', i);
  // Only the outermost call dispatches again; without the count the handler would recurse without
  // end. It is back at 0 afterwards.
  static int depth = 0;
  if (depth++ == 0) g_table->Dispatch(0, 5, 0, nullptr, nullptr);
  --depth;
}

struct Dispatch : testing::Test {
  CEventHandlers table;
  void SetUp() override {
    g_calls.clear();
    g_table = &table;
  }
  // Clears the trace first, so the result covers this one dispatch.
  std::string Run() {
    g_calls.clear();
    table.Dispatch(EVENT_MODE_LIVE, 5, 0, nullptr, nullptr);
    return g_calls;
  }
};

TEST_F(Dispatch, HigherPriorityFirstEqualInRegistrationOrder) {
  table.Register(5, HA, 0);
  table.Register(5, HB, 0);
  table.Register(5, HC, 10);
  EXPECT_EQ("cab", Run());
}

TEST_F(Dispatch, StopEndsTheDispatch) {
  table.Register(5, HA, 1);
  table.Register(5, HStop, 0);
  // Has the lowest priority, so its missing letter shows that the stop took effect.
  table.Register(5, HB, -1);
  EXPECT_EQ("as", Run());
}

TEST_F(Dispatch, SelfRemovalDoesNotDisturbTheRest) {
  table.Register(5, HA, 1);
  table.Register(5, HSelfRemove, 0);
  table.Register(5, HB, -1);
  EXPECT_EQ("arb", Run());
  // The second run shows that r is really gone, not just passed over once.
  EXPECT_EQ("ab", Run());
}

TEST_F(Dispatch, HandlersAddedDuringADispatchRunAfterTheMarkerOnly) {
  table.Register(5, HAddLater, 0);
  EXPECT_EQ("lc", Run());
  // Removed before the second run, or it would register HC and HB again.
  table.Unregister(5, HAddLater);
  EXPECT_EQ("bc", Run());
}

TEST_F(Dispatch, NestedDispatchStopsAtTheOuterMarker) {
  table.Register(5, HA, 1);
  table.Register(5, HNested, 0);
  table.Register(5, HB, -1);
  // The inner dispatch (from n) runs a and n again, then meets the outer marker.
  EXPECT_EQ("ananb", Run());
}

TEST_F(Dispatch, UnregisterOfAnUnknownHandlerChangesNothing) {
  table.Register(5, HA, 0);
  // The right id with the wrong handler, then the right handler with the wrong id.
  table.Unregister(5, HB);
  table.Unregister(6, HA);
  EXPECT_EQ("a", Run());
}

// --- timer delays

TEST(EventTimer, DelaysTruncateAndClamp) {
  // Part milliseconds are cut, not rounded: 0.0999 s gives 99. Negative values and NaN give 0, and
  // results too large stop at 0x7FFFFFFF. The last case, 2147483 s, lies just below that limit and
  // must pass unchanged.
  const struct {
    float seconds;
    uint32_t ms;
  } cases[] = {
      {0.0005f, 0},
      {0.0f, 0},
      {1.5f, 1500},
      {0.0999f, 99},
      {-1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0x7FFFFFFF},
      {-std::numeric_limits<float>::infinity(), 0},
      {1e30f, 0x7FFFFFFF},
      {2147483.0f, 2147483000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, EventTimerDelayMs(c.seconds)) << c.seconds;
}

std::vector<uintptr_t> g_fired;
void TimerRecord(const EventInfo* info, const EventTimerInfo* t) {
  EXPECT_EQ(0u, info->id);
  EXPECT_EQ(nullptr, info->stop);
  g_fired.push_back(t->param);
  // The same for each timer, whatever its delay, since all fire in the run at base + 300.
  EXPECT_FLOAT_EQ(300.0f, t->ms);  // context-clock time since the add
  EXPECT_FLOAT_EQ(0.3f, t->seconds);
}

TEST(EventTimer, DueTimersRunInOrderOnceEach) {
  EventTimerQueue timers;
  g_fired.clear();
  // Delays of 100 and 200 fall due before the clock wraps, 300 after it at 0x2C. An unsigned
  // comparison of due times would put 300 first.
  const uint32_t base = 0xFFFFFF00;  // across the wrap
  for (uint32_t delay : {300u, 100u, 200u, 900u}) {
    // The delay doubles as the parameter, so g_fired lists the delays in firing order.
    auto* node = new EventTimerNode{TimerRecord, delay, base, {}};
    node->link.m_priority = int32_t(base + delay);
    timers.Insert(node);
  }
  EventTimersRun(&timers, base + 99);
  EXPECT_TRUE(g_fired.empty());
  EventTimersRun(&timers, base + 300);
  EXPECT_EQ((std::vector<uintptr_t>{100, 200, 300}), g_fired);
  g_fired.clear();
  // A second run at the same time finds nothing, as fired timers have left the queue; only the 900
  // ms one remains.
  EventTimersRun(&timers, base + 300);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(1u, timers.Count());
  EventTimersDestroy(&timers);
  EXPECT_EQ(0u, timers.Count());
}

}  // namespace
