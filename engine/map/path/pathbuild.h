// The trapezoid map build of one map index: the plane is cut into trapezoids
// with horizontal top and bottom edges and left and right edges on wall
// segments, linked to their neighbours above and below, with a point-location
// graph of X nodes (split by a segment), Y nodes (split by a point's height)
// and sinks (one per trapezoid). The bytes written from it are checksummed
// against the server's, so every order, tolerance and numbering here decides
// the result: segments are inserted in input order, all geometry is f64.
//
// The portal pass (portal sides clipped against earlier map indexes, records
// split or refused, each side's trapezoids gathered) is not built yet: a map
// index with portal definitions fails its build, and the portal sections are
// written empty.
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
  TLink<Trapezoid> listLink;  // the builder's list, creation order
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

// Appends the ten sections of the built map index (header, seeds, vertices,
// trapezoids, root type, X, Y and sink nodes, portal trapezoids, portals).
// False when a trapezoid has infinite bounds (its record is still written).
bool PathBuildWrite(PathMapBuilder* b, int stage, const double* seedsXY, unsigned seedCount,
                    TArray<uint8_t>* out);

// Builds one map index and appends its sections to out, reporting through
// progress (optional) within the share its caller pushed: 0.8 for insertion,
// advanced per segment, 0.1 for clean-up and flood, 0.1 for portals.
// Portal definitions are not resolved yet: any fails the build.
bool PathBuildMap(int stage, uint16_t mapIndex, const PathSegment* segments, unsigned segmentCount,
                  unsigned portalDefinitionCount, const double* seedsXY, unsigned seedCount,
                  MsProgress* progress, TArray<uint8_t>* out);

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
