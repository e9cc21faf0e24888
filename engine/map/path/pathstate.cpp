// The path object: creation and destruction, the prop layers, the per-map
// flags, walkability and the tile map.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/path/pathdata.h"

void PathLog(int severity, const wchar* format, ...) {
  // Nothing is played back where no event context is current.
  if (MapIsPlayback()) return;
  // The playback test returns before va_start, so a dropped message costs no formatting and needs
  // no va_end.
  va_list args;
  va_start(args, format);
  LogMsgArgs(severity, format, args);
  va_end(args);
}

// Sizes the tables from the static data, so staticData must be set and its maps and counts final.
// Running it again enables every map, since the disabled bit lives in mapFlags, and clears the
// nodeTable pointers without deleting the nodes, which stay in nodeList for PathDestroy.
void PathStateSizeTables(PathState* path) {
  const PathStaticData& data = *path->staticData;
  path->mapFlags.SetCount(data.map.Count());
  for (uint32_t& flags : path->mapFlags) flags = 0;
  path->nodeTable.SetCount(data.trapezoidCount);
  for (IPath::PathNode*& node : path->nodeTable) node = nullptr;
  path->marks.SetCount(data.trapezoidCount);
  if (data.trapezoidCount) memset(path->marks.Data(), 0, data.trapezoidCount);
  // One bit a query node in 32-bit words: 31 nodes take 1 word, 32 take 2. The extra word means
  // the array is not empty at 0 nodes, so the memset needs no guard.
  path->nodeCacheBits.SetCount((data.queryNodeCount >> 5) + 1);
  memset(path->nodeCacheBits.Data(), 0, path->nodeCacheBits.Bytes());
  path->nodeCacheIds.Clear();
  path->perturbCounter = 0;
}

PathState* PathCreate(const uint32_t guid[4], unsigned startCount, const Vec2* starts) {
  ASSERTMSG(!startCount || starts, "!startCount || startPoints");
  PathState* path = new PathState;
  path->staticData = new PathStaticData;
  memcpy(path->staticData->guid, guid, sizeof(path->staticData->guid));
  path->staticData->starts.SetCount(startCount);
  if (startCount) memcpy(path->staticData->starts.Data(), starts, startCount * sizeof(Vec2));
  PathStateSizeTables(path);
  return path;
}

// The order matters: the debug model goes while the static data still exists, the nodes go back to
// their pool before the pool is destroyed, and the object holding both goes last.
void PathDestroy(PathState* path) {
  ASSERTMSG(path, "path");
  if (path->debugModel) PathToggleDebugModel(path, 0);
  PathStaticData* data = path->staticData;
  for (PathMap& map : data->map) FREE(map.block);
  data->propHash.Clear();
  // The path deletes its static data directly instead of releasing it, so a count above 0 here
  // would leave some holder with a dangling pointer.
  ASSERTMSG(data->m_refCount == 0, "m_refCount == 0");
  delete data;
  for (IPath::PathNode* node : path->nodeList) path->nodePool.Delete(node);
  path->nodePool.Destroy();
  delete path;
}

// The key has the prop in its high 16 bits and the layer in its low 16: prop 42, layer 1 gives
// 2752513. The layer must fit in 16 bits or it alters the prop part. An unknown pair returns 0,
// which a caller cannot tell from map index 0.
uint32_t PathGetPropMap(PathState* path, int32_t prop, int32_t layer) {
  const uint32_t key = uint32_t(prop) << 16 | uint32_t(layer);
  const PathPropKey* found = path->staticData->propHash.Find(THashKeyVal<uint32_t>(key));
  return found ? found->mapIndex : 0;
}

void PathGetProp(PathState* path, uint32_t mapIndex, int32_t* propIndex, int32_t* propLayer) {
  ASSERTMSG(propIndex && propLayer, "propIndex && propLayer");
  const PathStaticData& data = *path->staticData;
  if (mapIndex >= data.props.Count()) {
    PathLog(1, u"PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int32_t(mapIndex), data.guid[0],
            data.guid[1], data.guid[2], data.guid[3]);
    // The current map's id (0 where no map is current, as in tests).
    const WorldMap* current = PropContextGet() ? MapGetCurrent() : nullptr;
    PathLog(1, u"PathGetProp: mission=%d map=%d", current ? current->mapId : 0, int32_t(mapIndex));
    *propIndex = *propLayer = -1;
    return;
  }
  *propIndex = data.props[mapIndex].prop;
  *propLayer = data.props[mapIndex].layer;
}

namespace {
bool MapIndexInRange(PathState* path, uint32_t mapIndex, const wchar* operation) {
  if (mapIndex < path->mapFlags.Count()) return true;
  PathLog(1, u"%s (map %u): no such map index (%u)", operation, mapIndex, path->mapFlags.Count());
  return false;
}
}  // namespace

// The flag is a bit and not a count, so one PathEnableMap undoes any number of disables. A bad
// index is logged and changes nothing.
void PathDisableMap(PathState* path, uint32_t mapIndex) {
  if (MapIndexInRange(path, mapIndex, u"PathDisableMap"))
    path->mapFlags[mapIndex] |= PATH_MAP_DISABLED;
}
void PathEnableMap(PathState* path, uint32_t mapIndex) {
  if (MapIndexInRange(path, mapIndex, u"PathEnableMap"))
    path->mapFlags[mapIndex] &= ~PATH_MAP_DISABLED;
}

bool PathIsInSync(const PathState* path) { return !path->staticData->outOfSync; }

