// The current map's queries: the altitude with its clamp and prop planes, the
// ray and surface queries, the line of sight built from an expanded map's
// props, the path data installed for the path queries (the map's real path
// data, the outside library through the tests' library), the path debug
// image, and the services' caller errors.
#include "engine/map/mapquery.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapquery_testutil.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/pathengine/pathengine.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

TEST_F(MapQueryTest, AltitudeOutsideTheRectangleIsClampedAndLoggedOnce) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  std::vector<std::pair<float, float>> asked;
  MapTestSetTerrainHeight([&](float x, float y) {
    asked.push_back({x, y});
    return -7.0f;
  });
  struct Case {
    float x, y;
    float wantX, wantY;
    bool logged;
  } cases[] = {
      {5000, 10, 3071, 10, true},
      {-9000, -9000, -3071, -3071, true},
      {10, 3072.5f, 10, 3071, true},
      {-3071.5f, 3071.9f, -3071.5f, 3071.9f, false},  // inside, within 1 of the border
      {3072, -3072, 3072, -3072, false},              // on the border
      {NAN, 10, -3071, 10, true},                     // not a number: inside
      {10, -INFINITY, 10, -3071, true},
  };
  TestLogCapture log;
  size_t lines = 0;
  for (const Case& c : cases) {
    asked.clear();
    float altitude = 0;
    EXPECT_TRUE(MapQueryAltitude(MapPoint{c.x, c.y, 0, 0}, 0, &altitude, nullptr));
    EXPECT_EQ(altitude, -7.0f);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, c.wantX) << c.x;
    EXPECT_EQ(asked[0].second, c.wantY) << c.y;
    size_t now = 0;
    for (const std::u16string& m : log.Messages())
      if (m.find(u"MapQueryAltitude() invalid params") != std::u16string::npos) ++now;
    EXPECT_EQ(now - lines, c.logged ? 1u : 0u) << c.x << "," << c.y;
    lines = now;
  }
  EXPECT_EQ(log.Severity(u"MapQueryAltitude() invalid params point=(5000.000000,10.000000,0) "
                         u"mapRect=(-3072.000000,-3072.000000,3072.000000,3072.000000)"),
            2);
}

