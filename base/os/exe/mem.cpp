// The allocation front end: a thin layer over the C library heap that names the
// caller's source file and line, so that exhausted memory is reported at the
// caller's place. It keeps no block headers and no block list.
#include "base/os/exe/mem.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/rtl/assert.h"

namespace {

std::atomic<uint32_t> s_outOfMemory{0};
std::atomic<pthread_t> s_outOfMemoryThread{};
std::atomic<MemFailHook> s_failHook{nullptr};

bool ShouldFail(size_t bytes) {
  MemFailHook hook = s_failHook.load(std::memory_order_relaxed);
  return hook && hook(bytes);
}

void* RawAlloc(size_t bytes) {
  if (ShouldFail(bytes)) return nullptr;
  // malloc(0) may return null on some libraries; ask for one byte so that every
  // request gets a valid, distinct, freeable pointer.
  return std::malloc(bytes ? bytes : 1);
}

void* RawRealloc(void* pointer, size_t bytes) {
  if (ShouldFail(bytes)) return nullptr;
  return std::realloc(pointer, bytes ? bytes : 1);
}

}  // namespace

void MemSetFailHook(MemFailHook hook) { s_failHook.store(hook); }

void MemOutOfMemory(const char* sourceFile, int line) {
  if (s_outOfMemory.exchange(1) != 0) {
    // A failure is already being reported: write only one report. The reporting
    // thread itself cannot continue; any other thread is parked so that it does
    // not race the report that ends the process.
    if (pthread_equal(s_outOfMemoryThread.load(), pthread_self())) _exit(1);
    for (;;) pause();
  }
  s_outOfMemoryThread.store(pthread_self());
  ErrAssert("Out of memory", sourceFile, line);
}

void* MemAlloc(size_t bytes, uint32_t flags, const char* sourceFile, int line) {
  ASSERT(bytes < MAX_ALLOC);
  void* p = RawAlloc(bytes);
  if (!p) MemOutOfMemory(sourceFile, line);
  if (flags & MEM_FLAG_ZERO) std::memset(p, 0, bytes);
  return p;
}

void* MemAllocCopy(const void* source, size_t bytes, uint32_t flags, const char* sourceFile,
                   int line) {
  void* p = MemAlloc(bytes, flags, sourceFile, line);
  if (bytes) std::memcpy(p, source, bytes);
  return p;
}

void MemFree(void* pointer) { std::free(pointer); }

void* MemRealloc(void* pointer, size_t bytes, uint32_t flags, const char* sourceFile, int line) {
  ASSERT(bytes < MAX_ALLOC);
  if (!pointer) return MemAlloc(bytes, flags, sourceFile, line);
  if (flags & MEM_FLAG_INPLACE) {
    // The C library cannot promise to resize in place, so a block grows in place
    // only as far as its usable size already allows.
    return malloc_usable_size(pointer) >= bytes ? pointer : nullptr;
  }
  void* p = RawRealloc(pointer, bytes);
  if (!p) MemOutOfMemory(sourceFile, line);
  return p;
}

size_t MemSize(const void* pointer) { return malloc_usable_size(const_cast<void*>(pointer)); }

void MemGetStatus(MemStatus* status) {
  ASSERT(status);
  struct sysinfo info {};
  sysinfo(&info);
  auto mb = [&](unsigned long units) {
    return uint32_t((uint64_t(units) * info.mem_unit) >> 20);
  };
  status->totalPhysMb = mb(info.totalram);
  status->availPhysMb = mb(info.freeram + info.bufferram);
  status->totalPageFileMb = mb(info.totalswap);
  status->availPageFileMb = mb(info.freeswap);
  // The address space of a 64-bit process is not a limit worth reporting; report
  // physical memory plus swap as the virtual size, as a 32-bit system would bound it.
  status->totalVirtualMb = status->totalPhysMb + status->totalPageFileMb;
  status->availVirtualMb = status->availPhysMb + status->availPageFileMb;
  uint64_t total = info.totalram;
  uint64_t avail = info.freeram + info.bufferram;
  status->memoryLoad = total ? uint32_t(100 - avail * 100 / total) : 0;
}

static_assert(std::is_trivially_destructible_v<CritSect>);

namespace {
// The holder's thread id, 0 when the lock is free (the C library's own record).
bool IsHeld(const CritSect* lock) { return lock->mutex.__data.__owner != 0; }
}  // namespace

CritSect* CritSectInit(CritSect* lock) {
  ASSERT(lock);
  // A lock someone holds (this thread included) is never reset under them.
  ASSERTMSG(!IsHeld(lock), "CritSectInit of a held lock");
  *lock = CritSect{};
  return lock;
}

void CritSectDelete(CritSect* lock) {
  ASSERT(lock);
  ASSERTMSG(!IsHeld(lock), "CritSectDelete of a held lock");
}

void CritSectEnter(CritSect* lock) {
  int error = pthread_mutex_lock(&lock->mutex);
  ASSERTMSG(!error, "CritSectEnter");
}

bool CritSectTryEnter(CritSect* lock) { return pthread_mutex_trylock(&lock->mutex) == 0; }

void CritSectLeave(CritSect* lock) {
  int error = pthread_mutex_unlock(&lock->mutex);
  ASSERTMSG(!error, "CritSectLeave");
}

// Every C++ allocation of the program goes through the front end as well, so a
// failed `new` is reported like any other exhausted memory. The aligned forms
// stay with the library.
void* operator new(size_t bytes) { return MemAlloc(bytes, 0, "new", 0); }
void* operator new[](size_t bytes) { return MemAlloc(bytes, 0, "new", 0); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return MemAlloc(bytes, 0, "new", 0);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return MemAlloc(bytes, 0, "new", 0);
}
void operator delete(void* p) noexcept { MemFree(p); }
void operator delete[](void* p) noexcept { MemFree(p); }
void operator delete(void* p, size_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t) noexcept { MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFree(p); }
