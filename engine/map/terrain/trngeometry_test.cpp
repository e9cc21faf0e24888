// Chunk geometry (vertex grid, sample normals, peak field), the chunk boxes'
// operations and leaf chains, and the error field.
#include "engine/map/terrain/trngeometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/map/terrain/trnerror.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "testing/testdir.h"

namespace ITerrain {
namespace {

// A 64 x 64-sample terrain (2 x 2 chunks) whose heights the test sets.
class TrnGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0.0f, 0.0f, 64 * XY_DIST, 64 * XY_DIST};
    m_terrain = TerrainCreate(rect, 0);
    ASSERT_EQ(m_terrain->dims[0], 64u);
    SetHeights([](uint32_t, uint32_t) { return 0.0f; });
  }
  void TearDown() override { TerrainDestroy(m_terrain); }

  template <class F>
  void SetHeights(F f) {
    for (uint32_t y = 0; y <= 64; ++y)
      for (uint32_t x = 0; x <= 64; ++x) H(x, y) = f(x, y);
  }
  float& H(uint32_t x, uint32_t y) { return m_terrain->mapMgr.heights.At(x, y); }
  CChunk* Chunk(uint32_t x, uint32_t y) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    const uint32_t coord[2] = {x, y};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    return chunk;
  }
  uint32_t VertexId(uint32_t i, uint32_t j) {
    return TerrainTablesGet().sampleToVertex[33 * j + i];
  }

  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnGeometryTest, TexCoordRampEndsHalfATexelInside) {
  EXPECT_FLOAT_EQ(texCoordRamp[0], 1.0f / 2048);
  EXPECT_FLOAT_EQ(texCoordRamp[16], (1.0f + 63.9375f * 16) / 2048);
  EXPECT_FLOAT_EQ(texCoordRamp[32], 2047.0f / 2048);
}

TEST_F(TrnGeometryTest, VertexGridIsBuiltOncePerChunk) {
  SetHeights([](uint32_t x, uint32_t y) { return float(x + 100 * y); });
  CUpdateMgr& update = m_terrain->updateMgr;
  const uint32_t coord[2] = {1, 1};
  UpdateMgrBuildVertexGrid(&update, m_terrain, coord);
  const TerrainGridVertex& v = update.vertexGrid[VertexId(2, 3)];
  EXPECT_FLOAT_EQ(v.pos[0], m_terrain->mapRect[0] + XY_DIST * 34);
  EXPECT_FLOAT_EQ(v.pos[1], m_terrain->mapRect[3] - XY_DIST * 35);
  EXPECT_FLOAT_EQ(v.pos[2], 34.0f + 3500.0f);
  EXPECT_FLOAT_EQ(v.normal[0], 2.0f / 96);
  EXPECT_FLOAT_EQ(v.normal[1], -200.0f / 96);
  EXPECT_FLOAT_EQ(v.normal[2], -2.0f);
  EXPECT_FLOAT_EQ(v.uv[0], texCoordRamp[2]);
  EXPECT_FLOAT_EQ(v.uv[1], texCoordRamp[3]);
  // The same chunk again does no work: a changed height is not seen.
  H(34, 35) = -7.0f;
  UpdateMgrBuildVertexGrid(&update, m_terrain, coord);
  EXPECT_FLOAT_EQ(update.vertexGrid[VertexId(2, 3)].pos[2], 3534.0f);
  const uint32_t other[2] = {0, 1};
  UpdateMgrBuildVertexGrid(&update, m_terrain, other);
  UpdateMgrBuildVertexGrid(&update, m_terrain, coord);
  EXPECT_FLOAT_EQ(update.vertexGrid[VertexId(2, 3)].pos[2], -7.0f);
}

TEST_F(TrnGeometryTest, BorderNormalsUseTheSampleItself) {
  SetHeights([](uint32_t x, uint32_t y) { return float(3 * x * x + 5 * y * y); });
  struct Case {
    uint32_t x, y;
    float nx, ny;
  } cases[] = {
      {10, 10, (3 * 121 - 3 * 81) / 96.0f, (5 * 81 - 5 * 121) / 96.0f},
      {0, 10, (3 * 1 - 0) / 96.0f, (5 * 81 - 5 * 121) / 96.0f},
      {64, 0, (3 * 4096 - 3 * 63 * 63) / 96.0f, (0 - 5 * 1) / 96.0f},
      {10, 64, (3 * 121 - 3 * 81) / 96.0f, (5 * 63 * 63 - 5 * 4096) / 96.0f},
  };
  for (const Case& c : cases) {
    float n[3];
    TerrainSampleNormal(m_terrain, c.x, c.y, n);
    EXPECT_FLOAT_EQ(n[0], c.nx) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(n[1], c.ny) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(n[2], -2.0f);
  }
}

