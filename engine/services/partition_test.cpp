// The spatial partition: creation and its refusals, cell ranges, placing and
// moving objects (tags kept in place for cells that stay), collection without
// duplicates, clearing and the visibility-window conversion.
#include "engine/services/partition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "testing/testdir.h"

namespace {

struct Obj {
  int id = 0;
  PartitionEntry entry;
};

class Partition : public testing::Test {
 protected:
  void SetUp() override {
    PartitionInit(&m_part);
    m_part.m_entryOffset = uint32_t(offsetof(Obj, entry));
    m_part.m_queryStamp = 0;
  }
  void Create(float size, uint32_t chunk) {
    const float rect[4] = {0, 0, size, size};
    PartitionCreate(&m_part, rect, chunk);
  }
  std::vector<Obj*> Collect(const float rect[4]) {
    PartitionQuery(&m_part, PartitionGetCellRange(&m_part, rect));
    TArray<Obj*> out;
    PartitionCollect(&m_part, &out);
    return std::vector<Obj*>(out.begin(), out.end());
  }
  static std::set<std::pair<int, int>> Cells(const Obj& obj) {
    std::set<std::pair<int, int>> cells;
    for (PartitionTag* tag = obj.entry.tags.Head(); tag; tag = obj.entry.tags.Next(tag))
      cells.insert({tag->cellX, tag->cellY});
    return cells;
  }
  CPartition m_part;
};

TEST_F(Partition, ChunkSizesOutsideTheVisibilityLevelsAreRefused) {
  for (uint32_t chunk : {1u, 3u, 64u}) {
    const float rect[4] = {0, 0, 6144, 6144};
    EXPECT_DEATH(PartitionCreate(&m_part, rect, chunk), "") << chunk;
  }
  Create(6144, 2);
  Create(6144, 32);
  EXPECT_EQ(m_part.m_dims[0], 2u);
}

TEST_F(Partition, CellCountsAndRectangles) {
  Create(6144, 8);
  EXPECT_EQ(m_part.m_dims[0], 8u);
  EXPECT_EQ(m_part.m_dims[1], 8u);
  // Row 0 lies along the maximum-y edge.
  const PartitionCell& first = m_part.Cell(0, 0);
  EXPECT_EQ(first.rect[0], 0);
  EXPECT_EQ(first.rect[1], 6144 - 768);
  EXPECT_EQ(first.rect[3], 6144);
  EXPECT_EQ(m_part.Cell(7, 7).rect[2], 6144);
  EXPECT_EQ(m_part.Cell(7, 7).rect[1], 0);
  Create(6144, 2);
  EXPECT_EQ(m_part.m_dims[0], 32u);
  EXPECT_EQ(m_part.m_dims[1], 32u);
  const float outside[4] = {7000, 7000, 8000, 8000};
  PartitionRange r = PartitionGetCellRange(&m_part, outside);
  EXPECT_EQ(r.maxX | r.maxY | r.minX | r.minY, 0u);
}

TEST_F(Partition, CircleOverFourCellsIsCollectedOnce) {
  Create(6144, 8);
  Obj a{1, {}};
  PartitionMoveCircle(&m_part, &a, 768, 768 * 7, 10);
  EXPECT_EQ(Cells(a).size(), 4u);
  const float all[4] = {0, 0, 6144, 6144};
  std::vector<Obj*> found = Collect(all);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], &a);
  // Once again with a new stamp.
  EXPECT_EQ(Collect(all).size(), 1u);
  PartitionRemove(&m_part, &a);
}

