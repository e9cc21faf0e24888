#include "base/rtl/btree.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"

namespace {
constexpr uint32_t kMaxItems = 16;  // order 8: every node but the root holds 8..16
constexpr uint32_t kMinItems = 8;
constexpr const char kNodeSource[] = "base/rtl/btree.cpp";
constexpr const char kSpareSource[] = "BTreeSpare";
}  // namespace

// Items 1..n and children 0..n; child k holds the items between item k and
// item k + 1. Leaves have no children.
struct CBTree::Node {
  uint32_t n;
  Node* child[kMaxItems + 1];
  void* item[kMaxItems + 1];  // item[0] unused
};

namespace {

CBTree::Node* NewNode() {
  return static_cast<CBTree::Node*>(MemAlloc(sizeof(CBTree::Node), MEM_FLAG_ZERO, kNodeSource, __LINE__));
}

bool IsLeaf(const CBTree::Node* node) { return !node->child[0]; }

// Position of the key in a node: r is the last item not above the key (0 when
// the key is below item 1); found when that item compares equal.
uint32_t SearchNode(const CBTree::Node* node, const void* key, BTreeCompare compare,
                    uintptr_t userData, bool* found) {
  int c = compare(key, node->item[1], userData);
  if (c < 0) {
    *found = false;
    return 0;
  }
  for (uint32_t r = node->n; r > 1; --r) {
    int cr = compare(key, node->item[r], userData);
    if (cr >= 0) {
      *found = cr == 0;
      return r;
    }
  }
  *found = c == 0;
  return 1;
}

// Puts item (with its right child) at position pos, shifting the items above.
void InsertAt(CBTree::Node* node, uint32_t pos, void* item, CBTree::Node* right) {
  for (uint32_t k = node->n; k >= pos; --k) {
    node->item[k + 1] = node->item[k];
    node->child[k + 1] = node->child[k];
  }
  node->item[pos] = item;
  node->child[pos] = right;
  node->n++;
}

// Removes item pos and its right child, shifting the items above down.
void RemoveAt(CBTree::Node* node, uint32_t pos) {
  for (uint32_t k = pos; k < node->n; ++k) {
    node->item[k] = node->item[k + 1];
    node->child[k] = node->child[k + 1];
  }
  node->item[node->n] = nullptr;
  node->child[node->n] = nullptr;
  node->n--;
}

}  // namespace

void CBTree::Init(BTreeCompare compare, uint32_t itemSize) {
  ASSERT(compare);
  ASSERT(itemSize >= sizeof(void*));
  m_root = nullptr;
  m_compare = compare;
  m_pool.Init();
  m_itemSize = itemSize;
  m_count = 0;
  m_iterators = 0;
}

void CBTree::Destroy() {
  ASSERT(!m_iterators);
  DestroyRec(m_root);
  m_root = nullptr;
  m_count = 0;
  m_pool.Destroy();
}

void CBTree::DestroyRec(Node* node) {
  if (!node) return;
  for (uint32_t k = 0; k <= node->n; ++k) DestroyRec(node->child[k]);
  MemFree(node);
}

void CBTree::Insert(const void* item) {
  ASSERT(!m_iterators);
  void* copy = m_pool.Alloc(m_itemSize, kSpareSource);
  memcpy(copy, item, m_itemSize);
  Node* right = nullptr;
  void* up = copy;
  if (InsertRec(m_root, up, right)) {
    Node* root = NewNode();
    root->n = 1;
    root->item[1] = up;
    root->child[0] = m_root;
    root->child[1] = right;
    m_root = root;
  }
  m_count++;
}

