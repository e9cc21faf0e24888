/*
 * Drives the footprint and path marker code with chosen steps and reads the result back from the
 * chunks' own buffers. Step feeds AvFootprintAdd, Chunks takes a snapshot of the live chunks, and
 * Vertices and Indices copy a chunk's geometry for comparison with hand-computed numbers. The
 * fixture pins the surface type and the image variant, which would otherwise come from the map and
 * from chance. A test that needs an empty chunk set or the other vertex format runs
 * AvFootprintInit again and then installs the surface override again.
 */
#include "krz/agentview/avfootprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grdyn.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

// With these caps reported at init the module picks the 14-float vertex, with caps 0 the 5-float
// one; the surface test asserts both.
constexpr uint32_t kDetailedCaps = 0x808000;

uint32_t s_surface = 4;
uint32_t Surface(const MapPoint&) { return s_surface; }

class AvFootprintTest : public AvTest {
 protected:
  // s_surface is a static and outlives a test, so it goes back to 4, a type that takes footprints
  // with factor 1. Variant 0 makes the expected u coordinates fixed numbers.
  void SetUp() override {
    AvTest::SetUp();
    s_surface = 4;
    AvFootprintTestSetSurface(Surface);
    AvFootprintTestSetVariant(0);
    MapGetRect(m_rect);
  }
  void TearDown() override {
    AvFootprintTestSetSurface(nullptr);
    AvFootprintTestSetVariant(-1);
    SetCaps(0);
    AvTest::TearDown();
  }
  // The caps metric is stored for a mode, and the device's current mode is the index. A device
  // whose mode is out of range is therefore put into windowed mode first.
  void SetCaps(uint32_t caps) {
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
  }
  // The module set up again on the current device.
  void Restart(uint32_t caps) {
    // The caps must be in place before the init, which chooses the vertex format from them.
    SetCaps(caps);
    AvFootprintInit();
    AvFootprintTestSetSurface(Surface);
  }
  // The ground point and the foot share x and y. At size 1 the quad is 14 long in the facing
  // direction and 7 wide, so size 0.5 gives 7 x 3.5.
  void Step(float x, float y, float size = 1, uint32_t kind = 0, Vec2 facing = {1, 0},
            uint32_t plane = 0) {
    AvFootprintAdd(MapPoint{x, y, plane, 0}, Vec3{x, y, AV_TEST_GROUND}, facing, size, kind);
  }
  std::vector<AvFootprintTestChunk> Chunks() {
    // 300 entries are more than the limit of 256 chunks, so the list is never cut short; it then
    // shrinks to the count returned.
    std::vector<AvFootprintTestChunk> out(300);
    out.resize(AvFootprintTestChunks(out.data(), uint32_t(out.size())));
    return out;
  }
  // The chunk's vertices (floats) and indices.
  std::vector<float> Vertices(const AvFootprintTestChunk& c) {
    const uint32_t floats = AvFootprintTestDetailed() ? 14 : 5;
    // The pointer is used only between lock and unlock, hence the copy. Unlocking passes bounds
    // again, so the chunk's own minZ and maxZ go back in.
    auto* v = static_cast<float*>(GrDynasetLockVertices(c.dynaset, c.vertexCount));
    std::vector<float> out(v, v + c.vertexCount * floats);
    GrDynasetUnlockVertices(c.dynaset, {0, 0, c.minZ}, {0, 0, c.maxZ});
    return out;
  }
  std::vector<uint16_t> Indices(const AvFootprintTestChunk& c) {
    uint16_t* i = GrDynasetLockIndices(c.dynaset, c.indexCount);
    std::vector<uint16_t> out(i, i + c.indexCount);
    GrDynasetUnlockIndices(c.dynaset);
    return out;
  }
  uint32_t TotalVertices() {
    uint32_t n = 0;
    for (const AvFootprintTestChunk& c : Chunks()) n += c.vertexCount;
    return n;
  }

  float m_rect[4] = {};
};

// In bytes: 5 floats are 20 and 14 floats are 56. Vertices() strides by these float counts, so a
// changed format must change both places.
TEST_F(AvFootprintTest, ChunkVerticesAreFiveOrFourteenFloats) {
  EXPECT_EQ(GrDynasetVertexSize(257), 20u);
  EXPECT_EQ(GrDynasetVertexSize(309), 56u);
}

