// Event contexts run by the scheduler on the worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/os/ostime.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/eventpriv.h"
#include "testing/testdir.h"

namespace {

constexpr int kContexts = 3;

// What each test's contexts do and what they saw; a context finds its entry by
// the index it was created with.
struct Probe {
  std::atomic<EventContext*> self{nullptr};
  std::atomic<int> ticks{0}, renders{0}, shutdowns{0};
  std::atomic<int> posts{0};
  std::atomic<bool> orderBroken{false};
  std::atomic<int64_t> postSeenUs{0};
  int64_t firstRenderUs = 0, lastRenderUs = 0;
  std::thread::id thread;
  std::atomic<bool> movedThread{false};
  int shutdownAtRender = 0;  // EventContextShutdown in that render (once g_gate is open)
  std::atomic<int> shutdownRender{0};  // the render that called it
  bool signalSelf = false;   // EventContextSignal(self, 5) in the first render
  std::atomic<int> signalQueued{-1};  // event 40 {5} found queued, bit left clear
  int quitAtRender = 0;      // EventQuit in that render
  int expectPosts = 0;       // EventContextShutdown once that many posts arrived
  bool addTimers = false;
  bool createWhileQuitting = false;
  bool crashInRender = false;
  unsigned postAfterShutdown = 99;
  int timerAtRender = -1;
  int zeroTimerAtRender = -1;
  std::atomic<int> laterCreatedQueued{-1};
  uint32_t lastCode[8] = {};
  uint32_t createClockMs = 0;
  uint32_t createClockSeen = 0;
};
Probe g_probe[kContexts];
std::atomic<int> g_shutdownCallbacks{0};
std::atomic<bool> g_finishFeeder{false};
// Shutdowns asked for by shutdownAtRender wait until the test opens the gate.
std::atomic<bool> g_gate{true};

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Probe& Mine() {
  EventContext* c = EventContextGetActive();
  for (Probe& p : g_probe)
    if (p.self.load() == c) return p;
  ADD_FAILURE() << "no probe for the active context";
  return g_probe[0];
}

void OnTick(const EventInfo* info, const void*) {
  Probe& p = Mine();
  EXPECT_EQ(4u, info->bytes);
  if (p.ticks.load() != p.renders.load()) p.orderBroken = true;
  ++p.ticks;
}

void OnTimerZero(const EventInfo*, const EventTimerInfo*) {
  Mine().zeroTimerAtRender = Mine().renders.load();
}
void OnTimer(const EventInfo* info, const EventTimerInfo* t) {
  Probe& p = Mine();
  EXPECT_EQ(7u, t->param);
  EXPECT_EQ(nullptr, info->out);
  p.timerAtRender = p.renders.load();
  EventTimerAdd(0.0f, OnTimerZero, 1);  // due at once: runs in this same run
}
void OnTimerNever(const EventInfo*, const EventTimerInfo*) { ADD_FAILURE() << "cancelled"; }

volatile int g_sink;
__attribute__((noinline, no_sanitize("undefined"))) void ReadNull() {
  int* volatile p = nullptr;
  g_sink = *p;
}

void OnRender(const EventInfo* info, const void*) {
  Probe& p = Mine();
  if (p.crashInRender) {
    EventSetMapId(77);
    ReadNull();
  }
  ASSERT_NE(nullptr, info->out);
  auto* out = static_cast<EventRenderOut*>(info->out);
  EXPECT_EQ(EVENT_SLEEP_LIMIT_MS, out->sleepLimit);
  EXPECT_EQ(0u, out->check);
  if (p.ticks.load() != p.renders.load() + 1) p.orderBroken = true;
  int n = ++p.renders;
  if (n == 1) p.thread = std::this_thread::get_id();
  if (p.thread != std::this_thread::get_id()) p.movedThread = true;
  p.lastRenderUs = NowUs();
  if (n == 1) p.firstRenderUs = p.lastRenderUs;
  if (p.shutdownAtRender && n >= p.shutdownAtRender && !p.shutdownRender.load() && g_gate) {
    p.shutdownRender = n;
    EventContextShutdown();
    p.postAfterShutdown = EventPost(p.self, 1, 1, nullptr, 0);
  }
  if (p.signalSelf && n == 1) {
    // A context that replays nothing gets the signal as a queued event 40 {bit}.
    EventContextSignal(p.self, 5);
    EventContext* c = p.self;
    CEventReader reader(&c->events);
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    uint32_t bit = 0;
    bool found = reader.Next(&data, &id, &bytes, &live) && id == EVENT_AWAIT_SIGNAL &&
                 bytes == 4 && (memcpy(&bit, data, 4), bit == 5) && live;
    p.signalQueued = found && !c->signalBits.TestBit(5) ? 1 : 0;
  }
  if (n == p.quitAtRender) EventQuit();
}

void OnShutdown(const EventInfo*, const void*) {
  Probe& p = Mine();
  ++p.shutdowns;
  if (p.createWhileQuitting) {
    // A thread without a module context creates a context while the program quits.
    std::thread([&p] {
      uint32_t index = 2;
      EventContext* later = EventContextCreateEx(
          [](const EventInfo*, const void*) {}, EVENT_FLAG_INTERACTIVE, nullptr, 4, &index,
          nullptr);
      // Destroyed at once: nothing keeps the program alive.
      p.laterCreatedQueued = later ? 1 : 0;
    }).join();
  }
}

void OnPosted(const EventInfo* info, const void* data) {
  Probe& p = Mine();
  PostedEvent posted;
  ASSERT_GE(info->bytes, sizeof(posted));
  memcpy(&posted, data, sizeof(posted));
  ASSERT_EQ(info->bytes, sizeof(posted) + posted.bytes);
  const auto* payload = static_cast<const uint8_t*>(data) + sizeof(posted);
  for (uint32_t i = 0; i < posted.bytes; ++i) {
    if (payload[i] != uint8_t(posted.code + i)) {
      p.orderBroken = true;
      break;
    }
  }
  if (posted.source < 8) {
    if (posted.code && posted.code != p.lastCode[posted.source] + 1) p.orderBroken = true;
    p.lastCode[posted.source] = posted.code;
  }
  p.postSeenUs = NowUs();
  if (++p.posts == p.expectPosts) EventContextShutdown();
  if (EventContextIsPlayback()) g_finishFeeder = true;
}

void OnCreate(const EventInfo* info, const void* data) {
  EventClockStart start;
  ASSERT_EQ(sizeof(start) + 4, info->bytes);
  memcpy(&start, data, sizeof(start));
  uint32_t index;
  memcpy(&index, static_cast<const uint8_t*>(data) + sizeof(start), 4);
  ASSERT_LT(index, unsigned(kContexts));
  Probe& p = g_probe[index];
  p.self = EventContextGetActive();
  p.createClockMs = start.ms;
  p.createClockSeen = TimeGetMs();  // the context clock, just started
  EventHandlerRegister(EVENT_TICK, OnTick, 0);
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, 0);
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
  if (p.addTimers) {
    EventTimerAdd(0.0005f, OnTimer, 7);
    EventTimerCancel(OnTimer, 8);  // another param: stays
    EventTimerAdd(1.0f, OnTimerNever, 3);
    EventTimerCancel(OnTimerNever, 3);
  }
}

