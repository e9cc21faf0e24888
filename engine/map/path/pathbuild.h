// The trapezoid map build of one map index: the plane is cut into trapezoids
// with horizontal top and bottom edges and left and right edges on wall
// segments, linked to their neighbours above and below, with a point-location
// graph of X nodes (split by a segment), Y nodes (split by a point's height)
// and sinks (one per trapezoid). The bytes written from it are checksummed
// against the server's, so every order, tolerance and numbering here decides
// the result: segments are inserted in input order, all geometry is f64.
//
// After the flood the portal pass resolves the portal sides: a side shared
// with a lower map index is cut to the stretch that map index recorded, a
// portal of the same map index with trapezoids on both sides becomes two
// records, and each side's trapezoids are gathered into one contiguous run,
// which is recorded (for other map indexes) in the build's PortalEdgeTable.
#pragma once

#include <cstdint>
#include <functional>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "engine/map/path/pathbsp.h"

struct MsProgress;

constexpr double PATH_BUILD_TOL = 0.01;
// Portal indexes are i16 in the segments and u16 (0xFFFF none) once written;
// same-map splits can double the records.
constexpr unsigned PATH_BUILD_MAX_PORTALS = 32767;
// A portal side lists fewer trapezoids than this.
constexpr unsigned PATH_BUILD_MAX_PORTAL_TRAPEZOIDS = 1024;

// One portal definition of a map index; a segment's portal index is its
// position among its map index's definitions. flags: bits 0 and 1 are the
// side marks (which half of a same-map portal is closed after the split).
struct PathPortalDefinition {
  uint16_t map;
  uint16_t targetMap;
  uint16_t id;
  uint8_t flags;
  float unused[2];
};

enum PathPortalSide { SIDE_LEFT = 0, SIDE_RIGHT = 1 };

// A portal side as recorded by the map index that collected it: the top and
// bottom points of its run, keyed by (map index << 16 | portal id).
struct PortalEdge : THashKeyVal<uint32_t> {
  double topX, topY, bottomX, bottomY;
  THashLink<PortalEdge> link;
};

// Shared by all map indexes of one path chunk's build, in order: created
// before map index 0, destroyed after the last.
struct PortalEdgeTable {
  TBlockPool<PortalEdge> pool;
  THashTableDeclare<PortalEdge, THashKeyVal<uint32_t>, &PortalEdge::link> hash;
  ~PortalEdgeTable();
};
PortalEdgeTable* PortalEdgeTableCreate();
void PortalEdgeTableDestroy(PortalEdgeTable* table);

namespace IPath {

// One vertex of the map index: the point truncated toward zero to a multiple of
// 0.01, numbered in insertion order. +0.0 and -0.0 are different vertices.
struct CVertex {
  THashLink<CVertex> link;
  double x, y;
  uint32_t index;
};

// A piece of a segment between two consecutive split points, oriented downward.
struct Subsegment {
  double startX, startY, endX, endY, vectorX, vectorY;
  uint16_t map;
  int16_t portal;
};

struct QueryNode;

namespace IBuild {
struct Trapezoid;
// One entry of a portal side's trapezoid list, in tagging order.
struct TrapezoidTag {
  Trapezoid* trapezoid;
  TrapezoidTag* next;
};
struct Trapezoid {
  uint32_t id;     // from 1, per map index
  uint32_t index;  // assigned when written
  Trapezoid* above[2];
  Trapezoid* below[2];
  const Subsegment* left;   // null: unbounded
  const Subsegment* right;
  double leftXTop, rightXTop, leftXBottom, rightXBottom;
  double topX, topY, bottomX, bottomY;
  QueryNode* sink;
  uint16_t portalLeft, portalRight;
  // The side's segment stays (it bounds the trapezoid) but is no portal side
  // here: cut away by the portal pass. Index 0 left, 1 right.
  bool portalCut[2];
  TLink<Trapezoid> listLink;  // the builder's list, creation order
};

// A portal of the map index: one per definition, more after same-map splits.
// trapezoidList[SIDE_LEFT] holds the trapezoids left of the portal (it is
// their right segment); after collection count and first name the run in the
// builder's portal trapezoid array.
struct PortalRecord {
  uint16_t targetMap, id;
  uint8_t flags;
  struct List {
    uint32_t count;
    uint32_t first;
    TrapezoidTag* head;
    TrapezoidTag* tail;
  } trapezoidList[2];
};
}  // namespace IBuild

enum BuildNodeMark : uint8_t {
  NODE_REACHED = 1,
  NODE_UNREACHABLE = 2,
  NODE_DEGENERATE_VISITED = 4,
  NODE_NUMBERED = 8,
  NODE_PRUNE_VISITED = 16,
};

struct QueryNode {
  uint8_t type;  // X_NODE, Y_NODE, SINK_NODE of pathdata.h
  uint8_t marks;
  uint32_t id;
  uint32_t index;
  uint32_t pass;        // the degenerate pass that last visited it
  Subsegment segment;  // X node
  double x, y;         // Y node
  QueryNode* child[2]; // X: left, right; Y: above, below
  IBuild::Trapezoid* trapezoid;  // sink
};

}  // namespace IPath

// Each truncated point once, numbered in insertion order.
class PathVertexSet {
 public:
  PathVertexSet();
  // Truncates (x, y) to multiples of 0.01 and adds it unless present.
  IPath::CVertex* Add(double x, double y);
  // The vertex of (x, y) after truncation, null when absent.
  IPath::CVertex* Find(double x, double y) const;
  unsigned Count() const { return m_count; }
  IPath::CVertex* Head() const { return m_hash.Head(); }
  IPath::CVertex* Next(const IPath::CVertex* v) const { return m_hash.Next(v); }
  static double Truncate(double v);

