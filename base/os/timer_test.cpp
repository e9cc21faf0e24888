/*
 * Drives real timers on the timer thread and checks when callbacks run, how often, and what is
 * logged. Where runs are watched, a Calls record is passed to Record, which notes each run and
 * signals an event; the test thread waits for that and then changes the result or the due time.
 * These records live on the test's stack, so a waiting destroy keeps a running callback from
 * outliving them. Death tests run failing calls in a child process, and the last test runs the
 * idle procedures itself, beside the real workers.
 */
#include "base/os/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/thread.h"
#include "base/os/work.h"
#include "testing/testdir.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

namespace {

// Waits (bounded) until the predicate holds.
template <typename F>
bool WaitUntil(F predicate) {
  // Up to 5000 sleeps of 1 ms, so at least five seconds before giving up, with one last check.
  for (int i = 0; i < 5000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return predicate();
}

// Shared by the test thread and Record on the timer thread. threadName and context are plain
// fields: Record writes them before it raises the count and signals the event, so a test reads
// them after waiting.
struct Calls {
  std::atomic<int> count{0};
  std::atomic<int32_t> result{TIMER_STOPPED};
  Event ran{Event::AUTO_RESET};
  std::u16string threadName;
  PropContext* context = nullptr;
  Timer* timer = nullptr;
  std::atomic<int32_t> setInside{-100};  // TimerSet on itself inside the callback
  std::atomic<int> stoppedAt{-1};         // the call count when a call returned TIMER_STOPPED
};

int32_t Record(uintptr_t parameter) {
  Calls* calls = reinterpret_cast<Calls*>(parameter);
  calls->threadName = ThreadGetName() ? ThreadGetName() : u"";
  calls->context = PropContextGet();
  // -100 stands for no set; -1 could not, being TIMER_STOPPED.
  if (calls->setInside.load() != -100) {
    TimerSet(calls->timer, calls->setInside.load(), 0);
    calls->setInside.store(-100);
  }
  int count = calls->count.fetch_add(1) + 1;
  int32_t result = calls->result.load();
  if (result == TIMER_STOPPED && calls->stoppedAt.load() < 0) calls->stoppedAt.store(count);
  calls->ran.Set();
  return result;
}

// Every message logged since the reader was created.
std::vector<std::u16string> ReadLog(LogQueue* reader) {
  std::vector<std::u16string> lines;
  int severity;
  while (const wchar* text = LogQueueNext(reader, &severity)) lines.push_back(text);
  return lines;
}

}  // namespace

TEST(Timer, RunsOnTheTimerThreadWithItsContext) {
  Calls calls;
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  TimerCreate(&calls.timer, Record, 0, reinterpret_cast<uintptr_t>(&calls), context);
  ASSERT_TRUE(calls.ran.Wait(5000));
  EXPECT_EQ(calls.threadName, u"ExeTimer");
  EXPECT_EQ(calls.context, context);
  // The event is signalled inside the callback, which may not have returned yet. The wait keeps
  // calls and context alive until it has.
  TimerDestroy(calls.timer, TIMER_DESTROY_WAIT);
  PropContextDestroy(context);
}

TEST(Timer, ResultZeroRunsAgainAndStoppedWaitsForSet) {
  Calls calls;
  // Set before the timer exists: with delay 0 the callback may run at once.
  calls.result = 0;
  TimerCreate(&calls.timer, Record, 0, reinterpret_cast<uintptr_t>(&calls), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return calls.count.load() >= 3; }));
  calls.result = TIMER_STOPPED;
  // The call that returned the stop is recorded by the callback itself; no
  // call follows it until the timer is set again.
  ASSERT_TRUE(WaitUntil([&] { return calls.stoppedAt.load() >= 0; }));
  int stoppedAt = calls.stoppedAt.load();
  EXPECT_EQ(calls.count.load(), stoppedAt);  // stopped
  TimerSet(calls.timer, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return calls.count.load() == stoppedAt + 1; }));
  TimerDestroy(calls.timer, TIMER_DESTROY_WAIT);
}

