// The map visibility grid on a seeded field of hills 25 x 25 chunks wide (the
// whole window), the camera 200 units above the ground in its middle:
// - BM_VisCastRays/hills: one full recast (rays from the camera cell to every
//   border cell), against BM_VisCastRays_BruteForce/hills, a line of sight
//   from the camera to each of the 160000 cells over the same height field.
// - BM_VisLevels: levels 1..4 of both sets from level 0 (the 2 x 2 OR 16 bits
//   at a time through the bit-pair table), against BM_VisLevels_Naive, the
//   same OR bit by bit.
// Both sides report cells per second.
// - BM_PropsUpdate/10000: PropsUpdate over 10,000 seeded props on a 40 x 40
//   chunk map with fixed visibility rows, against BM_PropsUpdate_BoostRtree/
//   10000, a Boost.Geometry R-tree of the same circles queried with the same
//   box, where a prop joins a list when a 1536-unit cell its circle touches
//   has that list's bit. Both first check that they give the same two sets;
//   they report props per second and allocations per call.
// - BM_OccludersBuild/{oneCentre,scattered}: the occluders' ball tree rebuilt
//   over 65,535 occluders and asked for those within 20000 units of a point
//   (the first frame after a load), all at one centre or scattered over a
//   map 40000 units wide, against BM_OccludersBuild_BoostRtree, a
//   Boost.Geometry R-tree bulk-loaded from the same centres and asked the
//   same. Both check their count against the centres tested one by one; they
//   report occluders per second.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/endian.h"
#include "base/rtl/prop.h"
#include "bench/benchmain.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapvis.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/props/props.h"
#include "engine/map/visdata.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/terrain.h"
#include "engine/services/partition.h"

namespace {

constexpr float kMapSide = 25 * 3072.0f;
constexpr uint32_t kCameraTile = 12 * 32 + 16;
constexpr uint32_t kCells = MAP_CX * MAP_CY;

void Append32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  out->insert(out->end(), b, b + 4);
}
void AppendF(std::vector<uint8_t>* out, float v) {
  uint32_t bits;
  memcpy(&bits, &v, 4);
  Append32(out, bits);
}
void AppendChunk(std::vector<uint8_t>* out, uint32_t id, const std::vector<uint8_t>& payload) {
  Append32(out, id);
  Append32(out, uint32_t(payload.size()));
  out->insert(out->end(), payload.begin(), payload.end());
}

// Gaussian hills of up to 4000 units over ground at 0, seeded.
struct Hills {
  struct Hill {
    float x, y, height, radius;
  };
  std::vector<Hill> hills;
  Hills() {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> pos(0, kMapSide), h(300, 4000), r(800, 6000);
    for (int i = 0; i < 120; ++i) hills.push_back({pos(rng), pos(rng), h(rng), r(rng)});
  }
  float At(float x, float y) const {
    float z = 0;
    for (const Hill& hill : hills) {
      const float dx = x - hill.x, dy = y - hill.y;
      z -= hill.height * std::exp(-(dx * dx + dy * dy) / (hill.radius * hill.radius));
    }
    return z;
  }
};