void Create(uint32_t index) { EventContextCreate(OnCreate, 4, &index, nullptr); }

struct EventScheduler : testing::Test {
  void SetUp() override {
    ASSERT_EQ(0u, EventSchedulerContextCount());
    EventSchedulerResetForTest();
    for (Probe& p : g_probe) {
      p.~Probe();
      new (&p) Probe();
    }
    g_shutdownCallbacks = 0;
    g_finishFeeder = false;
    g_gate = true;
  }
  void TearDown() override {
    ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }))
        << "contexts left running";
    EventSchedulerResetForTest();
    EXPECT_EQ(uint32_t(TIME_MODE_OS), TimeGetMode());
  }
};

TEST_F(EventScheduler, DestroyingOneInteractiveContextShutsTheOthersDown) {
  EventSetShutdownCallback([] { ++g_shutdownCallbacks; });
  // Context 0 may shut down only once both exist; otherwise context 1 could be
  // created after the program began to quit and never run at all.
  g_gate = false;
  g_probe[0].shutdownAtRender = 3;
  Create(0);
  Create(1);
  g_gate = true;
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  for (int i : {0, 1}) {
    const Probe& p = g_probe[i];
    EXPECT_EQ(1, p.shutdowns.load()) << i;
    EXPECT_FALSE(p.orderBroken.load()) << i;
    EXPECT_FALSE(p.movedThread.load()) << i;  // an interactive context keeps its thread
    EXPECT_EQ(p.createClockMs, p.createClockSeen) << i;
  }
  EXPECT_GE(g_probe[0].shutdownRender.load(), 3);
  EXPECT_EQ(g_probe[0].shutdownRender.load(), g_probe[0].renders.load());
  // Event 6 was queued: the queue refuses everything after it.
  EXPECT_EQ(0u, g_probe[0].postAfterShutdown);
  EXPECT_TRUE(EventSchedulerIsQuitting());
  EXPECT_EQ(1, g_shutdownCallbacks.load());  // run once, then cleared
}