// The step at 22.9 is 2.9 from the kept one at 20 and is refused; 25.9 is 5.9 from the kept one
// and 3 from the refused one. Growth of the vertex total is a valid sign of an added footprint
// here because the few small quads come nowhere near 512 vertices, where recycling would start.
TEST_F(AvFootprintTest, StepsTooCloseOffPlaneZeroOrOnBareSurfacesAddNothing) {
  struct Case {
    const char* what;
    float x;
    uint32_t plane, surface;
    bool adds;
  } cases[] = {
      {"first", 20, 0, 4, true},       {"within 3 units", 22.9f, 0, 4, false},
      {"3 units on", 25.9f, 0, 4, true}, {"plane 1", 40, 1, 4, false},
      {"surface 8", 60, 0, 8, false},  {"surface 12", 80, 0, 12, false},
      {"surface 28", 100, 0, 28, false}, {"surface 40", 120, 0, 40, false},
      {"surface 44", 140, 0, 44, true},
  };
  uint32_t before = 0;
  for (const Case& c : cases) {
    s_surface = c.surface;
    Step(c.x, 20, 0.2f, 2, {1, 0}, c.plane);
    const uint32_t after = TotalVertices();
    EXPECT_EQ(after > before, c.adds) << c.what;
    before = after;
  }
}

// Each call spoils one input: position, height, facing, size, or a facing of zero length, which
// has no direction. At size 500 the quad would be 7000 x 3500 units, some 72 x 36 terrain cells,
// far more pieces than 512 vertices can hold.
TEST_F(AvFootprintTest, HostileValuesAddNothing) {
  Step(NAN, 20);
  Step(20, INFINITY);
  AvFootprintAdd(MapPoint{20, 20, 0, 0}, Vec3{20, 20, NAN}, {1, 0}, 1, 0);
  AvFootprintAdd(MapPoint{20, 20, 0, 0}, Vec3{20, 20, -100}, {NAN, 0}, 1, 0);
  AvFootprintAdd(MapPoint{20, 20, 0, 0}, Vec3{20, 20, -100}, {1, 0}, -1, 0);
  AvFootprintAdd(MapPoint{20, 20, 0, 0}, Vec3{20, 20, -100}, {0, 0}, 1, 0);
  // A giant foot: refused rather than overflowing a chunk.
  Step(0, 0, 500);
  EXPECT_EQ(Chunks().size(), 0u);
  // Off the map.
  Step(m_rect[2] - 1, 0);
  EXPECT_EQ(Chunks().size(), 0u);
}

// Surface type picks the image row (v starts at 0 or 0.5) and a factor that scales tangent and
// binormal. The row depends on the vertex format too. For surface 48 with 14 floats: row 1 gives v
// 0.5, and factor 4 gives tangent y -2.8 and binormal x -5.6. Surface 0 has factor 0, which leaves
// both vectors zero.
TEST_F(AvFootprintTest, RowAndFactorBySurfaceType) {
  struct Case {
    uint32_t surface;
    float factor;
    uint32_t rowDetailed, rowSimple;
  } cases[] = {
      {0, 0.0f, 0, 1},  {4, 1.0f, 0, 1},   {16, 4.0f, 0, 1}, {20, 1.0f, 0, 1},
      {24, 0.1f, 0, 0}, {32, 1.0f, 0, 1},  {36, 1.0f, 0, 1}, {44, 0.15f, 0, 0},
      {48, 4.0f, 1, 0}, {52, 1.0f, 0, 1},  {60, 1.0f, 0, 1},
  };
  for (bool detailed : {false, true}) {
    Restart(detailed ? kDetailedCaps : 0);
    ASSERT_EQ(AvFootprintTestDetailed(), detailed);
    float x = 20;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "surface " << c.surface << (detailed ? " detailed" : ""));
      s_surface = c.surface;
      const uint32_t before = TotalVertices();
      Step(x, 20, 0.2f, 2);  // facing +x: the side vector is (0, -0.7, 0)
      // Ten units is beyond the 3-unit minimum between steps, so no case is refused for being too
      // close.
      x += 10;
      const std::vector<AvFootprintTestChunk> chunks = Chunks();
      ASSERT_EQ(chunks.size(), 1u);
      const std::vector<float> v = Vertices(chunks[0]);
      const uint32_t floats = detailed ? 14 : 5;
      // Nothing is recycled in this test, so the vertex count before the step is the index of the
      // new footprint's first vertex.
      const float* first = v.data() + before * floats;
      const uint32_t row = detailed ? c.rowDetailed : c.rowSimple;
      EXPECT_FLOAT_EQ(first[floats - 1], 0.5f * float(row));  // corner 0's v
      if (detailed) {
        EXPECT_FLOAT_EQ(first[3 + 2], -1.0f);                   // the ground normal's z
        EXPECT_NEAR(first[6 + 1], -0.7f * c.factor, 1e-5f);     // tangent y
        EXPECT_NEAR(first[9 + 0], -1.4f * c.factor, 1e-5f);     // binormal x
      }
    }
  }
}