// The current map: 25 x 25 chunks of hills; the visibility grid built once
// with every row in the footprint.
struct Scene {
  Scene() {
    // The interactive context, as the client has when it loads a map: the
    // environment creates its lights there.
    context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    std::vector<uint8_t> header, params, image = {'f', 'f', 'z', 't', 3};
    Append32(&header, 0x39871124);
    Append32(&header, 3);
    Append32(&params, 0x5943EEEF);
    params.push_back(2);
    for (float f : {0.0f, 0.0f, kMapSide, kMapSide}) AppendF(&params, f);
    Append32(&params, 3u << 24);
    for (int i = 0; i < 4; ++i) Append32(&params, 0);
    AppendChunk(&image, 0 | uint32_t(MAP_STAGE_BLOAT) << 28, header);
    AppendChunk(&image, 12 | uint32_t(MAP_STAGE_BLOAT) << 28, params);
    TArray<uint8_t> buffer{256};
    buffer.GrowSetCount(unsigned(image.size()), unsigned(image.size()));
    memcpy(buffer.Data(), image.data(), image.size());
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    WorldMap* map = MapLoadFile(u"hills", MAP_TYPE_CLIENT, 0, &buffer, &progress);
    PropSet(PROP_SLOT_MAP, map);
    ITerrain::CTerrainMap& terrain = map->terrain->mapMgr;
    const Hills hills;
    for (uint32_t y = 0; y <= terrain.dims[1]; ++y)
      for (uint32_t x = 0; x <= terrain.dims[0]; ++x)
        terrain.heights.At(x, y) = hills.At(float(x) * 96, kMapSide - float(y) * 96);
    cameraX = float(kCameraTile) * 96 + 48;
    cameraY = kMapSide - cameraX;
    cameraZ = hills.At(cameraX, cameraY) - 200;
    MapVisReset();
    MapVisSetWholeSpansForTest(true);
    bool changed, reflect;
    MapVisUpdate(cameraX, cameraY, cameraZ, 1e9f, &changed, &reflect);
  }
  PropContext* context;
  float cameraX, cameraY, cameraZ;
};
// Built on first use and released at the end of main, as the client frees its
// map and destroys its interactive context before it shuts down (until then
// the context's event slot keeps the scheduler's idle procedure registered).
std::optional<Scene> s_scene;
const Scene& GetScene() {
  if (!s_scene) s_scene.emplace();
  return *s_scene;
}
void ReleaseScene() {
  if (!s_scene) return;
  MapDestroy();
  PropContextDestroy(s_scene->context);
  s_scene.reset();
}

void BM_VisCastRays(benchmark::State& state) {
  GetScene();
  for (auto _ : state) {
    MapVisCastRaysForBench();
    benchmark::ClobberMemory();
  }
  uint32_t visible = 0;
  for (uint32_t y = 0; y < MAP_CY; ++y)
    for (uint32_t w = 0; w < MAP_CX_DWORDS; ++w)
      visible += uint32_t(__builtin_popcount(MapVisGetRayRow(0, y)[w]));
  state.counters["visible"] = visible;
  state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}
BENCHMARK(BM_VisCastRays)->Name("BM_VisCastRays/hills")->Unit(benchmark::kMicrosecond);

// A line of sight from the eye (50 units above the camera, over the middle
// of its cell) to the top of each cell, walked one cell at a time along the
// major axis: the cell is hidden when a cell it crosses rises above the line.
void BM_VisCastRays_BruteForce(benchmark::State& state) {
  const Scene& scene = GetScene();
  uint32_t camX, camY;
  MapVisGetCameraCell(&camX, &camY);
  const float eye = scene.cameraZ - 50;
  std::vector<float> top(kCells);
  for (uint32_t y = 0; y < MAP_CY; ++y)
    for (uint32_t x = 0; x < MAP_CX; ++x) top[y * MAP_CX + x] = MapVisGetHeightRow(y)[x].top;
  uint32_t visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (uint32_t ty = 1; ty < MAP_CY - 1; ++ty)
      for (uint32_t tx = 1; tx < MAP_CX - 1; ++tx) {
        const float dx = float(tx) - float(camX), dy = float(ty) - float(camY);
        const float steps = std::fmax(std::fabs(dx), std::fabs(dy));
        const float target = top[ty * MAP_CX + tx];
        bool hidden = false;
        for (float s = 1; s < steps && !hidden; ++s) {
          const float t = s / steps;
          const uint32_t x = uint32_t(std::lround(float(camX) + dx * t));
          const uint32_t y = uint32_t(std::lround(float(camY) + dy * t));
          const float line = eye + (target - eye) * t;
          hidden = top[y * MAP_CX + x] < line;
        }
        visible += !hidden;
      }
    benchmark::DoNotOptimize(visible);
  }
  state.counters["visible"] = visible;
  state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}
