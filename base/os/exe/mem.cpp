// The allocation front end: a thin layer over the C library heap that names the
// caller's source file and line, so that exhausted memory is reported at the
// caller's place. It keeps no block headers and no block list.
#include "base/os/exe/mem.h"

#include <malloc.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

namespace {

// A "Name:   value kB" line of /proc/meminfo, in bytes; false when missing.
bool MemInfoBytes(const char* text, const char* name, uint64_t* bytes) {
  size_t length = strlen(name);
  for (const char* line = text; line && *line;) {
    if (!strncmp(line, name, length) && line[length] == ':') {
      *bytes = strtoull(line + length + 1, nullptr, 10) * 1024;
      return true;
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return false;
}

// The first bytes of a /proc file; empty when it cannot be read.
void ReadProcFile(const char* path, char* out, size_t capacity) {
  out[0] = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fd, out + used, capacity - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += size_t(n);
    if (used == capacity - 1) break;
  }
  close(fd);
  out[used] = 0;
}

uint32_t ToMb(uint64_t bytes) {
  uint64_t mb = bytes >> 20;
  return mb > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(mb);
}

}  // namespace

void MemGetStatus(MemStatus* status) {
  ASSERT(status);
  struct sysinfo info {};
  sysinfo(&info);
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  uint64_t total = uint64_t(info.totalram) * unit;
  // Available memory is what the kernel can hand out without swapping: free
  // memory plus the page cache and reclaimable caches it would drop.
  char meminfo[4096];
  ReadProcFile("/proc/meminfo", meminfo, sizeof(meminfo));
  uint64_t avail;
  if (!MemInfoBytes(meminfo, "MemAvailable", &avail))
    avail = (uint64_t(info.freeram) + info.bufferram) * unit;
  if (avail > total) avail = total;
  status->totalPhysMb = ToMb(total);
  status->availPhysMb = ToMb(avail);
  status->totalPageFileMb = ToMb(uint64_t(info.totalswap) * unit);
  status->availPageFileMb = ToMb(uint64_t(info.freeswap) * unit);
  // The address space: the process's limit (RLIMIT_AS), else the 47-bit user
  // space of x86-64; in use is the process's mapped size.
  uint64_t space = uint64_t(1) << 47;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(limit.rlim_cur) < space)
    space = uint64_t(limit.rlim_cur);
  char statm[256];
  ReadProcFile("/proc/self/statm", statm, sizeof(statm));
  uint64_t used = strtoull(statm, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE));
  status->totalVirtualMb = ToMb(space);
  status->availVirtualMb = ToMb(used < space ? space - used : 0);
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