 private:
  TBlockPool<IPath::CVertex> m_pool;  // before the table: the table unlinks first
  THash<IPath::CVertex> m_hash;
  unsigned m_count = 0;
};

struct PathMapBuilder {
  explicit PathMapBuilder(uint16_t mapIndex);
  ~PathMapBuilder();
  PathMapBuilder(const PathMapBuilder&) = delete;
  PathMapBuilder& operator=(const PathMapBuilder&) = delete;

  uint16_t map;
  // Point location during the insertion through PathLocateIndex (the same
  // answers as from the graph's root; off only to compare the two).
  bool locateIndex = true;
  bool failed = false;
  const char* failure = nullptr;  // the first failure's reason
  IPath::QueryNode* root = nullptr;
  uint32_t trapezoidIds = 0, nodeIds = 0;
  uint32_t trapezoidCount = 0;
  uint32_t degeneratePass = 0;
  LIST_DECLARE(IPath::IBuild::Trapezoid, listLink) trapezoids;
  TBlockPool<IPath::IBuild::Trapezoid> trapezoidPool;
  TBlockPool<IPath::QueryNode> nodePool;
  PathVertexSet vertices;
  IPath::Subsegment* subsegments = nullptr;
  unsigned subsegmentTerm = 0, subsegmentCapacity = 0;
  TArray<IPath::IBuild::PortalRecord> portals;
  TArray<IPath::IBuild::Trapezoid*> portalTrapezoids;
  TBlockPool<IPath::IBuild::TrapezoidTag> tagPool;
};

// Inserts the segments in input order (the subsegment array is sized 2 x
// count first); progress is called after each segment. False, with the
// builder marked failed, on input breaking the contract (non-finite, zero
// length, not downward), a full subsegment array or broken links.
bool PathBuildInsertSegments(PathMapBuilder* b, const PathSegment* segments, unsigned count,
                             const std::function<void(unsigned)>& progress);

// Marks the build failed (logging the first reason once); returns false.
bool PathBuildFail(PathMapBuilder* b, const char* reason);

// One clean-up pass: removes zero-height trapezoids with single neighbours and
// no portal side, relinking their neighbours and parents. True when it removed
// any.
bool PathBuildRemoveDegenerate(PathMapBuilder* b);

// Floods from the seeds through the neighbour links, then frees every
// trapezoid and query node the flood did not reach. With nothing reached the
// root becomes null. False (failed) on a non-finite seed.
bool PathBuildFloodFromSeeds(PathMapBuilder* b, const double* seedsXY, unsigned seedCount);

// The portal records from the definitions, then the portal pass: sides
// shared with lower map indexes cut to the stretch recorded in edges (map
// indexes above 0 only), portalLeft and portalRight, same-map two-sided
// portals split, each side's run collected and, for another target, recorded
// in edges. edges may be null (nothing is cut or recorded). False (failed) on
// a two-sided portal toward another map index or a side of 1024 trapezoids.
bool PathBuildResolvePortals(PathMapBuilder* b, const PathPortalDefinition* definitions,
                             unsigned definitionCount, PortalEdgeTable* edges);

// Appends the ten sections of the built map index (header, seeds, vertices,
// trapezoids, root type, X, Y and sink nodes, portal trapezoids, portals).
// False when a trapezoid has infinite bounds (its record is still written).
bool PathBuildWrite(PathMapBuilder* b, int stage, const double* seedsXY, unsigned seedCount,
                    TArray<uint8_t>* out);

// Builds one map index and appends its sections to out, reporting through
// progress (optional) within the share its caller pushed: 0.8 for insertion,
// advanced per segment, 0.1 for clean-up and flood, 0.1 for portals. The
// caller builds map indexes 0, 1, 2, ... in order with one edges table. A
// failure (logged once) appends nothing; the input is checked first: more
// than 32767 definitions or a segment's portal index not below their count
// fails the build.
bool PathBuildMap(int stage, uint16_t mapIndex, const PathSegment* segments, unsigned segmentCount,
                  const PathPortalDefinition* portals, unsigned portalCount,
                  const double* seedsXY, unsigned seedCount, MsProgress* progress,
                  PortalEdgeTable* edges, TArray<uint8_t>* out);
// PathBuildMap with the insertion's point location chosen: through the index
// (locateIndex, what PathBuildMap does) or down the query graph from its root.
// Both give the same bytes; tests and the fuzz target compare them.
bool PathBuildMapLocating(bool locateIndex, int stage, uint16_t mapIndex,
                          const PathSegment* segments, unsigned segmentCount,
                          const PathPortalDefinition* portals, unsigned portalCount,
                          const double* seedsXY, unsigned seedCount, MsProgress* progress,
                          PortalEdgeTable* edges, TArray<uint8_t>* out);

// Creates the root trapezoid (unbounded) and its sink.
void PathBuildStart(PathMapBuilder* b);

// The trapezoid holding q by the query graph, without tolerance: null when the
// descent reaches a missing child.
IPath::IBuild::Trapezoid* PathBuildLocate(const PathMapBuilder* b, double qx, double qy);

// The x of a trapezoid side at the line through (lineX, lineY); side 0 left.
double PathBuildBoundaryX(const IPath::Subsegment* segment, int side, double lineX, double lineY);

// Splits t at p into an upper and a lower trapezoid (upper created first) and
// turns t's sink into a Y node; returns the upper. Sets failed and returns null
// on a broken link.
IPath::IBuild::Trapezoid* PathBuildSplitAtPoint(PathMapBuilder* b, IPath::IBuild::Trapezoid* t,
                                                double px, double py,
                                                IPath::IBuild::Trapezoid** lower);