BENCHMARK(BM_VisCastRays_BruteForce)
    ->Name("BM_VisCastRays_BruteForce/hills")
    ->Unit(benchmark::kMillisecond);

constexpr uint32_t kUpperCells = 2 * (200 * 200 + 100 * 100 + 50 * 50 + 25 * 25);

void BM_VisLevels(benchmark::State& state) {
  GetScene();
  for (auto _ : state) {
    MapVisBuildUpperLevelsForBench();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpperCells);
}
BENCHMARK(BM_VisLevels)->Name("BM_VisLevels/hills");

// The same levels, each bit the OR of its 2 x 2 block read bit by bit.
void BM_VisLevels_Naive(benchmark::State& state) {
  GetScene();
  std::vector<uint32_t> levels[2][MAP_VIS_MIP_LEVELS];
  for (uint32_t set = 0; set < 2; ++set) {
    uint32_t* end;
    const uint32_t* first = MapVisGetLevelData(set, 0, &end);
    levels[set][0].assign(first, static_cast<const uint32_t*>(end));
    for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level)
      levels[set][level].resize((MAP_CY >> level) * (((MAP_CX >> level) + 31) >> 5));
  }
  for (auto _ : state) {
    for (uint32_t set = 0; set < 2; ++set)
      for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
        const uint32_t cols = MAP_CX >> level, rows = MAP_CY >> level;
        const uint32_t words = (cols + 31) >> 5, below = ((cols * 2) + 31) >> 5;
        const uint32_t* src = levels[set][level - 1].data();
        uint32_t* dst = levels[set][level].data();
        for (uint32_t i = 0; i < rows * words; ++i) dst[i] = 0;
        for (uint32_t y = 0; y < rows; ++y)
          for (uint32_t x = 0; x < cols; ++x) {
            bool any = false;
            for (uint32_t v = 0; v < 2; ++v)
              for (uint32_t u = 0; u < 2; ++u) {
                const uint32_t bx = 2 * x + u;
                any |= (src[(2 * y + v) * below + (bx >> 5)] >> (bx & 31)) & 1;
              }
            if (any) dst[y * words + (x >> 5)] |= 1u << (x & 31);
          }
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpperCells);
}
BENCHMARK(BM_VisLevels_Naive)->Name("BM_VisLevels_Naive/hills");

}  // namespace

namespace {

// ------------------------------------------------------------------ props

namespace bgi = boost::geometry::index;
using RtPoint = boost::geometry::model::point<float, 2, boost::geometry::cs::cartesian>;
using RtBox = boost::geometry::model::box<RtPoint>;
using RtValue = std::pair<RtBox, uint32_t>;

constexpr float kPropsMapSide = 40 * 3072.0f;
constexpr uint32_t kPropCount = 10000;
const float kPropsRect[4] = {0, 0, kPropsMapSide, kPropsMapSide};
const Vec3 kPropsEye{kPropsMapSide / 2 + 700, kPropsMapSide / 2 - 300, -500};
const Vec3 kPropsTarget{kPropsEye.x, kPropsEye.y + 1000, 0};

uint64_t s_allocations = 0;
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

struct PropCircle {
  float x, y, radius;
};

// The seeded props and visibility rows (about 60 % of the cells seen, a
// third of them in the reflection too).
struct PropsScene {
  std::vector<PropCircle> circles;
  Props* props = nullptr;
  PropsScene() {
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> pos(0, kPropsMapSide), radius(20, 600);
    for (uint32_t i = 0; i < kPropCount; ++i) {
      const PropCircle c{pos(rng), pos(rng), radius(rng)};
      circles.push_back(c);
    }
    props = PropsCreate(kPropsRect);
    for (uint32_t i = 0; i < kPropCount; ++i)
      IProps::PropsAddProp(props, i, u"m.mdl", Vec3{circles[i].x, circles[i].y, 0},
                           Vec3{0, 0, -1}, Vec3{0, 1, 0}, 1, circles[i].radius, 0);
  }
  // Written before each run (other benchmarks change the grid).
  static void SetRows() {
    std::mt19937 rng(7);
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, PROPS_VIS_LEVEL, &end);
      for (uint32_t* w = first; w < end; ++w) {
        const uint32_t a = uint32_t(rng()), b = uint32_t(rng());
        *w = set == 0 ? (a | b) & ~(a & b & 0x11111111u) : a & b & (uint32_t(rng()) | 0x0F0F0F0Fu);
      }
    }
  }
};
PropsScene& GetPropsScene() {
  static PropsScene scene;
  return scene;
}