TEST_F(EventScheduler, PostsFromManyThreadsArriveInOrder) {
  constexpr int kThreads = 4, kPerThread = 300;
  g_probe[0].expectPosts = kThreads * kPerThread;
  Create(0);
  ASSERT_TRUE(TestWaitUntil([] { return g_probe[0].self.load() != nullptr; }));
  EventContext* target = g_probe[0].self;
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= kThreads; ++t) {
    threads.emplace_back([t, target] {
      std::vector<uint8_t> payload(6000);
      for (uint32_t code = 1; code <= kPerThread; ++code) {
        uint32_t bytes = (code * 37 + t * 1000) % 6000;
        for (uint32_t i = 0; i < bytes; ++i) payload[i] = uint8_t(code + i);
        EXPECT_EQ(1u, EventPost(target, t, code, payload.data(), bytes));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EXPECT_EQ(kThreads * kPerThread, g_probe[0].posts.load());
  EXPECT_FALSE(g_probe[0].orderBroken.load());
}

TEST_F(EventScheduler, OversizedPostIsRefusedAndTheLargestArrivesWhole) {
  g_probe[0].expectPosts = 1;
  Create(0);
  ASSERT_TRUE(TestWaitUntil([] { return g_probe[0].self.load() != nullptr; }));
  std::vector<uint8_t> payload(EVENT_POST_MAX_PAYLOAD + 1);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(1 + i);
  EXPECT_EQ(0u, EventPost(g_probe[0].self, 1, 1, payload.data(), uint32_t(payload.size())));
  EXPECT_EQ(1u, EventPost(g_probe[0].self, 1, 1, payload.data(), EVENT_POST_MAX_PAYLOAD));
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EXPECT_EQ(1, g_probe[0].posts.load());
  EXPECT_FALSE(g_probe[0].orderBroken.load());
}

TEST_F(EventScheduler, HalfMillisecondTimerFiresAtTheNextRender) {
  g_probe[0].addTimers = true;
  g_probe[0].shutdownAtRender = 2;
  Create(0);
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  // Timers run before the render handlers of the first render after the create.
  EXPECT_EQ(0, g_probe[0].timerAtRender);
  EXPECT_EQ(0, g_probe[0].zeroTimerAtRender);
}

TEST_F(EventScheduler, ContextCreatedWhileQuittingIsDestroyedAndTheProgramStillEnds) {
  g_probe[0].quitAtRender = 1;
  g_probe[0].createWhileQuitting = true;
  Create(0);
  // The count reaching 0 is what makes the last destruction request the quit.
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }))
      << "a context created while quitting keeps the program alive";
  EXPECT_EQ(1, g_probe[0].shutdowns.load());
  EXPECT_EQ(0, g_probe[0].laterCreatedQueued.load());
}

TEST_F(EventScheduler, SignalOnAContextThatReplaysNothingQueuesEvent40) {
  g_probe[0].signalSelf = true;
  g_probe[0].shutdownAtRender = 2;
  Create(0);
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EXPECT_EQ(1, g_probe[0].signalQueued.load());
  EXPECT_EQ(2, g_probe[0].renders.load());
}

