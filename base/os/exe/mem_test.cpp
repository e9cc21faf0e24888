#include "base/os/exe/mem.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "testing/testdir.h"

TEST(Mem, ZeroBytesGivesDistinctFreeablePointers) {
  void* a = MemAlloc(0, 0, __FILE__, __LINE__);
  void* b = MemAlloc(0, 0, __FILE__, __LINE__);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  MemFree(a);
  MemFree(b);
  MemFree(nullptr);
}

TEST(Mem, ZeroFillOnAllocAndOnReallocOfNull) {
  for (int viaRealloc = 0; viaRealloc < 2; ++viaRealloc) {
    auto* p = static_cast<unsigned char*>(viaRealloc ? MemRealloc(nullptr, 4096, MEM_FLAG_ZERO,
                                                                  __FILE__, __LINE__)
                                                     : ALLOCZERO(4096));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    FREE(p);
  }
}

TEST(Mem, ReallocKeepsContents) {
  auto* p = static_cast<char*>(ALLOC(100));
  for (int i = 0; i < 100; ++i) p[i] = char(i);
  p = static_cast<char*>(REALLOC(p, 100000));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], char(i));
  p = static_cast<char*>(REALLOC(p, 10));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], char(i));
  FREE(p);
}

TEST(Mem, GrowInPlaceReturnsSameBlockOrNullAndKeepsIt) {
  auto* p = static_cast<char*>(ALLOC(24));
  memset(p, 7, 24);
  size_t usable = MemSize(p);
  EXPECT_GE(usable, 24u);
  EXPECT_EQ(MemRealloc(p, usable, MEM_FLAG_INPLACE, __FILE__, __LINE__), p);
  void* grown = MemRealloc(p, 1 << 20, MEM_FLAG_INPLACE, __FILE__, __LINE__);
  if (grown) {
    EXPECT_EQ(grown, p);
    EXPECT_GE(MemSize(p), size_t(1) << 20);
  }
  EXPECT_EQ(p[23], 7) << "a failed in-place resize leaves the block valid";
  FREE(p);
}

TEST(Mem, StatusReportsPhysicalMemory) {
  MemStatus status{};
  MemGetStatus(&status);
  EXPECT_GT(status.totalPhysMb, 0u);
  EXPECT_LE(status.availPhysMb, status.totalPhysMb);
  EXPECT_LE(status.memoryLoad, 100u);
}

uint64_t MemInfoMb(const std::string& name) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == name + ":") return kb / 1024;
  }
  return 0;
}

TEST(Mem, StatusTakesAvailableMemoryAndTheAddressSpaceLimit) {
  // Available memory counts the page cache the kernel would drop: it follows
  // MemAvailable (read before and after, which brackets it up to drift).
  uint64_t before = MemInfoMb("MemAvailable");
  MemStatus status{};
  MemGetStatus(&status);
  uint64_t after = MemInfoMb("MemAvailable");
  uint64_t low = std::min(before, after), high = std::max(before, after);
  EXPECT_GE(status.availPhysMb + 64, low);
  EXPECT_LE(status.availPhysMb, high + 64);
  // The address space comes from the process limit, not from memory sizes.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  uint64_t space = limit.rlim_cur == RLIM_INFINITY ? (uint64_t(1) << 47)
                                                   : std::min<uint64_t>(limit.rlim_cur, uint64_t(1) << 47);
  EXPECT_EQ(status.totalVirtualMb, uint32_t(space >> 20));
  EXPECT_LT(status.availVirtualMb, status.totalVirtualMb);
}

TEST(Mem, CritSectIsRecursive) {
  CritSect lock;
  CritSectInit(&lock);
  CritSectEnter(&lock);
  CritSectEnter(&lock);
  CritSectLeave(&lock);
  CritSectLeave(&lock);
  CritSectDelete(&lock);
}

// One lifetime: nothing to destroy, ready before any static initialiser runs,
// and Init/Delete on a lock that exists already neither construct nor destroy it.
static_assert(std::is_trivially_destructible_v<CritSect>);
constinit CritSect s_staticLock;

