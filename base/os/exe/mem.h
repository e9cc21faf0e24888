// The one allocation front end of the program, and the critical sections that
// every module's lock uses.
#pragma once

#include <pthread.h>

#include "base/rtl/types.h"

constexpr size_t MAX_ALLOC = 0x7FFFFFFF;  // requests must stay below this

enum : uint32_t {
  MEM_FLAG_INPLACE = 1,  // MemRealloc: resize in place only, null when it cannot
  MEM_FLAG_ZERO = 2,     // zero-fill a new block
};

// Never returns null: exhausted memory is a fatal assertion at the caller's place.
void* MemAlloc(size_t bytes, uint32_t flags, const char* sourceFile, int line);
void* MemAllocCopy(const void* source, size_t bytes, uint32_t flags, const char* sourceFile,
                   int line);
void MemFree(void* pointer);
void* MemRealloc(void* pointer, size_t bytes, uint32_t flags, const char* sourceFile, int line);
// The usable size of a block: at least the bytes asked for, possibly more
// (the C library rounds blocks up); MEM_FLAG_INPLACE growth reaches this far.
size_t MemSize(const void* pointer);
[[noreturn]] void MemOutOfMemory(const char* sourceFile, int line);

struct MemStatus {
  uint32_t totalPhysMb;
  uint32_t availPhysMb;      // the kernel's MemAvailable (free memory and droppable caches)
  uint32_t totalPageFileMb;  // swap stands for the page file
  uint32_t availPageFileMb;
  uint32_t totalVirtualMb;   // the address-space limit (RLIMIT_AS, else 2^47 bytes)
  uint32_t availVirtualMb;   // that limit less the process's mapped size
  uint32_t memoryLoad;       // percent of physical memory not available
};
void MemGetStatus(MemStatus* status);

// Test seam: when set, the underlying allocation of MemAlloc/MemRealloc fails
// while the hook returns true (sanitizers abort on huge requests instead).
using MemFailHook = bool (*)(size_t bytes);
void MemSetFailHook(MemFailHook hook);

#define ALLOC(bytes) MemAlloc((bytes), 0, __FILE__, __LINE__)
#define ALLOCZERO(bytes) MemAlloc((bytes), MEM_FLAG_ZERO, __FILE__, __LINE__)
#define REALLOC(ptr, bytes) MemRealloc((ptr), (bytes), 0, __FILE__, __LINE__)
#define FREE(ptr) MemFree(ptr)

// A critical section: a recursive lock, as every module's lock is. It has one
// lifetime, its storage's: a lock is ready as soon as it exists (constant
// initialised, so a static lock works before any static initialiser runs) and
// owns nothing to free. CritSectInit puts an unheld lock back to its fresh
// state, and CritSectDelete checks that it is no longer held; either may be
// skipped or called again without harm.
struct CritSect {
  pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};
CritSect* CritSectInit(CritSect* lock);
void CritSectDelete(CritSect* lock);
void CritSectEnter(CritSect* lock);
// Enter without waiting: false when another thread holds the lock.
bool CritSectTryEnter(CritSect* lock);
void CritSectLeave(CritSect* lock);

// Holds a critical section for the life of a scope.
class CritSectLock {
 public:
  explicit CritSectLock(CritSect* lock) : m_lock(lock) { CritSectEnter(m_lock); }
  ~CritSectLock() { CritSectLeave(m_lock); }
  CritSectLock(const CritSectLock&) = delete;
  CritSectLock& operator=(const CritSectLock&) = delete;

 private:
  CritSect* m_lock;
};
