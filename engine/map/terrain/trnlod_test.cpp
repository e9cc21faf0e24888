// The chunk level of detail and the box refinement.
#include "engine/map/terrain/trnlod.h"

#include <gtest/gtest.h>

#include "engine/map/terrain/trnerror.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trntriangulate.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

constexpr float kSide = 3072.0f;

class TrnLodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0.0f, 0.0f, 256 * XY_DIST, 256 * XY_DIST};
    m_terrain = TerrainCreate(rect, 0);
    LodScaleReset();
  }
  void TearDown() override {
    LodScaleReset();
    TerrainDestroy(m_terrain);
  }
  // A built chunk with its error field, as the build and install leave it.
  CChunk* Built(uint32_t x, uint32_t y) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    const uint32_t coord[2] = {x, y};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    const CTiledGrid<float>& h = m_terrain->mapMgr.heights;
    const uint32_t sx = x * CHUNK_SIZE, sy = y * CHUNK_SIZE;
    ChunkSetCornerAlts(chunk, h.At(sx, sy), h.At(sx + 32, sy), h.At(sx, sy + 32),
                       h.At(sx + 32, sy + 32));
    ChunkComputeErrorField(m_terrain, chunk);
    chunk->flags = CHUNK_FLAG_BUILT;
    return chunk;
  }
  // An eye `distance` right of the chunk, level with its middle.
  void EyeRightOf(const CChunk* chunk, float distance, float eye[3]) {
    eye[0] = chunk->origin[0] + kSide + distance;
    eye[1] = chunk->origin[1] - kSide / 2;
    eye[2] = 0.0f;
  }
  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnLodTest, LevelsByDistanceAtLowQuality) {
  m_terrain->texMgr.m_texQuality = 1;
  // Column 0: the eye's x is then exact at the listed distances.
  CChunk* chunk = Built(0, 2);
  const struct {
    float distance;
    int32_t level;
  } cases[] = {{-100.0f, 0}, {1535.69287109375f, 0}, {1600.0f, 1}, {4700.0f, 2}, {7680.0f, 3},
               {1e9f, 3}};
  for (const auto& c : cases) {
    float eye[3];
    EyeRightOf(chunk, c.distance, eye);
    ChunkEvaluateLod(m_terrain, chunk, eye);
    EXPECT_EQ(chunk->texLevel, c.level) << c.distance;
    EXPECT_FLOAT_EQ(chunk->lodDistance, c.distance < 0 ? 0.0f : c.distance);
    EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_NEAREST), c.level == 0);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_DETAIL));
  }
}

TEST_F(TrnLodTest, ResultsOfLevelChanges) {
  CChunk* chunk = Built(0, 2);
  float nearEye[3], farEye[3], fartherEye[3];
  EyeRightOf(chunk, 100.0f, nearEye);
  EyeRightOf(chunk, 4000.0f, farEye);
  EyeRightOf(chunk, 9000.0f, fartherEye);
  // Low quality: a level change asks for a new texture only.
  m_terrain->texMgr.m_texQuality = 1;
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, farEye), 2u);
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, farEye), 0u);
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, nearEye), 2u);
  // High quality: entering level 0 rebuilds at full detail, leaving it too.
  m_terrain->texMgr.m_texQuality = 2;
  chunk->flags &= ~CHUNK_FLAG_NEAREST;
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, nearEye), 1u);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DETAIL | CHUNK_FLAG_NEAREST));
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_AWAITING_DETAIL));
  chunk->flags &= ~CHUNK_FLAG_AWAITING_DETAIL;  // installed
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, nearEye), 0u);
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_DETAIL));
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, farEye), 1u);
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_DETAIL | CHUNK_FLAG_NEAREST | CHUNK_FLAG_AWAITING_DETAIL));
  EXPECT_EQ(ChunkEvaluateLod(m_terrain, chunk, fartherEye), 2u);
  // The near distance of qualities 2 to 4.
  float edge[3];
  EyeRightOf(chunk, 3071.69287109375f, edge);
  ChunkEvaluateLod(m_terrain, chunk, edge);
  EXPECT_EQ(chunk->texLevel, 0);
}

TEST_F(TrnLodTest, LodScaleBelowATenthActsAsATenth) {
  CChunk* chunk = Built(2, 2);
  float eye[3];
  EyeRightOf(chunk, 1000.0f, eye);
  TerrainSetLodScale(nullptr, 0.1f);
  ChunkEvaluateLod(m_terrain, chunk, eye);
  const float tenth = chunk->lodDistance;
  EXPECT_NEAR(tenth, 10000.0f, 10.0f);
  TerrainSetLodScale(m_terrain, 0.0f);
  EXPECT_TRUE(m_terrain->updateMgr.flags & UPDATE_FLAG_LOD_PENDING);
  ChunkEvaluateLod(m_terrain, chunk, eye);
  EXPECT_EQ(chunk->lodDistance, tenth);
}

// Errors falling by 10 a level (40 at the chunk, 0 for size 2): no group of
// siblings is smooth enough to merge above size 2, so the distance decides.
void SetLevelErrors(CChunk* chunk) {
  for (unsigned level = 0; level < 5; ++level)
    for (unsigned n = QuadLevelFirst(level); n < QuadLevelFirst(level + 1); ++n)
      chunk->m_errorField[n] = uint8_t(40 - 10 * level);
}