TEST(Mem, CritSectHasOneLifetime) {
  CritSectEnter(&s_staticLock);  // never initialised: ready as it is
  CritSectLeave(&s_staticLock);

  CritSect lock;  // a member-style lock, then the Init/Delete pattern on it
  for (int round = 0; round < 3; ++round) {
    CritSectInit(&lock);
    CritSectInit(&lock);
    CritSectEnter(&lock);
    std::thread other([&lock] { EXPECT_FALSE(CritSectTryEnter(&lock)); });
    other.join();
    CritSectLeave(&lock);
    CritSectDelete(&lock);
    CritSectDelete(&lock);
  }
  std::thread other([&lock] {
    ASSERT_TRUE(CritSectTryEnter(&lock));
    CritSectLeave(&lock);
  });
  other.join();
}

TEST(MemDeath, DeletingOrResettingAHeldCritSectAsserts) {
  CritSect lock;
  EXPECT_ASSERTS(
      {
        CritSectEnter(&lock);
        CritSectDelete(&lock);
      },
      "CritSectDelete of a held lock");
  EXPECT_ASSERTS(
      {
        CritSectEnter(&lock);
        CritSectInit(&lock);
      },
      "CritSectInit of a held lock");
}

namespace {
std::string ReadLog() {
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
bool FailEverything(size_t) { return true; }
}  // namespace

TEST(MemDeath, RequestsAtTheBoundAssert) {
  EXPECT_EXIT(MemAlloc(MAX_ALLOC, 0, __FILE__, __LINE__), testing::ExitedWithCode(1), "");
  EXPECT_NE(ReadLog().find("bytes < MAX_ALLOC"), std::string::npos);
  void* p = ALLOC(8);
  EXPECT_EXIT(MemRealloc(p, MAX_ALLOC, 0, __FILE__, __LINE__), testing::ExitedWithCode(1), "");
  FREE(p);
}

TEST(MemDeath, OutOfMemoryIsReportedAtTheCallersPlace) {
  EXPECT_EXIT(
      {
        MemSetFailHook(FailEverything);
        MemAlloc(64, 0, "caller.cpp", 4321);
      },
      testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  EXPECT_NE(log.find("Assertion: Out of memory\r\ncaller.cpp(4321)"), std::string::npos) << log;
}

namespace {

// A failure while the report of an earlier one is being written: on another
// thread, that thread is parked; on the reporting thread itself, the process
// ends at once. The log walker runs inside the report, so it stages both.
std::thread::id g_reportingThread;
std::atomic<bool> g_otherThreadFailed{false};
std::atomic<bool> g_go{false};
bool FailAndNote(size_t) {
  if (std::this_thread::get_id() != g_reportingThread) g_otherThreadFailed = true;
  return true;
}
void WalkerReleasingAnotherFailure(ErrLogEmit, void*) {
  g_go = true;
  for (int i = 0; i < 10000 && !g_otherThreadFailed; ++i) ThreadSleep(1);
}
void WalkerFailingItself(ErrLogEmit, void*) { (void)ALLOC(8); }

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(MemDeath, AFailureOnAnotherThreadDuringTheReportIsParked) {
  size_t before = TestReadCrashLog().size();
  EXPECT_EXIT(
      {
        g_reportingThread = std::this_thread::get_id();
        std::thread([] {
          while (!g_go) ThreadSleep(1);
          (void)ALLOC(32);  // fails and parks: the report below stays the only one
          _exit(9);         // never reached
        }).detach();
        ErrSetLogWalker(WalkerReleasingAnotherFailure);
        MemSetFailHook(FailAndNote);
        MemAlloc(64, 0, "first.cpp", 1);
      },
      testing::ExitedWithCode(1), "");
  std::string added = TestReadCrashLog().substr(before);
  EXPECT_EQ(CountOf(added, "Assertion: Out of memory"), 1u) << added;
  EXPECT_NE(added.find("first.cpp(1)"), std::string::npos) << added;
}

TEST(MemDeath, AFailureInsideItsOwnReportEndsTheProcessAtOnce) {
  size_t before = TestReadCrashLog().size();
  EXPECT_EXIT(
      {
        ErrSetLogWalker(WalkerFailingItself);
        MemSetFailHook(FailEverything);
        MemAlloc(64, 0, "first.cpp", 1);
      },
      testing::ExitedWithCode(1), "");
  // Ended inside the report, before anything was appended: no half report.
  EXPECT_EQ(TestReadCrashLog().substr(before), "");
}