TEST(EventStep, ElapsedTimeIsClampedToTheSleepLimit) {
  struct Case {
    uint32_t now, last, elapsed;
  } cases[] = {
      {1000, 1000, 0},
      {1000, 1001, 0},                                   // the clock went back
      {1016, 1000, 16},
      {5, 0xFFFFFFF0u, 21},                              // across the 2^32 wrap
      {EVENT_SLEEP_LIMIT_MS, 0, EVENT_SLEEP_LIMIT_MS},
      {EVENT_SLEEP_LIMIT_MS + 1, 0, EVENT_SLEEP_LIMIT_MS},
      {0x7FFFFFFFu, 0, EVENT_SLEEP_LIMIT_MS},
      {0x80000000u, 0, 0},                               // read as 2^31 ms in the past
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.elapsed, EventElapsedMs(c.now, c.last)) << c.now << " " << c.last;
}

TEST_F(EventScheduler, FrameCapNeverRunsAhead) {
  EventSetFrameRate(50);
  g_probe[0].shutdownAtRender = 11;
  Create(0);
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  // Frames start on or after a 20 ms grid, and the first one less than a period
  // after its grid point: ten intervals span more than nine periods.
  EXPECT_GT(g_probe[0].lastRenderUs - g_probe[0].firstRenderUs, 9 * 20000);
}

