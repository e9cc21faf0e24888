// The texture sheets' rectangle packer: placements, merging, the fit trial and
// the tree's invariants under a random sequence of allocations and frees.
#include "engine/gr/grsheet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Node = CIGrRectangleSheet::Node;
using Rect = std::array<uint32_t, 4>;

bool IsSingleRootLeaf(const CIGrRectangleSheet& sheet) {
  const Node* root = sheet.Root();
  return !root->child[0] && !root->child[1] && !root->used;
}

size_t CountNodes(const Node* node) {
  if (!node) return 0;
  return 1 + CountNodes(node->child[0]) + CountNodes(node->child[1]);
}

// Walks the tree: guards, the either-none-or-two rule, children tiling their
// parent, and the area of free leaves.
void CheckTree(const Node* node, uint64_t* freeArea, std::vector<Rect>* used) {
  ASSERT_EQ(node->guardValue, Node::GUARD_VALUE);
  ASSERT_EQ(node->child[0] == nullptr, node->child[1] == nullptr);
  if (!node->child[0]) {
    const Rect r{node->x0, node->y0, node->x1, node->y1};
    if (node->used)
      used->push_back(r);
    else
      *freeArea += uint64_t(r[2] - r[0]) * (r[3] - r[1]);
    return;
  }
  ASSERT_FALSE(node->used);
  const Node* a = node->child[0];
  const Node* b = node->child[1];
  ASSERT_EQ(a->parent, node);
  ASSERT_EQ(b->parent, node);
  const uint64_t area = uint64_t(node->x1 - node->x0) * (node->y1 - node->y0);
  ASSERT_EQ(uint64_t(a->x1 - a->x0) * (a->y1 - a->y0) + uint64_t(b->x1 - b->x0) * (b->y1 - b->y0),
            area);
  // No two free leaves as siblings: they would have been merged.
  ASSERT_FALSE(!a->child[0] && !a->used && !b->child[0] && !b->used);
  CheckTree(a, freeArea, used);
  CheckTree(b, freeArea, used);
}

