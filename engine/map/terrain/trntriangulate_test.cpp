// The triangulation: canonical triangles tiling a chunk without T-junctions,
// split lists at chunk edges, and the main property: the installed triangles
// of all chunks meet without a crack as the camera moves.
#include "engine/map/terrain/trntriangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"

namespace ITerrain {
namespace {

constexpr float kSide = 3072.0f;

using Point = std::pair<uint32_t, uint32_t>;  // terrain sample coordinates
using Triangle = std::array<Point, 3>;

// The chunk's current triangles in terrain sample coordinates (a full-detail
// chunk as its quads).
std::vector<Triangle> TrianglesOf(const CChunk* chunk) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t sx = chunk->coord[0] * CHUNK_SIZE, sy = chunk->coord[1] * CHUNK_SIZE;
  std::vector<Triangle> out;
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL)) {
    for (uint32_t j = 0; j < 32; ++j) {
      for (uint32_t i = 0; i < 32; ++i) {
        const Point a{sx + i, sy + j}, b{sx + i + 1, sy + j}, c{sx + i, sy + j + 1},
            d{sx + i + 1, sy + j + 1};
        out.push_back({a, b, c});
        out.push_back({c, b, d});
      }
    }
    return out;
  }
  uint16_t indices[CHUNK_MAX_INDICES];
  const unsigned count = ChunkCollectTriangles(chunk, indices);
  for (unsigned k = 0; k < count; k += 3) {
    Triangle t;
    for (unsigned v = 0; v < 3; ++v) {
      const uint32_t* p = tables.vertexPos[indices[k + v]];
      t[v] = {sx + p[0], sy + p[1]};
    }
    out.push_back(t);
  }
  return out;
}

double Area(const Triangle& t) {
  const double ax = double(t[1].first) - t[0].first, ay = double(t[1].second) - t[0].second;
  const double bx = double(t[2].first) - t[0].first, by = double(t[2].second) - t[0].second;
  return std::abs(ax * by - ay * bx) / 2;
}

// Every edge inside the rectangle [x0, x1] x [y0, y1] (samples) is shared by
// exactly two triangles, every edge on its border by one, and the areas add
// up to the rectangle's. Returns the number of faulty edges.
unsigned MeshFaults(const std::vector<Triangle>& triangles, uint32_t x0, uint32_t y0, uint32_t x1,
                    uint32_t y1) {
  std::map<std::pair<Point, Point>, unsigned> edges;
  double area = 0;
  for (const Triangle& t : triangles) {
    area += Area(t);
    for (unsigned k = 0; k < 3; ++k) {
      Point a = t[k], b = t[(k + 1) % 3];
      if (b < a) std::swap(a, b);
      ++edges[{a, b}];
    }
  }
  unsigned faults = 0;
  for (const auto& [edge, count] : edges) {
    const auto& [a, b] = edge;
    const bool border = (a.first == b.first && (a.first == x0 || a.first == x1)) ||
                        (a.second == b.second && (a.second == y0 || a.second == y1));
    if (count != (border ? 1u : 2u)) ++faults;
  }
  EXPECT_DOUBLE_EQ(area, double(x1 - x0) * double(y1 - y0));
  return faults;
}