TEST(Timer, CreatedStoppedRunsOnlyAfterSet) {
  Calls calls;
  TimerCreate(&calls.timer, Record, TIMER_STOPPED, reinterpret_cast<uintptr_t>(&calls), nullptr);
  EXPECT_FALSE(calls.ran.Wait(30));
  TimerSet(calls.timer, TIMER_STOPPED, TIMER_SET_EARLIER_ONLY);  // nothing
  TimerSet(calls.timer, 1, TIMER_SET_EARLIER_ONLY);  // a stopped timer is queued
  EXPECT_TRUE(calls.ran.Wait(5000));
  TimerDestroy(calls.timer, TIMER_DESTROY_WAIT);
}

TEST(Timer, EarlierOnlyNeverMovesTheDueTimeLater) {
  Calls soon, late;
  TimerCreate(&soon.timer, Record, 20, reinterpret_cast<uintptr_t>(&soon), nullptr);
  // Had this moved the due time to ten minutes, the 5000 ms wait below would run out first.
  TimerSet(soon.timer, 600000, TIMER_SET_EARLIER_ONLY);  // stays at 20 ms
  TimerCreate(&late.timer, Record, 600000, reinterpret_cast<uintptr_t>(&late), nullptr);
  TimerSet(late.timer, 10, TIMER_SET_EARLIER_ONLY);  // moves to 10 ms
  EXPECT_TRUE(soon.ran.Wait(5000));
  EXPECT_TRUE(late.ran.Wait(5000));
  // Without the flag a set moves it either way: stopped again.
  TimerSet(late.timer, 600000, 0);
  TimerSet(late.timer, TIMER_STOPPED, 0);
  TimerDestroy(soon.timer, TIMER_DESTROY_WAIT);
  TimerDestroy(late.timer, TIMER_DESTROY_WAIT);
}

TEST(Timer, ASetInsideItsOwnCallbackKeepsTheEarlierTime) {
  Calls calls;
  calls.result = 600000;  // the result alone would wait ten minutes
  // The first run queues the timer 10 ms ahead, then returns 600000. The timer thread keeps the
  // earlier time, so the second run comes long before WaitUntil gives up.
  calls.setInside = 10;
  TimerCreate(&calls.timer, Record, 0, reinterpret_cast<uintptr_t>(&calls), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return calls.count.load() >= 2; }));
  TimerSet(calls.timer, TIMER_STOPPED, 0);
  TimerDestroy(calls.timer, TIMER_DESTROY_WAIT);
}

TEST(Timer, NegativeDelayIsLoggedOncePerTimer) {
  // Created before the timer, because the reader gives only messages logged after its own
  // creation.
  LogQueue* reader = LogQueueCreate(0);
  Calls calls;
  calls.result = -5;
  TimerCreate(&calls.timer, Record, 0, reinterpret_cast<uintptr_t>(&calls), nullptr);
  ASSERT_TRUE(calls.ran.Wait(5000));
  TimerSet(calls.timer, -7, 0);  // warned already: silent, 120000 ms
  EXPECT_FALSE(calls.ran.Wait(30));
  TimerSet(calls.timer, 0, 0);
  ASSERT_TRUE(calls.ran.Wait(5000));  // returns -5 again: silent
  TimerSet(calls.timer, TIMER_STOPPED, 0);
  TimerDestroy(calls.timer, TIMER_DESTROY_WAIT);
  int warnings = 0;
  for (const std::u16string& line : ReadLog(reader))
    if (line.rfind(u"ExeTimer: negative sleep from ", 0) == 0) ++warnings;
  LogQueueDestroy(reader);
  EXPECT_EQ(warnings, 1);
}