// Inserts below node. Returns true when an item (with its right node) is handed
// up to the caller: item and right then hold them.
bool CBTree::InsertRec(Node* node, void*& item, Node*& right) {
  if (!node) {
    right = nullptr;
    return true;
  }
  bool found;
  uint32_t r = SearchNode(node, item, m_compare, 0, &found);
  if (!InsertRec(node->child[r], item, right)) return false;
  if (node->n < kMaxItems) {
    InsertAt(node, r + 1, item, right);
    return false;
  }
  // Split the full node: the new right node takes items a+1..16.
  uint32_t a = r <= 8 ? 8 : 9;
  Node* split = NewNode();
  split->n = kMaxItems - a;
  for (uint32_t k = a + 1; k <= kMaxItems; ++k) {
    split->item[k - a] = node->item[k];
    split->child[k - a] = node->child[k];
    node->item[k] = nullptr;
    node->child[k] = nullptr;
  }
  node->n = a;
  if (r <= 8)
    InsertAt(node, r + 1, item, right);
  else
    InsertAt(split, r - a + 1, item, right);
  // The left node's last item moves up; its right child starts the new node.
  item = node->item[node->n];
  split->child[0] = node->child[node->n];
  node->item[node->n] = nullptr;
  node->child[node->n] = nullptr;
  node->n--;
  right = split;
  return true;
}

void CBTree::Remove(const void* key) {
  ASSERT(!m_iterators);
  if (!m_root) return;
  RemoveRec(m_root, key);
  if (!m_root->n) {
    Node* old = m_root;
    m_root = old->child[0];
    MemFree(old);
  }
}

void CBTree::RemoveRec(Node* node, const void* key) {
  bool found;
  uint32_t r = SearchNode(node, key, m_compare, 0, &found);
  if (found && IsLeaf(node)) {
    m_pool.Free(node->item[r]);
    m_count--;
    RemoveAt(node, r);
    return;
  }
  if (found) {
    // Swap with the smallest item of the subtree on its right, then remove it there.
    Node* leaf = node->child[r];
    while (!IsLeaf(leaf)) leaf = leaf->child[0];
    void* t = node->item[r];
    node->item[r] = leaf->item[1];
    leaf->item[1] = t;
  } else if (!node->child[r]) {
    return;
  }
  RemoveRec(node->child[r], key);
  if (node->child[r]->n < kMinItems) Repair(node, r);
}

// Child r of node has fewer than 8 items: borrow from a sibling or merge.
void CBTree::Repair(Node* node, uint32_t r) {
  Node* child = node->child[r];
  auto borrowRight = [&]() {
    Node* sib = node->child[r + 1];
    child->n++;
    child->item[child->n] = node->item[r + 1];
    child->child[child->n] = sib->child[0];
    node->item[r + 1] = sib->item[1];
    sib->child[0] = sib->child[1];
    RemoveAt(sib, 1);
  };
  if (r == 0) {
    if (node->child[1]->n > kMinItems)
      borrowRight();
    else
      Merge(node, 0);
    return;
  }
  Node* left = node->child[r - 1];
  if (left->n > kMinItems) {
    for (uint32_t k = child->n; k >= 1; --k) child->item[k + 1] = child->item[k];
    for (uint32_t k = child->n + 1; k >= 1; --k) child->child[k] = child->child[k - 1];
    child->n++;
    child->item[1] = node->item[r];
    child->child[0] = left->child[left->n];
    node->item[r] = left->item[left->n];
    left->item[left->n] = nullptr;
    left->child[left->n] = nullptr;
    left->n--;
  } else if (r < node->n && node->child[r + 1]->n > kMinItems) {
    borrowRight();
  } else {
    Merge(node, r - 1);
  }
}

// Appends separator k+1 and child k+1 of node to child k, and frees child k+1.
void CBTree::Merge(Node* node, uint32_t k) {
  Node* left = node->child[k];
  Node* right = node->child[k + 1];
  ASSERT(left->n + 1 + right->n <= kMaxItems);
  left->n++;
  left->item[left->n] = node->item[k + 1];
  left->child[left->n] = right->child[0];
  for (uint32_t i = 1; i <= right->n; ++i) {
    left->n++;
    left->item[left->n] = right->item[i];
    left->child[left->n] = right->child[i];
  }
  RemoveAt(node, k + 1);
  MemFree(right);
}