TEST_F(Partition, MovesKeepTheTagsOfCellsThatStay) {
  Create(6144, 8);
  Obj a{1, {}}, b{2, {}};
  PartitionMoveCircle(&m_part, &b, 100, 6000, 10);  // cell (0, 0) first holds b
  PartitionMoveCircle(&m_part, &a, 100, 6000, 10);
  PartitionTag* tag = a.entry.tags.Head();
  // Same rectangle, then one that touches the same cell: nothing changes.
  PartitionMoveCircle(&m_part, &a, 100, 6000, 10);
  PartitionMoveCircle(&m_part, &a, 200, 5900, 20);
  EXPECT_EQ(a.entry.tags.Head(), tag);
  // Grow to the right and down: the new range holds the old one, so the object
  // is tagged anew in row-major order.
  PartitionMoveCircle(&m_part, &a, 760, 5390, 30);
  EXPECT_EQ(Cells(a), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(m_part.Cell(0, 0).tags.Head()->object, &b);
  PartitionTag* kept = nullptr;
  for (PartitionTag* t = a.entry.tags.Head(); t; t = a.entry.tags.Next(t))
    if (t->cellX == 1 && t->cellY == 0) kept = t;
  ASSERT_NE(kept, nullptr);
  // Slide right by one column: column 1 keeps its tags, column 0 leaves and
  // column 2 enters.
  PartitionMoveCircle(&m_part, &a, 1536, 5376, 100);
  EXPECT_EQ(Cells(a), (std::set<std::pair<int, int>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
  EXPECT_EQ(m_part.Cell(1, 0).tags.Head(), kept);
  EXPECT_EQ(m_part.Cell(0, 0).tags.Count(), 1u);
  EXPECT_EQ(a.entry.range[0], 1);
  EXPECT_EQ(a.entry.range[2], 3);
  // Shrink to one cell.
  PartitionMoveCircle(&m_part, &a, 1600, 5800, 10);
  EXPECT_EQ(Cells(a), (std::set<std::pair<int, int>>{{2, 0}}));
  // Entirely outside: removed; back inside: tagged again.
  PartitionMoveCircle(&m_part, &a, -500, -500, 10);
  EXPECT_TRUE(a.entry.tags.Empty());
  EXPECT_EQ(a.entry.queryMark, 0xFFFFFFFFu);
  EXPECT_EQ(a.entry.range[2], 0);
  PartitionMoveCircle(&m_part, &a, 3000, 3000, 10);
  EXPECT_EQ(Cells(a).size(), 1u);
  PartitionClear(&m_part);
}

TEST_F(Partition, QueriesOfEmptyOrOutsideRangesAreEmpty) {
  Create(6144, 8);
  Obj a{1, {}};
  PartitionMoveCircle(&m_part, &a, 3000, 3000, 10);
  PartitionQuery(&m_part, {0, 0, 8, 8});
  EXPECT_EQ(m_part.m_result.Count(), 1u);
  PartitionQuery(&m_part, {3, 3, 3, 5});
  EXPECT_EQ(m_part.m_result.Count(), 0u);
  PartitionQuery(&m_part, {9, 9, 20, 20});
  EXPECT_EQ(m_part.m_result.Count(), 0u);
  PartitionClear(&m_part);
}

TEST_F(Partition, ClearResetsEveryObject) {
  Create(6144, 8);
  Obj objs[3];
  for (int i = 0; i < 3; ++i) PartitionMoveCircle(&m_part, &objs[i], 700.0f * i + 50, 3000, 400);
  const float all[4] = {0, 0, 6144, 6144};
  EXPECT_EQ(Collect(all).size(), 3u);
  PartitionClear(&m_part);
  for (Obj& obj : objs) {
    EXPECT_TRUE(obj.entry.tags.Empty());
    EXPECT_EQ(obj.entry.range[2], 0);
    EXPECT_EQ(obj.entry.queryMark, 0xFFFFFFFFu);
    EXPECT_EQ(obj.entry.secondMark, 0xFFFFFFFFu);
  }
  EXPECT_TRUE(Collect(all).empty());
  // Re-creating clears too, and the partition stays usable.
  PartitionMoveCircle(&m_part, &objs[0], 50, 50, 10);
  Create(3072, 16);
  EXPECT_TRUE(objs[0].entry.tags.Empty());
  EXPECT_EQ(m_part.m_dims[0], 2u);
}

TEST_F(Partition, UseBeforeCreateAsserts) {
  Obj a;
  EXPECT_ASSERTS(PartitionQuery(&m_part, {0, 0, 1, 1}), "m_created");
  EXPECT_ASSERTS(PartitionMoveCircle(&m_part, &a, 0, 0, 1), "m_created");
  EXPECT_ASSERTS(PartitionRemove(&m_part, &a), "m_created");
  const float big[4] = {0, 0, 96 * 2 * 300, 10};
  EXPECT_ASSERTS(PartitionCreate(&m_part, big, 2), "m_dims.x < 256");
}

TEST_F(Partition, RangeToVisWindow) {
  // Level 2: a chunk spans 4 cells; the window starts 12 chunks before the camera.
  PartitionRange r = PartitionRangeToVisWindow({9, 5, 12, 7}, 2, 1, 2);
  EXPECT_EQ(r.minX, (9u & 3) + ((9u >> 2) - 2 + 12) * 4);
  EXPECT_EQ(r.minY, (5u & 3) + ((5u >> 2) - 1 + 12) * 4);
  EXPECT_EQ(r.maxX - r.minX, 3u);
  EXPECT_EQ(r.maxY - r.minY, 2u);
  // Far before the window: clamped to 0.
  r = PartitionRangeToVisWindow({0, 0, 2, 2}, 40, 40, 2);
  EXPECT_EQ(r.minX, 0u);
  EXPECT_EQ(r.maxX, 2u);
}

TEST_F(Partition, VisibleQueryCodesCellsByTheirBits) {
  // 6144 units at level 3: 4 x 4 cells of 1536, two per 3072-unit chunk. The
  // point (700, 5000) is tile (7, 11) from the maximum-y edge: chunk (0, 0),
  // cell (0, 0); the window puts cell (cx, cy) at (24 + cx, 24 + cy).
  Create(6144, 16);
  Obj objs[4];
  const float at[4][2] = {{700, 5000}, {2300, 5000}, {700, 3500}, {5000, 700}};
  for (int i = 0; i < 4; ++i) {
    objs[i].id = i;
    PartitionMoveCircle(&m_part, &objs[i], at[i][0], at[i][1], 10);
  }
  uint32_t mainRows[50 * 2] = {}, reflectionRows[50 * 2] = {};
  auto set = [](uint32_t* rows, uint32_t cx, uint32_t cy) {
    const uint32_t wx = 24 + cx, wy = 24 + cy;
    rows[wy * 2 + (wx >> 5)] |= 1u << (wx & 31);
  };
  set(mainRows, 0, 0);
  set(mainRows, 1, 0);
  set(reflectionRows, 1, 0);
  set(reflectionRows, 0, 1);
  set(mainRows, 3, 3);
  set(reflectionRows, 2, 2);  // an empty cell is never listed
  auto codes = [&](float x, float y, uint32_t radius) {
    PartitionQueryVisible(&m_part, x, y, radius, 3, mainRows, reflectionRows);
    std::vector<std::pair<int, uint32_t>> out;
    for (PartitionCell* cell : m_part.m_result)
      out.push_back({int(cell - m_part.m_cells), cell->visCode});
    return out;
  };
  using Codes = std::vector<std::pair<int, uint32_t>>;
  // The range [cell - 2, cell + 2) clamps to [0, 2): cell (3, 3) lies outside.
  EXPECT_EQ(codes(700, 5000, 2), (Codes{{0, 1}, {1, 3}, {4, 2}}));
  // A point outside the rectangle (or none) is clamped into it.
  EXPECT_EQ(codes(-1e9f, 1e9f, 2), (Codes{{0, 1}, {1, 3}, {4, 2}}));
  EXPECT_EQ(codes(NAN, NAN, 1), (Codes{}));  // the corner (0, y0): cell (0, 3)
  // Radius 0 collects nothing.
  EXPECT_EQ(codes(700, 5000, 0), (Codes{}));
}

}  // namespace
