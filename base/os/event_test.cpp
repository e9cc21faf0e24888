#include "base/os/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

TEST(Event, AutoResetIsTakenByOneWait) {
  Event event(Event::AUTO_RESET);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // setting a set event changes nothing
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  Event initially(Event::AUTO_RESET, true);
  EXPECT_TRUE(initially.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event event(Event::MANUAL_RESET);
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(10));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(5));  // times out
}

// Starts count threads blocked in a wait on the event; returns once all are
// blocked (each one is linked as a waiter before the test sets anything).
struct Waiters {
  std::atomic<int> started{0};
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  void Start(Event* event, int count) {
    for (int i = 0; i < count; ++i)
      threads.emplace_back([this, event] {
        started.fetch_add(1);
        if (event->Wait(EVENT_INFINITE)) released.fetch_add(1);
      });
    while (started.load() < count) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void WaitFor(int count) {
    for (int i = 0; i < 5000 && released.load() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Join() {
    for (auto& t : threads) t.join();
  }
};

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
  Event event(Event::AUTO_RESET);
  Waiters waiters;
  waiters.Start(&event, 3);
  event.Set();
  waiters.WaitFor(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(waiters.released.load(), 1);
  EXPECT_FALSE(event.Wait(0));  // the Set was consumed by the released waiter
  event.Set();
  event.Set();
  waiters.WaitFor(3);
  EXPECT_EQ(waiters.released.load(), 3);
  waiters.Join();
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  Event event(Event::MANUAL_RESET);
  Waiters waiters;
  waiters.Start(&event, 3);
  event.Set();
  waiters.WaitFor(3);
  EXPECT_EQ(waiters.released.load(), 3);
  EXPECT_TRUE(event.Wait(0));
  waiters.Join();
}

TEST(Event, WaitAnyReportsWhichEventAndTimesOut) {
  Event a(Event::AUTO_RESET), b(Event::MANUAL_RESET);
  EXPECT_EQ(Event::WaitAny(&a, &b, 0), -1);
  EXPECT_EQ(Event::WaitAny(&a, &b, 5), -1);
  b.Set();
  EXPECT_EQ(Event::WaitAny(&a, &b, 0), 1);
  a.Set();
  EXPECT_EQ(Event::WaitAny(&a, &b, 0), 0);  // the first when both are set
  EXPECT_EQ(Event::WaitAny(&a, &b, 0), 1);  // a was taken, b stays set
  b.Reset();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    a.Set();
  });
  EXPECT_EQ(Event::WaitAny(&a, &b, EVENT_INFINITE), 0);
  setter.join();
}

// A waiter on two auto-reset events released by the first must not swallow a Set
// of the second: that Set goes to another waiter or stays pending.
TEST(Event, ASetOfTheOtherEventIsNotLost) {
  for (int round = 0; round < 20; ++round) {
    Event a(Event::AUTO_RESET), b(Event::AUTO_RESET);
    std::atomic<bool> waiting{false};
    int which = -2;
    std::thread waiter([&] {
      waiting.store(true);
      which = Event::WaitAny(&a, &b, EVENT_INFINITE);
    });
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    a.Set();
    b.Set();
    waiter.join();
    // Whichever released the waiter, the other one is still set.
    EXPECT_TRUE(which == 0 || which == 1);
    EXPECT_TRUE(which == 0 ? b.Wait(0) : a.Wait(0)) << "round " << round;
  }
}

// The workers' pattern: two consumers wait for (stop, signal); producers post
// to a queue and set the auto-reset signal once per item. Every item must be
// taken: a lost wake-up leaves items behind with both consumers asleep.
TEST(Event, NoLostWakeUpBetweenProducersAndTwoConsumers) {
  Event stop(Event::MANUAL_RESET), signal(Event::AUTO_RESET);
  std::mutex lock;
  std::deque<int> queue;
  std::atomic<int> taken{0};
  auto consumer = [&] {
    for (;;) {
      bool got = false;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (!queue.empty()) {
          queue.pop_front();
          got = true;
        }
      }
      if (got) {
        taken.fetch_add(1);
        if (stop.Wait(0)) return;
        continue;
      }
      if (Event::WaitAny(&stop, &signal, EVENT_INFINITE) == 0) return;
    }
  };
  std::thread c1(consumer), c2(consumer);
  constexpr int kItems = 4000;
  auto producer = [&] {
    for (int i = 0; i < kItems / 2; ++i) {
      {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(i);
      }
      signal.Set();
    }
  };
  std::thread p1(producer), p2(producer);
  p1.join();
  p2.join();
  for (int i = 0; i < 5000 && taken.load() < kItems; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(taken.load(), kItems);
  stop.Set();
  c1.join();
  c2.join();
}