// A radius from data that is not a number finds nothing and an infinite one
// is the map's diagonal, each logged once, through every altitude call; the
// terrain-only call answers 0 where there is no ground (it asserted).
TEST_F(MapQueryTest, AltitudeRadiusNotANumberIsRefusedAndInfinityIsTheDiagonal) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  MapTestSetTerrainHeight([](float, float) { return -7.0f; });
  LogMsgOnceForgetForTest();
  TestLogCapture log;
  auto count = [&log](const std::u16string& text) {
    size_t n = 0;
    for (const std::u16string& m : log.Messages()) n += m.find(text) != std::u16string::npos;
    return n;
  };
  MapTestFakeCalls& calls = MapTestFakes();
  const float diagonal = std::hypot(6144.0f, 6144.0f);
  const MapPoint point{10, 20, 0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    const unsigned asked = calls.terrainAltitudeQueries;
    float altitude = 5;
    EXPECT_FALSE(MapQueryAltitude(point, NAN, &altitude, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(MapGetAltitude(point, NAN), 0.0f);
    EXPECT_EQ(MapGetTerrainAltitude(point, NAN), 0.0f);
    EXPECT_EQ(calls.terrainAltitudeQueries, asked);  // refused before the terrain is asked
    EXPECT_TRUE(MapQueryAltitude(point, INFINITY, &altitude, nullptr));
    EXPECT_EQ(altitude, -7.0f);
    EXPECT_FLOAT_EQ(calls.terrainAltitudeDisc.z, diagonal);
    calls.terrainAltitudeDisc.z = 0;
    EXPECT_EQ(MapGetTerrainAltitude(point, INFINITY), -7.0f);
    EXPECT_FLOAT_EQ(calls.terrainAltitudeDisc.z, diagonal);
    EXPECT_EQ(calls.terrainAltitudeQueries, asked + 2);
  }
  EXPECT_EQ(count(u"Map altitude query refused: the radius is not a number"), 1u);
  EXPECT_EQ(count(u"Map altitude query: an infinite radius is taken as the map's diagonal"), 1u);
  // A finite radius, however large, goes to the terrain as it is (it clamps
  // to the map itself).
  EXPECT_EQ(MapGetAltitude(point, 1e30f), -7.0f);
  EXPECT_EQ(calls.terrainAltitudeDisc.z, 1e30f);
  // No ground under a point that is not a number: 0, logged once.
  EXPECT_EQ(MapGetTerrainAltitude(MapPoint{NAN, 0, 0, 0}, 0), 0.0f);
  EXPECT_EQ(MapGetTerrainAltitude(MapPoint{0, NAN, 0, 0}, 0), 0.0f);
  EXPECT_EQ(count(u"MapGetTerrainAltitude() found no ground; 0 is answered"), 1u);
}

TEST_F(MapQueryTest, PropPlanesTakeTheHigherSurfaceOrNothing) {
  LoadWithPath(GroundAndPropPlane());
  AddLayeredProp(-200);  // above the terrain at -100 (z grows downward)
  float altitude = 1;
  Vec3 normal = {1, 1, 1};
  MapTestSetTerrainNormal([](float, float) { return Vec3{0.6f, 0, -0.8f}; });
  EXPECT_TRUE(MapQueryAltitude(MapPoint{0, 0, 1, 0}, 0, &altitude, &normal));
  EXPECT_NEAR(altitude, -200, 1e-2);
  EXPECT_EQ(normal.z, -1.0f);
  EXPECT_EQ(normal.x, 0.0f);
  // Off the prop's triangle: no surface on its plane, though the terrain is there.
  EXPECT_FALSE(MapQueryAltitude(MapPoint{90, 90, 1, 0}, 0, &altitude, nullptr));
  EXPECT_EQ(MapGetAltitude(MapPoint{90, 90, 1, 0}, 0), 0.0f);
  EXPECT_EQ(MapGetAltitude(MapPoint{90, 90, 0, 0}, 0), -100.0f);
  EXPECT_TRUE(MapQueryAltitude(MapPoint{0, 0, 0, 0}, 0, &altitude, &normal));
  EXPECT_EQ(normal.x, 0.6f);  // the terrain's own normal on plane 0
  EXPECT_EQ(MapGetTerrainAltitude(MapPoint{0, 0, 1, 0}, 0), -100.0f);
  MapTestSetTerrainNormal(nullptr);
}

TEST_F(MapQueryTest, RayHitsThePropBeforeTheTerrainBehindIt) {
  LoadWithPath(GroundAndPropPlane());
  AddLayeredProp(-200);
  Vec3 hit;
  uint32_t plane = 9;
  EXPECT_TRUE(MapQueryRayHit(Vec3{0, 0, -500}, Vec3{0, 0, 1}, &hit, &plane));
  EXPECT_NEAR(hit.z, -200, 1e-2);
  EXPECT_EQ(plane, 1u);
  // Beside the prop the terrain answers.
  EXPECT_TRUE(MapQueryRayHit(Vec3{500, 500, -500}, Vec3{0, 0, 1}, &hit, &plane));
  EXPECT_EQ(hit.x, 500.0f);
  EXPECT_EQ(hit.z, -100.0f);
  EXPECT_EQ(plane, 0u);
  // Upward: nothing.
  plane = 9;
  EXPECT_FALSE(MapQueryRayHit(Vec3{500, 500, -500}, Vec3{0, 0, -1}, &hit, &plane));
  EXPECT_EQ(hit.x, 0.0f);
  EXPECT_EQ(hit.y, 0.0f);
  EXPECT_EQ(hit.z, 0.0f);
  EXPECT_EQ(plane, 0u);
  float distance = 1000;
  EXPECT_TRUE(MapQueryTerrainHit(Vec3{0, 0, -500}, Vec3{0, 0, 2}, &distance));
  EXPECT_EQ(distance, 200.0f);
}

// A map expanded from its Stripped image: a cube prop at (-500, 0, 0) and a
// door prop at (500, 0, 0) with key 9, both of half size 50 times the prop
// scale, their solids in the collision streams (a kind-0 cube, a kind-2
// door); the line of sight is built from them by the kind-17 expansion.
class MapSightTest : public MapQueryTest {
 protected:
  static constexpr uint32_t kDoorKey = 9;
  void SetUp() override {
    MapQueryTest::SetUp();
    std::vector<std::u16string> names;
    for (uint32_t kind : {0u, 2u}) {
      MdlTestPlaneSet box;
      box.kind = kind;
      for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
          std::array<float, 4> plane = {0, 0, 0, -50};
          plane[axis] = sign;
          box.planes.push_back(plane);
        }
      const uint32_t id = 0x700 + kind;
      WriteStream(id, MDL_STREAM_COLLISION,
                  MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({box})}}));
      names.push_back(IdPath(id));
    }
    MapTestStrippedProps props;
    props.props.resize(2);
    props.props[0].x = -500;
    props.props[1].name = 1;
    props.props[1].x = 500;
    props.keys = {{kDoorKey, 1}};
    MapTestWriter sight;
    sight.U32(SIGHT_SIGNATURE).U32(SIGHT_VERSION).U8(255);
    const MapBytes image = MapTestMinimalImage(MAP_STAGE_STRIP)
                               .Data(4, MAP_STAGE_STRIP, props.Build())
                               .Names(4, MAP_STAGE_STRIP, names)
                               .Data(17, MAP_STAGE_STRIP, sight.Get())
                               .Build();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> expanded;
    ASSERT_TRUE(MapBloat(u"maps/sight.map", unsigned(image.size()), image.data(), MAP_TYPE_CLIENT,
                         MAP_STAGE_BLOAT, &progress, &expanded, nullptr, nullptr));
    WriteStream(kMapId, 1, MapBytes(expanded.begin(), expanded.end()));
    ASSERT_TRUE(MapLoad(IdPath(kMapId).c_str(), 0, nullptr, nullptr));
    ASSERT_NE(MapGetCurrent()->sight, nullptr);
  }
  const float m_half = 50 * IProps::PropScaleFromByte(MapTestStrippedProp{}.scale);
};

