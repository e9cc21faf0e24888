// The debug walls: the outline of the ground's trapezoids as vertical quads
// standing on the map's altitude, one colour, in one graphics model.
#include <algorithm>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/path/pathdebug.h"

namespace {

// While this is null, Altitude answers 0 and the walls run from z = -100 to z = 100.
PathAltitudeProc s_altitude = nullptr;

constexpr float kWallReach = 100.0f;    // below and above the ground
constexpr float kSearchHeight = 10.0f;  // the altitude query's search height
constexpr uint32_t kWallFvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);

struct WallVertex {
  float x, y, z, u, v;
};

bool IsPoint(float x0, float y0, float x1, float y1) { return x0 == x1 && y0 == y1; }

float Altitude(float x, float y) {
  return s_altitude ? s_altitude(MapPoint{x, y, 0, 0}, kSearchHeight) : 0.0f;
}

// The pieces of [left, right] that the intervals leave uncovered.
void Uncovered(float left, float right, float y, std::vector<std::pair<float, float>> covers,
               TArray<PathWallSegment>* out) {
  // Sorted by start, the covers need one sweep, with `at` as the right end of the part already
  // dealt with. A top from 10 to 90 under covers (0, 30) and (50, 100) moves `at` to 30, yields
  // the piece 30 to 50, then moves `at` to 100 and returns. With no covers the whole span comes
  // out.
  std::sort(covers.begin(), covers.end());
  float at = left;
  for (const auto& [from, to] : covers) {
    // A cover that starts beyond `right` still closes the last gap, which is cut off at `right`.
    if (from > at) out->Push({at, y, std::min(from, right), y});
    if (to > at) at = to;
    if (at >= right) return;
  }
  if (at < right) out->Push({at, y, right, y});
}

}  // namespace

void PathSetAltitudeProc(PathAltitudeProc proc) { s_altitude = proc; }

void PathDebugWalls(const PathTrapezoid& t, TArray<PathWallSegment>* out) {
  const bool bothPortals = t.portalLeft != PATH_NO_PORTAL && t.portalRight != PATH_NO_PORTAL;
  if (t.portalLeft == PATH_NO_PORTAL && !IsPoint(t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop))
    out->Push({t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop});
  if (t.portalRight == PATH_NO_PORTAL && !IsPoint(t.xBottomRight, t.yBottom, t.xTopRight, t.yTop))
    out->Push({t.xBottomRight, t.yBottom, t.xTopRight, t.yTop});
  const PathWallSegment top = {t.xTopLeft, t.yTop, t.xTopRight, t.yTop};
  const PathWallSegment bottom = {t.xBottomLeft, t.yBottom, t.xBottomRight, t.yBottom};
  const bool topIsPoint = t.xTopLeft == t.xTopRight;
  const bool bottomIsPoint = t.xBottomLeft == t.xBottomRight;
  // Slot 0 alone tells whether there is a neighbour, so the neighbour arrays must be filled from
  // the front. With a top squeezed to x = 50 between two portals and a bottom from 0 to 100, the
  // bottom is pushed here. With one portal missing, the point itself is pushed.
  if (!t.upper[0]) out->Push(topIsPoint && bothPortals ? bottom : top);
  if (!t.lower[0]) out->Push(bottomIsPoint && bothPortals ? top : bottom);
  if (t.upper[0]) {
    std::vector<std::pair<float, float>> covers;
    for (const PathTrapezoid* u : t.upper)
      if (u) covers.push_back({u->xBottomLeft, u->xBottomRight});
    Uncovered(t.xTopLeft, t.xTopRight, t.yTop, covers, out);
  }
}

void PathDebugBuildGeosets(const PathWallSegment* walls, unsigned count,
                           std::vector<HandleRec*>* geosets) {
  for (unsigned first = 0; first < count; first += PATH_DEBUG_MAX_QUADS) {
    const unsigned quads = std::min(count - first, PATH_DEBUG_MAX_QUADS);
    // Both arrays are handed over through the ADOPT flags below, so they are not freed here.
    auto* vertices = static_cast<WallVertex*>(
        MemAlloc(size_t(quads) * 4 * sizeof(WallVertex), 0, __FILE__, __LINE__));
    auto* indices =
        static_cast<uint16_t*>(MemAlloc(size_t(quads) * 6 * sizeof(uint16_t), 0, __FILE__, __LINE__));
    for (unsigned q = 0; q < quads; ++q) {
      const PathWallSegment& w = walls[first + q];
      const float z0 = Altitude(w.x0, w.y0), z1 = Altitude(w.x1, w.y1);
      // z grows downward: the wall runs from 100 below to 100 above each end.
      WallVertex* v = vertices + 4 * q;
      v[0] = {w.x0, w.y0, z0 + kWallReach, 0, 0};
      v[1] = {w.x1, w.y1, z1 + kWallReach, 0, 0};
      v[2] = {w.x1, w.y1, z1 - kWallReach, 0, 0};
      v[3] = {w.x0, w.y0, z0 - kWallReach, 0, 0};
      // The largest q is 16383, so base is at most 65532 and base + 3 is 65535, the last value a
      // uint16_t holds.
      const uint16_t base = uint16_t(4 * q);
      const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                base, uint16_t(base + 2), uint16_t(base + 3)};
      std::copy(quad, quad + 6, indices + 6 * q);
    }
    geosets->push_back(GrGeosetCreate(quads * 4, kWallFvf, vertices, quads * 6, indices,
                                      GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES));
  }
}

// A call with a model present just drops it, whatever the colour, so a new colour needs two calls
// to show.
void PathToggleDebugModel(PathState* path, uint32_t color) {
  if (path->debugModel) {
    HandleClose(path->debugModel);
    path->debugModel = nullptr;
    return;
  }
  const PathStaticData& data = *path->staticData;
  TArray<PathWallSegment> walls;
  if (!data.map.Empty()) {
    const PathMap& ground = data.map[0];
    for (uint32_t i = 0; i < ground.trapezoidCount; ++i)
      PathDebugWalls(ground.trapezoids[i], &walls);
  }
  if (walls.Empty()) return;
  std::vector<HandleRec*> geosets;
  PathDebugBuildGeosets(walls.Data(), walls.Count(), &geosets);
  HandleRec* texture = GrBuildColorTexture(&color);
  const uint32_t op = 0;
  HandleRec* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                         GR_MATERIAL_DISABLE_CULLING, 0);
  // The material must keep its own reference to the texture, and the model its own to the material
  // and geosets: their handles are closed here and below, which leaves the model as the one handle
  // PathState has to close.
  HandleClose(texture);
  std::vector<HandleRec*> materials(geosets.size(), material);
  HandleRec* model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(),
                                   nullptr, nullptr);
  HandleClose(material);
  for (HandleRec* geoset : geosets) HandleClose(geoset);
  // The walls are in world coordinates: the identity world transform.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  // The call takes no matrix and uses the top of the stack, so the identity must be loaded before
  // it. The pop then gives the caller its own transform back.
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  path->debugModel = model;
}

void PathRenderDebug(PathState* path, TArray<HandleRec*>* renderList) {
  if (path->debugModel) renderList->Push(path->debugModel);
}
