// Temporary buffers, the id cache, string-list cursors and the CJK class table.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// --- temporary buffers: a process-wide cache of blocks of at most 65536 bytes.
// A request takes the largest cached block (grown when too small), so repeated
// temporary allocations of similar sizes do not reach the heap. Thread-safe.
constexpr unsigned SPACE_MAX_CACHED = 65536;
void* SpaceAlloc(unsigned bytes, bool zero);
// Returns a block from SpaceAlloc; any other pointer is a fatal assertion.
void SpaceFree(void* block);
// Diagnostics for tests: blocks cached and blocks handed out.
void SpaceGetCounts(unsigned* cached, unsigned* handedOut);

// --- id cache: a set of nonzero 32-bit ids, open addressing with linear probing.
struct IdCache {
  uint32_t count = 0;
  uint32_t mask = 0;  // slot count - 1
  uint32_t* slots = nullptr;
};
// Sizes an empty cache for n ids (slot count: 2n rounded up to a power of two).
void IdCacheInit(IdCache* cache, unsigned n);
// Frees the slots.
void IdCacheDestroy(IdCache* cache);
// Adds id; false when it was present.
bool IdCacheAdd(IdCache* cache, uint32_t id);
// Adds n ids, rebuilding the table when its load would reach two thirds.
void IdCacheAddMany(IdCache* cache, unsigned n, const uint32_t* ids);
bool IdCacheContains(const IdCache* cache, uint32_t id);
// Empties the cache; the slot count stays.
void IdCacheClear(IdCache* cache);

// --- cursors over blocks of 0-terminated strings: the string at the cursor,
// with the cursor moved past its terminator; null (cursor unchanged) when no
// terminator lies wholly before end.
const wchar* StrListNext(const wchar** cursor, const void* end);
const char* StrListNextA(const char** cursor, const void* end);

// Copies n 32-bit words forward.
void MemCopyWords(uint32_t* destination, const uint32_t* source, unsigned n);