// The R-tree side: the same query range and window as the partition's query.
struct RtreeProps {
  bgi::rtree<RtValue, bgi::rstar<16>> tree;
  std::vector<uint32_t> main, reflection;
  std::vector<const RtValue*> found;
  std::vector<uint32_t> mainMark, reflectionMark;
  uint32_t stamp = 0;
  explicit RtreeProps(const std::vector<PropCircle>& circles)
      : mainMark(circles.size(), 0), reflectionMark(circles.size(), 0) {
    std::vector<RtValue> values;
    for (uint32_t i = 0; i < circles.size(); ++i) {
      const PropCircle& c = circles[i];
      values.push_back({RtBox(RtPoint(c.x - c.radius, c.y - c.radius),
                              RtPoint(c.x + c.radius, c.y + c.radius)),
                        i});
    }
    tree = bgi::rtree<RtValue, bgi::rstar<16>>(values.begin(), values.end());
    main.reserve(circles.size());
    reflection.reserve(circles.size());
    found.reserve(circles.size());
  }
  void Update(const Vec3& eye, float distance) {
    constexpr float kCell = 1536.0f;
    constexpr uint32_t kLevel = PROPS_VIS_LEVEL;
    const uint32_t cells = uint32_t(kPropsMapSide / kCell);
    const uint32_t radius = uint32_t(std::ceil(std::min(21504.0f, distance) / kCell));
    const uint32_t tile[2] = {uint32_t(std::floor(eye.x / 96)),
                              uint32_t(std::floor((kPropsMapSide - eye.y) / 96))};
    const int32_t chunk[2] = {int32_t(tile[0] >> 5), int32_t(tile[1] >> 5)};
    const uint32_t cell[2] = {tile[0] >> (kLevel + 1), tile[1] >> (kLevel + 1)};
    PartitionRange range{cell[0] > radius ? cell[0] - radius : 0,
                         cell[1] > radius ? cell[1] - radius : 0,
                         std::min(cell[0] + radius, cells), std::min(cell[1] + radius, cells)};
    const PartitionRange window = PartitionRangeToVisWindow(range, chunk[0], chunk[1], kLevel);
    const uint32_t* rows[2] = {MapVisGetLevelData(0, kLevel, nullptr),
                               MapVisGetLevelData(1, kLevel, nullptr)};
    // Cell rows count from the maximum-y edge.
    const RtBox box(RtPoint(float(range.minX) * kCell, kPropsMapSide - float(range.maxY) * kCell),
                    RtPoint(float(range.maxX) * kCell, kPropsMapSide - float(range.minY) * kCell));
    main.clear();
    reflection.clear();
    found.clear();
    ++stamp;
    for (auto it = tree.qbegin(bgi::intersects(box)); it != tree.qend(); ++it) {
      const RtBox& b = it->first;
      // The cells the circle's square touches, inside the query range.
      const float inv = 1.0f / kCell;
      const float x0 = std::max(b.min_corner().get<0>(), 0.0f);
      const float x1 = std::min(b.max_corner().get<0>(), kPropsMapSide);
      const float y0 = std::max(b.min_corner().get<1>(), 0.0f);
      const float y1 = std::min(b.max_corner().get<1>(), kPropsMapSide);
      if (!(x1 > x0 && y1 > y0)) continue;
      const uint32_t cx0 = std::max(uint32_t(x0 * inv), range.minX);
      const uint32_t cx1 = std::min(uint32_t(std::ceil(x1 * inv)), range.maxX);
      const uint32_t cy0 = std::max(uint32_t((kPropsMapSide - y1) * inv), range.minY);
      const uint32_t cy1 = std::min(uint32_t(std::ceil((kPropsMapSide - y0) * inv)), range.maxY);
      uint32_t code = 0;
      for (uint32_t cy = cy0; cy < cy1 && code != 3; ++cy)
        for (uint32_t cx = cx0; cx < cx1 && code != 3; ++cx) {
          const uint32_t wx = window.minX + cx - range.minX, wy = window.minY + cy - range.minY;
          for (uint32_t set = 0; set < 2; ++set)
            code |= ((rows[set][wy * 2 + (wx >> 5)] >> (wx & 31)) & 1) << set;
        }
      if (code & 1) main.push_back(it->second);
      if (code & 2) reflection.push_back(it->second);
    }
  }
};

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}
std::vector<uint32_t> Sorted(const TArray<IProps::Prop*>& list) {
  std::vector<uint32_t> v;
  for (const IProps::Prop* p : list) v.push_back(p->index);
  return Sorted(std::move(v));
}