TEST_F(MapSightTest, PropsBlockTheSightNearestFirstAndTheTerrainWhenNearer) {
  const Vec3 a = {-500, 0, -300}, b = {-500, 0, 100};  // through the cube; the terrain (-100) half way
  float distance = 9;
  EXPECT_FALSE(MapQuerySight(a, a, MAP_SIGHT_TERRAIN | 4, &distance, 0));
  EXPECT_EQ(distance, 9.0f);
  struct Case {
    Vec3 from, to;
    uint32_t flags;
    bool hit;
    float distance;  // 9: unchanged
  } cases[] = {
      {a, b, 4, true, (300 - m_half) / 400},
      {a, b, 4 | MAP_SIGHT_TERRAIN, true, 0.5f},
      {b, a, 4 | MAP_SIGHT_TERRAIN, true, (100 - m_half) / 400},  // the cube before the terrain
      {a, b, 0, true, (300 - m_half) / 400},  // flags 0: kind 8, which a kind-0 solid carries
      {{-1000, 0, 0}, {1000, 0, 0}, 4, true, (500 - m_half) / 2000},
      {{-1000, 200, 0}, {1000, 200, 0}, 4, false, 9},  // beside both props
      {{0, 0, 0}, {1000, 0, 0}, 4, false, 9},           // the door, open before its first state
  };
  for (const Case& c : cases) {
    distance = 9;
    EXPECT_EQ(MapQuerySight(c.from, c.to, c.flags, &distance, 0), c.hit)
        << c.from.x << "," << c.from.z << " " << c.flags;
    EXPECT_NEAR(distance, c.distance, 1e-5) << c.from.x << "," << c.from.z << " " << c.flags;
  }
}

TEST_F(MapSightTest, TheDoorBlocksOnlyInStateTwo) {
  const Vec3 a = {0, 0, 0}, b = {1000, 0, 0};
  struct Step {
    uint32_t key, state;
    bool hit;
  } steps[] = {{kDoorKey, 2, true}, {kDoorKey, 1, false}, {kDoorKey, 2, true},
               {kDoorKey + 1, 1, true}};  // an unknown key changes nothing
  for (const Step& s : steps) {
    MapSetPropSightState(s.key, s.state);
    float distance = 9;
    EXPECT_EQ(MapQuerySight(a, b, 4, &distance, 0), s.hit) << s.key << " " << s.state;
    EXPECT_NEAR(distance, s.hit ? (500 - m_half) / 1000 : 9, 1e-5) << s.key << " " << s.state;
  }
  // A swept query reaches the door from farther off: the radius is taken in
  // the model's space, so it grows with the prop's scale as the door does.
  float distance = 9;
  EXPECT_TRUE(MapQuerySight(a, b, 4, &distance, 20));
  EXPECT_NEAR(distance, (500 - m_half * 70 / 50) / 1000, 1e-5);
}

