// Fuzz target: PathLoad on the input, then on what loaded a fixed set of
// point locations, walkability, obstacle and tile-map queries, the prop
// layers and the debug walls of the ground.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathdebug.h"

namespace {

const float kMapRect[4] = {-2048, -2048, 2048, 2048};
const float kPoints[][2] = {{0, 0},     {50, 50},    {100, 100}, {250, 250}, {450, 250},
                            {700, 250}, {-49, 50},   {149, 50},  {100, 90},  {1e30f, 0},
                            {-1e30f, 5}, {NAN, 0},   {0, INFINITY}, {1024, 1024}};
const uint32_t kPlanes[] = {0, 1, 2, 3, 0xFFFFFFFF};
// Each row is start x and y, vector x and y, then radius; one vector is zero and one is nearly
// vertical.
const float kMoves[][5] = {{0, 0, 100, 0, 5},   {-1000, 500, 100, 0, 10}, {500, -1500, 0, 100, 50},
                           {2000, 2000, -1, -1, 1}, {10, 10, 0, 0, 5},   {0, 0, 1e-30f, 1, 1e6f}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // PathLoad takes the length as unsigned, so a larger size would be cut down and no longer match
  // the data.
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t guid[4] = {1, 2, 3, 4};
  PathState* path = PathLoad(guid, unsigned(size), size ? data : nullptr, nullptr);
  if (!path) return 0;
  for (const auto& p : kPoints)
    for (uint32_t plane : kPlanes) {
      const PathPoint point = {p[0], p[1], plane, 0};
      PathPoint out;
      PathTrapezoid* t = PathLocatePoint(path, point, &out);
      // A located point carries its trapezoid's serial in reserved, and bySerial must lead from
      // that serial back to the same trapezoid.
      if (t && out.reserved != t->serial) __builtin_trap();
      if (t && path->staticData->bySerial[t->serial] != t) __builtin_trap();
      PathIsPointWalkable(path, kMapRect, point);
      PathIsPointNear(path, point);
    }
  // The queries share these two containers through the path, so each must leave them empty for the
  // next.
  if (!path->stack.Empty() || !path->nodeCacheIds.Empty()) __builtin_trap();
  for (const auto& m : kMoves) {
    Vec2 centre;
    float radius;
    const float t = PathQueryObstacle(path, kMapRect, {m[0], m[1]}, {m[2], m[3]}, m[4], kMapRect,
                                      &centre, &radius);
    // Zero (already overlapping) and +infinity (nothing hit) both pass; only a negative fraction
    // traps.
    if (t < 0) __builtin_trap();
  }
  uint32_t dims[2];
  TArray<uint8_t> tiles;
  PathGetTileMapRect(path, kMapRect, dims, &tiles);
  const uint32_t mapCount = path->staticData->map.Count();
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t prop, layer;
    // Indexes past the end are clamped to mapCount, the first invalid one: with two map indexes, i
    // = 2 and i = 3 both ask for 2.
    PathGetProp(path, i < mapCount ? i : mapCount, &prop, &layer);
    // Without map indexes even a result of 0 would fail the comparison, hence the mapCount
    // condition.
    if (PathGetPropMap(path, prop, layer) >= mapCount && mapCount) __builtin_trap();
    PathDisableMap(path, i);
    PathEnableMap(path, i);
  }
  if (mapCount) {
    TArray<PathWallSegment> walls;
    const PathMap& ground = path->staticData->map[0];
    // The cap bounds the time spent on an input with very many trapezoids.
    for (uint32_t i = 0; i < ground.trapezoidCount && i < 4096; ++i)
      PathDebugWalls(ground.trapezoids[i], &walls);
  }
  PathDestroy(path);
  return 0;
}
