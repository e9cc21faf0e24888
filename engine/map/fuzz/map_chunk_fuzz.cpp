// Fuzz target: one chunk kind's handlers. Input: a kind selector byte, the
// dependency sub-chunk's length byte (0: none) and bytes, then the payload,
// handed to the kind's load (Bloated) and its expansion (Stripped). The
// collision expansion's record also gives its path points; the occluders answer
// a query at the origin, the cube maps give the nearest and the global texture,
// the zones load and convert (kind 3), a loaded terrain's samples and shadow
// records are checked against what later parts index, and the visibility data is applied to a
// cell array for every chunk and then folded into the visibility grid of the
// map made current, which casts once. A loaded water runs one update with the
// default environment's water block on a recording device, so that its names
// reach the technique build (kinds listed in map_chunk_kinds.h). The props (kind 4) expand against the one model
// of the run's archive (file id 0x2000, with collision chunks in stream 11),
// and the import of a successful expansion is read back.
// A loaded environment (kind 9) blends at the
// origin, its regions' centres and borders on that device; loaded map sounds
// (kind 18) mix at their emitters' centres and radii on the sound fake, whose
// volume assertions stand guard. A loaded shore (kind 16) is loaded again over
// a 2 x 2-cell map and its window walked over a few eye points, which builds
// the strips of every chain that reaches the map. A loaded line of sight
// (kind 17) answers segments with and without radius across the map and
// switches a few state keys; its expansion runs over empty props, and what it
// writes must import.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/map/collision/collision.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater.h"
#include "engine/map/shore/shrapi.h"
#include "engine/map/fuzz/map_chunk_kinds.h"
#include "base/rtl/prop.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/visdata.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/sound/soundapi.h"
#include "engine/map/testlib/maptestlib.h"

