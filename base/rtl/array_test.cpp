/*
 * Checks the array templates against exact allocation figures as well as contents. The growth
 * policy is tested first as a plain function and then through appends; the later cases cover
 * shifting, self-insertion, exact reallocation, sorted lookup and nested arrays. Each test builds
 * its own arrays, so the cases share no state. The last one relies on a failed ASSERT ending the
 * process with code 1.
 */
#include "base/rtl/array.h"

#include <gtest/gtest.h>

namespace {

TEST(ArrayCalcAlloc, GrowthTable) {
  struct Case {
    unsigned needed, alloc, chunk;
    unsigned result, chunkAfter;
  };
  const Case cases[] = {
      {1, 0, 128, 1, 128},           // the first allocation is exact
      {5, 4, 128, 8, 128},           // small arrays double
      {9, 4, 128, 9, 128},           // at least twice: exact
      {200, 150, 128, 278, 128},     // alloc + chunk
      {300, 150, 128, 300, 128},     // at least twice: exact
      {350, 200, 128, 384, 128},     // rounded up to a multiple of chunk
      {2100, 2000, 128, 2256, 256},  // chunk doubles at 16 chunks
      {100, 50, 128, 100, 128},      // at least twice alloc, below chunk
      {60, 50, 128, 100, 128},       // below chunk: doubles
  };
  for (const Case& c : cases) {
    // A copy, because ArrayCalcAlloc may double the chunk through the pointer and the table is
    // const.
    unsigned chunk = c.chunk;
    EXPECT_EQ(ArrayCalcAlloc(c.needed, c.alloc, &chunk), c.result) << c.needed << ',' << c.alloc;
    EXPECT_EQ(chunk, c.chunkAfter) << c.needed << ',' << c.alloc;
  }
}

TEST(Array, AppendFollowsThePolicy) {
  // With chunk 4 the chunk would first double at 64 elements, so 40 appends leave the step at 4.
  TArray<uint32_t> array(4);
  std::vector<unsigned> allocs;
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(array.Push(i * 3), i);
    if (allocs.empty() || allocs.back() != array.Alloc()) allocs.push_back(array.Alloc());
  }
  // 1, doubling below the chunk, then chunk steps until 16 chunks... of 4.
  EXPECT_EQ(allocs, (std::vector<unsigned>{1, 2, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(array[i], i * 3);
}

TEST(Array, InsertRemoveMove) {
  TArray<uint16_t> array;
  for (uint16_t i = 0; i < 5; ++i) array.Add(i);
  array.InsertAt(0, 100);
  // Index 6 equals the count, the highest index InsertAt accepts, so this appends.
  array.InsertAt(6, 200);
  array.RemoveAt(3);
  EXPECT_EQ(std::vector<uint16_t>(array.begin(), array.end()),
            (std::vector<uint16_t>{100, 0, 1, 3, 4, 200}));
  // Source and destination overlap; index 3 is outside the destination and keeps its 3, hence the
  // repeated value.
  array.Move(0, 1, 3);
  EXPECT_EQ(std::vector<uint16_t>(array.begin(), array.end()),
            (std::vector<uint16_t>{0, 1, 3, 3, 4, 200}));
  EXPECT_EQ(array.Pop(), 200);
  EXPECT_EQ(*array.Last(), 4);
  array.Cut(2);
  EXPECT_EQ(array.Count(), 2u);
}

// Appending or inserting one of the array's own elements: growing frees the
// old storage and inserting shifts it, so the value is read before either.
TEST(Array, OwnElementsCanBeAppendedAndInserted) {
  struct Rec {
    uint32_t words[6];
  };
  TArray<Rec> array;
  array.Add(Rec{{1, 2, 3, 4, 5, 6}});
  for (unsigned i = 0; i < 20; ++i) {
    while (array.Count() < array.Alloc()) array.Add(Rec{{9, 9, 9, 9, 9, 9}});
    array.Push(array[0]);  // the array is full: this Push grows it
    // Only element 0 and its copies hold a 6 in the last word, so a filler record would show up as
    // 9.
    EXPECT_EQ(array.Last()->words[5], 6u) << i;
  }
  TArray<uint16_t> small;
  for (uint16_t i = 0; i < 4; ++i) small.Add(i);
  small.InsertAt(0, small[2]);
  // Only the shift matters here, as the call before already grew the storage from 4 to 8. Reading
  // small[4] after the shift would give 2 rather than 3.
  small.InsertAt(1, small[4]);
  EXPECT_EQ(std::vector<uint16_t>(small.begin(), small.end()),
            (std::vector<uint16_t>{2, 3, 0, 1, 2, 3}));
}

TEST(Array, ReallocateIsExact) {
  TArray<uint32_t> array;
  array.Reallocate(10, 3);
  EXPECT_EQ(array.Alloc(), 10u);
  EXPECT_EQ(array.Count(), 3u);
  for (unsigned i = 0; i < 3; ++i) array[i] = i + 1;
  array.Reallocate(1000, 3);  // moves: the kept elements come along
  EXPECT_EQ(array[2], 3u);
  // The count is cut to 2 before the allocation shrinks from 1000, so element 1 survives and
  // element 2 is dropped.
  array.SetCountExact(2);
  EXPECT_EQ(array.Alloc(), 2u);
  EXPECT_EQ(array[1], 2u);
  array.Reallocate(0, 0);
  EXPECT_EQ(array.Data(), nullptr);
}

TEST(Array, FreeKeepsTheChunk) {
  TArray<uint32_t> grown(8), fresh(8);
  // Storage reaches 128 in steps of 8; the 129th element then passes 16 * 8, so the chunk becomes
  // 16 and the allocation 144.
  for (unsigned i = 0; i < 200; ++i) grown.Add(i);  // doubles the chunk
  EXPECT_EQ(grown.Chunk(), 16u);
  grown.Free();
  EXPECT_EQ(grown.Alloc(), 0u);
  EXPECT_EQ(grown.Count(), 0u);
  EXPECT_EQ(grown.Chunk(), 16u);
  TArray<uint32_t> same(16);
  for (unsigned i = 0; i < 50; ++i) {
    grown.Add(i);
    same.Add(i);
    EXPECT_EQ(grown.Alloc(), same.Alloc());
  }
}

TEST(Array, GrowSetCountCutsThenRaises) {
  TArray<uint8_t> array;
  array.GrowSetCount(10, 4);
  EXPECT_EQ(array.Alloc(), 10u);
  EXPECT_EQ(array.Count(), 4u);
  array.ReserveExtra(20);
  EXPECT_EQ(array.Count(), 4u);
  EXPECT_GE(array.Alloc(), 24u);
  array.SetCount(1);
  EXPECT_EQ(array.Count(), 1u);
}

TEST(SortedArray, Find) {
  TSortedArray<uint32_t> array;
  unsigned index = 99;
  EXPECT_EQ(array.Find(5, &index), nullptr);
  EXPECT_EQ(index, 0u);
  for (uint32_t v : {30u, 10u, 20u, 20u}) array.Insert(v);
  EXPECT_EQ(array.Count(), 3u);
  struct Case {
    uint32_t key;
    unsigned index;
    bool found;
  };
  // The index is the insertion point even on a miss: 25 belongs before the 30 at index 2, and 31
  // gives the count, 3.
  const Case cases[] = {
      {25, 2, false}, {10, 0, true}, {30, 2, true}, {31, 3, false}, {0, 0, false}};
  for (const Case& c : cases) {
    uint32_t* found = array.Find(c.key, &index);
    EXPECT_EQ(index, c.index) << c.key;
    EXPECT_EQ(found != nullptr, c.found) << c.key;
    if (found) {
      EXPECT_EQ(*found, c.key);
    }
  }
}

TEST(ArrayArray, MovedElementsGetExactCopies) {
  TArrayArray<uint32_t> cells;
  cells.Reallocate(2, 2);
  for (uint32_t i = 0; i < 10; ++i) cells[0].Add(i);
  cells[1].Add(7);
  // Ten appends double the allocation to 16; the move below trims it to the count of 10.
  EXPECT_GT(cells[0].Alloc(), 10u);
  cells.Reallocate(4096, 3);  // far too big to grow in place
  EXPECT_EQ(cells.Count(), 3u);
  EXPECT_EQ(cells[0].Alloc(), 10u);
  EXPECT_EQ(cells[0].Count(), 10u);
  EXPECT_EQ(cells[0][9], 9u);
  EXPECT_EQ(cells[1].Alloc(), 1u);
  EXPECT_EQ(cells[1][0], 7u);
  EXPECT_EQ(cells[2].Count(), 0u);
  EXPECT_EQ(cells[2].Chunk(), 64u);
  // The allocation is unchanged, so nothing moves and only the last two elements are destroyed.
  cells.Reallocate(4096, 1);
  EXPECT_EQ(cells.Count(), 1u);
}

TEST(Array, NamedOperations) {
  TArray<uint32_t> words;
  EXPECT_EQ(ArrayAddU32(&words, 5), 0u);
  EXPECT_EQ(ArrayAddU32(&words, 6), 1u);
  ArraySetCountExactU32(&words, 3);
  EXPECT_EQ(words.Alloc(), 3u);
  EXPECT_EQ(words[1], 6u);
  ArrayFree(&words);
  EXPECT_EQ(words.Count(), 0u);
  TArray<uint16_t> shorts;
  EXPECT_EQ(ArrayPushU16(&shorts, 1), 0u);
  ArrayReserveExtraU16(&shorts, 10);
  EXPECT_EQ(shorts.Count(), 1u);
  EXPECT_GE(shorts.Alloc(), 11u);
}

TEST(ArrayDeath, IndexOutOfRange) {
  TArray<uint32_t> array;
  array.Add(1);
  // The statement runs in a child process, so the array here still holds its one element
  // afterwards. Index 1 equals the count and trips the ASSERT.
  EXPECT_EXIT(array[1], testing::ExitedWithCode(1), "");
  EXPECT_EXIT(array.RemoveAt(1), testing::ExitedWithCode(1), "");
  array.Clear();
  EXPECT_EXIT(array.Pop(), testing::ExitedWithCode(1), "");
}

}  // namespace