class TrnTriangulateTest : public ::testing::Test {
 protected:
  void Make(uint32_t chunks) {
    const float rect[4] = {0.0f, 0.0f, chunks * kSide, chunks * kSide};
    m_terrain = TerrainCreate(rect, 0);
    LodScaleReset();
    TerrainSetDetailLevel(1);
  }
  void TearDown() override {
    if (m_terrain) TerrainDestroy(m_terrain);
    LodScaleReset();
  }
  void Rolling(float amplitude, unsigned spikes, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> phase(0.0f, 6.0f);
    const float p = phase(random), q = phase(random);
    CTiledGrid<float>& h = m_terrain->mapMgr.heights;
    for (uint32_t y = 0; y <= m_terrain->dims[1]; ++y)
      for (uint32_t x = 0; x <= m_terrain->dims[0]; ++x)
        h.At(x, y) = amplitude * std::sin(float(x) * 0.11f + p) * std::cos(float(y) * 0.07f + q) +
                     0.3f * amplitude * std::sin(float(x + y) * 0.31f);
    std::uniform_int_distribution<uint32_t> sample(0, m_terrain->dims[0]);
    std::uniform_real_distribution<float> depth(-4000.0f, 4000.0f);
    for (unsigned i = 0; i < spikes; ++i) h.At(sample(random), sample(random)) += depth(random);
  }
  CChunk* Built(uint32_t x, uint32_t y) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    const uint32_t coord[2] = {x, y};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    chunk->flags |= CHUNK_FLAG_BUILT;
    UpdateMgrLinkNeighbours(m_terrain, chunk);
    return chunk;
  }
  void RunIdle() {
    for (int guard = 0; guard < 100000 && m_terrain->taskMgr.m_taskCount; ++guard)
      UpdateMgrRun(m_terrain, 0);
    UpdateMgrRun(m_terrain, 0);
    ASSERT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
  }
  unsigned WindowFaults() {
    const ChunkRect w = UpdateMgrWindow(m_terrain->updateMgr);
    std::vector<Triangle> all;
    for (uint32_t y = w.y0; y < w.y1; ++y) {
      for (uint32_t x = w.x0; x < w.x1; ++x) {
        const CChunk* chunk = m_terrain->chunkMgr.Get(x, y);
        EXPECT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT));
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
        const std::vector<Triangle> t = TrianglesOf(chunk);
        all.insert(all.end(), t.begin(), t.end());
      }
    }
    return MeshFaults(all, w.x0 * 32, w.y0 * 32, w.x1 * 32, w.y1 * 32);
  }

  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnTriangulateTest, OneChunkTilesItsSquareWithCanonicalTriangles) {
  Make(1);
  CChunk* chunk = Built(0, 0);
  // Box 0 split by hand: node 0, its top-left quarter, and one cell's parent
  // deep in it; the other quarters stay whole.
  CChunkBox& box = chunk->boxes[0];
  for (uint32_t node : {0u, 1u, 5u, 21u, 85u}) ChunkBoxSplit(&box, node);
  chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
  ChunkTriangulate(m_terrain, chunk);
  const std::vector<Triangle> triangles = TrianglesOf(chunk);
  EXPECT_EQ(MeshFaults(triangles, 0, 0, 32, 32), 0u);
  // Every triangle is one of a box's canonical triangles.
  const TerrainTables& tables = TerrainTablesGet();
  uint16_t leaves[1024];
  const unsigned count = ChunkBoxReadChain(&box, leaves, 1024);
  std::set<Triangle> canonical;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t n = leaves[i], size = tables.nodeSize[n], scale = 32 / size;
    for (uint32_t t = 0; t < 4 * size * size - 2; ++t) {
      Triangle tri;
      for (unsigned v = 0; v < 3; ++v) {
        const uint32_t* p = tables.vertexPos[tables.triVerts[t][v]];
        tri[v] = {tables.nodeCorner[n][0] + p[0] / scale, tables.nodeCorner[n][1] + p[1] / scale};
      }
      canonical.insert(tri);
    }
  }
  for (const Triangle& t : triangles) EXPECT_TRUE(canonical.count(t));
  // Nothing was recorded at the terrain's edges.
  for (const SplitList& list : chunk->edgeSplits) EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(m_terrain->updateMgr.edgeList.Count(), 0u);
}

