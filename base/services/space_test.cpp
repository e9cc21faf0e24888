/*
 * Exercises block recycling, the id set, the string cursors and the CJK class lookup through their
 * public functions. The block tests share one process-wide cache, so they give back what they
 * take, and counts are compared with an earlier reading or after draining. Fatal assertions are
 * checked in death tests, which run the statement in a child process and expect exit code 1.
 */
#include "base/services/space.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/services/namecjk.h"

namespace {

TEST(Space, ReusesAndPicksLargest) {
  void* a = SpaceAlloc(100, false);
  SpaceFree(a);
  // The 100-byte block already fits 50 bytes, so it comes back ungrown at the same address.
  void* b = SpaceAlloc(50, true);
  EXPECT_EQ(a, b);
  for (unsigned i = 0; i < 50; ++i) EXPECT_EQ(static_cast<uint8_t*>(b)[i], 0);
  SpaceFree(b);

  // 70000 exceeds SPACE_MAX_CACHED, so the request bypasses the queue and the later free deletes
  // the record.
  void* big = SpaceAlloc(70000, false);
  unsigned cachedBefore, outBefore;
  SpaceGetCounts(&cachedBefore, &outBefore);
  SpaceFree(big);  // never cached
  unsigned cached, out;
  SpaceGetCounts(&cached, &out);
  EXPECT_EQ(cached, cachedBefore);
  EXPECT_EQ(out, outBefore - 1);

  // Drain the cache, then hold blocks of 1000 and 4000 bytes.
  std::vector<void*> drained;
  SpaceGetCounts(&cached, &out);
  // Each one-byte request takes a cached block while there is one, so this many requests empty the
  // queue. The next two then get new blocks of exactly their own sizes.
  for (unsigned i = 0; i < cached; ++i) drained.push_back(SpaceAlloc(1, false));
  void* small = SpaceAlloc(1000, false);
  void* large = SpaceAlloc(4000, false);
  SpaceFree(small);
  SpaceFree(large);
  // Takes the 4000-byte block, leaving only the 1000-byte one for the request after it.
  void* got = SpaceAlloc(2000, false);
  EXPECT_EQ(got, large);
  void* grown = SpaceAlloc(5000, false);  // the 1000-byte block, grown or replaced
  EXPECT_NE(grown, large);
  SpaceGetCounts(&cached, &out);
  EXPECT_EQ(cached, 0u);
  memset(grown, 0xAB, 5000);
  SpaceFree(got);
  SpaceFree(grown);
  for (void* p : drained) SpaceFree(p);
}

TEST(Space, ManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (unsigned i = 0; i < 500; ++i) {
        unsigned bytes = 1 + (i * 37 + t * 11) % 3000;
        uint8_t* p = static_cast<uint8_t*>(SpaceAlloc(bytes, true));
        for (unsigned k = 0; k < bytes; ++k) ASSERT_EQ(p[k], 0);
        // Leaves nonzero bytes behind for t = 1 to 3, so a reused block that was not cleared would
        // fail the check above.
        memset(p, t, bytes);
        SpaceFree(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  unsigned cached, out;
  SpaceGetCounts(&cached, &out);
  // Holds only if tests run earlier in this process gave back their blocks too.
  EXPECT_EQ(out, 0u);
}

TEST(SpaceDeathTest, ForeignBlock) {
  // The address of a local variable is not in the table, so no record is found and the assertion
  // ends the process.
  EXPECT_EXIT(
      {
        int local;
        SpaceFree(&local);
      },
      testing::ExitedWithCode(1), "");
}

TEST(IdCache, InitSizes) {
  struct Case {
    unsigned n, slots;
  } cases[] = {{0, 1}, {1, 2}, {3, 8}, {4, 8}, {5, 16}, {100, 256}};
  for (const Case& c : cases) {
    IdCache cache;
    IdCacheInit(&cache, c.n);
    EXPECT_EQ(cache.mask + 1, c.slots) << c.n;
    IdCacheDestroy(&cache);
  }
  IdCache cache;
  IdCacheInit(&cache, 3);
  EXPECT_TRUE(IdCacheAdd(&cache, 42));
  IdCacheInit(&cache, 100);  // holds ids: nothing happens
  EXPECT_EQ(cache.mask + 1, 8u);
  EXPECT_TRUE(IdCacheContains(&cache, 42));
  IdCacheDestroy(&cache);
}

TEST(IdCache, AddContainsManyClear) {
  IdCache cache;
  IdCacheInit(&cache, 4);
  EXPECT_FALSE(IdCacheContains(&cache, 8));
  EXPECT_TRUE(IdCacheAdd(&cache, 8));
  // With 8 slots, 8, 16 and 24 share start slot 0. 16 lands in slot 1, and the search for 24
  // passes both and ends at the empty slot 2.
  EXPECT_TRUE(IdCacheAdd(&cache, 16));  // same start slot, probes on
  EXPECT_FALSE(IdCacheAdd(&cache, 8));
  EXPECT_TRUE(IdCacheContains(&cache, 16));
  EXPECT_FALSE(IdCacheContains(&cache, 24));
  EXPECT_EQ(cache.count, 2u);

  const uint32_t again[] = {8, 16};
  // Four ids in total give 12 < 16, so the table is kept and both adds find their id present.
  IdCacheAddMany(&cache, 2, again);
  EXPECT_EQ(cache.count, 2u);

  std::vector<uint32_t> ids;
  // The low bit makes each id odd, so none is zero or equal to 8, 16 or 2.
  for (uint32_t i = 1; i <= 1000; ++i) ids.push_back(i * 2654435761u | 1);
  // 1002 ids are far too many for 8 slots, so the table is rebuilt with 2048, the first power of
  // two not below 2004.
  IdCacheAddMany(&cache, unsigned(ids.size()), ids.data());
  EXPECT_EQ(cache.count, 1002u);
  EXPECT_LT(cache.count * 3, (cache.mask + 1) * 2 + 3);
  for (uint32_t id : ids) EXPECT_TRUE(IdCacheContains(&cache, id));
  EXPECT_TRUE(IdCacheContains(&cache, 8));
  EXPECT_FALSE(IdCacheContains(&cache, 2));

  unsigned slots = cache.mask + 1;
  IdCacheClear(&cache);
  EXPECT_EQ(cache.count, 0u);
  EXPECT_EQ(cache.mask + 1, slots);
  EXPECT_FALSE(IdCacheContains(&cache, 8));
  IdCacheDestroy(&cache);
}

TEST(IdCacheDeathTest, FullTable) {
  // 1 takes slot 1 and 2 takes slot 0. 3 starts at slot 1, passes both and returns to its start,
  // which trips the assertion.
  EXPECT_EXIT(
      {
        IdCache cache;
        IdCacheInit(&cache, 1);  // two slots
        IdCacheAdd(&cache, 1);
        IdCacheAdd(&cache, 2);
        IdCacheAdd(&cache, 3);
      },
      testing::ExitedWithCode(1), "");
}

TEST(StrList, Cursors) {
  const wchar units[] = {0x61, 0, 0x62};
  const wchar* cursor = units;
  const wchar* s = StrListNext(&cursor, units + 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 0x61);
  EXPECT_EQ(cursor, units + 2);
  EXPECT_EQ(StrListNext(&cursor, units + 3), nullptr);
  EXPECT_EQ(cursor, units + 2);
  // A terminator cut by the end (half a character) does not count.
  const wchar two[] = {0x63, 0};
  cursor = two;
  EXPECT_EQ(StrListNext(&cursor, reinterpret_cast<const char*>(two) + 3), nullptr);

  const char bytes[] = {'a', 'b', 0, 0, 'c'};
  const char* c = bytes;
  EXPECT_STREQ(StrListNextA(&c, bytes + 5), "ab");
  // Two terminators in a row enclose an empty string, which is distinct from the null returned at
  // the end.
  EXPECT_STREQ(StrListNextA(&c, bytes + 5), "");
  EXPECT_EQ(StrListNextA(&c, bytes + 5), nullptr);
  EXPECT_EQ(c, bytes + 4);

  uint32_t src[5] = {1, 2, 3, 4, 5}, dst[5] = {};
  MemCopyWords(dst, src, 4);
  EXPECT_EQ(dst[3], 4u);
  EXPECT_EQ(dst[4], 0u);
}

TEST(NameCjk, KnownEntriesAndClassBits) {
  const uint8_t first16[] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55,
                             0x55, 0x55, 0x55, 0x55, 0x40, 0x55, 0x54, 0x80};
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(NameCjkCharClass(0x4E00 + i), first16[i]) << i;
  // 0x9FA6 and 0x4DFF lie just outside the range 0x4E00..0x9FA5 and must give 0.
  EXPECT_EQ(NameCjkCharClass(0x9FA6), 0);
  EXPECT_EQ(NameCjkCharClass(0x41), 0);
  EXPECT_EQ(NameCjkCharClass(0x4DFF), 0);
  unsigned rare = 0;
  for (unsigned cp = NAME_CJK_FIRST; cp <= NAME_CJK_LAST; ++cp) {
    uint8_t c = NameCjkCharClass(cp);
    ASSERT_TRUE(c & 0xC0) << std::hex << cp;
    if (c & NAME_CJK_RARE) {
      // Equality, not a bit test: no other bit may accompany the rare flag.
      EXPECT_EQ(c, NAME_CJK_RARE);
      ++rare;
    }
  }
  EXPECT_GT(rare, 9000u);
  EXPECT_LT(rare, 11000u);
}

}  // namespace
