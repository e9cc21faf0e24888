#include "base/os/work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/timer.h"

namespace {

// Records the order of its items; an item whose parameter is BLOCK waits for
// the release event (after leaving the work lock).
constexpr uintptr_t BLOCK = 0xB10C;

class Recorder : public ExeWorkObject {
 public:
  explicit Recorder(std::atomic<bool>* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~Recorder() override {
    if (m_destroyed) m_destroyed->store(true);
  }
  void Run(uintptr_t parameter, CritSect* workLock, uint32_t key) override {
    CritSectLeave(workLock);
    if (parameter == BLOCK) {
      blocked.fetch_add(1);
      release.Wait(EVENT_INFINITE);
      return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    order.push_back(parameter);
    keys.push_back(key);
  }
  void ReleaseParameter(uintptr_t) override { released.fetch_add(1); }

  std::vector<uintptr_t> Order() {
    std::lock_guard<std::mutex> lock(m_lock);
    return order;
  }

  Event release{Event::MANUAL_RESET};
  std::atomic<int> blocked{0};
  std::atomic<int> released{0};

 private:
  std::atomic<bool>* m_destroyed;
  std::mutex m_lock;
  std::vector<uintptr_t> order;
  std::vector<uint32_t> keys;
};

template <typename F>
bool WaitUntil(F predicate) {
  for (int i = 0; i < 5000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return predicate();
}

}  // namespace

TEST(Work, ItemsRunAndAreWaitedForByKey) {
  ExeIoInitialize();
  std::atomic<bool> destroyed{false};
  Recorder* object = new Recorder(&destroyed);
  object->AddRef();
  uint32_t first = ExeWorkPost(object, 1);
  uint32_t second = ExeWorkPost(object, 2);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(ExeWorkWait(second, EVENT_INFINITE), 1u);
  // Two workers: the first item may still be running when the second is done.
  EXPECT_EQ(ExeWorkWait(first, EVENT_INFINITE), 1u);
  EXPECT_EQ(ExeWorkWait(first, 0), 1u);     // ran: returns at once
  EXPECT_EQ(ExeWorkWait(0xFFFF0000u, 0), 1u);  // never issued
  // A worker wakes its waiters and then drops its item's reference, both under
  // the work lock: once this thread has held it, both references are gone.
  { CritSectLock lock(ExeWorkLock()); }
  EXPECT_EQ(object->Order().size(), 2u);
  EXPECT_EQ(object->released.load(), 2);
  object->Release();  // the creator's reference was the last
  EXPECT_TRUE(destroyed.load());
}

TEST(Work, PendingItemTimesOutThenRunsInPostingOrder) {
  ExeIoInitialize();
  Recorder* object = new Recorder;
  object->AddRef();
  // Both workers blocked: later items stay pending.
  uint32_t block1 = ExeWorkPost(object, BLOCK);
  uint32_t block2 = ExeWorkPost(object, BLOCK);
  ASSERT_TRUE(WaitUntil([&] { return object->blocked.load() == 2; }));
  uint32_t keys[5];
  for (uintptr_t i = 0; i < 5; ++i) keys[i] = ExeWorkPost(object, 10 + i);
  EXPECT_EQ(ExeWorkWait(keys[4], 0), 0u);
  EXPECT_EQ(ExeWorkWait(keys[4], 20), 0u);  // times out and leaves no waiter
  EXPECT_EQ(ExeWorkWait(block1, 10), 0u);   // a running item counts as not run
  object->release.Set();
  EXPECT_EQ(ExeWorkWait(keys[4], EVENT_INFINITE), 1u);
  EXPECT_EQ(ExeWorkWait(block1, EVENT_INFINITE), 1u);
  EXPECT_EQ(ExeWorkWait(block2, EVENT_INFINITE), 1u);
  for (uint32_t key : keys) EXPECT_EQ(ExeWorkWait(key, EVENT_INFINITE), 1u);
  std::vector<uintptr_t> order = object->Order();
  ASSERT_EQ(order.size(), 5u);
  // Taken from the pending list in order (two workers may finish out of order).
  std::sort(order.begin(), order.end());
  for (uintptr_t i = 0; i < 5; ++i) EXPECT_EQ(order[i], 10 + i);
  object->Release();
}

namespace {
std::atomic<int> g_busyIdleRuns{0};
std::atomic<int> g_busyIdleOwners{0};
std::atomic<int> g_maxOwners{0};
uint32_t BusyIdle(uint32_t, unsigned) {
  int owners = g_busyIdleOwners.fetch_add(1) + 1;
  int max = g_maxOwners.load();
  while (owners > max && !g_maxOwners.compare_exchange_weak(max, owners)) {
  }
  g_busyIdleRuns.fetch_add(1);
  g_busyIdleOwners.fetch_sub(1);
  return 0;  // always more to do: the owner never sleeps
}
}  // namespace

TEST(Work, PostedItemsRunWhileAnIdleProcedureNeverSleeps) {
  ExeIdleProcAdd(BusyIdle);
  ASSERT_TRUE(WaitUntil([] { return g_busyIdleRuns.load() > 10; }));
  Recorder* object = new Recorder;
  object->AddRef();
  uint32_t last = 0;
  for (uintptr_t i = 0; i < 20; ++i) last = ExeWorkPost(object, i);
  EXPECT_EQ(ExeWorkWait(last, 5000), 1u);
  ExeIdleProcRemove(BusyIdle);
  EXPECT_EQ(g_maxOwners.load(), 1);  // one worker at a time owns the idle run
  EXPECT_EQ(object->Order().size(), 20u);
  object->Release();
}

TEST(Work, ManyPostersLoseNoItem) {
  ExeIoInitialize();
  Recorder* object = new Recorder;
  object->AddRef();
  constexpr int kPerThread = 500;
  std::vector<uint32_t> keys[3];
  std::vector<std::thread> posters;
  for (auto& list : keys)
    posters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) list.push_back(ExeWorkPost(object, uintptr_t(i)));
    });
  for (auto& t : posters) t.join();
  for (auto& list : keys)
    for (uint32_t key : list) ASSERT_EQ(ExeWorkWait(key, 5000), 1u);
  EXPECT_EQ(object->Order().size(), 3u * kPerThread);
  object->Release();
}