TEST_F(MapQueryTest, SurfaceTypesOfTerrainTiles) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  ITerrain::CTerrain* terrain = MapGetCurrent()->terrain;
  struct Case {
    uint32_t tileValue, surface;
  } cases[] = {{0, 4}, {0x3C, 0x3C}, {0x43, 4}, {0x18, 0x18}, {0xFFFFFF04, 4}};
  for (const Case& c : cases) {
    TerrainMapSetTileValues(&terrain->mapMgr, 1, &c.tileValue);
    EXPECT_EQ(MapGetSurfaceType(MapPoint{100, 100, 0, 0}), c.surface) << c.tileValue;
  }
  EXPECT_EQ(MapGetSurfaceType(MapPoint{9000, 0, 0, 0}), 0u);  // off the terrain
  EXPECT_EQ(MapGetSurfaceType(MapPoint{0, 0, 1, 0}), 0u);     // a plane without a prop
  Vec3 normal;
  MapGetTerrainNormal(MapPoint{0, 0, 3, 0}, 10, &normal);
  EXPECT_EQ(normal.z, -1.0f);
}

// The gadget client's switches reach the path data's entry of the keyed
// prop's layer: enable opens it, anything else closes it; an unknown key or a
// layer without an entry changes nothing.
TEST_F(MapQueryTest, PropPathStateOfAKeyedPropsLayer) {
  LoadWithKeyedProp(77, -200);
  const PathState* path = MapGetCurrent()->path;
  ASSERT_NE(path, nullptr);
  ASSERT_GE(path->mapFlags.Count(), 2u);
  auto closed = [&] { return (path->mapFlags[1] & PATH_MAP_DISABLED) != 0; };
  struct Step {
    uint32_t key, layer, enable;
    bool closed;
  } steps[] = {
      {77, 0, 0, true},   // closed
      {78, 0, 1, true},   // no prop under the key
      {77, 1, 1, true},   // the prop has no second layer
      {77, 0, 1, false},  // opened
      {77, 0, 2, false},  // any non-zero value opens
      {77, 0, 0, true},
  };
  for (const Step& s : steps) {
    MapSetPropPathState(s.key, s.layer, s.enable);
    EXPECT_EQ(closed(), s.closed) << s.key << " " << s.layer << " " << s.enable;
  }
  EXPECT_EQ(path->mapFlags[0] & PATH_MAP_DISABLED, 0u);  // the ground untouched
}

void TestBlitCallback(HandleRec*, uintptr_t, uint32_t) {}

// The services that address a prop by its key reach that prop, and a key
// without a prop does nothing.
TEST_F(MapQueryTest, PropServicesFindThePropByItsKey) {
  LoadWithKeyedProp(77, -200);
  Props* props = MapGetCurrent()->props;
  const IProps::Prop* prop = props->propArray[0];
  const float adjust[5] = {0.5f, 1, 1, 1, 0};
  const uint32_t callbacks = props->callbackTable.Count();
  MapPropsPlaySequence(78, 5, 2);
  MapPropsSetColorAdjust(78, adjust);
  MapPropsSetBlitCallback(78, TestBlitCallback, 9);
  MapPropsBlitTexture(78, 1);
  EXPECT_EQ(prop->sequenceId, 1u);
  EXPECT_EQ(prop->colorIndex, 0u);
  EXPECT_EQ(prop->callbackIndex, 0u);
  EXPECT_EQ(props->callbackTable.Count(), callbacks);
  MapPropsPlaySequence(77, 5, 2);
  EXPECT_EQ(prop->sequenceId, 5u);
  EXPECT_EQ(prop->sequenceFlags, 2u);
  MapPropsSetColorAdjust(77, adjust);
  EXPECT_NE(prop->colorIndex, 0u);
  MapPropsSetBlitCallback(77, TestBlitCallback, 9);
  ASSERT_NE(prop->callbackIndex, 0u);
  EXPECT_EQ(props->callbackTable[prop->callbackIndex].callback, &TestBlitCallback);
  EXPECT_EQ(props->callbackTable[prop->callbackIndex].userValue, 9u);
  MapPropsSetBlitCallback(77, nullptr, 0);  // removed
  EXPECT_EQ(prop->callbackIndex, 0u);
  MapPropsBlitTexture(77, 1);  // the prop's model blits
}