TEST_F(TrnLodTest, DistanceRefinesNearCornerFinerThanFarCorner) {
  TerrainSetLodScale(nullptr, 10.0f);  // metric d / 500
  CChunk* chunk = Built(2, 2);
  SetLevelErrors(chunk);
  const float eye[3] = {chunk->origin[0] - 5.0f, chunk->origin[1] + 5.0f, -100.0f};
  uint32_t edges;
  ChunkRefineBoxes(chunk, eye, &edges);
  const CChunkBox& box = chunk->boxes[0];
  // Top-left: boxes of size 2 (cells merge into them); bottom-right: the
  // quarter splits into 8-boxes that stay whole.
  EXPECT_EQ(ChunkBoxLeafOf(&box, QuadLevelFirst(5)), QuadLevelFirst(4));
  EXPECT_TRUE(BoxIsSplit(&box, 4));
  EXPECT_FALSE(BoxIsSplit(&box, 20));
  EXPECT_EQ(edges, 15u);  // box 1 was one leaf
}

TEST_F(TrnLodTest, RefiningTwiceWithTheSameEyeKeepsTheTriangulation) {
  TerrainSetLodScale(nullptr, 10.0f);
  CChunk* chunk = Built(2, 2);
  SetLevelErrors(chunk);
  float eye[3];
  EyeRightOf(chunk, 200.0f, eye);
  CUpdateMgr& update = m_terrain->updateMgr;
  ChunkRefine(m_terrain, chunk, eye);
  ASSERT_EQ(update.decimateList.Count(), 1u);  // a reset chunk is untriangulated
  EXPECT_GT(chunk->boxes[0].leafCount, 1u);
  EXPECT_EQ(chunk->box, &chunk->boxes[1]);
  ChunkTriangulate(m_terrain, chunk);
  update.decimateList.SetCount(0);
  const uint32_t leaves = chunk->boxes[0].leafCount, hash = chunk->boxes[0].boxHash;
  ChunkRefine(m_terrain, chunk, eye);
  EXPECT_EQ(update.decimateList.Count(), 0u);
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
  EXPECT_EQ(chunk->boxes[0].leafCount, leaves);
  EXPECT_EQ(chunk->boxes[0].boxHash, hash);
  // Box 0 keeps its leaf chain.
  uint16_t chain[1024];
  EXPECT_EQ(ChunkBoxReadChain(&chunk->boxes[0], chain, 1024), leaves);
  // Far away the chunk is one box again: changed.
  EyeRightOf(chunk, 1e6f, eye);
  ChunkRefine(m_terrain, chunk, eye);
  EXPECT_EQ(update.decimateList.Count(), 1u);
  EXPECT_EQ(chunk->boxes[0].leafCount, 1u);
}

TEST_F(TrnLodTest, UntriangulatedChunkQueuesItsBuiltNeighbours) {
  CChunk* chunk = Built(2, 2);
  chunk->flags |= CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_NEW_GEOMETRY;
  CChunk* right = Built(3, 2);
  CChunk* below = Built(2, 3);
  chunk->neighbours[DIR_RIGHT] = right;
  chunk->neighbours[DIR_DOWN] = below;
  below->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;  // already queued
  float eye[3];
  EyeRightOf(chunk, 200.0f, eye);
  ChunkRefine(m_terrain, chunk, eye);
  const TArray<TaskCoord>& list = m_terrain->updateMgr.decimateList;
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0], (TaskCoord{2, 2}));
  EXPECT_EQ(list[1], (TaskCoord{3, 2}));
  EXPECT_TRUE(right->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
}

TEST_F(TrnLodTest, NearestChunkIsFullySplit) {
  CChunk* chunk = Built(2, 2);
  chunk->flags |= CHUNK_FLAG_NEAREST;
  float eye[3];
  EyeRightOf(chunk, 0.0f, eye);
  ChunkRefine(m_terrain, chunk, eye);
  EXPECT_EQ(chunk->boxes[0].leafCount, 1024u);
  EXPECT_EQ(chunk->boxes[0].boxHash, 0xFFFFFFFFu);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
}

TEST_F(TrnLodTest, RoughNodeSplitsOneLevelFurther) {
  // Far away every box is as coarse as the distance allows: the whole chunk.
  // Flat ground stays one box; a deep sample in the top-left quarter raises
  // the errors on its path above 40, and those nodes split.
  CChunk* flat = Built(2, 2);
  float eye[3];
  EyeRightOf(flat, 1e6f, eye);
  uint32_t edges;
  ChunkRefineBoxes(flat, eye, &edges);
  EXPECT_EQ(flat->boxes[0].leafCount, 1u);
  m_terrain->mapMgr.heights.At(3 * 32 + 5, 2 * 32 + 5) = -20000.0f;
  CChunk* rough = Built(3, 2);
  ASSERT_GT(rough->m_errorField[0], LOD_ROUGH_ERROR);
  ChunkRefineBoxes(rough, eye, &edges);
  EXPECT_TRUE(BoxIsSplit(&rough->boxes[0], 0));
  EXPECT_TRUE(BoxIsSplit(&rough->boxes[0], 1));
  EXPECT_FALSE(BoxIsSplit(&rough->boxes[0], 4));
  EXPECT_EQ(rough->boxes[0].leafCount, 1u + 3u * 5u);  // one split per level down to cells
}

}  // namespace
}  // namespace ITerrain
