/*
 * Looks up localhost and checks what reaches the lookup procedure. Most tests pass the address of
 * a Results as the parameter; OnLookup appends a Completion to it under the lock, and the test
 * thread blocks in WaitCount before it reads the list. The cancel and exit tests install
 * HoldResolver, which parks the resolver on an event, so that a lookup is certain to be
 * outstanding when it is cancelled or the process exits.
 */
#include "base/os/lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/thread.h"
#include "base/rtl/prop.h"

namespace {

// Owned copies of what the procedure was given, so the checks do not rely on its pointers after it
// returns.
struct Completion {
  std::u16string name;
  std::vector<NetAddress> addresses;
  std::u16string thread;
  bool noContext;
};

struct Results {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Completion> done;
  // Waits for at least n completions and returns false after ten seconds. A surplus completion
  // satisfies it too, so a test for exactly one has to check the size again later.
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return done.size() >= n; });
  }
};

void OnLookup(uintptr_t parameter, const wchar* name, unsigned count,
              const NetAddress* addresses) {
  Results* results = reinterpret_cast<Results*>(parameter);
  // A failed lookup passes null and count 0, which makes an empty vector here.
  Completion c{name, std::vector<NetAddress>(addresses, addresses + count),
               ThreadGetName() ? ThreadGetName() : u"", PropContextGet() == nullptr};
  std::lock_guard<std::mutex> guard(results->lock);
  results->done.push_back(c);
  // Notified with the lock still held, so a waiting test cannot return and destroy its Results
  // during the call.
  results->changed.notify_all();
}

}  // namespace

TEST(Lookup, LocalhostResolvesInExactlyOneCompletion) {
  Results results;
  uint32_t id1 = 0, id2 = 0, id3 = 0;
  AddrLookup(&id1, OnLookup, u"localhost", 6112, reinterpret_cast<uintptr_t>(&results));
  AddrLookup(&id2, OnLookup, u"localhost:8080", 6112, reinterpret_cast<uintptr_t>(&results));
  AddrLookup(&id3, OnLookup, u"localhost:0", 6112, reinterpret_cast<uintptr_t>(&results));
  EXPECT_EQ(id1 & 1, 1u);
  EXPECT_EQ(id2, id1 + 2);
  EXPECT_EQ(id3, id2 + 2);
  ASSERT_TRUE(results.WaitCount(3));
  // Leaves time for a second completion of the same lookup to show itself before the count is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::lock_guard<std::mutex> guard(results.lock);
  ASSERT_EQ(results.done.size(), 3u);
  for (const Completion& c : results.done) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(c.thread, u"ExeLookup");
    EXPECT_TRUE(c.noContext);
    ASSERT_FALSE(c.addresses.empty());
    EXPECT_EQ(c.addresses[0].family, NET_FAMILY_IPV4);
    EXPECT_EQ(c.addresses[0].address, htonl(INADDR_LOOPBACK));
    unsigned port = c.name == u"localhost:8080" ? 8080 : 6112;  // a port 0 keeps the default
    EXPECT_EQ(AddrGetPort(&c.addresses[0]), port);
  }
}

TEST(Lookup, APortAboveTheRangeFailsTheLookup) {
  Results results;
  uint32_t id = 0;
  AddrLookup(&id, OnLookup, u"localhost:70000", 6112, reinterpret_cast<uintptr_t>(&results));
  ASSERT_TRUE(results.WaitCount(1));
  std::lock_guard<std::mutex> guard(results.lock);
  EXPECT_EQ(results.done[0].name, u"localhost:70000");
  EXPECT_TRUE(results.done[0].addresses.empty());
}

namespace {
Event* g_holdRelease = nullptr;
std::atomic<int> g_held{0};
bool HoldResolver(const char* host) {
  if (strcmp(host, "localhost") != 0 || !g_holdRelease) return true;
  // Counted before the wait, so the test can tell when the resolver is held.
  g_held.fetch_add(1);
  g_holdRelease->Wait(EVENT_INFINITE);
  return true;
}
}  // namespace

TEST(Lookup, CancelledLookupCompletesOnceWithNoAddress) {
  // Manual reset, so the one Set lets both held lookups go.
  Event release(Event::MANUAL_RESET);
  g_holdRelease = &release;
  g_held = 0;
  AddrLookupSetResolveHook(HoldResolver);
  Results results, other;
  uint32_t id = 0, keep = 0;
  AddrLookup(&id, OnLookup, u"localhost", 80, reinterpret_cast<uintptr_t>(&results));
  AddrLookup(&keep, OnLookup, u"localhost", 80, reinterpret_cast<uintptr_t>(&other));
  // Gives both lookups about five seconds to reach the hold; cancelling earlier would not test a
  // lookup already being resolved.
  for (int i = 0; i < 5000 && g_held.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(g_held.load(), 2);
  AddrLookupCancel(OnLookup, id);
  ASSERT_TRUE(results.WaitCount(1));
  {
    std::lock_guard<std::mutex> guard(results.lock);
    EXPECT_TRUE(results.done[0].addresses.empty());
  }
  {
    std::lock_guard<std::mutex> guard(other.lock);
    EXPECT_TRUE(other.done.empty());  // only the cancelled one
  }
  release.Set();  // the late answer of the cancelled lookup is dropped
  ASSERT_TRUE(other.WaitCount(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  AddrLookupSetResolveHook(nullptr);
  g_holdRelease = nullptr;
  std::lock_guard<std::mutex> guard(results.lock);
  EXPECT_EQ(results.done.size(), 1u);
  EXPECT_FALSE(other.done[0].addresses.empty());
}

// At exit a lookup whose resolver never answers completes as failed, and the
// exit does not wait for the resolver (nor report it as a deadlock).
TEST(LookupDeathTest, ShutdownCompletesOutstandingLookupsWithoutWaiting) {
  EXPECT_EXIT(
      {
        g_holdRelease = new Event(Event::MANUAL_RESET);  // never set, never destroyed
        AddrLookupSetResolveHook(HoldResolver);
        static uint32_t id;
        AddrLookup(
            &id, [](uintptr_t, const wchar*, unsigned count, const NetAddress*) {
              // The parent process matches this line on stderr; 0 is the address count of a failed
              // lookup.
              fprintf(stderr, "completed with %u\n", count);
            },
            u"localhost", 80, 0);
        while (g_held.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        exit(0);
      },
      testing::ExitedWithCode(0), "completed with 0");
}
