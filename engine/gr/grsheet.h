// The rectangle packer of the texture sheets: a binary tree of rectangles over
// the sheet. Leaves are free or used; a node has no children or two. Inserting
// splits a free leaf so that the first child fits exactly; freeing merges free
// sibling leaves back into their parent.
#pragma once

#include <cstdint>

#include "base/rtl/pool.h"

class CIGrRectangleSheet {
 public:
  struct Node {
    static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4Eu;
    uint32_t guardValue;
    Node* parent;
    Node* child[2];
    bool used;
    // The node covers x0 <= x < x1, y0 <= y < y1.
    uint32_t x0, y0, x1, y1;
  };

  CIGrRectangleSheet(uint32_t width, uint32_t height);
  ~CIGrRectangleSheet();
  CIGrRectangleSheet(const CIGrRectangleSheet&) = delete;
  CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;

  // Packs a w x h rectangle; writes (x0, y0, x1, y1) into rect. Null when it
  // does not fit (the tree is then unchanged).
  Node* Alloc(uint32_t w, uint32_t h, uint32_t rect[4]);
  // Gives a leaf back and merges free siblings upwards.
  void Free(Node* node);
  // Whether a w x h rectangle would fit: false below the free area; true
  // without trying from a quarter of the total area up; else a trial insertion,
  // undone at once.
  bool CanFit(uint32_t w, uint32_t h);

  uint32_t TotalTexels() const { return m_totalTexels; }
  uint32_t FreeTexels() const { return m_freeTexels; }
  bool IsFull() const { return m_freeTexels == 0; }
  const Node* Root() const { return m_root; }

 private:
  Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
  void FreeNode(Node* node);
  void DestroyTree(Node* node);
  Node* Insert(Node* node, uint32_t w, uint32_t h, bool trial);
  void Release(Node* node, bool giveBackArea);

  uint32_t m_totalTexels;
  uint32_t m_freeTexels;
  Node* m_root;
  TBlockPool<Node> m_pool;
};