// The exit handler runs every pending item before the workers end.
TEST(WorkDeathTest, ExitRunsEveryPendingItem) {
  EXPECT_EXIT(
      {
        class Slow : public ExeWorkObject {
          void Run(uintptr_t parameter, CritSect* workLock, uint32_t) override {
            CritSectLeave(workLock);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fprintf(stderr, "ran %u\n", unsigned(parameter));
          }
        };
        ExeIoInitialize();
        Slow* object = new Slow;
        object->AddRef();
        for (uintptr_t i = 1; i <= 3; ++i) ExeWorkPost(object, i);
        object->Release();  // the items keep it alive
        exit(0);
      },
      testing::ExitedWithCode(0), "ran [123]\n(.|\n)*ran [123]\n(.|\n)*ran [123]\n");
}

// The main thread's wait returns on a quit request made later by another thread.
TEST(WorkDeathTest, WaitForQuitReturnsOnTheRequest) {
  EXPECT_EXIT(
      {
        ExeIoInitialize();
        ExeIoInitialize();  // later calls change nothing
        std::thread requester([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ExeRequestQuit();
        });
        ExeWaitForQuit();
        requester.join();
        ExeIoInitialize();  // a later start does not drop the request
        ExeWaitForQuit();
        exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST(WorkDeathTest, PostingAfterTheStopFails) {
  EXPECT_EXIT(
      {
        class Nothing : public ExeWorkObject {
          void Run(uintptr_t, CritSect* workLock, uint32_t) override { CritSectLeave(workLock); }
        };
        ExeIoInitialize();
        ExeGetOps().destroy(EVENT_INFINITE);
        Nothing* object = new Nothing;
        object->AddRef();
        ExeWorkPost(object, 0);
      },
      testing::ExitedWithCode(1), "");
}
