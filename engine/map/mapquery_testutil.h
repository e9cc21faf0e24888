// The fixture of the map's query, overlay and frame tests: a validated
// device on the recording driver with a default archive (the model
// fixture's), the fakes reset, maps loaded from images written into the
// archive, and a prop with a walkable collision layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/props/props.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/visdata.h"
#include "engine/model/mdlmodel_fixture.h"

constexpr uint32_t kMapId = 0x4411;

// Every props cell of both sets visible with the eye at the map's centre
// (window cells 22..25 of the 50-cell rows).
inline void SetPropsVisible(bool on) {
  for (uint32_t set = 0; set < 2; ++set) {
    uint32_t* end = nullptr;
    uint32_t* first = MapVisGetLevelData(set, PROPS_VIS_LEVEL, &end);
    std::fill(first, end, 0u);
    if (!on) continue;
    for (uint32_t y = 22; y < 26; ++y)
      for (uint32_t x = 22; x < 26; ++x) first[y * 2 + (x >> 5)] |= 1u << (x & 31);
  }
}

class MapTestFixture : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    MapTestFakesReset();
    MapTestSetTerrainHeight(nullptr);
  }
  void TearDown() override {
    MapDestroy();
    SetPropsVisible(false);
    MapTestSetTerrainHeight(nullptr);
    MapTestFakesReset();
    MdlModelFixture::TearDown();
  }
  // Loads an expanded map image written as the file id's stream 1.
  void Load(const MapTestImage& image) {
    WriteStream(kMapId, 1, image.Build());
    ASSERT_TRUE(MapLoad(IdPath(kMapId).c_str(), 0, nullptr, nullptr));
  }
  void LoadWithPath(const PathTestChunk& chunk) {
    Load(MapTestMinimalImage(MAP_STAGE_BLOAT).Data(8, MAP_STAGE_BLOAT, PathTestWrite(chunk)));
  }
  // A prop at (0, 0, z) whose collision layer 1 is a triangle around its
  // origin, drawn once so that the ray and altitude queries reach its model.
  void AddLayeredProp(float z) {
    MdlTestCollisionLayer layer;
    layer.indices = {0, 2, 1};
    layer.vertices = {{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}};
    MdlTestExpandedGeometry g = Geometry();
    g.collision = {layer};
    g.collisionPresent = true;
    const std::u16string model = WriteFile("layered.mdl", Image(Build(g), Build(Skeleton())));
    Props* props = MapGetCurrent()->props;
    IProps::PropsAddProp(props, 0, model.c_str(), Vec3{0, 0, z}, Vec3{0, 0, -1}, Vec3{0, 1, 0},
                         1.0f, 0, 0);
    PropsPlaySequence(props, 0, 1, 0);
    SetPropsVisible(true);
    PropsUpdate(props, Vec3{0, -2000, -100}, Vec3{0, 0, -100}, 1e9f);
    ModelRenderList list;
    PropsRender(props, 0, 0.1f, 1, &list, nullptr);
  }
  // The ground rectangle (0..100 square) and plane 1 on prop 0's first layer.
  static PathTestChunk GroundAndPropPlane() {
    PathTestChunk chunk = PathTestRectangle();
    chunk.maps.push_back(PathTestMap{});
    chunk.props = {0, 0};
    return chunk;
  }
};

using MapQueryTest = MapTestFixture;
