// The two maps, in the downloaded (Stripped) form a file server sends, which
// the client expands when it stores them: a small outpost (2 x 2 terrain
// chunks of 3072 units) and a larger explorable area (4 x 4). Each holds the
// header and parameters, a flat terrain textured from three tile files
// (ATTX), props standing on the ground (pillars and trees, model files of
// their own), path data seeded where players stand, the mission's start
// points, and an environment with fog, light, sky, clouds, water and wind.
// Made by the map, terrain and path test libraries' builders.
#include "engine/map/mapparams.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"
#include "base/rtl/file.h"
#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"
#include "testing/realm/content/contentparts.h"

namespace {

// The chunk kinds the maps hold.
enum : uint32_t {
  KIND_TERRAIN = 2,
  KIND_PROPS = 4,
  KIND_MISSION = 7,
  KIND_PATH = 8,
  KIND_ENVIRONMENT = 9,
};

std::u16string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

// A terrain tile file: 256 x 256 DXT3 in the ATTX form, a noisy ground of the
// colour.
std::vector<uint8_t> Tile(uint32_t colour, uint32_t seed) {
  const ImgDims dims{256, 256};
  void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
  auto* p = static_cast<uint32_t*>(argb[0]);
  uint32_t s = seed;
  for (uint32_t i = 0; i < 256 * 256; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const uint32_t d = s & 0x1F;
    const uint32_t r = (colour >> 16 & 0xFF) * (224 + d) / 256, g = (colour >> 8 & 0xFF) * (224 + d) / 256,
                   b = (colour & 0xFF) * (224 + d) / 256;
    p[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  void** dxt = ImgMemAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
  ImgBlt(dxt, nullptr, GR_FORMAT_DXT3, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0,
         nullptr);
  TArray<uint8_t> out;
  const int written = ImgAtexEncode(dxt, GR_FORMAT_DXT3, dims, 1, "ATTX", &out);
  MemFree(argb);
  MemFree(dxt);
  if (!written) return {};
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

// A flat Stripped terrain of n x n chunks (every coefficient zero).
MapBytes FlatTerrain(uint32_t chunks) {
  std::vector<TrnTest::HeightChunk> height(size_t(chunks) * chunks);
  for (TrnTest::HeightChunk& c : height) TrnTest::HeightChunkSetChainCode(&c, {1023});
  TrnTest::StrippedTerrain terrain;
  terrain.chunkDims[0] = terrain.chunkDims[1] = chunks;
  terrain.heightStream = TrnTest::HeightStreamBuild(height);
  return TrnTest::StrippedTerrainBuild(terrain);
}

// The mission: the loading screen's camera and two start points, each a
// point (x, y), a byte and a word.
MapBytes Mission(const std::vector<std::pair<int32_t, int32_t>>& starts) {
  MapTestWriter w;
  w.U32(MAP_MISSION_SIGNATURE).U8(MAP_MISSION_VERSION);
  for (float f : {0.0f, 0.0f, -800.0f, 0.0f, 0.0f, 0.0f}) w.F32(f);
  w.U16(0).U16(uint32_t(starts.size()));
  uint32_t n = 1;
  for (const auto& [x, y] : starts) w.I32(x).I32(y).U8(0).U32(n++);
  return w.Get();
}

struct MapPlan {
  uint32_t id;
  const char* name;
  uint32_t chunks;  // per axis
  std::vector<Vec2> seeds;
  std::vector<MapTestStrippedProp> props;
  uint8_t fogB, fogG, fogR;
  float waterLevel;
};

MapBytes BuildMap(const MapPlan& plan) {
  const float half = 3072.0f * float(plan.chunks) / 2;
  MapTestImage image(3);
  image.Data(0, MAP_STAGE_STRIP, MapTestHeader())
      .Data(12, MAP_STAGE_STRIP, MapTestParams(-half, -half, half, half, 3u << 24));
  // Terrain and its tiles.
  image.Data(KIND_TERRAIN, MAP_STAGE_STRIP, FlatTerrain(plan.chunks))
      .Names(KIND_TERRAIN, MAP_STAGE_STRIP,
             {IdPath(CONTENT_ID_TILE_GRASS), IdPath(CONTENT_ID_TILE_EARTH), IdPath(CONTENT_ID_TILE_STONE)});
  // Props.
  MapTestStrippedProps props;
  props.props = plan.props;
  image.Data(KIND_PROPS, MAP_STAGE_STRIP, props.Build())
      .Names(KIND_PROPS, MAP_STAGE_STRIP, {IdPath(CONTENT_ID_PROP_PILLAR), IdPath(CONTENT_ID_PROP_TREE)});
  // Start points at the first seeds.
  std::vector<std::pair<int32_t, int32_t>> starts;
  for (size_t i = 0; i < plan.seeds.size() && i < 2; ++i)
    starts.push_back({int32_t(plan.seeds[i].x), int32_t(plan.seeds[i].y)});
  image.Data(KIND_MISSION, MAP_STAGE_STRIP, Mission(starts));
  image.Data(KIND_PATH, MAP_STAGE_STRIP, PathTestStripped(plan.seeds));
  // The environment: the builder's defaults (clouds, screen, light, sky,
  // wind) with the map's fog and water.
  MapTestEnvPayload env;
  env.tables[2] = {MapTestEnvFog(plan.fogB, plan.fogG, plan.fogR, 4000, 16000, -1000, -1000)};
  const float water[9] = {0.5f, 0.5f, 0.2f, 0.3f, 0.6f, 0.6f, 0.1f, 0.2f, 0.5f};
  env.tables[6] = {MapTestEnvWater(1, 7, plan.waterLevel, water, 0xC0305878u, 0x60406080u)};
  image.Data(KIND_ENVIRONMENT, MAP_STAGE_STRIP, env.Build());
  return image.Build();
}

MapTestStrippedProp Prop(uint16_t name, float x, float y, uint8_t scale) {
  MapTestStrippedProp p;
  p.name = name;
  p.x = x;
  p.y = y;
  p.scale = scale;
  return p;
}

}  // namespace

std::vector<ContentMap> ContentMaps() {
  return {{CONTENT_ID_MAP_OUTPOST, "outpost", 2, {{100, 100}, {-600, 400}, {1500, -1500}}},
          {CONTENT_ID_MAP_EXPLORABLE, "explorable area", 4, {{0, 0}, {2000, 2000}, {-4000, 3000}}}};
}

void ContentAddMaps(ContentFiles* files) {
  ContentAdd(files, CONTENT_ID_TILE_GRASS, "tile", "terrain tile, grass", Tile(0xFF4E7A2E, 11));
  ContentAdd(files, CONTENT_ID_TILE_EARTH, "tile", "terrain tile, earth", Tile(0xFF7A5A3A, 12));
  ContentAdd(files, CONTENT_ID_TILE_STONE, "tile", "terrain tile, stone", Tile(0xFF8A8A84, 13));
  const std::vector<uint32_t> dependencies = {CONTENT_ID_TILE_GRASS, CONTENT_ID_TILE_EARTH,
                                              CONTENT_ID_TILE_STONE, CONTENT_ID_PROP_PILLAR,
                                              CONTENT_ID_PROP_TREE};
  for (const ContentMap& m : ContentMaps()) {
    MapPlan plan;
    plan.id = m.id;
    plan.name = m.name;
    plan.chunks = m.chunks;
    plan.seeds = m.seeds;
    if (m.id == CONTENT_ID_MAP_OUTPOST) {
      // Four pillars around the square and two trees.
      plan.props = {Prop(0, -800, -800, 128), Prop(0, 800, -800, 128), Prop(0, -800, 800, 128),
                    Prop(0, 800, 800, 128),   Prop(1, 2000, 1800, 160), Prop(1, -2200, -1900, 140)};
      plan.fogB = 0xA0, plan.fogG = 0x90, plan.fogR = 0x80;
      plan.waterLevel = 2000;  // below the ground
    } else {
      plan.props = {Prop(1, 1000, 1200, 150),  Prop(1, -1500, 2500, 170), Prop(1, 3000, -2000, 130),
                    Prop(1, -3500, -3000, 160), Prop(0, 500, -500, 100)};
      plan.fogB = 0x70, plan.fogG = 0x80, plan.fogR = 0x90;
      plan.waterLevel = 0;
    }
    ContentAdd(files, m.id, "map", std::string(m.name) + " map", BuildMap(plan), dependencies);
  }
}