// Both sides' sets, compared once before timing.
bool SameSets(Props* props, RtreeProps* rtree) {
  PropsUpdate(props, kPropsEye, kPropsTarget, 1e9f);
  rtree->Update(kPropsEye, 1e9f);
  return Sorted(props->mainList) == Sorted(rtree->main) &&
         Sorted(props->reflectionList) == Sorted(rtree->reflection) && !rtree->main.empty();
}

void BM_PropsUpdate(benchmark::State& state) {
  PropsScene& scene = GetPropsScene();
  PropsScene::SetRows();
  RtreeProps check(scene.circles);
  if (!SameSets(scene.props, &check)) {
    state.SkipWithError("the props and the R-tree list different props");
    return;
  }
  PropsUpdate(scene.props, kPropsEye, kPropsTarget, 1e9f);  // warm
  s_allocations = 0;
  MemSetFailHook(CountAllocation);
  for (auto _ : state) {
    PropsUpdate(scene.props, kPropsEye, kPropsTarget, 1e9f);
    benchmark::DoNotOptimize(scene.props->mainList.Data());
  }
  MemSetFailHook(nullptr);
  state.counters["allocs_per_call"] = double(s_allocations) / double(state.iterations());
  state.counters["listed"] = double(scene.props->mainList.Count());
  state.SetItemsProcessed(int64_t(state.iterations()) * kPropCount);
}
BENCHMARK(BM_PropsUpdate)->Name("BM_PropsUpdate/10000");

void BM_PropsUpdate_BoostRtree(benchmark::State& state) {
  PropsScene& scene = GetPropsScene();
  PropsScene::SetRows();
  RtreeProps rtree(scene.circles);
  if (!SameSets(scene.props, &rtree)) {
    state.SkipWithError("the props and the R-tree list different props");
    return;
  }
  s_allocations = 0;
  MemSetFailHook(CountAllocation);
  for (auto _ : state) {
    rtree.Update(kPropsEye, 1e9f);
    benchmark::DoNotOptimize(rtree.main.data());
  }
  MemSetFailHook(nullptr);
  state.counters["allocs_per_call"] = double(s_allocations) / double(state.iterations());
  state.counters["listed"] = double(rtree.main.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * kPropCount);
}
BENCHMARK(BM_PropsUpdate_BoostRtree)->Name("BM_PropsUpdate_BoostRtree/10000");

// -------------------------------------------------------------- occluders

constexpr uint32_t kOccluderCount = 65535;  // the most one chunk holds
const Vec3 kOccluderEye{20000, 20000, -300};

