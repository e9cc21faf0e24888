#include "base/os/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/osutf.h"
#include "base/os/thread_record.h"
#include "base/rtl/log.h"
#include "testing/testdir.h"

namespace {

std::string ReadLog() {
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Probe {
  bool listed = false;
  std::u16string name;
  char osName[32] = {};
};

uint32_t InspectSelf(uintptr_t argument) {
  Probe* probe = reinterpret_cast<Probe*>(argument);
  {
    CritSectLock lock(ThreadListLock());
    for (ThreadRecord* r = ThreadListGet()->Head(); r; r = ThreadListGet()->Next(r))
      if (r == ThreadCurrentRecord()) probe->listed = true;
  }
  probe->name = ThreadGetName();
  pthread_getname_np(pthread_self(), probe->osName, sizeof(probe->osName));
  return 77;
}

std::atomic<int> s_waiting{0};

uint32_t WaitForEvent(uintptr_t argument) {
  s_waiting.fetch_add(1);
  return reinterpret_cast<Event*>(argument)->Wait(EVENT_INFINITE) ? 5 : 6;
}

// Until `count` threads have reached their wait (bounded), so that a report taken
// next finds them running however loaded the machine is.
void AwaitWaiting(int count) {
  for (int i = 0; i < 10000 && s_waiting.load() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// Outside the anonymous namespace and unmangled: exported, so the deadlock
// report's trace names it as it stands.
extern "C" __attribute__((noinline)) uint32_t DeadlockTraceWaiter(uintptr_t argument) {
  uint32_t result = WaitForEvent(argument);
  asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
  return result;
}

TEST(Thread, RunsListedWithItsNameCutTo15) {
  int32_t started = ExeIoPerfGet(IOPERF_THREADS_STARTED);
  Probe probe;
  ThreadHandle* handle =
      ThreadCreate(InspectSelf, reinterpret_cast<uintptr_t>(&probe), u"ABCDEFGHIJKLMNOPQRST");
  ThreadWaitClose(handle);
  EXPECT_TRUE(probe.listed);  // in the list from its first instruction
  EXPECT_EQ(probe.name, u"ABCDEFGHIJKLMNO");
  EXPECT_STREQ(probe.osName, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(ExeIoPerfGet(IOPERF_THREADS_STARTED), started + 1);
  EXPECT_EQ(ThreadGetName(), nullptr);  // the test's own thread is not named
}

TEST(Thread, HandleWaitsWithATimeOutAndOutlivesTheThread) {
  Event go(Event::MANUAL_RESET);
  ThreadHandle* handle = ThreadCreate(WaitForEvent, reinterpret_cast<uintptr_t>(&go), u"Waiter");
  EXPECT_FALSE(ThreadWait(handle, 0));
  EXPECT_FALSE(ThreadWait(handle, 10));
  go.Set();
  EXPECT_TRUE(ThreadWait(handle, EVENT_INFINITE));
  EXPECT_TRUE(ThreadWait(handle, 0));
  EXPECT_EQ(ThreadExitCode(handle), 5u);
  ThreadClose(handle);

  // Closed while running: the thread ends on its own later.
  Event later(Event::MANUAL_RESET);
  int32_t alive = ExeIoPerfGet(IOPERF_THREADS_ALIVE);
  int32_t started = ExeIoPerfGet(IOPERF_THREADS_STARTED);
  ThreadClose(ThreadCreate(WaitForEvent, reinterpret_cast<uintptr_t>(&later), u"Detached"));
  later.Set();
  auto ended = [&] {
    return ExeIoPerfGet(IOPERF_THREADS_STARTED) == started + 1 &&
           ExeIoPerfGet(IOPERF_THREADS_ALIVE) == alive;
  };
  for (int i = 0; i < 5000 && !ended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ended());
}

// The report stops each named thread with a signal; a thread blocked in a wait
// is listed with its stack and goes on waiting afterwards.
TEST(Thread, DeadlockReportListsBlockedThreadsWhichThenGoOn) {
  s_waiting = 0;
  Event go(Event::MANUAL_RESET);
  ThreadHandle* a =
      ThreadCreate(DeadlockTraceWaiter, reinterpret_cast<uintptr_t>(&go), u"DumpMeFirst");
  ThreadHandle* b = ThreadCreate(WaitForEvent, reinterpret_cast<uintptr_t>(&go), u"DumpMeSecond");
  AwaitWaiting(2);
  ThreadDumpAll();
  EXPECT_FALSE(ThreadWait(a, 0));  // the interrupted wait was resumed
  std::string log = ReadLog();
  log = log.substr(log.rfind("Check Deadlock"));  // this test's report
  EXPECT_NE(log.find("*--> System <--*\r\nName: "), std::string::npos);
  size_t first = log.find("*--> DumpMeFirstThread ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("*--> DumpMeSecondThread "), std::string::npos);
  // The stopped thread's dump: the memory around the registers (the futex
  // word of its wait is in rdi), the code, and a trace that names the waiting
  // function, all copied while it was stopped.
  size_t second = log.find("*--> DumpMeSecondThread ");
  std::string section = log.substr(first, second > first ? second - first : std::string::npos);
  EXPECT_NE(section.find("\r\nrdi-32 "), std::string::npos) << section;
  size_t code = section.find("*--> Code <--*\r\n");
  size_t trace = section.find("*--> Trace <--*\r\n");
  size_t stack = section.find("*--> Stack <--*\r\n");
  ASSERT_NE(code, std::string::npos) << section;
  ASSERT_NE(trace, std::string::npos) << section;
  ASSERT_NE(stack, std::string::npos) << section;
  EXPECT_LT(code, trace);
  EXPECT_LT(trace, stack);
  // The trace's lines have the crash report's form; one of them names the
  // blocking function.
  EXPECT_EQ(section.substr(trace + 17, 3), "Pc:") << section;
  size_t named = section.find(" DeadlockTraceWaiter+0x", trace);
  ASSERT_TRUE(named != std::string::npos && named < stack) << section;
  size_t lineStart = section.rfind("\r\n", named) + 2;
  EXPECT_EQ(section.substr(lineStart, 3), "Pc:");
  EXPECT_EQ(section.substr(lineStart + 19, 4), " Fr:");
  EXPECT_EQ(section.substr(lineStart + 39, 4), " Rt:");
  EXPECT_EQ(section.substr(lineStart + 59, 5), " Arg:");
  EXPECT_EQ(log.find("no answer"), std::string::npos);
  go.Set();
  EXPECT_TRUE(ThreadWait(b, EVENT_INFINITE));
  EXPECT_EQ(ThreadExitCode(b), 5u);
  ThreadWaitClose(a);
  ThreadClose(b);
}

// A thread that cannot take the signal is listed without registers, after a
// bounded wait.
TEST(Thread, DeadlockReportDoesNotWaitForeverForAThreadThatCannotAnswer) {
  s_waiting = 0;
  Event go(Event::MANUAL_RESET);
  ThreadHandle* deaf = ThreadCreate(
      [](uintptr_t argument) -> uint32_t {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        return WaitForEvent(argument);
      },
      reinterpret_cast<uintptr_t>(&go), u"DeafThread");
  AwaitWaiting(1);
  ThreadDumpAll();
  std::string log = ReadLog();
  log = log.substr(log.rfind("Check Deadlock"));
  size_t at = log.find("*--> DeafThreadThread ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find("(no answer", at), log.find("<--*", at) + 6);
  go.Set();
  ThreadWaitClose(deaf);
}

// The watchdog writes a report per wake-up while the key chord is held.
TEST(ThreadDeathTest, WatchdogReportsWhileTheChordIsHeld) {
  EXPECT_EXIT(
      {
        ThreadSetWatchdogPeriod(10);
        ThreadSetChordProbe([] { return true; });
        ThreadWatchdogStart(0, THREAD_WATCHDOG_CHORD);  // flags only: nothing starts
        ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
        Event* go = new Event(Event::MANUAL_RESET);
        ThreadCreate(WaitForEvent, reinterpret_cast<uintptr_t>(go), u"WatchedThread");
        for (int i = 0; i < 5000 && ReadLog().find("WatchedThread") == std::string::npos; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ThreadWatchdogStart(0, THREAD_WATCHDOG_CHORD);
        go->Set();
        _exit(ReadLog().find("*--> WatchedThreadThread") != std::string::npos ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}

// At exit a named thread that never ends is reported, after the (shortened) bound.
namespace {
LogQueue* g_reader = nullptr;
void PrintLogAtExit() {
  int severity;
  while (const wchar* text = LogQueueNext(g_reader, &severity)) {
    char line[1024];
    OsUtf16ToUtf8(line, sizeof(line), text);
    fprintf(stderr, "logged (%d) %s\n", severity, line);
  }
}
}  // namespace

TEST(ThreadDeathTest, ShutdownReportsAThreadBlockedForever) {
  EXPECT_EXIT(
      {
        g_reader = LogQueueCreate(0);
        atexit(PrintLogAtExit);  // runs after the exit handler registered below
        ExeIoInitialize();
        ThreadSetShutdownPolls(20);
        Event* never = new Event(Event::MANUAL_RESET);  // never set, never destroyed
        ThreadCreate(WaitForEvent, reinterpret_cast<uintptr_t>(never), u"StuckForever");
        exit(0);
      },
      testing::ExitedWithCode(0), "logged \\(2\\) Deadlock on shutdown");
  std::string log = ReadLog();
  size_t report = log.rfind("Check Deadlock");
  ASSERT_NE(report, std::string::npos);
  EXPECT_NE(log.find("*--> StuckForeverThread ", report), std::string::npos);
  EXPECT_EQ(log.find("W9xWorkerThread", report), std::string::npos);  // stopped before
}
