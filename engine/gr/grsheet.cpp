/*
 * Packs rectangles into a fixed sheet by cutting free leaves of a binary tree, and counts the free
 * texels beside it. Alloc and CanFit both reject by area first and then go through Insert, which
 * cuts a leaf until one piece fits exactly. Alloc marks that piece used, while CanFit hands it to
 * Release, which merges the cuts away. Free ends in the same Release, so a node pointer must not
 * be used once it is given back.
 */
#include "engine/gr/grsheet.h"

#include "base/rtl/assert.h"

CIGrRectangleSheet::CIGrRectangleSheet(uint32_t width, uint32_t height) {
  // The texel count is a 32-bit figure: a sheet is at most 65536 texels a side.
  ASSERT(static_cast<uint64_t>(width) * height <= 0xFFFFFFFFull);
  m_totalTexels = width * height;
  m_freeTexels = m_totalTexels;
  m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
  Node* root = m_root;
  ASSERT(root->guardValue == Node::GUARD_VALUE);
  DestroyTree(root);
  m_root = nullptr;
  m_pool.Destroy();
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, uint32_t x0, uint32_t y0,
                                                      uint32_t x1, uint32_t y1) {
  Node* node = m_pool.New();
  node->guardValue = Node::GUARD_VALUE;
  node->parent = parent;
  node->child[0] = node->child[1] = nullptr;
  node->used = false;
  node->x0 = x0;
  node->y0 = y0;
  node->x1 = x1;
  node->y1 = y1;
  return node;
}

void CIGrRectangleSheet::FreeNode(Node* node) {
  ASSERT(node->guardValue == Node::GUARD_VALUE);
  node->guardValue = 0;
  m_pool.Delete(node);
}

// Children go first, because FreeNode returns the node to the pool and its child pointers must not
// be read after that.
void CIGrRectangleSheet::DestroyTree(Node* node) {
  ASSERT(node->guardValue == Node::GUARD_VALUE);
  if (node->child[0]) DestroyTree(node->child[0]);
  if (node->child[1]) DestroyTree(node->child[1]);
  FreeNode(node);
}

// Recurses into the preferred child and loops into the other. A leaf is cut only when it is large
// enough, and its first child then ends in an exact fit, so a null result has cut nothing. On an
// empty 256 x 256 sheet, 64 x 64 cuts a 256 x 64 row first and a 64 x 64 column out of it.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(Node* node, uint32_t w, uint32_t h,
                                                     bool trial) {
  for (;;) {
    ASSERT(node->guardValue == Node::GUARD_VALUE);
    if (node->child[0]) {
      ASSERT(node->child[1]);
      // Prefer the child whose height matches: rows of equal height stay
      // together.
      const Node* first = node->child[0];
      const int order = (h == first->y1 - first->y0) ? 0 : 1;
      if (Node* found = Insert(node->child[order], w, h, trial)) return found;
      node = node->child[1 - order];
      continue;
    }
    const uint32_t nodeW = node->x1 - node->x0;
    const uint32_t nodeH = node->y1 - node->y0;
    if (node->used || nodeW < w || nodeH < h) return nullptr;
    if (nodeW == w && nodeH == h) {
      if (!trial) node->used = true;
      return node;
    }
    const bool isFirstChild = node->parent && node->parent->child[0] == node;
    if (h == nodeH || (isFirstChild && w != nodeW)) {
      // A column of width w over the full height, the rest to the right.
      node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
      node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
    } else {
      // A row of height h over the full width, the rest below.
      node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
      node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
    }
    node = node->child[0];
  }
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Alloc(uint32_t w, uint32_t h, uint32_t rect[4]) {
  ASSERT(rect);
  if (w == 0 || h == 0) return nullptr;
  // Taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the area test.
  const uint64_t area = static_cast<uint64_t>(w) * h;
  if (m_freeTexels < area) return nullptr;
  Node* p = Insert(m_root, w, h, false);
  if (!p) return nullptr;
  m_freeTexels -= static_cast<uint32_t>(area);
  rect[0] = p->x0;
  rect[1] = p->y0;
  rect[2] = p->x1;
  rect[3] = p->y1;
  return p;
}

void CIGrRectangleSheet::Release(Node* node, bool giveBackArea) {
  ASSERT(node->guardValue == Node::GUARD_VALUE);
  ASSERT(!node->child[0] && !node->child[1]);
  if (node->used) {
    ASSERT(giveBackArea);
    m_freeTexels += (node->x1 - node->x0) * (node->y1 - node->y0);
    ASSERT(m_freeTexels <= m_totalTexels);
    node->used = false;
  }
  while (Node* parent = node->parent) {
    Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
    ASSERT(sibling->guardValue == Node::GUARD_VALUE);
    // Stop at a sibling that is used or cut further. A trial therefore halts at the leaf it
    // started from, since two free leaves are never left as siblings.
    if (sibling->child[0] || sibling->used) break;
    FreeNode(parent->child[0]);
    FreeNode(parent->child[1]);
    parent->child[0] = parent->child[1] = nullptr;
    node = parent;
  }
}

void CIGrRectangleSheet::Free(Node* node) { Release(node, true); }

bool CIGrRectangleSheet::CanFit(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return false;
  const uint64_t area = static_cast<uint64_t>(w) * h;
  if (m_freeTexels < area) return false;
  if (area >= (m_totalTexels >> 2)) return true;
  Node* found = Insert(m_root, w, h, true);
  if (!found) return false;
  Release(found, false);
  return true;
}