TEST_F(TrnTriangulateTest, SplitsFacingAnUnloadedNeighbourWaitForIt) {
  Make(4);
  CChunk* left = Built(1, 1);
  // An 8-box on the right edge whose forced splits reach across.
  CChunkBox& box = left->boxes[0];
  for (uint32_t node : {0u, 2u, 12u}) ChunkBoxSplit(&box, node);
  left->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
  ChunkTriangulate(m_terrain, left);
  const SplitList& waiting = left->edgeSplits[DIR_RIGHT];
  ASSERT_GT(waiting.count, 0u);
  EXPECT_EQ(m_terrain->updateMgr.edgeList.Count(), 0u);  // no neighbour to stitch
  // The neighbour is built and linked: it learns of the splits, triangulates,
  // and the stitch brings them in.
  CChunk* right = Built(2, 1);
  EXPECT_EQ(right->pendingEdges, 1u << DIR_LEFT);
  right->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
  ChunkTriangulate(m_terrain, right);
  ChunkQueueStitches(m_terrain, right);
  TArray<UpdateEdge>& edges = m_terrain->updateMgr.edgeList;
  ASSERT_EQ(edges.Count(), 1u);
  EXPECT_EQ(edges[0].x, 1u);
  EXPECT_EQ(edges[0].direction, uint32_t(DIR_RIGHT));
  for (unsigned i = 0; i < edges.Count(); ++i) {
    CChunk* chunk = m_terrain->chunkMgr.Get(edges[i].x, edges[i].y);
    ChunkStitchEdge(m_terrain, chunk, edges[i].direction);
  }
  std::vector<Triangle> all = TrianglesOf(left), r = TrianglesOf(right);
  all.insert(all.end(), r.begin(), r.end());
  EXPECT_EQ(MeshFaults(all, 32, 32, 96, 64), 0u);
}

// Two decimation passes of one batch (a load's, then a re-evaluation's with
// the same key) model a chunk twice before the batch installs: the second
// index list replaces the first.
TEST_F(TrnTriangulateTest, ModelingTwiceBeforeTheInstallReplacesTheIndices) {
  Make(2);
  CChunk* chunk = Built(0, 0);
  ChunkBoxSplit(&chunk->boxes[0], 0);
  chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
  ChunkTriangulate(m_terrain, chunk);
  for (int pass = 0; pass < 2; ++pass) {
    chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
    ChunkModel(m_terrain, chunk);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING));
  }
  EXPECT_EQ(chunk->m_indexBuffer.count, 4u * 2 * 3);  // four boxes of two triangles
  EXPECT_EQ(chunk->m_indexBuffer.vertexCount, 9u);       // vertex ids 0..8: the boxes' corners
}

// The main property: along a camera path that crosses chunk edges and level
// changes, the installed triangles of the window always meet.
TEST_F(TrnTriangulateTest, CameraPathLeavesNoCrack) {
  const struct {
    float amplitude;
    unsigned spikes;
    int32_t quality;
  } grounds[] = {{300.0f, 0, 1}, {300.0f, 0, 3}, {600.0f, 60, 1}, {600.0f, 60, 3}};
  for (const auto& g : grounds) {
    Make(6);
    Rolling(g.amplitude, g.spikes, 7 + g.spikes);
    m_terrain->texMgr.m_texQuality = g.quality;
    for (int stop = 0; stop < 12; ++stop) {
      // A diagonal path, with a height change, crossing chunk edges.
      const float x = 900.0f + float(stop) * 1300.0f, y = 6 * kSide - (700.0f + stop * 1100.0f);
      const Vec3 eye = {x, y, stop % 3 == 0 ? -3000.0f : -400.0f};
      TerrainUpdate(m_terrain, eye, eye, true);
      RunIdle();
      if (getenv("TRN_STATS")) {
        unsigned leaves[5] = {}, detail = 0, recorded = 0;
        for (CChunk* c : m_terrain->chunkMgr.m_chunks) {
          if (!c) continue;
          const uint32_t l = c->boxes[0].leafCount;
          ++leaves[l == 1 ? 0 : l < 16 ? 1 : l < 100 ? 2 : l < 1024 ? 3 : 4];
          detail += c->FlagTest(CHUNK_FLAG_DETAIL);
          for (const SplitList& list : c->edgeSplits) recorded += list.count;
        }
        printf("stop %d: leaves %u %u %u %u %u detail %u recorded %u\n", stop, leaves[0], leaves[1],
               leaves[2], leaves[3], leaves[4], detail, recorded);
      }
      ASSERT_EQ(WindowFaults(), 0u) << "quality " << g.quality << " spikes " << g.spikes
                                    << " stop " << stop;
    }
    TerrainDestroy(m_terrain);
    m_terrain = nullptr;
  }
}

}  // namespace
}  // namespace ITerrain