// The comparison is exact: a point that PathLocatePoint moved at all is not walkable, nor is one
// with a NaN coordinate, which never equals itself. Only a point that passes is tested against the
// obstacles.
bool PathIsPointWalkable(PathState* path, const float mapRect[4], const MapPoint& point) {
  PathPoint located;
  if (!PathLocatePoint(path, point, &located)) return false;
  if (located.x != point.x || located.y != point.y) return false;
  return !PathObstacleContains(path->staticData->obstacles, mapRect, point.x, point.y);
}

// Looser than PathIsPointWalkable: a moved point still counts, and obstacles are not looked at.
bool PathIsPointNear(PathState* path, const MapPoint& point) {
  PathPoint located;
  return PathLocatePoint(path, point, &located) != nullptr;
}

// --- tile map
namespace {
constexpr float kTileSize = 96.0f;

// A tile count along a side of the map; 0 for a side no grid can hold.
uint32_t TileCount(float extent) {
  const float tiles = extent / kTileSize;
  // The negated test also rejects NaN. The bound keeps the product of the two sides at or below
  // 2^30, which fits in 32 bits.
  if (!(tiles >= 0.0f && tiles <= 32768.0f)) return 0;
  return MathRoundUnsigned(tiles);
}

bool Finite(const PathTrapezoid& t) {
  return std::isfinite(t.yTop) && std::isfinite(t.yBottom) && std::isfinite(t.xTopLeft) &&
         std::isfinite(t.xTopRight) && std::isfinite(t.xBottomLeft) && std::isfinite(t.xBottomRight);
}

// Clears the tiles a trapezoid covers. Rows are stepped from the trapezoid's
// top in 96-unit steps; the steps above the map and below it are never walked
// and each row's run of columns is clipped to the map, so a trapezoid far
// larger than the map costs only the map's rows.
void RasterTrapezoid(const PathTrapezoid& t, const float rect[4], uint32_t width,
                     uint32_t height, uint8_t* tiles) {
  // Depths are measured down from the map's top. When yTop is below yBottom, dEnd is less than d0,
  // so the row loop breaks at once and clears nothing.
  const double height0 = double(t.yTop) - double(t.yBottom);
  const double d0 = double(rect[3]) - double(t.yTop);
  const double dEnd = double(rect[3]) - double(t.yBottom);
  const double left0 = double(t.xTopLeft) - double(rect[0]);
  const double right0 = double(t.xTopRight) - double(rect[0]);
  // How far each side moves per row: a left side going 100 units right over a height of 200 steps
  // 96 * 100 / 200 = 48.
  const double stepLeft = double(kTileSize) * (double(t.xBottomLeft) - double(t.xTopLeft)) / height0;
  const double stepRight =
      double(kTileSize) * (double(t.xBottomRight) - double(t.xTopRight)) / height0;
  // Step k lies in row q + k, q the row of the top edge (negative above the
  // map): walk the map's rows and find each row's step.
  const double q = std::floor(d0 / kTileSize);
  // q is clamped as a double because converting an out-of-range value to uint32_t is undefined.
  // With the map's top at 960 and yTop at 1200, d0 is -240 and q is -3, so row 0 is step 3, taken
  // at depth 48.
  for (uint32_t row = q > 0 ? uint32_t(q < double(height) ? q : double(height)) : 0; row < height;
       ++row) {
    const double k = double(row) - q;
    if (!(d0 + k * kTileSize < dEnd)) break;
    const double left = left0 + k * stepLeft, right = right0 + k * stepRight;
    double column = std::floor(left / kTileSize);
    double columnEnd = column + std::floor((right - left) / kTileSize) + 1.0;
    if (column < 0) column = 0;
    if (columnEnd > double(width)) columnEnd = double(width);
    // Skips a row whose run lies wholly beside the map. Without this the unsigned subtraction
    // below would wrap into a huge memset.
    if (!(column < columnEnd)) continue;
    uint8_t* rowTiles = tiles + size_t(row) * width;
    memset(rowTiles + size_t(column), 0, size_t(columnEnd) - size_t(column));
  }
}
}  // namespace

// Tiles start at 1 and become 0 where a trapezoid of map index 0 covers them; row 0 lies at the
// map's top. Disabled maps and obstacles play no part.
void PathGetTileMapRect(PathState* path, const float mapRect[4], uint32_t tileDims[2],
                        TArray<uint8_t>* tileMap) {
  ASSERTMSG(tileDims, "tileDims");
  ASSERTMSG(tileMap, "tileMap");
  tileDims[0] = TileCount(mapRect[2] - mapRect[0]);
  tileDims[1] = TileCount(mapRect[3] - mapRect[1]);
  if (!tileDims[0] || !tileDims[1]) tileDims[0] = tileDims[1] = 0;
  tileMap->SetCount(tileDims[0] * tileDims[1]);
  if (tileMap->Empty()) return;
  memset(tileMap->Data(), 1, tileMap->Count());
  const PathStaticData& data = *path->staticData;
  if (data.map.Empty()) return;
  const PathMap& ground = data.map[0];
  for (uint32_t i = 0; i < ground.trapezoidCount; ++i) {
    const PathTrapezoid& t = ground.trapezoids[i];
    // A zero height would divide by zero in the side steps, and non-finite coordinates would spoil
    // the row and column arithmetic.
    if (t.yTop == t.yBottom || !Finite(t)) continue;
    RasterTrapezoid(t, mapRect, tileDims[0], tileDims[1], tileMap->Data());
  }
}

void PathGetTileMap(PathState* path, uint32_t tileDims[2], TArray<uint8_t>* tileMap) {
  float rect[4];
  MapGetRect(rect);
  PathGetTileMapRect(path, rect, tileDims, tileMap);
}