namespace {

// A recording device for the whole run, capable of every water technique,
// and the default archive the client always has (names that encode archive
// file ids open through it).
struct RecordingDevice {
  CGrRecorder recorder;
  HGrDevice device = nullptr;
  HArchive archive = nullptr;
  RecordingDevice() {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("krz_map_chunk_fuzz_" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    std::u16string path;
    for (char ch : dir + "/content.dat") path += char16_t(uint8_t(ch));
    unsigned error = 0;
    archive = FileArchiveOpen(path.c_str(), FILE_OPEN_WRITE, &error);
    if (archive) FileArchiveSetDefault(archive);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    GrDeviceSetCurrent(device);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    const uint32_t metrics[][2] = {{GR_METRIC_CAPS, 0x80000 | 0x4000 | 0x8000 | 0x800000},
                                   {GR_METRIC_VIDEO_MEMORY, 0x8000000},
                                   {GR_METRIC_BACKBUFFER_CX, 800},
                                   {GR_METRIC_BACKBUFFER_CY, 600}};
    for (const auto& m : metrics) GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, m[0], m[1]);
  }
};

RecordingDevice* Recording() {
  static RecordingDevice* recording = new RecordingDevice;  // lives for the run
  return recording;
}

// The props' model: file id 0x2000, its collision stream holding outlines
// (two outlines, a portal) and bounding cylinders.
constexpr uint32_t kPropModelId = 0x2000;
void WritePropModel() {
  static bool written = false;
  if (written || !Recording()->archive) return;
  written = true;
  auto shape = [](uint8_t id, uint8_t flags, float x, float y, uint8_t portal = 0) {
    std::array<uint8_t, 16> r{id, flags, portal, 0};
    memcpy(r.data() + 4, &x, 4);
    memcpy(r.data() + 8, &y, 4);
    return r;
  };
  std::array<uint8_t, 16> cylinder{};
  const float radius = 40;
  memcpy(cylinder.data() + 4, &radius, 4);
  const MdlBytes riff = MdlTestBuildRiff(
      MDL_RIFF_TYPE,
      {{MDL_CHUNK_SHAPES, MdlTestBuildShapes({shape(1, 1, -40, -40), shape(1, 0, 0, -40),
                                              shape(1, 0, 40, -40), shape(1, 2, 40, 40),
                                              shape(2, 1, 0, 0), shape(2, 2, 10, 10),
                                              shape(0, 0, 5, 5, 1), shape(0, 2, 6, 6)})},
       {MDL_CHUNK_CYLINDERS, MdlTestBuildCylinders({cylinder})},
       {MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(0, 0)}});
  for (uint8_t stream : {uint8_t(0), uint8_t(MDL_STREAM_COLLISION)}) {
    HFile file = FileOpenArchiveId(nullptr, kPropModelId, stream, FILE_OPEN_WRITE, nullptr);
    if (!file) __builtin_trap();
    FileWrite(file, riff.data(), unsigned(riff.size()));
    HandleClose(file);
  }
}

// What the path and line-of-sight builds read of the expanded props.
void ReadBackProps(const Props* props) {
  TArray<MapCollisionPoint> points;
  TArray<Vec2> portals;
  PropsGetCollisionPoints(props, &points, &portals);
  if (portals.Count() % 2) __builtin_trap();
  uint32_t ownerCount = 0;
  const uint16_t* owners = PropsGetOutlineOwners(props, &ownerCount);
  TArray<PropsPlacement> placements;
  PropsGetPlacements(props, &placements);
  if (placements.Count() != PropsGetCount(props)) __builtin_trap();
  for (uint32_t i = 0; i < ownerCount; ++i)
    if (owners[i] && owners[i] >= placements.Count()) __builtin_trap();
  for (const PropsPlacement& placement : placements)
    if (!placement.name || !(placement.scale > 0)) __builtin_trap();
}

void UpdateWater(MapWater* water) {
  RecordingDevice* recording = Recording();
  // The default environment's water block.
  MapWaterParams p{0, 33941, 1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f, {0, 0}, 0xC080B0D0u, 0x60808080u};
  uint32_t needed = 0;
  MapWaterUpdate(water, 0.016f, Vec3{0, 0, -500}, Vec3{0, 0.6f, 0.8f}, 0xFFFFFF80u, p, &needed);
  GrDeviceFlush(recording->device);
  recording->recorder.Clear();
}
// The blend at the origin and at the centre and border of the first regions.
void UpdateEnvironment(Environment* env, MapWater* water) {
  std::vector<Vec3> points = {{0, 0, 0}};
  const TArray<EnvRecord*>& regions = *EnvGetInfo(env).regions;
  for (uint32_t i = 0; i < regions.Count() && i < 8; ++i) {
    const EnvData& d = regions[i]->data;
    const float r = std::sqrt(d.outer2);
    points.push_back({d.centre[0], d.centre[1], 0});
    points.push_back({d.centre[0] + r, d.centre[1], 0});
    if (!regions[i]->points.Empty())
      points.push_back({regions[i]->points[0].x, regions[i]->points[0].y, 0});
  }
  for (const Vec3& p : points) EnvUpdate(env, water, 0.05f, p, Vec3{0, 0.6f, 0.8f});
  EnvFade(env, 0, 1, 1.0f);
  EnvUpdate(env, water, 0.05f, points.back(), Vec3{0, 0, 1});
  GrDeviceFlush(Recording()->device);
  Recording()->recorder.Clear();
}

// The mix at the first emitters' centres and at their three radii.
void UpdateSounds(MapSounds* sounds) {
  MapTestFakesReset();
  std::vector<Vec3> points = {{0, 0, 0}};
  for (uint32_t i = 0; i < sounds->emitters.Count() && i < 8; ++i) {
    const MapSoundEmitter& e = sounds->emitters[i];
    points.push_back({e.x, e.y, 0});
    for (float r2 : {e.inner2, e.middle2, e.outer2}) points.push_back({e.x + std::sqrt(r2), e.y, 0});
  }
  for (const Vec3& p : points) MapSoundsUpdate(sounds, p);
  MapSoundsEnable(sounds, 0, 1);
  MapSoundsUpdate(sounds, points.back());
  MapSoundsEnable(sounds, 1, 1);
  MapSoundsUpdate(sounds, points.front());
}

// What later parts index without checking again: every sample's tile id
// within the tables (TerrainGetTileValue asserts it), every shadow record
// inside the store, every height within the rounding helpers' range.
void CheckTerrain(const ITerrain::CTerrain* terrain) {
  for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
    for (uint32_t x = 0; x <= terrain->dims[0]; ++x) {
      TerrainGetTileValue(terrain, x, y);
      if (!(std::fabs(terrain->mapMgr.heights.At(x, y)) <= ITerrain::TERRAIN_MAX_ALTITUDE))
        __builtin_trap();
    }
  const ITerrain::CShadowStore& shadows = terrain->mapMgr.shadows;
  for (const ITerrain::ShadowRecord& record : shadows.records)
    if (uint64_t(record.offset) + record.length > shadows.data.Count()) __builtin_trap();
}

// Segments across the map's rectangle and through its middle, with and
// without radius, before and after state changes.
void QuerySight(Sight* sight) {
  const float segments[][6] = {{-3072, 0, 0, 3072, 0, 0},     {0, -3072, -100, 0, 3072, 100},
                               {-3072, -3072, 0, 3072, 3072, 0}, {10, 10, -1e4f, 10, 10, 1e4f},
                               {-1e30f, 0, 0, 1e30f, 0, 0},     {0, 0, 0, 0, 0, 0}};
  for (uint32_t state : {0u, 1u, 2u}) {
    if (state)
      for (uint32_t key : {0u, 1u, 7u, SIGHT_NO_KEY}) SightSetState(sight, key, state);
    for (const float* s : segments)
      for (float radius : {0.0f, 20.0f})
        for (uint32_t flags : {0u, 4u, 0x1Cu}) {
          float fraction = -1;
          const bool hit = SightQuerySegment(sight, s, s + 3, flags, &fraction, radius);
          if (hit && !(fraction >= 0 && fraction < 1)) __builtin_trap();
        }
  }
}

// The shore over a map of 2 x 2 cells: the window at a few eye points.
void WalkShore(unsigned bytes, const void* data, const wchar* names) {
  const MapParams params{{0, 0, 2 * SHORE_CELL_SIZE, 2 * SHORE_CELL_SIZE}, 3u << 24, {}};
  Shore* shore = ShoreLoad(params, bytes, data, names);
  if (!shore) return;
  Recording();
  const Vec3 eyes[] = {{100, 100, 0}, {4000, 100, 0}, {4000, 4000, 0}, {-1e6f, 1e6f, 0}, {10, 5000, 0}};
  HandleRec* models[16];
  for (const Vec3& eye : eyes) {
    ShoreUpdate(shore, 0.25f, 0, eye);
    if (ShoreGetModels(shore, 0, models) > 8) __builtin_trap();
  }
  ShoreDestroy(shore);
  GrDeviceFlush(Recording()->device);
  Recording()->recorder.Clear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t kind = kMapChunkFuzzKinds[data[0] % kMapChunkFuzzKindCount];
  const size_t depBytes = data[1];
  if (size - 2 < depBytes) return 0;
  const uint8_t* payload = data + 2 + depBytes;
  const unsigned payloadBytes = unsigned(size - 2 - depBytes);
  TArray<wchar> names;
  const wchar* block = nullptr;
  if (depBytes) {
    if (!MapPath(unsigned(depBytes), data + 2, &names)) return 0;
    names.Push(0);
    block = names.Data();
  }
  const void* payloadData = payloadBytes ? payload : nullptr;
  if (!payloadData && !block) return 0;

  const MapChunkInfo& info = s_chunkInfo[kind];
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  WorldMap* map =
      MapCreate(MAP_TYPE_CLIENT, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, &progress);
  if (info.destroy) info.destroy(MAP_STAGE_BLOAT, map);
  if (kind == MAP_KIND_ENVIRONMENT) Recording();  // the fog of the attach reaches it
  MapVisReset();
  info.load(MAP_STAGE_BLOAT, u"maps/fuzz.map", MAP_TYPE_CLIENT, 0, payloadBytes, payloadData, block,
            &progress, map);
  if (kind == MAP_KIND_OCCLUDERS && map->occluders) {
    TArray<Vec3> points;
    uint32_t count = 0;
    OccludersQuery(map->occluders, Vec3{0, 0, 0}, &points, &count);
    if (points.Count() != count * OCCLUDER_POINTS) __builtin_trap();
  }
  if (kind == MAP_KIND_CUBEMAP && map->cubeMap) {
    if (!CubeMapFindNearest(map->cubeMap, Vec3{0, 0, 0})) __builtin_trap();
    HandleCloseSafe(CubeMapGetGlobal(map->cubeMap, CUBEMAP_KIND_GLOBAL));
  }
  if (kind == MAP_KIND_VISDATA && map->visData) {
    MapVisCell cells[MAP_VIS_CHUNK_CELLS];
    for (uint32_t y = 0; y <= map->visData->chunksY; ++y)
      for (uint32_t x = 0; x <= map->visData->chunksX; ++x) {
        for (MapVisCell& cell : cells) cell = {1e30f, 1e30f};
        MapVisDataApply(map->visData, x, y, cells);
      }
    PropSet(PROP_SLOT_MAP, map);
    MapVisSetWholeSpansForTest(true);
    bool changed = false, reflect = false;
    MapVisUpdate(100, -100, -1000, 1e9f, &changed, &reflect);
    if (!changed) __builtin_trap();
    PropSet(PROP_SLOT_MAP, nullptr);
  }
  if (kind == MAP_KIND_WATER && map->water) UpdateWater(map->water);
  if (kind == MAP_KIND_ENVIRONMENT && map->environment)
    UpdateEnvironment(map->environment, map->water);
  if (kind == MAP_KIND_SOUND && map->sound) UpdateSounds(map->sound);
  if (kind == MAP_KIND_TERRAIN && map->terrain) CheckTerrain(map->terrain);
  if (kind == MAP_KIND_SIGHT && map->sight) QuerySight(map->sight);
  const bool shoreLoaded = kind == MAP_KIND_SHORE && map->shore;
  MapFree(map);
  if (shoreLoaded) WalkShore(payloadBytes, payloadData, block);

  MapBloatState state;
  memset(&state, 0, sizeof(state));
  MapParamsInit(&state.params, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS});
  TArray<uint8_t> dst;
  if (kind == MAP_KIND_PROPS) WritePropModel();
  if (kind == MAP_KIND_SIGHT) state.props = PropsCreate(state.params.rect);  // the sight needs them
  if (info.bloat)
    info.bloat(MAP_STAGE_BLOAT, MAP_TYPE_CLIENT, payloadBytes, payloadData, block, &state,
               &progress, &dst);
  if (state.collision) {
    TArray<MapCollisionPoint> points;
    TArray<Vec2> portals;
    CollisionGetPoints(state.collision, &points, &portals);
    if (portals.Count() % 2) __builtin_trap();
    CollisionDestroy(state.collision);
  }
  if (state.terrain) TerrainDestroy(state.terrain);
  if (kind == MAP_KIND_SIGHT && dst.Count()) {
    Sight* sight = SightImport(state.params.rect, state.params.rect, dst.Data(), dst.Count());
    if (!sight) __builtin_trap();
    SightDestroy(sight);
  }
  if (state.props) {
    ReadBackProps(state.props);
    PropsDestroy(state.props);
  }
  if (state.zones) ZonesDestroy(state.zones);
  return 0;
}
