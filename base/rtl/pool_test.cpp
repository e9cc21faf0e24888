/*
 * Pins down the pool's growth sequence, its block layout and its reuse order. The growth test
 * calls the static count function directly, while the others allocate for real and compare
 * addresses.
 */
#include "base/rtl/pool.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(BlockPool, ChunkSequence) {
  struct Case {
    size_t blockSize;
    std::vector<unsigned> counts;
  };
  // For 1000-byte blocks both divisions fall below their floors, so counts start at 1 and stop at
  // 512; for 8-byte blocks the cap is 32768 / 8 = 4096.
  const Case cases[] = {
      {64, {4, 8, 16, 32, 64, 128, 256, 512, 512, 512}},
      {8, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},
      {1000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
  };
  for (const Case& c : cases) {
    unsigned last = 0;
    for (unsigned expected : c.counts) {
      last = CBlockPool::NextChunkCount(last, c.blockSize);
      EXPECT_EQ(last, expected) << c.blockSize;
    }
  }
}

TEST(BlockPool, HandsOutDistinctAlignedBlocks) {
  CBlockPool pool;
  std::set<void*> seen;
  void* first = pool.Alloc(12, __FILE__);
  EXPECT_EQ(pool.LastChunkCount(), 21u);  // 256 / 12
  void* second = pool.Alloc(12, __FILE__);
  EXPECT_LT(second, first);  // the highest block goes first
  seen.insert(first);
  seen.insert(second);
  // With the two above this makes 102 blocks, which takes three chunks of 21, 42 and 84.
  for (int i = 0; i < 100; ++i) {
    void* block = pool.Alloc(12, __FILE__);
    EXPECT_EQ(uintptr_t(block) % 8, 0u);
    // Overwrites the block's old free-list link, which would break later calls if the block were
    // still on the list.
    memset(block, 0xAB, 12);
    EXPECT_TRUE(seen.insert(block).second);
  }
  pool.Free(first);
  EXPECT_EQ(pool.Alloc(12, __FILE__), first);  // last freed, first reused
  pool.Destroy();
  EXPECT_EQ(pool.LastChunkCount(), 0u);
}

TEST(BlockPool, Typed) {
  struct Obj {
    explicit Obj(int v) : value(v) {}
    int value;
    double d = 0;
  };
  TBlockPool<Obj> pool;
  Obj* a = pool.New(5);
  Obj* b = pool.New(6);
  EXPECT_EQ(a->value + b->value, 11);
  pool.Delete(a);
  // The freed block heads the list, so the new object lands at the same address.
  EXPECT_EQ(pool.New(7), a);
}

}  // namespace