// The light map of the chunk under a sample, as a duplicate the caller
// closes; a chunk without one, or without a record, gives none.
TEST_F(MapQueryTest, ChunkLightMapOfASample) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  ITerrain::CTerrain* terrain = MapGetCurrent()->terrain;
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(MapGetChunkLightMap(40, 10), nullptr);  // no chunk record
  HandleRec* light = GrTextureCreateBlank(GR_FORMAT_RGB565, ImgDims{4, 4}, 0, 0);
  ITerrain::ChunkSetLightMap(ITerrain::ChunkMgrAcquire(&terrain->chunkMgr, 1, 0), light);
  ITerrain::ChunkMgrAcquire(&terrain->chunkMgr, 0, 1);  // a record without a light map
  HandleRec* got = MapGetChunkLightMap(40, 10);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(GrTextureRefFromHandle(got), GrTextureRefFromHandle(light));
  HandleClose(got);
  EXPECT_EQ(MapGetChunkLightMap(10, 40), nullptr);
  EXPECT_EQ(MapGetChunkLightMap(0, 0), nullptr);
  HandleClose(light);
}

TEST_F(MapQueryTest, PathQueriesAskTheLoadedMapsPathData) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  EXPECT_EQ(MapPathGetCurrent(), nullptr);  // the default map has no path data of its own
  LoadWithPath(PathTestRectangle());
  ASSERT_NE(MapPathGetCurrent(), nullptr);
  EXPECT_TRUE(MapIsPathPointValid(MapPoint{50, 50, 0, 0}));
  EXPECT_FALSE(MapIsPathPointValid(MapPoint{500, 500, 0, 0}));
  EXPECT_TRUE(MapIsOnPath(MapPoint{50, 50, 0, 0}));
  EXPECT_FALSE(MapIsOnPath(MapPoint{1000, 1000, 0, 0}));
  EXPECT_TRUE(MapPathIsValid());
  // A straight walk ends at the wall of the rectangle.
  MapPoint points[4];
  unsigned count = 0;
  MapQueryPathDir(MapPoint{50, 50, 0, 0}, Vec2{200, 0}, 1, 4, &count, points);
  ASSERT_GE(count, 1u);
  EXPECT_LE(points[count - 1].x, 100.0f);
  MapDestroy();
  EXPECT_EQ(MapPathGetCurrent(), nullptr);
  EXPECT_TRUE(MapIsPathPointValid(MapPoint{500, 500, 0, 0}));  // open ground again
  PathTestChunk stale = PathTestRectangle();
  stale.outOfSync = 1;
  LoadWithPath(stale);
  EXPECT_FALSE(MapPathIsValid());
}

// The outside library (the tests' library: a mesh from (0, 0) to (1000, 1000)
// whose height is (x + y) / 10, one wall from (500, 800) to (600, 200)) loaded
// for the map's kind-22 chunk.
class MapLibraryTest : public MapQueryTest {
 protected:
  void TearDown() override {
    MapQueryTest::TearDown();
    PeSetLibraryPath(nullptr);
  }
  // Loads a map whose kind-22 chunk holds the bytes, with the library at path.
  void LoadWithLibrary(const char* path, const MapBytes& chunk) {
    std::u16string wide;
    for (const char* c = path; *c; ++c) wide += char16_t(uint8_t(*c));
    PeSetLibraryPath(wide.c_str());
    WriteStream(kMapId, 1,
                MapTestMinimalImage(MAP_STAGE_BLOAT).Data(22, MAP_STAGE_BLOAT, chunk).Build());
    ASSERT_TRUE(MapLoad(IdPath(kMapId).c_str(), 0, nullptr, nullptr));
  }
  const MapBytes m_wall = {'w', 'a', 'l', 'l'};
};

