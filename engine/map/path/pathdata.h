// The run-time path data of one map: map indexes (planes) of trapezoids with
// their neighbours, portals into other map indexes and the query-node graph
// that locates a point, the obstacle grid, the prop layers, and the per-path
// scratch of the queries. Filled by the import (pathimport.cpp); read on the
// thread that owns the current map only, without a lock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "base/rtl/pool.h"
#include "engine/map/path/path.h"
#include "engine/map/mappath.h"

// The point record the path queries exchange with the map: x, y, the map
// index in `plane`, and in `reserved` the serial of the trapezoid it lies in.
using PathPoint = MapPoint;

constexpr uint16_t PATH_NO_PORTAL = 0xFFFF;
constexpr uint32_t PATH_MAP_DISABLED = 1;  // per-map flag: no search enters it
constexpr uint8_t PATH_PORTAL_CLOSED = 4;  // portal flags value: closed to searches
constexpr float PATH_BUFFER_DISTANCE = 50.0f;

enum PathEdge : uint32_t { PATH_EDGE_TOP, PATH_EDGE_RIGHT, PATH_EDGE_BOTTOM, PATH_EDGE_LEFT,
                           PATH_EDGES, PATH_EDGE_NONE = PATH_EDGES };

struct PathTrapezoid {
  uint32_t serial;          // unique over the path; index of the by-serial tables
  PathTrapezoid* upper[2];  // the trapezoids sharing the top edge, null for none
  PathTrapezoid* lower[2];  // the trapezoids sharing the bottom edge
  uint16_t portalLeft, portalRight;  // portal index in the map index, PATH_NO_PORTAL
  float yTop, yBottom;
  float xTopLeft, xTopRight, xBottomLeft, xBottomRight;
};

enum PathNodeType : uint8_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };

struct PathQueryNode {
  uint8_t type;
  uint32_t id;  // from 1 over the whole path, the node cache's index
  float x, y;   // X node: the segment's start; Y node: its point
  float dx, dy; // X node: the segment's direction
  PathQueryNode* child[2];
  PathTrapezoid* trapezoid;  // sink node
};

struct PathPortal {
  uint16_t map;        // own map index
  uint16_t targetMap;  // the map index it leads into
  uint16_t id;
  uint8_t flags;
  PathPortal* pair;    // the partner on the target map index; null until paired
  uint32_t refCount;
  PathTrapezoid** refs;  // the trapezoids of this map index that touch it
  // The refs' tops and bottoms never rise from one to the next (a side's run
  // as the build writes it, top down): the refs beside a stretch of height
  // are one stretch of them, found by bisection (PathPortalRefRange).
  bool refsDescend;
};

struct PathMap {
  uint32_t seedCount = 0;
  Vec2* seeds = nullptr;
  uint32_t trapezoidCount = 0;
  PathTrapezoid* trapezoids = nullptr;
  uint32_t xNodeCount = 0, yNodeCount = 0, sinkNodeCount = 0;
  PathQueryNode *xNodes = nullptr, *yNodes = nullptr, *sinkNodes = nullptr;
  uint32_t refCount = 0;
  PathTrapezoid** refs = nullptr;
  uint32_t portalCount = 0;
  PathPortal* portals = nullptr;
  PathQueryNode* root = nullptr;  // null: the map index locates nothing
  void* block = nullptr;          // every array above, one allocation
};

struct PathObstacle {
  float x, y, radius;
};
struct PathObstacleCell {
  uint32_t count;
  uint32_t first;
};
// Cells of 1024 x 1024 units over the map rectangle, row 0 at its maximum y.
struct PathObstacleGrid {
  uint32_t width = 0, height = 0;
  TArray<PathObstacleCell> cells;
  TArray<PathObstacle> entries;
};

struct PathPropLayer {
  int32_t prop, layer;
};
struct PathPropKey : THashKeyVal<uint32_t> {
  uint32_t mapIndex = 0;
  THashLink<PathPropKey> link;
};

struct PathStaticData {
  uint32_t m_refCount = 0;
  uint32_t guid[4] = {0, 0, 0, 0};
  TArray<PathMap> map;
  PathObstacleGrid obstacles;
  TArray<PathPropLayer> props;  // one per map index
  THashTableDeclare<PathPropKey, THashKeyVal<uint32_t>, &PathPropKey::link> propHash;
  std::unique_ptr<PathPropKey[]> propKeys;  // the hash's elements
  TArray<Vec2> starts;
  uint32_t trapezoidCount = 0;
  uint32_t queryNodeCount = 0;  // ids run from 1 to this count
  TArray<PathTrapezoid*> bySerial;
  uint8_t outOfSync = 0;
};

namespace IPath {
struct PathNode {
  uint32_t closed;
  float cost;
  void* queue;
  uint32_t queueIndex;
  float priority;
  PathPoint entry;
  PathNode* parent;
};
}  // namespace IPath

struct PathCrossing {
  float x, y, dx, dy;
  uint32_t targetMap;
  PathTrapezoid* trapezoid;
};

struct PathState {
  PathStaticData* staticData = nullptr;
  TArray<uint32_t> mapFlags;
  TArray<IPath::PathNode*> nodeTable;  // by trapezoid serial
  TArray<uint32_t> nodeCacheBits;      // by query node id
  TArray<uint32_t> nodeCacheIds;       // the ids set, for emptying the bits
  TArray<IPath::PathNode*> queue;
  TBlockPool<IPath::PathNode> nodePool;
  TArray<IPath::PathNode*> nodeList;
  TArray<PathCrossing> crossings;
  TArray<PathQueryNode*> stack;
  TArray<uint8_t> marks;  // by trapezoid serial
  uint32_t perturbCounter = 0;
  HandleRec* debugModel = nullptr;  // HGrModel
};

// Path log lines, suppressed while a recorded event file plays back.
void PathLog(int severity, const wchar* format, ...);

// Sizes the per-path tables after an import: flags per map index, search
// nodes and marks per trapezoid serial, the node cache per query node id.
void PathStateSizeTables(PathState* path);

// --- point location (pathlocate.cpp)
bool PathTrapezoidContains(const PathTrapezoid& t, float x, float y);
float PathTrapezoidDistanceSq(const PathTrapezoid& t, float x, float y);
PathTrapezoid* FindTrapezoid(PathState* path, float x, float y, uint32_t mapIndex);
PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point);
// The trapezoid under the point, or within the buffer distance with the point
// moved onto its boundary; out gets the point, its map index and the serial.
PathTrapezoid* PathLocatePoint(PathState* path, const PathPoint& point, PathPoint* out);

// --- obstacles (pathobstacle.cpp)
// Writes section 13 for the map rectangle {min x, min y, max x, max y} and the
// circles in their order. False when the rectangle cannot hold a grid.
bool PathObstacleBuild(const float mapRect[4], const PathObstacle* circles, unsigned count,
                       TArray<uint8_t>* out);
// Reads section 13's content [data, data + bytes).
bool PathObstacleRead(const uint8_t* data, size_t bytes, PathObstacleGrid* grid);
bool PathObstacleContains(const PathObstacleGrid& grid, const float mapRect[4], float x, float y);