TEST(EventSchedulerDeathTest, DestroyingTheLastContextEndsTheProgram) {
  EXPECT_EXIT(
      {
        g_probe[0].shutdownAtRender = 1;
        Create(0);
        ExeWaitForQuit();
        _exit(EventSchedulerContextCount() == 0 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

std::string ReadLog() {
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EventSchedulerDeathTest, AFaultInAStepReportsTheGameContext) {
  EXPECT_EXIT(
      {
        g_probe[0].crashInRender = true;
        Create(0);
        ExeWaitForQuit();
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string log = ReadLog();
  // Interactive, clock started, live event: flags 0x241.
  EXPECT_NE(std::string::npos,
            log.find("*--> Game Context <--*\r\nMapId: 77\r\nFlags: 0x241\r\n"
                     "ElapsedTime: 00:00:0"))
      << log.substr(0, 2000);
}

TEST(EventSchedulerDeathTest, QuitWithoutContextsEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        EventQuit();
        ExeWaitForQuit();
        _exit(5);
      },
      testing::ExitedWithCode(5), "");
}

// A feeder that starts the stream with event 4 and a wait for signal bit 3, and
// queues a frame (tick and render) whenever posted events wait in the queue.
class TestFeeder final : public IEventFeeder {
 public:
  void Start(EventContext* context) override {
    m_context = context;
    EventSetPlaybackUnpaced();
    uint8_t start[20];
    EventClockStart header{ExeTimeGetFileTime(), 5000, 4};
    uint32_t index = 0, bit = 3;
    memcpy(start, &header, sizeof(header));
    memcpy(start + sizeof(header), &index, 4);
    EventStreamAppend(context, EVENT_CLOCK_START, sizeof(start), start, true);
    EventStreamAppend(context, EVENT_AWAIT_SIGNAL, 4, &bit, true);
  }
  unsigned Feed(uint32_t) override {
    ++feeds;
    if (g_finishFeeder) return 0;
    if (!m_context->events.IsEmpty()) {
      uint32_t elapsed = 16;
      EventStreamAppend(m_context, EVENT_TICK, 4, &elapsed, true);
      EventStreamAppend(m_context, EVENT_RENDER, 4, &elapsed, true);
    }
    return 1;
  }
  void Destroy(unsigned flag) override {
    EXPECT_EQ(1u, flag);
    ++destroyed;
  }
  std::atomic<int> feeds{0};
  std::atomic<int> destroyed{0};

 private:
  EventContext* m_context = nullptr;
};

TEST_F(EventScheduler, SignalAndPostWakeASleepingPlaybackContext) {
  TestFeeder feeder;
  EventContext* c = EventContextCreateEx(OnCreate, EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_WITH_STREAM,
                                         &feeder, 0, nullptr, nullptr);
  ASSERT_NE(nullptr, c);
  ASSERT_TRUE(TestWaitUntil([c] { return c->awaitedSignal.load() == 3; }));
  // Asleep for up to 600 s now: nothing else wakes the worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int feeds = feeder.feeds;
  int64_t t0 = NowUs();
  EventContextSignal(c, 3);
  ASSERT_TRUE(TestWaitUntil([&] { return feeder.feeds.load() > feeds; }, 10000));
  EXPECT_EQ(0u, c->awaitedSignal.load());
  int64_t signalUs = NowUs() - t0;

  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, g_probe[0].posts.load());
  EXPECT_EQ(1u, EventPost(c, 0, 1, nullptr, 0));  // source 0: dropped in playback
  t0 = NowUs();
  ASSERT_EQ(1u, EventPost(c, 5, 42, nullptr, 0));
  ASSERT_TRUE(TestWaitUntil([] { return g_probe[0].posts.load() == 1; }, 10000));
  int64_t postUs = g_probe[0].postSeenUs - t0;
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EXPECT_EQ(1, feeder.destroyed.load());
  EXPECT_EQ(1, g_probe[0].shutdowns.load());
  EXPECT_EQ(1, g_probe[0].renders.load());
  EXPECT_EQ(5000u, g_probe[0].createClockSeen);
  // Woken at once rather than after the 600 s sleep.
  EXPECT_LT(signalUs, 5000000);
  EXPECT_LT(postUs, 5000000);
}

// A feeder that queues one more frame after every read until told to stop, so
// the context is due again at once after each of its steps.
std::atomic<bool> g_stopLoop{false};
thread_local int t_feeds = 0;
class LoopFeeder final : public IEventFeeder {
 public:
  void Start(EventContext* context) override {
    m_context = context;
    EventSetPlaybackUnpaced();
    uint8_t start[20];
    EventClockStart header{ExeTimeGetFileTime(), 5000, 4};
    uint32_t index = 0;
    memcpy(start, &header, sizeof(header));
    memcpy(start + sizeof(header), &index, 4);
    EventStreamAppend(context, EVENT_CLOCK_START, sizeof(start), start, true);
  }
  unsigned Feed(uint32_t) override {
    ++t_feeds;
    if (g_stopLoop) return 0;
    uint32_t elapsed = 16;
    EventStreamAppend(m_context, EVENT_TICK, 4, &elapsed, true);
    EventStreamAppend(m_context, EVENT_RENDER, 4, &elapsed, true);
    return 1;
  }
  void Destroy(unsigned) override { destroyed = true; }
  std::atomic<bool> destroyed{false};

 private:
  EventContext* m_context = nullptr;
};

TEST_F(EventScheduler, APassStepsAContextAtMostOnce) {
  g_stopLoop = false;
  LoopFeeder feeder;
  EventContext* c = EventContextCreateEx(OnCreate, EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_WITH_STREAM,
                                         &feeder, 0, nullptr, nullptr);
  ASSERT_NE(nullptr, c);
  // The workers pass too; every step this thread makes comes from its own calls.
  int stepped = 0;
  EXPECT_TRUE(TestWaitUntil([&stepped] {
    t_feeds = 0;
    EventSchedulerRun(ExeTimeGetMs(), 99);
    EXPECT_LE(t_feeds, 1) << "a context due again at once ran twice in one pass";
    stepped += t_feeds;
    return stepped >= 20;
  })) << stepped << " steps made by this thread";
  g_stopLoop = true;
  // A pass of this thread may have re-queued the context while the workers'
  // idle owner sleeps on an empty heap: keep passing until it has shut down.
  ASSERT_TRUE(TestWaitUntil([] {
    EventSchedulerRun(ExeTimeGetMs(), 99);
    return EventSchedulerContextCount() == 0;
  }));
  EXPECT_TRUE(feeder.destroyed.load());
  EXPECT_EQ(1, g_probe[0].shutdowns.load());
  EXPECT_FALSE(g_probe[0].orderBroken.load());
}

}  // namespace