// The occluders' centres: all at one point near the eye, or seeded over a
// square 40000 units wide around it.
std::vector<Vec3> OccluderCentres(bool oneCentre) {
  std::vector<Vec3> centres;
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<float> pos(0, 40000), z(-2000, 0);
  for (uint32_t i = 0; i < kOccluderCount; ++i)
    centres.push_back(oneCentre ? Vec3{20100, 20200, 300} : Vec3{pos(rng), pos(rng), z(rng)});
  return centres;
}

// The centres within reach, one by one.
uint32_t OccludersInReach(const std::vector<Vec3>& centres) {
  uint32_t found = 0;
  for (const Vec3& c : centres) {
    const float dx = c.x - kOccluderEye.x, dy = c.y - kOccluderEye.y, dz = c.z - kOccluderEye.z;
    found += dx * dx + dy * dy + dz * dz <= OCCLUDERS_QUERY_DISTANCE * OCCLUDERS_QUERY_DISTANCE;
  }
  return found;
}

uint32_t OccludersFound(COccluders* set) {
  TArray<Vec3> points(64);
  uint32_t count = 0;
  set->treeDirty = 1;
  OccludersQuery(set, kOccluderEye, &points, &count);
  return count;
}

using RtPoint3 = boost::geometry::model::point<float, 3, boost::geometry::cs::cartesian>;

uint32_t RtreeOccludersFound(const std::vector<RtPoint3>& centres) {
  const bgi::rtree<RtPoint3, bgi::rstar<16>> tree(centres.begin(), centres.end());
  const RtPoint3 eye(kOccluderEye.x, kOccluderEye.y, kOccluderEye.z);
  constexpr float kReach = OCCLUDERS_QUERY_DISTANCE;
  const boost::geometry::model::box<RtPoint3> box(
      RtPoint3(eye.get<0>() - kReach, eye.get<1>() - kReach, eye.get<2>() - kReach),
      RtPoint3(eye.get<0>() + kReach, eye.get<1>() + kReach, eye.get<2>() + kReach));
  uint32_t found = 0;
  for (auto it = tree.qbegin(bgi::intersects(box)); it != tree.qend(); ++it)
    found += boost::geometry::comparable_distance(*it, eye) <= kReach * kReach;
  return found;
}

void BM_OccludersBuild(benchmark::State& state, bool oneCentre) {
  COccluders* set = OccludersCreate();
  for (const Vec3& c : OccluderCentres(oneCentre)) {
    const Vec3 quad[4] = {{c.x, c.y - 50, c.z - 50}, {c.x, c.y + 50, c.z - 50},
                          {c.x, c.y + 50, c.z + 50}, {c.x, c.y - 50, c.z + 50}};
    OccludersAdd(set, quad, 4, 0);
  }
  std::vector<Vec3> centres;
  for (const COccluder* o : set->occluders) centres.push_back(o->centre);
  uint32_t found = 0;
  for (auto _ : state) found = OccludersFound(set);
  OccludersDestroy(set);
  if (found != OccludersInReach(centres)) {
    state.SkipWithError("the tree found a different number of occluders");
    return;
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(int64_t(state.iterations()) * kOccluderCount);
}
BENCHMARK_CAPTURE(BM_OccludersBuild, oneCentre, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OccludersBuild, scattered, false)->Unit(benchmark::kMillisecond);

void BM_OccludersBuild_BoostRtree(benchmark::State& state, bool oneCentre) {
  const std::vector<Vec3> points = OccluderCentres(oneCentre);
  std::vector<RtPoint3> centres;
  for (const Vec3& c : points) centres.emplace_back(c.x, c.y, c.z);
  uint32_t found = 0;
  for (auto _ : state) found = RtreeOccludersFound(centres);
  if (found != OccludersInReach(points)) {
    state.SkipWithError("the R-tree found a different number of occluders");
    return;
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(int64_t(state.iterations()) * kOccluderCount);
}
BENCHMARK_CAPTURE(BM_OccludersBuild_BoostRtree, oneCentre, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OccludersBuild_BoostRtree, scattered, false)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchMain(argc, argv, ReleaseScene); }