TEST_F(AvFootprintTest, MirroredKindsSwapUAndNegateTheTangent) {
  Restart(kDetailedCaps);
  struct Case {
    uint32_t kind;
    float ua, ub, tangentY;
  } cases[] = {{0, 0.5f, 0.75f, -0.7f}, {1, 0.75f, 0.5f, 0.7f}, {2, 0.0f, 0.25f, -0.7f},
               {3, 0.25f, 0.0f, 0.7f}};
  float x = 20;
  for (const Case& c : cases) {
    const uint32_t before = TotalVertices();
    Step(x, 20, 0.2f, c.kind);
    x += 10;
    const std::vector<float> v = Vertices(Chunks()[0]);
    const float* c0 = v.data() + before * 14;
    EXPECT_FLOAT_EQ(c0[12], c.ua) << c.kind;       // corner 0
    EXPECT_FLOAT_EQ(c0[14 + 12], c.ub) << c.kind;  // corner 1
    EXPECT_NEAR(c0[7], c.tangentY, 1e-5f) << c.kind;
  }
}

// Every triangle lies on one terrain triangle: its vertices share a 96-unit
// cell and one side of the cell's diagonal.
void ExpectOnOneTerrainTriangle(const std::vector<float>& v, const std::vector<uint16_t>& idx,
                                uint32_t floats, float* area) {
  *area = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    // The centroid decides the cell and the side, because a corner may lie exactly on a border
    // that two cells or two terrain triangles share.
    float cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) {
      cx += v[idx[t + k] * floats] / 3;
      cy += v[idx[t + k] * floats + 1] / 3;
    }
    const float cellX = std::floor(cx / 96), cellY = std::floor(cy / 96);
    // Positive above the cell's diagonal, negative below it. Each corner's own value must have the
    // same sign or be within 1e-3 of zero.
    const float side = (cy - cellY * 96) - (cx - cellX * 96);
    for (int k = 0; k < 3; ++k) {
      const float x = v[idx[t + k] * floats], y = v[idx[t + k] * floats + 1];
      EXPECT_GE(x, cellX * 96 - 1e-3f);
      EXPECT_LE(x, cellX * 96 + 96 + 1e-3f);
      EXPECT_GE(y, cellY * 96 - 1e-3f);
      EXPECT_LE(y, cellY * 96 + 96 + 1e-3f);
      const float s = (y - cellY * 96) - (x - cellX * 96);
      EXPECT_GE(s * (side > 0 ? 1 : -1), -1e-3f) << "triangle " << t / 3 << " crosses a diagonal";
    }
    // The summed area is compared with the whole quad by the callers, which catches missing or
    // overlapping pieces that the per-triangle checks accept. The absolute value makes the winding
    // irrelevant.
    const float* a = &v[idx[t] * floats];
    const float* b = &v[idx[t + 1] * floats];
    const float* c = &v[idx[t + 2] * floats];
    *area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
  }
}

