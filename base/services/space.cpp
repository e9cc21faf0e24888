/*
 * Recycles temporary memory blocks under one lock and implements a hash set of 32-bit ids,
 * followed by string-list cursors and a word copy. A block's record stays in the hash table while
 * the block is cached or in use, and is in the priority queue only while cached, so the queue link
 * is what marks a block as free. SpaceAlloc takes a record off the queue; SpaceFree finds it again
 * by address and links it back. The id set needs a power-of-two slot count, so that a mask wraps
 * its probes, and uses 0 as the empty slot.
 */
#include "base/services/space.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/pri.h"

namespace {

// A block handed out or cached, keyed by its full address.
struct SpaceRec : THashKeyVal<uintptr_t> {
  TPriority pri;  // priority: minus the size, so the largest block is on top
  THashLink<SpaceRec> link;
  unsigned bytes = 0;
};

class CSpaceCache {
 public:
  CSpaceCache() : queue(MemberOffsetIn<SpaceRec>(&SpaceRec::pri)) { CritSectInit(&lock); }
  // The inner braces release the lock before CritSectDelete destroys it. Equal counts mean that
  // each block in the table has been given back.
  ~CSpaceCache() {
    {
      CritSectLock hold(&lock);
      unsigned records = 0;
      for (SpaceRec* rec = table.Head(); rec; rec = table.Next(rec)) ++records;
      ASSERTMSG(records == queue.Count(), "spaceReleased");
      while (SpaceRec* rec = table.Head()) {
        table.Remove(rec);
        if (rec->pri.IsLinked()) queue.Remove(rec);
        FREE(reinterpret_cast<void*>(rec->m_value));
        delete rec;
      }
    }
    CritSectDelete(&lock);
  }

  TPriQueue<SpaceRec> queue;
  HASHTABLE_DECLARE(SpaceRec, THashKeyVal<uintptr_t>, link) table;
  CritSect lock;
};

CSpaceCache& Cache() {
  static CSpaceCache s_cache;
  return s_cache;
}

}  // namespace

void* SpaceAlloc(unsigned bytes, bool zero) {
  ASSERT(bytes > 0);
  CSpaceCache& cache = Cache();
  void* block;
  {
    CritSectLock hold(&cache.lock);
    if (!cache.queue.Empty() && bytes <= SPACE_MAX_CACHED) {
      SpaceRec* rec = cache.queue.Dequeue();
      if (rec->bytes < bytes) {
        // The address is the hash key, so the record leaves the table before its block can move
        // and is added again under the new address. The old contents need not survive, hence a
        // plain free and allocate when the block cannot grow in place.
        cache.table.Remove(rec);
        void* old = reinterpret_cast<void*>(rec->m_value);
        void* grown = MemRealloc(old, bytes, MEM_FLAG_INPLACE, __FILE__, __LINE__);
        if (!grown) {
          FREE(old);
          grown = ALLOC(bytes);
        }
        rec->m_value = reinterpret_cast<uintptr_t>(grown);
        rec->bytes = bytes;
        cache.table.Add(rec);
      }
      block = reinterpret_cast<void*>(rec->m_value);
      if (zero) memset(block, 0, bytes);
      return block;
    }
    SpaceRec* rec = new SpaceRec;
    block = ALLOC(bytes);
    rec->m_value = reinterpret_cast<uintptr_t>(block);
    rec->bytes = bytes;
    rec->pri.m_priority = -int32_t(bytes);
    cache.table.Add(rec);
  }
  if (zero) memset(block, 0, bytes);
  return block;
}

void SpaceFree(void* block) {
  CSpaceCache& cache = Cache();
  CritSectLock hold(&cache.lock);
  SpaceRec* rec = cache.table.Find(THashKeyVal<uintptr_t>(reinterpret_cast<uintptr_t>(block)));
  // A record that is still queued belongs to a block already freed, so a second free fails here
  // just as an unknown address does.
  ASSERTMSG(rec && !rec->pri.IsLinked(), "space");
  if (rec->bytes <= SPACE_MAX_CACHED) {
    // Computed afresh because SpaceAlloc may have grown the block: one cached at 1000 bytes and
    // grown to 5000 goes back with -5000.
    rec->pri.m_priority = -int32_t(rec->bytes);
    cache.queue.Add(rec);
    return;
  }
  cache.table.Remove(rec);
  FREE(block);
  delete rec;
}