bool Overlap(const Rect& a, const Rect& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

TEST(GrRectangleSheet, FourRowsFillTheSheetAndThenNothingFits) {
  CIGrRectangleSheet sheet(256, 256);
  for (uint32_t i = 0; i < 4; ++i) {
    Rect r{};
    ASSERT_NE(sheet.Alloc(256, 64, r.data()), nullptr);
    EXPECT_EQ(r, (Rect{0, 64 * i, 256, 64 * i + 64}));
  }
  EXPECT_TRUE(sheet.IsFull());
  Rect r{};
  EXPECT_EQ(sheet.Alloc(1, 1, r.data()), nullptr);
}

TEST(GrRectangleSheet, SquaresLandSideBySideAndMergeBackIntoTheRoot) {
  CIGrRectangleSheet sheet(256, 256);
  Rect a{}, b{}, c{};
  Node* na = sheet.Alloc(64, 64, a.data());
  Node* nb = sheet.Alloc(64, 64, b.data());
  Node* nc = sheet.Alloc(32, 32, c.data());
  ASSERT_TRUE(na && nb && nc);
  EXPECT_EQ(a, (Rect{0, 0, 64, 64}));
  EXPECT_EQ(b, (Rect{64, 0, 128, 64}));
  EXPECT_EQ(c, (Rect{0, 64, 32, 96}));
  EXPECT_EQ(sheet.FreeTexels(), 65536u - 2 * 4096 - 1024);
  sheet.Free(nb);
  sheet.Free(na);
  EXPECT_FALSE(IsSingleRootLeaf(sheet));
  sheet.Free(nc);
  EXPECT_TRUE(IsSingleRootLeaf(sheet));
  EXPECT_EQ(sheet.FreeTexels(), 65536u);
}

TEST(GrRectangleSheet, CanFitDecidesWithoutChangingTheTree) {
  CIGrRectangleSheet sheet(256, 256);
  // A quarter of the area or more: true without a trial.
  EXPECT_TRUE(sheet.CanFit(128, 128));
  EXPECT_EQ(CountNodes(sheet.Root()), 1u);
  // Smaller: a trial that is undone.
  EXPECT_TRUE(sheet.CanFit(16, 16));
  EXPECT_EQ(CountNodes(sheet.Root()), 1u);
  EXPECT_FALSE(sheet.CanFit(257, 1));
  EXPECT_FALSE(sheet.CanFit(0, 4));

  // Four quadrants, the two on the diagonal freed: the free area allows
  // 256 x 128 and the quarter rule answers true, though it cannot be placed.
  Rect r{};
  Node* q[4];
  for (auto& n : q) ASSERT_NE(n = sheet.Alloc(128, 128, r.data()), nullptr);
  Rect r0{}, r3{};
  // Find the quadrants at (0, 0) and (128, 128).
  for (Node* n : q) {
    if (n->x0 == 0 && n->y0 == 0) r0 = {n->x0, n->y0, n->x1, n->y1};
    if (n->x0 == 128 && n->y0 == 128) r3 = {n->x0, n->y0, n->x1, n->y1};
  }
  ASSERT_EQ(r0, (Rect{0, 0, 128, 128}));
  ASSERT_EQ(r3, (Rect{128, 128, 256, 256}));
  for (Node* n : q)
    if ((n->x0 == 0 && n->y0 == 0) || (n->x0 == 128 && n->y0 == 128)) sheet.Free(n);
  const size_t nodes = CountNodes(sheet.Root());
  EXPECT_TRUE(sheet.CanFit(256, 128));
  EXPECT_EQ(sheet.Alloc(256, 128, r.data()), nullptr);
  // A small trial in the fragmented tree leaves it as it was.
  EXPECT_TRUE(sheet.CanFit(8, 8));
  EXPECT_EQ(CountNodes(sheet.Root()), nodes);
  // Nothing fits once the free area is too small.
  Node* big[2];
  ASSERT_NE(big[0] = sheet.Alloc(128, 128, r.data()), nullptr);
  ASSERT_NE(big[1] = sheet.Alloc(128, 128, r.data()), nullptr);
  EXPECT_FALSE(sheet.CanFit(1, 1));
}

TEST(GrRectangleSheet, RandomSequenceKeepsTheTreeSound) {
  const uint32_t seed = std::random_device{}();
  std::printf("rectangle sheet seed %u\n", seed);
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  CIGrRectangleSheet sheet(256, 128);
  struct Live {
    Node* node;
    Rect rect;
  };
  std::vector<Live> live;
  const uint32_t sides[] = {1, 3, 4, 8, 16, 17, 32, 64, 100};
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      const uint32_t w = sides[random() % std::size(sides)];
      const uint32_t h = sides[random() % std::size(sides)];
      const bool canFit = sheet.CanFit(w, h);
      Rect r{};
      if (Node* n = sheet.Alloc(w, h, r.data())) {
        EXPECT_TRUE(canFit);
        EXPECT_EQ(r[2] - r[0], w);
        EXPECT_EQ(r[3] - r[1], h);
        live.push_back({n, r});
      }
    } else {
      const size_t i = random() % live.size();
      sheet.Free(live[i].node);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 50 == 0) {
      uint64_t freeArea = 0;
      std::vector<Rect> used;
      CheckTree(sheet.Root(), &freeArea, &used);
      ASSERT_EQ(freeArea, sheet.FreeTexels());
      ASSERT_EQ(used.size(), live.size());
      for (size_t i = 0; i < used.size(); ++i)
        for (size_t j = i + 1; j < used.size(); ++j) ASSERT_FALSE(Overlap(used[i], used[j]));
    }
  }
  for (const Live& l : live) sheet.Free(l.node);
  EXPECT_TRUE(IsSingleRootLeaf(sheet));
  EXPECT_EQ(sheet.FreeTexels(), sheet.TotalTexels());
}

TEST(GrRectangleSheetDeathTest, FreeingAFreedOrInnerNodeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CIGrRectangleSheet sheet(64, 64);
        Rect r{};
        sheet.Alloc(16, 16, r.data());
        sheet.Free(const_cast<Node*>(sheet.Root()));
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