TEST_F(TrnGeometryTest, PeakIsTheLowestSampleFirstInRowOrder) {
  SetHeights([](uint32_t x, uint32_t y) { return float(x + y); });
  // Two equal lowest samples in the size-2 node at (4, 2) of chunk (1, 0): the
  // first in row order wins; both also beat the rest of the chunk.
  const TerrainTables& tables = TerrainTablesGet();
  unsigned node = 0;
  for (unsigned n = QuadLevelFirst(4); n < QUAD_SPLIT_NODES; ++n)
    if (tables.nodeCorner[n][0] == 4 && tables.nodeCorner[n][1] == 2) node = n;
  ASSERT_NE(node, 0u);
  H(32 + 6, 2) = -50.0f;  // row 0 of the node, column 2
  H(32 + 4, 3) = -50.0f;  // row 1, column 0
  H(32 + 31, 31) = 9000.0f;
  CChunk* chunk = Chunk(1, 0);
  ChunkBuildPeakField(m_terrain, chunk);
  EXPECT_EQ(chunk->m_peakField[node], VertexId(6, 2));
  EXPECT_EQ(chunk->m_peakField[(node - 1) / 4], VertexId(6, 2));
  // Up the levels ties go to the first child: sample (4, 3) also lies in the
  // size-2 node at (2, 2), under the size-4 node at (0, 0), which comes before
  // the one at (4, 0).
  EXPECT_EQ(chunk->m_peakField[0], VertexId(4, 3));
  // An untouched size-2 node: its top-left sample is its lowest.
  const unsigned last = QUAD_SPLIT_NODES - 1;
  EXPECT_EQ(chunk->m_peakField[last],
            VertexId(tables.nodeCorner[last][0], tables.nodeCorner[last][1]));
  EXPECT_FLOAT_EQ(chunk->altMin, -50.0f);
  EXPECT_FLOAT_EQ(chunk->altMax, 9000.0f);
}

// --- boxes

std::vector<uint16_t> Leaves(const CChunkBox* box) {
  std::vector<uint16_t> out(2048);
  out.resize(ChunkBoxReadChain(box, out.data(), unsigned(out.size())));
  return out;
}

TEST_F(TrnGeometryTest, FullySplitBoxListsItsLeavesInMooreOrder) {
  CChunk* chunk = Chunk(0, 0);
  CChunkBox* box = &chunk->boxes[0];
  for (uint32_t n = 0; n < QUAD_SPLIT_NODES; ++n) ChunkBoxSplit(box, n);
  EXPECT_EQ(box->leafCount, 1024u);
  ASSERT_TRUE(ChunkBoxBuildChain(box));
  EXPECT_EQ(box->chain.m_count, 1024u);
  const std::vector<uint16_t> leaves = Leaves(box);
  ASSERT_EQ(leaves.size(), 1024u);
  EXPECT_EQ((std::vector<uint16_t>(leaves.begin(), leaves.begin() + 4)),
            (std::vector<uint16_t>{511, 512, 510, 509}));
  EXPECT_EQ(leaves.back(), 853);
  // 1020 values in 64 nodes, the last holding 12.
  unsigned nodes = 0;
  for (uint16_t n = box->chain.m_head; n; n = chunk->boxes[0].chain.m_allocator->m_nodes[n].next)
    ++nodes;
  EXPECT_EQ(nodes, 64u);
  EXPECT_EQ(1020 - 63 * 16, 12);
  // Consecutive leaves share an edge.
  const TerrainTables& tables = TerrainTablesGet();
  for (size_t k = 1; k < leaves.size(); ++k) {
    const uint32_t* a = tables.nodeCorner[leaves[k - 1]];
    const uint32_t* b = tables.nodeCorner[leaves[k]];
    EXPECT_EQ(std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])), 1) << k;
  }
  // The full box made at once lists the same leaves.
  CChunkBox* full = &chunk->boxes[1];
  ChunkBoxSetFull(full);
  ASSERT_TRUE(ChunkBoxBuildChain(full));
  EXPECT_EQ(Leaves(full), leaves);
  EXPECT_EQ(full->boxHash, 0xFFFFFFFFu);
}

TEST_F(TrnGeometryTest, OneLeafBoxHasOneInlineValue) {
  CChunkBox* box = &Chunk(0, 0)->boxes[0];
  ASSERT_TRUE(ChunkBoxBuildChain(box));
  EXPECT_EQ(box->chain.m_count, 1u);
  EXPECT_EQ(box->chain.m_head, 0);
  EXPECT_EQ(Leaves(box), (std::vector<uint16_t>{0}));
}

