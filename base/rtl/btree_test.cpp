/*
 * Tests the B-tree and its descending iterator, first on small trees whose shape can be worked out
 * by hand, then on random operations mirrored in a std::multiset. The fixture creates a fresh tree
 * for each test and destroys it afterwards. Destroy asserts that no iterator holds the tree, so a
 * walk must be finished or ended before a test returns.
 */
#include "base/rtl/btree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// The two fields make 8 bytes, which just meets the tree's demand that an item be at least as
// large as a pointer on a 64-bit platform.
struct Item {
  uint32_t key;
  uint32_t tag;  // not part of the order: tells equal items apart
};

int CompareKey(const void* a, const void* b, uintptr_t) {
  uint32_t x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

class BTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.Init(CompareKey, sizeof(Item)); }
  void TearDown() override { tree.Destroy(); }
  void Insert(uint32_t key, uint32_t tag = 0) {
    Item it = {key, tag};
    tree.Insert(&it);
  }
  void Remove(uint32_t key) {
    Item it = {key, 0};
    tree.Remove(&it);
  }
  const Item* Find(uint32_t key) {
    Item it = {key, 0};
    return static_cast<const Item*>(tree.Find(&it, CompareKey, 0));
  }
  // Keys from the largest down, by the iterator.
  std::vector<uint32_t> Descending() {
    std::vector<uint32_t> keys;
    CBTreeIter iter;
    iter.Init();
    // Running until Prev returns null is what releases the tree; leaving the loop early would keep
    // it held, and the next Insert or Remove would assert.
    for (void* p = iter.Last(&tree); p; p = iter.Prev()) keys.push_back(static_cast<Item*>(p)->key);
    return keys;
  }
  CBTree tree;
};

TEST_F(BTreeTest, SeventeenItemsSplitTheRootOnceAndMergeBack) {
  for (uint32_t k = 1; k <= 16; ++k) Insert(k);
  EXPECT_EQ(tree.Height(), 1u);
  EXPECT_EQ(tree.RootItems(), 16u);
  // The full root splits: 9 moves up as the only root item, with 1..8 on its left and 10..17 on
  // its right.
  Insert(17);
  EXPECT_EQ(tree.Height(), 2u);
  EXPECT_EQ(tree.RootItems(), 1u);
  EXPECT_TRUE(tree.Validate());  // two leaves of 8 items each
  // The right leaf falls to 7 items and its sibling has just 8, too few to lend one. The two merge
  // with the separator into 8 + 1 + 7 = 16 items, and the emptied root is replaced by that leaf.
  Remove(17);
  EXPECT_EQ(tree.Height(), 1u);
  EXPECT_EQ(tree.RootItems(), 16u);
  EXPECT_TRUE(tree.Validate());
}

TEST_F(BTreeTest, EqualItemsAreKeptAndRemovedOneAtATime) {
  Insert(5, 1);
  Insert(5, 2);
  EXPECT_EQ(tree.Count(), 2u);
  Remove(5);
  EXPECT_EQ(tree.Count(), 1u);
  ASSERT_NE(Find(5), nullptr);
  Remove(5);
  EXPECT_EQ(Find(5), nullptr);
}

TEST_F(BTreeTest, AbsentKeysAndEmptyTrees) {
  CBTreeIter iter;
  iter.Init();
  EXPECT_EQ(iter.Last(&tree), nullptr);
  Insert(7);  // must not assert: the empty walk left the tree unheld
  Remove(12345678);
  EXPECT_EQ(tree.Count(), 1u);
  Item probe = {8, 0};
  EXPECT_EQ(tree.FindNotBelow(&probe), nullptr);
  probe.key = 7;
  EXPECT_NE(tree.FindNotBelow(&probe), nullptr);
}

TEST_F(BTreeTest, FindWithANeighbourProcedure) {
  for (uint32_t k = 0; k < 200; k += 10) Insert(k);
  // Matches the item just below the key (key - 10), as the archive finds the
  // free space that ends where another begins.
  auto below = [](const void* a, const void* b, uintptr_t) {
    // Shifting the key by a constant keeps the order of the items, which the descent through the
    // nodes relies on.
    uint32_t want = static_cast<const Item*>(a)->key - 10, y = static_cast<const Item*>(b)->key;
    return want < y ? -1 : want > y ? 1 : 0;
  };
  Item key = {150, 0};
  const Item* found = static_cast<const Item*>(tree.Find(&key, below, 0));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->key, 140u);
}

// Runs in the child process of the death test and ends at the second Insert, so the iterator and
// tree need no release.
void InsertUnderIterator() {
  CBTree t;
  t.Init(CompareKey, sizeof(Item));
  Item it = {1, 0};
  t.Insert(&it);
  CBTreeIter iter;
  iter.Init();
  iter.Last(&t);
  t.Insert(&it);
}

TEST(BTreeDeathTest, ChangingUnderAnIteratorIsFatal) {
  EXPECT_EXIT(InsertUnderIterator(), ::testing::ExitedWithCode(1), "");
}

// Random inserts and removals (with many equal keys) against std::multiset: the
// count, every lookup, the lower bound, the descending walk and the tree's shape.
TEST_F(BTreeTest, RandomisedAgainstMultiset) {
  std::mt19937 rng(12345);
  std::multiset<uint32_t> model;
  for (int round = 0; round < 6; ++round) {
    // The range of 64 keys produces many equal items, the range of 5000 few.
    uint32_t range = round % 2 ? 64 : 5000;
    for (int op = 0; op < 3000; ++op) {
      uint32_t key = rng() % range;
      // Inserts prevail in the first three rounds and removals in the last three. Below 200 items
      // it always inserts, so the tree cannot run empty here.
      bool insert = model.size() < 200 || rng() % 100 < (round < 3 ? 60 : 35);
      if (insert) {
        Insert(key, op);
        model.insert(key);
      } else {
        Remove(key);
        auto it = model.find(key);
        // Erasing by iterator takes out a single element, as Remove does; erasing by key would
        // drop all the equal ones.
        if (it != model.end()) model.erase(it);
      }
      if (op % 97 == 0) {
        ASSERT_TRUE(tree.Validate());
        uint32_t probe = rng() % range;
        Item p = {probe, 0};
        const Item* lb = static_cast<const Item*>(tree.FindNotBelow(&p));
        auto mlb = model.lower_bound(probe);
        ASSERT_EQ(lb == nullptr, mlb == model.end());
        if (lb) {
          ASSERT_EQ(lb->key, *mlb);
        }
        ASSERT_EQ(Find(probe) != nullptr, model.count(probe) != 0);
      }
    }
    ASSERT_EQ(tree.Count(), model.size());
    ASSERT_TRUE(tree.Validate());
    std::vector<uint32_t> expected(model.rbegin(), model.rend());
    ASSERT_EQ(Descending(), expected);
  }
  while (!model.empty()) {
    Remove(*model.begin());
    model.erase(model.begin());
  }
  EXPECT_EQ(tree.Count(), 0u);
  // Height 0 shows that the last leaf was freed too: a root without items is replaced by its first
  // child, which is null for a leaf.
  EXPECT_EQ(tree.Height(), 0u);
}

}  // namespace