TEST(Timer, DestroyedTimerNeverRunsAndDestroyWaitsForItsCallback) {
  // The due time must lie well beyond the gap between create and destroy even
  // on a loaded machine, or the timer legitimately runs before it is destroyed.
  Calls never;
  // The destroyed timer may stay queued until the timer thread's next pass, which comes when it is
  // due at the latest and frees it before looking at the queue. The 600 ms wait goes past that
  // point.
  TimerCreate(&never.timer, Record, 300, reinterpret_cast<uintptr_t>(&never), nullptr);
  TimerDestroy(never.timer, 0);
  EXPECT_FALSE(never.ran.Wait(600));

  // entered shows that the callback is running, release holds it there, and finished is written
  // last, so a destroy that returned too early would find it false.
  struct Slow {
    Event entered{Event::MANUAL_RESET};
    Event release{Event::MANUAL_RESET};
    std::atomic<bool> finished{false};
  } slow;
  Timer* timer;
  TimerCreate(
      &timer,
      [](uintptr_t p) -> int32_t {
        Slow* s = reinterpret_cast<Slow*>(p);
        s->entered.Set();
        s->release.Wait(EVENT_INFINITE);
        // Gives TimerDestroy time to start waiting while the callback is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s->finished.store(true);
        return TIMER_STOPPED;
      },
      0, reinterpret_cast<uintptr_t>(&slow), nullptr);
  ASSERT_TRUE(slow.entered.Wait(5000));
  // Released from another thread, so that the callback can end while this one is inside
  // TimerDestroy.
  std::thread releaser([&] { slow.release.Set(); });
  TimerDestroy(timer, TIMER_DESTROY_WAIT);
  EXPECT_TRUE(slow.finished.load());
  releaser.join();
}

TEST(TimerDeathTest, DestroyingTwiceFails) {
  EXPECT_EXIT(
      {
        Timer* timer;
        TimerCreate(&timer, [](uintptr_t) { return TIMER_STOPPED; }, TIMER_STOPPED, 0, nullptr);
        TimerDestroy(timer, 0);
        TimerDestroy(timer, 0);
      },
      testing::ExitedWithCode(1), "");
}

TEST(TimerDeathTest, WaitingDestroyFailsOnAThreadThatMustNotWait) {
  EXPECT_EXIT(
      {
        Timer* timer;
        TimerCreate(&timer, [](uintptr_t) { return TIMER_STOPPED; }, TIMER_STOPPED, 0, nullptr);
        ExeThreadSetNoWait(true);
        TimerDestroy(timer, TIMER_DESTROY_WAIT);
      },
      testing::ExitedWithCode(1), "");
  // The child process wrote the assertion to the log file, which the parent reads after the child
  // has ended. AssertCanWait is the message that TimerDestroy passes.
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Assertion: AssertCanWait"), std::string::npos);
}

namespace {
std::atomic<int> g_idleCalls{0};
uint32_t Idle50(uint32_t, unsigned) { return 50; }
uint32_t IdleNone(uint32_t, unsigned) { return 0xFFFFFFFF; }
uint32_t IdleCheck(uint32_t, unsigned worker) {
  g_idleCalls.fetch_add(1);
  EXPECT_EQ(PropContextGet(), nullptr);
  // 1 and 2 are the real workers, which may run the procedure as soon as it is added; 9 marks the
  // test's own call.
  EXPECT_TRUE(worker == 1 || worker == 2 || worker == 9);
  return 0xFFFFFFFF;
}
}  // namespace

TEST(Timer, IdleProceduresGiveTheSmallestDelay) {
  EXPECT_EQ(ExeIdleProcsRun(0, 9), 0xFFFFFFFFu);
  ExeIdleProcAdd(IdleNone);
  ExeIdleProcAdd(Idle50);
  ExeIdleProcAdd(IdleCheck);
  ExeIdleProcAdd(IdleCheck);  // the same procedure twice
  g_idleCalls = 0;
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(context);
  EXPECT_EQ(ExeIdleProcsRun(0, 9), 50u);
  EXPECT_EQ(PropContextGet(), nullptr);  // cleared by the run
  // IdleCheck is listed twice, so the test's run adds two calls. The workers may add more, so the
  // count is only a lower bound.
  EXPECT_GE(g_idleCalls.load(), 2);
  ExeIdleProcRemove(Idle50);
  ExeIdleProcRemove(Idle50);  // not registered any more: nothing
  EXPECT_EQ(ExeIdleProcsRun(0, 9), 0xFFFFFFFFu);
  // Each removal takes out one occurrence, hence two calls. The list must be empty again at exit,
  // where TimerShutdown asserts it.
  ExeIdleProcRemove(IdleCheck);
  ExeIdleProcRemove(IdleCheck);
  ExeIdleProcRemove(IdleNone);
  PropContextDestroy(context);
}