// A point is above the diagonal when its y offset in the cell exceeds its x offset. (276, 212)
// lies in cell (2, 2) at offsets (84, 20), hence below.
TEST_F(AvFootprintTest, AQuadInsideOneCellIsCutOnlyByTheDiagonalItCrosses) {
  struct Case {
    const char* what;
    float x, y;
    uint32_t triangles;
  } cases[] = {
      {"across the diagonal", 48, 48, 4},   // two on each side
      {"above the diagonal", 20, 76, 2},    // the quad alone
      {"below the diagonal", 276, 212, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh init empties the chunks, so the index count read below belongs to this case alone.
    AvFootprintInit();
    AvFootprintTestSetSurface(Surface);
    Step(c.x, c.y, 0.5f);  // 7 x 3.5
    const std::vector<AvFootprintTestChunk> chunks = Chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].indexCount, c.triangles * 3);
    float area = 0;
    ExpectOnOneTerrainTriangle(Vertices(chunks[0]), Indices(chunks[0]), 5, &area);
    EXPECT_NEAR(area, 7.0f * 3.5f, 1e-2f);
  }
}

// The minimum of 6 triangles follows from the shared corner (96, 96): the diagonals of cells (0,
// 0) and (1, 1) run into it, so both of their triangles touch it, while (1, 0) and (0, 1) touch it
// with one each: 2 + 2 + 1 + 1.
TEST_F(AvFootprintTest, AQuadOverFourCellsIsCutIntoPiecesOfOneTerrainTriangleEach) {
  // Centred on the corner of cells (0, 0), (1, 0), (0, 1), (1, 1), turned.
  Step(96, 96, 4, 0, {0.6f, 0.8f});  // 28 x 56 units
  const std::vector<AvFootprintTestChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  const std::vector<float> v = Vertices(chunks[0]);
  const std::vector<uint16_t> idx = Indices(chunks[0]);
  for (uint16_t i : idx) EXPECT_LT(i, chunks[0].vertexCount);
  float area = 0;
  ExpectOnOneTerrainTriangle(v, idx, 5, &area);
  EXPECT_NEAR(area, 28.0f * 56.0f, 0.1f);
  // Every vertex lies on the ground, one unit above it.
  for (uint32_t i = 0; i < chunks[0].vertexCount; ++i) EXPECT_EQ(v[i * 5 + 2], AV_TEST_GROUND - 1);
  // Pieces of the terrain triangles around the corner.
  EXPECT_GE(idx.size() / 3, 6u);
}

TEST_F(AvFootprintTest, The257thChunkEvictsTheLeastRecentlyDrawnOrCreated) {
  // The steps below reach x = 61490, so the allowed rectangle is widened well past that.
  const float big[4] = {-100000, -100000, 100000, 100000};
  AvFootprintTestSetRect(big);
  // Creates 16 x 16 squares row by row, so the age order is (0, 0), (1, 0), (2, 0) and so on. The
  // later step in column 20 needs a 257th chunk.
  for (int32_t n = 0; n < 256; ++n) Step(float(n % 16) * 3072 + 50, float(n / 16) * 3072 + 50);
  ASSERT_EQ(Chunks().size(), 256u);
  // Drawing refreshes chunk (0, 0) and its neighbours.
  TArray<HandleRec*> models;
  AvFootprintGather({50, 50, 0}, &models);
  EXPECT_EQ(models.Count(), 4u);  // (0, 0), (1, 0), (0, 1), (1, 1) exist
  models.Free();
  Step(20 * 3072 + 50, 50);
  const std::vector<AvFootprintTestChunk> chunks = Chunks();
  ASSERT_EQ(chunks.size(), 256u);
  // (2, 0) was the oldest not drawn; (0, 0) survived.
  EXPECT_EQ(chunks[0].cellX, 3);
  EXPECT_EQ(chunks[0].cellY, 0);
  bool found00 = false, found20 = false;
  for (const AvFootprintTestChunk& c : chunks) {
    found00 |= c.cellX == 0 && c.cellY == 0;
    found20 |= c.cellX == 2 && c.cellY == 0;
  }
  EXPECT_TRUE(found00);
  EXPECT_FALSE(found20);
  EXPECT_EQ(chunks.back().cellX, 20);
}