TEST_F(MapLibraryTest, AnswersAltitudePathsAndWalks) {
  LoadWithLibrary(KRZ_TEST_PATHLIB, m_wall);
  ASSERT_TRUE(PeHasMesh(MapGetCurrent()->pathEngine));
  ASSERT_NE(MapPathGetCurrent(), nullptr);
  // Altitude: the library's alone, also off its mesh (no terrain fallback).
  float altitude = 0;
  Vec3 normal = {};
  EXPECT_TRUE(MapQueryAltitude(MapPoint{100, 200, 0, 0}, 5, &altitude, &normal));
  EXPECT_EQ(altitude, -30.0f);
  EXPECT_EQ(normal.z, -1.0f);
  altitude = 7;
  EXPECT_FALSE(MapQueryAltitude(MapPoint{-50, 200, 0, 0}, 5, &altitude, nullptr));
  EXPECT_EQ(altitude, 0.0f);
  // A path: the library's points, without the straight walk first.
  MapPoint points[4];
  unsigned count = 9;
  MapQueryPath(MapPoint{100, 100, 0, 0}, MapPoint{300, 120, 0, 0}, 1000, 4, &count, points);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(points[0].x, 100.0f);
  EXPECT_EQ(points[1].x, 300.0f);
  EXPECT_EQ(points[1].y, 120.0f);
  EXPECT_EQ(points[1].plane, 0u);
  MapQueryPath(MapPoint{100, 100, 0, 0}, MapPoint{2000, 100, 0, 0}, 1000, 4, &count, points);
  EXPECT_EQ(count, 0u);  // the goal is off the mesh
  // A walk into the wall (x 550 at y 500): contact, then the slide along it;
  // flags bit 0 stops at the contact. The vector keeps its plain length.
  MapQueryPathDir(MapPoint{400, 500, 3, 0}, Vec2{200, 0}, 0, 4, &count, points);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(points[0].x, 550.0f);
  EXPECT_EQ(points[0].y, 500.0f);
  EXPECT_EQ(points[1].x, 556.0f);
  EXPECT_EQ(points[1].y, 468.0f);
  MapQueryPathDir(MapPoint{400, 500, 0, 0}, Vec2{200, 0}, 1, 4, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(points[0].x, 550.0f);
  MapQueryPathDir(MapPoint{100, 100, 0, 0}, Vec2{30, 40}, 0, 4, &count, points);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(points[0].x, 130.0f);
  EXPECT_EQ(points[0].y, 140.0f);
}

TEST_F(MapLibraryTest, WithoutTheLibraryTheMapAnswersItself) {
  LoadWithLibrary("/nonexistent/PathEngine.so", m_wall);
  ASSERT_NE(MapGetCurrent()->pathEngine, nullptr);
  EXPECT_FALSE(PeHasMesh(MapGetCurrent()->pathEngine));
  EXPECT_EQ(MapPathGetCurrent(), nullptr);  // no path data of its own either
  float altitude = 0;
  EXPECT_TRUE(MapQueryAltitude(MapPoint{-50, 200, 0, 0}, 5, &altitude, nullptr));
  EXPECT_EQ(altitude, -100.0f);  // the terrain's
  // A chunk the library refuses fails the map: the default map replaces it.
  TestLogCapture log;
  LoadWithLibrary(KRZ_TEST_PATHLIB, {'m', 'e', 's', 'h'});
  EXPECT_EQ(log.Severity(u"Path error (Mesh): (null)"), 2);
  EXPECT_TRUE(log.Contains(u"Creating default map"));
  EXPECT_FALSE(PeHasMesh(MapGetCurrent()->pathEngine));
  EXPECT_EQ(MapPathGetCurrent(), nullptr);
}

// The pixels of the mask scaled by brute force: each destination texel split
// into src.x x src.y sub-cells of 1 / (dst.x src.x) each, every sub-cell
// reading the source cell it falls in.
std::vector<uint16_t> ScaleByCounting(ImgDims src, const std::vector<uint8_t>& mask, ImgDims dst) {
  std::vector<uint16_t> out(size_t(dst.x) * dst.y);
  const uint64_t area = uint64_t(src.x) * src.y;
  for (uint32_t ty = 0; ty < dst.y; ++ty)
    for (uint32_t tx = 0; tx < dst.x; ++tx) {
      uint64_t sum = 0;
      for (uint32_t sy = 0; sy < src.y; ++sy)
        for (uint32_t sx = 0; sx < src.x; ++sx) {
          const uint64_t fx = uint64_t(tx) * src.x + sx, fy = uint64_t(ty) * src.y + sy;
          sum += mask[(fy / dst.y) * src.x + fx / dst.x];
        }
      out[size_t(ty) * dst.x + tx] = uint16_t((((sum * 256 + area / 2) / area * 15 + 128) >> 8) << 11);
    }
  return out;
}

TEST(MapPathImage, ScaleFollowsTheIntegerFormula) {
  const std::vector<uint8_t> masks[] = {{1, 0, 1, 0, 1, 0, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1},
                                        {0, 0, 0, 0, 1, 0, 0, 0, 0}};
  for (const std::vector<uint8_t>& mask : masks) {
    for (ImgDims dst : {ImgDims{4, 4}, ImgDims{8, 4}, ImgDims{16, 32}}) {
      std::vector<uint16_t> pixels(size_t(dst.x) * dst.y, 0xFFFF);
      MapPathImageScale(ImgDims{3, 3}, mask.data(), dst, pixels.data());
      EXPECT_EQ(pixels, ScaleByCounting(ImgDims{3, 3}, mask, dst)) << dst.x << "x" << dst.y;
    }
  }
  // The full mask is full red everywhere; the single centre cell reaches a
  // 4 x 4 texel by a ninth of its area at the corners.
  std::vector<uint16_t> pixels(16);
  MapPathImageScale(ImgDims{3, 3}, masks[1].data(), ImgDims{4, 4}, pixels.data());
  EXPECT_EQ(pixels, std::vector<uint16_t>(16, 0x7800));
  // Equal dims: 0x7800 or 0.
  const uint8_t square[4] = {1, 0, 0, 5};
  MapPathImageScale(ImgDims{2, 2}, square, ImgDims{2, 2}, pixels.data());
  EXPECT_EQ(std::vector<uint16_t>(pixels.begin(), pixels.begin() + 4),
            (std::vector<uint16_t>{0x7800, 0, 0, 0x7800}));
}

TEST_F(MapQueryTest, PathDebugImageOnTheTerrainAndOff) {
  // Map rectangles of 96-unit tiles; the narrowest has one tile, the image
  // sides are powers of two of at least 4, as wide as the larger side.
  struct Case {
    float x1, y1;
    std::pair<uint32_t, uint32_t> image;
  } cases[] = {{3072, 3072, {32, 32}}, {6144, 3072, {64, 32}}, {3072, 6144, {64, 64}},
               {96, 96, {4, 4}}, {3072, 192, {32, 4}}};
  for (const Case& c : cases) {
    MapTestFakesReset();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    WorldMap* map = MapGetCurrent();
    const float rect[4] = {0, 0, c.x1, c.y1};
    std::copy(rect, rect + 4, map->params.rect);
    ASSERT_NE(map->terrain, nullptr);
    MapTogglePathDebug();
    // The terrain shows the debug image over its whole surface.
    HandleRec* overlay = map->terrain->texMgr.m_overlayTexture;
    ASSERT_NE(overlay, nullptr);
    uint32_t dims[2] = {0, 0}, levels = 0, flags = 0;
    IGrTextureGetInfo(GrTextureRefGetId(GrTextureRefFromHandle(overlay)), dims, &levels, &flags);
    EXPECT_EQ(std::make_pair(dims[0], dims[1]), c.image) << c.x1 << "x" << c.y1;
    EXPECT_EQ(ITerrain::TexMgrDisplayMode(map->terrain), 1u);
    EXPECT_EQ(map->pathDebug, 1);
    MapTogglePathDebug();
    EXPECT_EQ(ITerrain::TexMgrDisplayMode(map->terrain), 0u);
    EXPECT_EQ(map->pathDebug, 0);
  }
}

TEST_F(MapQueryTest, ServiceCallerErrorsAreFatal) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  EnvLightBlock light;
  MapGetLight(0, &light);
  MapGetLight(1, &light);
  Vec2 size;
  MapGetTerrainElement(&size, 1);
  EXPECT_EQ(size.x, 96.0f);
  EXPECT_DEATH(MapGetLight(2, &light), "");
  EXPECT_DEATH(MapGetTerrainElement(&size, 2), "");
}

}  // namespace