TEST_F(TrnGeometryTest, SplitsLeavesCopiesAndHashes) {
  CChunk* chunk = Chunk(0, 0);
  CChunkBox* box = &chunk->boxes[0];
  ChunkBoxSplit(box, 0);
  ChunkBoxSplit(box, 2);
  EXPECT_EQ(box->leafCount, 7u);
  EXPECT_EQ(box->boxHash, ((0u ^ 4u) | 0u) + ((2u ^ 7u) | (2u << 16)));
  EXPECT_TRUE(BoxIsSplit(box, 0));
  EXPECT_TRUE(BoxIsSplit(box, 2));
  EXPECT_FALSE(BoxIsSplit(box, 1));
  EXPECT_FALSE(BoxIsSplit(box, 341));
  EXPECT_EQ(ChunkBoxLeafOf(box, 9), 9u);      // a child of 2
  EXPECT_EQ(ChunkBoxLeafOf(box, 21), 1u);  // 21 lies under leaf 1 (via 5)
  EXPECT_EQ(ChunkBoxLeafOf(box, 37), 9u);
  EXPECT_EQ(ChunkBoxLeafOf(box, 0), 0u);
  ASSERT_TRUE(ChunkBoxBuildChain(box));
  CChunkBox* other = &chunk->boxes[1];
  ChunkBoxCopy(other, box);
  EXPECT_EQ(other->leafCount, 7u);
  EXPECT_EQ(other->boxHash, box->boxHash);
  EXPECT_TRUE(BoxIsSplit(other, 2));
  EXPECT_EQ(Leaves(other).size(), 7u);
  EXPECT_EQ(box->chain.m_count, 0u);
  ChunkBoxTakeChain(box, other);
  EXPECT_EQ(Leaves(box).size(), 7u);
  EXPECT_EQ(other->chain.m_head, 0);
}

TEST_F(TrnGeometryTest, BadSplitsAndCopiesAssert) {
  CChunkBox* box = &Chunk(0, 0)->boxes[0];
  ChunkBoxSetFull(box);
  EXPECT_ASSERTS(ChunkBoxSplit(box, 341), "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
  CChunkBox* fresh = &Chunk(1, 0)->boxes[0];
  EXPECT_ASSERTS(ChunkBoxSplit(fresh, 5), "m_boxMap[offset] & mask");
  EXPECT_ASSERTS(ChunkBoxCopy(fresh, fresh), "rhs != this");
}

TEST_F(TrnGeometryTest, FullChainBufferDropsTheChainWithoutAssertion) {
  CChunk* chunk = Chunk(0, 0);
  CChainBuffer* buffer = &m_terrain->chunkMgr.m_chunkBuffer;
  // Leave 63 appendable nodes: one fewer than a full box needs.
  const unsigned used = buffer->m_nodes.Count();
  ChainAlloc(buffer, 16 * (CHAIN_MAX_NODES - used - 63));
  CChunkBox* box = &chunk->boxes[0];
  ChunkBoxSetFull(box);
  EXPECT_FALSE(ChunkBoxBuildChain(box));
  EXPECT_EQ(box->chain.m_count, 0u);
  EXPECT_EQ(box->chain.m_head, 0);
  // A box that needs fewer nodes still fits.
  CChunkBox* small = &chunk->boxes[1];
  ChunkBoxSplit(small, 0);
  ChunkBoxSplit(small, 1);
  EXPECT_TRUE(ChunkBoxBuildChain(small));
  EXPECT_EQ(Leaves(small).size(), 7u);
}

// --- error field

TEST_F(TrnGeometryTest, ErrorFieldOfPlanesIsZero) {
  CChunk* chunk = Chunk(1, 1);
  ChunkComputeErrorField(m_terrain, chunk);
  for (unsigned n = 0; n < QUAD_SPLIT_NODES; ++n) ASSERT_EQ(chunk->m_errorField[n], 0) << n;
  SetHeights([](uint32_t x, uint32_t y) { return 300.0f * float(x) - 170.0f * float(y); });
  ChunkComputeErrorField(m_terrain, chunk);
  for (unsigned n = 0; n < QUAD_SPLIT_NODES; ++n) ASSERT_EQ(chunk->m_errorField[n], 0) << n;
}

TEST_F(TrnGeometryTest, ErrorOfARaisedMiddleSampleAndASpike) {
  // Size-2 node at (32, 32): its middle sample raised by 100 over flat ground:
  // 4 x 100 / 9.
  H(33, 33) = 100.0f;
  EXPECT_EQ(NodeError(m_terrain, 32, 32, 2), 44);
  // A spike of 2^20 saturates at 255 instead of reaching the rounding's limit.
  H(33, 33) = float(1 << 20);
  EXPECT_EQ(NodeError(m_terrain, 32, 32, 2), 255);
  CChunk* chunk = Chunk(1, 1);
  ChunkComputeErrorField(m_terrain, chunk);
  EXPECT_EQ(chunk->m_errorField[0], 255);
  // Nodes away from the spike stay exact.
  EXPECT_EQ(chunk->m_errorField[QUAD_SPLIT_NODES - 1], 0);
}

}  // namespace
}  // namespace ITerrain