void* CBTree::Find(const void* key, BTreeCompare compare, uintptr_t userData) const {
  for (const Node* node = m_root; node;) {
    bool found;
    uint32_t r = SearchNode(node, key, compare, userData, &found);
    if (found) return node->item[r];
    node = node->child[r];
  }
  return nullptr;
}

void* CBTree::FindNotBelow(const void* key) const {
  // The item right of the key's position in each node is a candidate; deeper
  // candidates lie below the ones above them, so the last one seen is the least.
  void* best = nullptr;
  for (const Node* node = m_root; node;) {
    // Position of the first item not below the key.
    uint32_t r = node->n + 1;
    while (r > 1 && m_compare(key, node->item[r - 1], 0) <= 0) --r;
    if (r <= node->n) best = node->item[r];
    node = node->child[r - 1];
  }
  return best;
}

uint32_t CBTree::Height() const {
  uint32_t h = 0;
  for (const Node* node = m_root; node; node = node->child[0]) ++h;
  return h;
}

bool CBTree::Validate() const {
  uint32_t leafDepth = 0, count = 0;
  const void* last = nullptr;
  if (m_root && !m_root->n) return false;
  return ValidateRec(m_root, 1, &leafDepth, &last, &count) && count == m_count;
}

bool CBTree::ValidateRec(const Node* node, uint32_t depth, uint32_t* leafDepth, const void** last,
                         uint32_t* count) const {
  if (!node) return true;
  if (node->n > kMaxItems || (node != m_root && node->n < kMinItems)) return false;
  bool leaf = IsLeaf(node);
  if (leaf) {
    if (*leafDepth && *leafDepth != depth) return false;
    *leafDepth = depth;
  }
  for (uint32_t k = 0; k <= node->n; ++k) {
    if (leaf != !node->child[k]) return false;
    if (!ValidateRec(node->child[k], depth + 1, leafDepth, last, count)) return false;
    if (k == node->n) break;
    const void* item = node->item[k + 1];
    if (*last && m_compare(*last, item, 0) > 0) return false;
    *last = item;
    ++*count;
  }
  return true;
}

uint32_t CBTree::RootItems() const { return m_root ? m_root->n : 0; }

void CBTreeIter::Init() {
  m_forward = 0;
  m_tree = nullptr;
  m_depth = 0;
}

void CBTreeIter::End() {
  if (m_tree) {
    ASSERT(m_tree->m_iterators);
    m_tree->m_iterators--;
  }
  m_tree = nullptr;
  m_depth = 0;
}

void* CBTreeIter::DescendRight(CBTree::Node* node) {
  for (;;) {
    ASSERT(m_depth < MAX_DEPTH);
    m_frames[m_depth++] = {node, node->n};
    if (IsLeaf(node)) return node->item[node->n];
    node = node->child[node->n];
  }
}

void* CBTreeIter::Last(CBTree* tree) {
  ASSERT(!m_forward);
  End();
  if (!tree->m_root) return nullptr;
  m_tree = tree;
  tree->m_iterators++;
  return DescendRight(tree->m_root);
}

void* CBTreeIter::Prev() {
  if (!m_tree) return nullptr;
  Frame& top = m_frames[m_depth - 1];
  if (!IsLeaf(top.node)) {
    // The predecessor of item pos is the largest item of child pos - 1.
    top.pos--;
    return DescendRight(top.node->child[top.pos]);
  }
  if (top.pos > 1) {
    top.pos--;
    return top.node->item[top.pos];
  }
  // Leaf exhausted: climb to the first ancestor whose descended child has an
  // item on its left.
  while (--m_depth) {
    Frame& up = m_frames[m_depth - 1];
    if (up.pos >= 1) return up.node->item[up.pos];
  }
  End();
  return nullptr;
}