TEST_F(AvFootprintTest, AFullChunkDropsJustEnoughOfItsOldestFootprints) {
  // Footprints above the diagonals of their cells: four vertices, six indices.
  std::vector<float> xs;
  for (int n = 0; n < 160; ++n) {
    // 30 cells of 96 units are 2880, so the row stays inside one 3072 square and the steps share
    // one chunk.
    const float x = float(n % 30) * 96 + 20, y = float(n / 30) * 96 + 76;
    Step(x, y, 0.5f);
    const AvFootprintTestChunk c = Chunks()[0];
    if (n < 128) {
      EXPECT_EQ(c.vertexCount, 4u * (n + 1));
      EXPECT_EQ(c.footprints, uint32_t(n + 1));
      continue;
    }
    // Full: each new footprint drops exactly the oldest one.
    EXPECT_EQ(c.vertexCount, 512u);
    EXPECT_EQ(c.footprints, 128u);
    EXPECT_EQ(c.freeVertices, 0u);
    EXPECT_EQ(c.indexCount, 128u * 6);
    // The write position wraps: step 128 reuses slots 0 to 3 and leaves it at 4, and the last
    // step, 159, leaves it at 128.
    EXPECT_EQ(c.writeIndex, (4u * (n - 127)) % 512);
    for (uint16_t i : Indices(c)) ASSERT_LT(i, 512);
  }
  // A larger footprint (six vertices across a diagonal) drops the two oldest
  // (eight vertices), two stay free.
  Step(48, 48 + 96 * 7, 0.5f);
  const AvFootprintTestChunk c = Chunks()[0];
  EXPECT_EQ(c.footprints, 127u);
  EXPECT_EQ(c.freeVertices, 2u);
  EXPECT_EQ(c.writeIndex, 134u);
  EXPECT_EQ(c.indexCount, 126u * 6 + 12);
  const std::vector<uint16_t> idx = Indices(c);
  for (uint16_t i : idx) ASSERT_LT(i, 512);
  // The newest triangles name the slots just written.
  for (size_t k = idx.size() - 12; k < idx.size(); ++k) {
    EXPECT_GE(idx[k], 128u);
    EXPECT_LT(idx[k], 134u);
  }
}

TEST_F(AvFootprintTest, PathMarkers) {
  uint32_t w = 0, h = 0;
  const uint16_t* grid = AvGetPathMarkers(&w, &h);
  ASSERT_TRUE(grid);
  // The extra 1 makes room for the partly covered last cell.
  EXPECT_EQ(w, uint32_t(std::floor((m_rect[2] - m_rect[0]) / 1152)) + 1);
  EXPECT_EQ(h, uint32_t(std::floor((m_rect[3] - m_rect[1]) / 1152)) + 1);
  const float x0 = m_rect[0], y0 = m_rect[1];
  // Positions are cut down to whole 63rds, not rounded: y 576 of 1152 is 31.5 and stores 31; x
  // 1150 is 62.9 and stores 62. The near case is in a free cell but about 1143 units from the
  // first marker, under 1152. The right edge of the map counts as outside.
  struct Case {
    const char* what;
    float x, y;
    int32_t cell;      // the cell that must change, -1 none
    uint16_t value;
  } cases[] = {
      {"x 1/63 of the way, y half", x0 + 1152.0f / 63 + 1, y0 + 576, 0,
       uint16_t(0x8000 | 31 << 6 | 1)},
      {"same cell again", x0 + 1000, y0 + 1000, -1, 0},
      {"next cell but near", x0 + 1152 + 10, y0 + 600, -1, 0},
      {"next cell, far enough", x0 + 1152 + 1150, y0 + 600, 1, uint16_t(0x8000 | 32 << 6 | 62)},
      {"outside the map", x0 - 1, y0 + 10, -1, 0},
      {"at max x", m_rect[2], y0 + 10, -1, 0},
      {"not a number", NAN, y0 + 10, -1, 0},
  };
  // The grid pointer shows the live data that AvPathMarkAdd changes in place, so the earlier state
  // has to be copied out before each call.
  std::vector<uint16_t> before(grid, grid + w * h);
  for (const Case& c : cases) {
    AvPathMarkAdd(c.x, c.y);
    std::vector<uint16_t> after(grid, grid + w * h);
    for (uint32_t i = 0; i < w * h; ++i) {
      if (int32_t(i) == c.cell) EXPECT_EQ(after[i], c.value) << c.what;
      else EXPECT_EQ(after[i], before[i]) << c.what << " cell " << i;
    }
    before = after;
  }
}

}  // namespace