void SpaceGetCounts(unsigned* cached, unsigned* handedOut) {
  CSpaceCache& cache = Cache();
  CritSectLock hold(&cache.lock);
  *cached = cache.queue.Count();
  *handedOut = cache.table.Count() - *cached;
}

// --- id cache

namespace {

// Doubles from 1 until at least 2n: n = 5 wants 10 and gives 16, n = 0 gives 1.
uint32_t SlotCountFor(unsigned n) {
  uint64_t want = 2ull * n;
  uint32_t count = 1;
  while (count < want) count <<= 1;
  return count;
}

// Drops the ids held so far, so a caller that still needs them must copy them out first.
void IdCacheResize(IdCache* cache, uint32_t slots) {
  FREE(cache->slots);
  cache->slots = static_cast<uint32_t*>(ALLOCZERO(size_t(slots) * sizeof(uint32_t)));
  cache->mask = slots - 1;
  cache->count = 0;
}

}  // namespace

void IdCacheInit(IdCache* cache, unsigned n) {
  if (cache->count) return;
  IdCacheResize(cache, SlotCountFor(n));
}

void IdCacheDestroy(IdCache* cache) {
  FREE(cache->slots);
  *cache = IdCache{};
}

bool IdCacheAdd(IdCache* cache, uint32_t id) {
  ASSERT(id);
  if (!cache->slots) IdCacheResize(cache, 2);
  uint32_t start = id & cache->mask;
  uint32_t index = start;
  while (cache->slots[index]) {
    if (cache->slots[index] == id) return false;
    index = (index + 1) & cache->mask;
    ASSERTMSG(index != start, "index != start");
  }
  cache->slots[index] = id;
  ++cache->count;
  return true;
}

bool IdCacheContains(const IdCache* cache, uint32_t id) {
  // A zero count also covers a cache whose slots were never allocated.
  if (!cache->count || !id) return false;
  uint32_t start = id & cache->mask;
  uint32_t index = start;
  // Stops after one full turn, because a full table has no empty slot to end the search.
  do {
    uint32_t slot = cache->slots[index];
    if (slot == id) return true;
    if (!slot) return false;
    index = (index + 1) & cache->mask;
  } while (index != start);
  return false;
}

void IdCacheAddMany(IdCache* cache, unsigned n, const uint32_t* ids) {
  uint64_t slotCount = cache->slots ? uint64_t(cache->mask) + 1 : 0;
  // With 8 slots, 5 ids in total give 15 < 16 and go in place, while 6 give 18 and force a
  // rebuild. Duplicates within ids count towards the total.
  if ((uint64_t(cache->count) + n) * 3 < slotCount * 2) {
    for (unsigned i = 0; i < n; ++i) IdCacheAdd(cache, ids[i]);
    return;
  }
  unsigned total = cache->count + n;
  uint32_t* list = static_cast<uint32_t*>(ALLOC(size_t(total ? total : 1) * sizeof(uint32_t)));
  unsigned t = 0;
  for (uint64_t i = 0; i < slotCount; ++i)
    if (cache->slots[i]) list[t++] = cache->slots[i];
  for (unsigned i = 0; i < n; ++i) list[t++] = ids[i];
  IdCacheResize(cache, SlotCountFor(t));
  for (unsigned i = 0; i < t; ++i) IdCacheAdd(cache, list[i]);
  FREE(list);
}

void IdCacheClear(IdCache* cache) {
  if (cache->slots) memset(cache->slots, 0, (size_t(cache->mask) + 1) * sizeof(uint32_t));
  cache->count = 0;
}

// --- string lists and words

const wchar* StrListNext(const wchar** cursor, const void* end) {
  const wchar* s = *cursor;
  const char* limit = static_cast<const char*>(end);
  for (const wchar* p = s; reinterpret_cast<const char*>(p + 1) <= limit; ++p) {
    if (!*p) {
      *cursor = p + 1;
      return s;
    }
  }
  return nullptr;
}

const char* StrListNextA(const char** cursor, const void* end) {
  const char* s = *cursor;
  for (const char* p = s; p < static_cast<const char*>(end); ++p) {
    if (!*p) {
      *cursor = p + 1;
      return s;
    }
  }
  return nullptr;
}

void MemCopyWords(uint32_t* destination, const uint32_t* source, unsigned n) {
  // The forward order suits an overlapping destination below the source; one above it would
  // overwrite words before they are read.
  for (unsigned i = 0; i < n; ++i) destination[i] = source[i];
}
