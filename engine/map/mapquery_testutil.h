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
#include "engine/map/services/msprogress.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/visdata.h"
#include "engine/model/mdlmodel_fixture.h"

constexpr uint32_t kMapId = 0x4411;
constexpr uint32_t kModelId = 0x4412;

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
    const std::u16string model = WriteFile("layered.mdl", LayeredModel());
    Props* props = MapGetCurrent()->props;
    IProps::PropsAddProp(props, 0, model.c_str(), Vec3{0, 0, z}, Vec3{0, 0, -1}, Vec3{0, 1, 0},
                         1.0f, 0, 0);
    DrawProps();
  }
  // The model of AddLayeredProp.
  MdlBytes LayeredModel() {
    MdlTestCollisionLayer layer;
    layer.indices = {0, 2, 1};
    layer.vertices = {{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}};
    MdlTestExpandedGeometry g = Geometry();
    g.collision = {layer};
    g.collisionPresent = true;
    return Image(Build(g), Build(Skeleton()));
  }
  // A map whose props chunk places the layered model (an archive file) at
  // (0, 0, z) under `key`, with the path data of GroundAndPropPlane: prop 0's
  // layer 0 is map index 1. The prop is drawn once.
  void LoadWithKeyedProp(uint16_t key, float z) {
    WriteStream(kModelId, MDL_STREAM_EXPANDED, LayeredModel());
    const std::u16string model = IdPath(kModelId);
    MapTestStrippedProps stripped;
    MapTestStrippedProp prop;
    prop.z = z;
    stripped.props = {prop};
    stripped.keys = {{key, 0}};
    const MapBytes strippedBytes = stripped.Build();
    const std::u16string names = model + u'\0' + u'\0';
    MapParams params;
    MapParamsInit(&params, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS});
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(PropsBloat(params, unsigned(strippedBytes.size()), strippedBytes.data(),
                           names.c_str(), &progress, &bloated));
    Load(MapTestMinimalImage(MAP_STAGE_BLOAT)
             .Data(4, MAP_STAGE_BLOAT, MapBytes(bloated.begin(), bloated.end()))
             .Names(4, MAP_STAGE_BLOAT, {model})
             .Data(8, MAP_STAGE_BLOAT, PathTestWrite(GroundAndPropPlane())));
    ASSERT_EQ(PropsGetCount(MapGetCurrent()->props), 1u);
    DrawProps();
  }
  // Every prop played and drawn once, so that the queries reach its model.
  void DrawProps() {
    Props* props = MapGetCurrent()->props;
    for (uint32_t i = 0; i < PropsGetCount(props); ++i) PropsPlaySequence(props, i, 1, 0);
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
