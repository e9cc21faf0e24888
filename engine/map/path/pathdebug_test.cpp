/*
 * Checks the debug walls at three levels: the segments derived from one trapezoid, the geosets
 * built from a list of segments, and the model that the toggle puts into a loaded path. The first
 * two work on hand-made data without a fixture; the model tests run on the windowed graphics
 * fixture and reach the walls through PathToggleDebugModel. The altitude callback is state shared
 * with the code under test, so the fixture resets it after each of its tests. Expected walls are
 * listed in the order in which PathDebugWalls pushes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/path/pathdebug.h"
#include "engine/map/path/testlib/pathtestlib.h"

namespace {

// With no neighbours and no portals all four edges are walls; the cases open edges by setting
// portals and neighbours afterwards.
PathTrapezoid Trapezoid(float yTop, float yBottom, float tl, float tr, float bl, float br) {
  return {0, {nullptr, nullptr}, {nullptr, nullptr}, PATH_NO_PORTAL, PATH_NO_PORTAL,
          yTop, yBottom, tl, tr, bl, br};
}

// Plain float vectors let EXPECT_EQ compare the walls, since PathWallSegment has no operator==.
std::vector<std::vector<float>> Walls(const PathTrapezoid& t) {
  TArray<PathWallSegment> walls;
  PathDebugWalls(t, &walls);
  std::vector<std::vector<float>> out;
  for (const PathWallSegment& w : walls) out.push_back({w.x0, w.y0, w.x1, w.y1});
  return out;
}

TEST(PathDebugWalls, Table) {
  PathTrapezoid neighbour = Trapezoid(200, 100, 0, 100, 0, 100);
  PathTrapezoid leftPart = Trapezoid(200, 100, 0, 30, 0, 30);
  PathTrapezoid rightPart = Trapezoid(200, 100, 50, 100, 50, 100);
  PathTrapezoid middle = Trapezoid(200, 100, 20, 60, 20, 60);

  PathTrapezoid alone = Trapezoid(100, 0, 10, 90, 0, 100);
  PathTrapezoid open = alone;  // portals on both sides, neighbours above and below
  open.portalLeft = open.portalRight = 0;
  // The neighbour spans 0 to 100, wider than the top's 10 to 90, so no gap is left there.
  open.upper[0] = open.lower[0] = &neighbour;
  PathTrapezoid sharedTop = alone;
  sharedTop.portalLeft = sharedTop.portalRight = 0;
  sharedTop.lower[0] = &neighbour;
  // This cover takes 20 to 60 of the top's 10 to 90, which leaves 10 to 20 and 60 to 90.
  sharedTop.upper[0] = &middle;
  PathTrapezoid twoAbove = sharedTop;
  twoAbove.upper[0] = &leftPart;
  twoAbove.upper[1] = &rightPart;
  PathTrapezoid pointTop = Trapezoid(100, 0, 50, 50, 0, 100);
  // PathDebugWalls just compares the value with PATH_NO_PORTAL, so the index need not lead to a
  // portal.
  pointTop.portalLeft = pointTop.portalRight = 3;
  pointTop.lower[0] = &neighbour;
  PathTrapezoid pointTopOneSide = pointTop;
  // With the right portal gone the point-sized top is no longer replaced by the bottom, so a
  // zero-length wall at (50, 100) is expected.
  pointTopOneSide.portalRight = PATH_NO_PORTAL;
  PathTrapezoid pointSides = Trapezoid(0, 0, 10, 90, 10, 90);  // flat: sides are points
  pointSides.upper[0] = pointSides.lower[0] = &neighbour;

  struct Case {
    const char* what;
    const PathTrapezoid* t;
    std::vector<std::vector<float>> walls;
  } cases[] = {
      {"alone", &alone, {{0, 0, 10, 100}, {100, 0, 90, 100}, {10, 100, 90, 100}, {0, 0, 100, 0}}},
      {"open sides", &open, {}},
      {"a shared top", &sharedTop, {{10, 100, 20, 100}, {60, 100, 90, 100}}},
      {"two above", &twoAbove, {{30, 100, 50, 100}}},
      {"a point-sized top between two portals", &pointTop, {{0, 0, 100, 0}}},
      {"a point-sized top beside a wall", &pointTopOneSide, {{100, 0, 50, 100}, {50, 100, 50, 100}}},
      {"point-sized sides", &pointSides, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walls(*c.t), c.walls);
  }
}

TEST(PathDebugWalls, GeosetsHoldAtMost16384Quads) {
  std::vector<PathWallSegment> walls;
  for (int i = 0; i < 20000; ++i) walls.push_back({float(i), 0, float(i), 10});
  std::vector<HandleRec*> geosets;
  PathDebugBuildGeosets(walls.data(), unsigned(walls.size()), &geosets);
  ASSERT_EQ(geosets.size(), 2u);
  const uint32_t quads[2] = {16384, 20000 - 16384};
  for (size_t g = 0; g < 2; ++g) {
    const GrGeosetData& data = *GrGeosetFromHandle(geosets[g])->m_data;
    EXPECT_EQ(data.vertexCount, 4 * quads[g]);
    EXPECT_EQ(data.indexCount, 6 * quads[g]);
    uint32_t highest = 0;
    for (uint32_t i = 0; i < data.indexCount; ++i) highest = std::max<uint32_t>(highest, data.indices[i]);
    // The full geoset reaches index 65535, the 16-bit limit; the second one ends at 4 * 3616 - 1 =
    // 14463.
    EXPECT_EQ(highest, 4 * quads[g] - 1);
    // The second geoset starts at wall 16384.
    EXPECT_EQ(data.Position(0).x, g ? 16384.0f : 0.0f);
  }
  for (HandleRec* geoset : geosets) HandleClose(geoset);
}

std::vector<std::pair<Vec2, float>> s_altitudeCalls;
float Altitude(const MapPoint& point, float searchHeight) {
  s_altitudeCalls.push_back({{point.x, point.y}, searchHeight});
  return point.x;  // a slope along x
}

class PathDebugModel : public GrWindowedDeviceFixture {
 protected:
  void TearDown() override {
    // The callback sits in a static and would otherwise stay set for later tests.
    PathSetAltitudeProc(nullptr);
    GrWindowedDeviceFixture::TearDown();
  }
};

TEST_F(PathDebugModel, ToggleBuildsAndDropsTheModel) {
  PathTestPtr path(PathTestLoad(PathTestRectangle()));
  ASSERT_NE(path, nullptr);
  s_altitudeCalls.clear();
  PathSetAltitudeProc(Altitude);
  // A world transform on the stack that the walls must not take.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{5, 6, 7});
  PathToggleDebugModel(path.get(), 0xFF00FF00);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  HandleRec* model = path->debugModel;
  ASSERT_NE(model, nullptr);
  const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(model), 0);
  ASSERT_NE(world, nullptr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(world->m[r][c], r == c ? 1.0f : 0.0f) << r << c;
  // Four walls, each end asked for its altitude with search height 10.
  ASSERT_EQ(s_altitudeCalls.size(), 8u);
  for (const auto& call : s_altitudeCalls) EXPECT_EQ(call.second, 10.0f);
  const auto* geoset = static_cast<const CGrGeoset*>(
      IGrModelGetSubmodelGeometry(GrModelFromHandle(model), 0));
  ASSERT_NE(geoset, nullptr);
  const GrGeosetData& data = *geoset->m_data;
  ASSERT_EQ(data.vertexCount, 16u);
  // The right wall from (100, 0) to (100, 100): 100 below and above z = 100.
  EXPECT_EQ(data.Position(4).x, 100.0f);
  // Walls come out left first, then right, so the second quad starts at vertex 4. Its x of 100 is
  // also its altitude, and z runs from 100 + 100 to 100 - 100.
  EXPECT_EQ(data.Position(4).z, 200.0f);
  EXPECT_EQ(data.Position(6).z, 0.0f);
  TArray<HandleRec*> list;
  PathRenderDebug(path.get(), &list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], model);
  PathToggleDebugModel(path.get(), 0xFF00FF00);
  EXPECT_EQ(path->debugModel, nullptr);
  // The list is not cleared, so a count still at 1 shows that nothing was pushed this time.
  PathRenderDebug(path.get(), &list);
  EXPECT_EQ(list.Count(), 1u);
}

TEST_F(PathDebugModel, ALargeGroundHasSeveralGeosetsInOneModel) {
  PathTestChunk chunk;
  PathTestMap ground;
  // Half a unit separates the rectangles, so none touch and each keeps its four walls, 20000 in
  // all.
  for (int i = 0; i < 5000; ++i) ground.trapezoids.push_back(PathTestRect(float(i), 0, float(i) + 0.5f, 1));
  ground.sinks = {0};
  chunk.maps = {ground};
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_NE(path, nullptr);
  PathToggleDebugModel(path.get(), 0xFFFFFFFF);
  ASSERT_NE(path->debugModel, nullptr);
  CGrModel* model = GrModelFromHandle(path->debugModel);
  const auto* first = static_cast<const CGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0));
  const auto* second = static_cast<const CGrGeoset*>(IGrModelGetSubmodelGeometry(model, 1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->m_data->vertexCount, 65536u);
  EXPECT_EQ(second->m_data->vertexCount, 4u * (20000 - 16384));
}

TEST_F(PathDebugModel, AGroundWithoutWallsMakesNoModel) {
  const uint32_t guid[4] = {};
  PathTestPtr path(PathCreate(guid, 0, nullptr));
  // The wall list stays empty, so the toggle returns before it creates a graphics handle.
  PathToggleDebugModel(path.get(), 0xFFFFFFFF);
  EXPECT_EQ(path->debugModel, nullptr);
}

}  // namespace
