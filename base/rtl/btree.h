// An ordered collection of fixed-size items in a B-tree of order 8. Each item is
// a copy of the caller's record, kept in a block of the tree's own pool; nodes
// hold pointers to the copies. Equal items are allowed.
#pragma once

#include <cstdint>

#include "base/rtl/pool.h"
#include "base/rtl/types.h"

// Returns a negative number, zero or a positive number as a is below, equal to or
// above b.
using BTreeCompare = int (*)(const void* a, const void* b, uintptr_t userData);

class CBTreeIter;

class CBTree {
 public:
  struct Node;
  // Makes an empty tree whose items are itemSize bytes, ordered by compare.
  void Init(BTreeCompare compare, uint32_t itemSize);
  // Frees every node and item. No iterator may hold the tree.
  void Destroy();

  // Copies the item in; a new item goes after the items equal to it.
  void Insert(const void* item);
  // Removes one item that compares equal to the key; nothing when none does.
  void Remove(const void* key);
  // The stored item that compare (key, item, userData) reports equal, searching by
  // that procedure, or null. The procedure must order the items as the tree's own
  // does; it may match a neighbour of the key rather than the key itself.
  void* Find(const void* key, BTreeCompare compare, uintptr_t userData) const;
  // The smallest stored item that is not below the key (by the tree's order), or null.
  void* FindNotBelow(const void* key) const;

  uint32_t Count() const { return m_count; }
  uint32_t ItemSize() const { return m_itemSize; }
  // Height of the tree (0 when empty) and the item count of the root; for tests.
  uint32_t Height() const;
  uint32_t RootItems() const;
  // Checks the tree's shape and order (node sizes, equal leaf depth, items in
  // order, item count); for tests.
  bool Validate() const;

 private:
  friend class CBTreeIter;
  bool InsertRec(Node* node, void*& item, Node*& right);
  void RemoveRec(Node* node, const void* key);
  void Repair(Node* node, uint32_t r);
  void Merge(Node* node, uint32_t k);
  void DestroyRec(Node* node);
  bool ValidateRec(const Node* node, uint32_t depth, uint32_t* leafDepth, const void** last,
                   uint32_t* count) const;

  Node* m_root;
  BTreeCompare m_compare;
  CBlockPool m_pool;  // the item copies
  uint32_t m_itemSize;
  uint32_t m_count;
  uint32_t m_iterators;
};

// Walks a tree from its largest item downwards. While it holds a tree, the tree
// may not change.
class CBTreeIter {
 public:
  void Init();
  // Ends any iteration, then positions at the largest item and returns it (null
  // for an empty tree, which the iterator then does not hold).
  void* Last(CBTree* tree);
  // The next smaller item, or null when the walk is over (the tree is released).
  void* Prev();
  // Releases the tree and empties the iterator.
  void End();

 private:
  static constexpr uint32_t MAX_DEPTH = 24;
  struct Frame {
    CBTree::Node* node;
    uint32_t pos;  // item index at the top frame, child index below it
  };
  void* DescendRight(CBTree::Node* node);

  uint32_t m_forward;
  CBTree* m_tree;
  uint32_t m_depth;
  Frame m_frames[MAX_DEPTH];
};
